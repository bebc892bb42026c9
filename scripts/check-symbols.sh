#!/usr/bin/env bash
# Checks a build's shared libraries and programs (default build/release):
#  - no strong symbol (nm types T, D, B, R) is defined in two of our shared libraries;
#  - the programs (UlvorlinkAgent, talv-sdk-host, dirlookup_addon.node), the libraries of
#    ours they load, and every other shipped library define no symbol of a test-support
#    library (the build's test-support.txt lists those), no test control by name and no
#    test switch by its form (a ...ForTest(s) setter, a failNext... or fail_... fault, a
#    Set...Unavailable/Fails/Broken fault or Set...Clock setter).
# Prints each offence and exits 1 when there is one.
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=${1:-build/release}
list=$build/test-support.txt
[ -f "$list" ] || { echo "check-symbols: $list is missing (configure $build first)"; exit 1; }
top=$(pwd -P)
fail=0

strong() { nm -D --defined-only "$1" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ {print $3}'; }
# Every global definition of a file, statically linked code included (the exported ones
# when the file has no symbol table).
defined() {
  local out
  out=$(nm --defined-only "$1" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBRVW]$/ {print $3}')
  [ -n "$out" ] || out=$(nm -D --defined-only "$1" 2>/dev/null | awk '$2 ~ /^[TDBRVW]$/ {print $3}')
  printf '%s\n' "$out"
}

# Test-support files, and the symbols of what a double stands in for (its interface).
declare -A testsupport=()
support_syms=$(mktemp)
interface_syms=$(mktemp)
trap 'rm -f "$support_syms" "$interface_syms"' EXIT
while IFS=$'\t' read -r files replaced; do
  for f in $files; do
    testsupport[$(realpath -m "$f")]=1
    nm --defined-only "$f" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' >>"$support_syms"
  done
  for f in $replaced; do
    nm --defined-only "$f" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' >>"$interface_syms"
  done
done <"$list"
sort -u -o "$interface_syms" "$interface_syms"
sort -u "$support_syms" | grep -v -x main | comm -23 - "$interface_syms" >"$support_syms.only"
mv "$support_syms.only" "$support_syms"

shipped=()
for l in "$build"/lib/*.so "$build"/lib/*.node; do
  [ -e "$l" ] || continue
  [ -n "${testsupport[$(realpath -m "$l")]:-}" ] || shipped+=("$l")
done

# 1. One definition of each symbol across our shared libraries.
doubles=$(for l in "${shipped[@]}"; do strong "$l" | sed "s|\$| $(basename "$l")|"; done |
  sort | awk '{ if ($1 == prev) { libs = libs " " $2; n++ } else { if (n > 1) print prev ":" libs; prev = $1; libs = $2; n = 1 } }
              END { if (n > 1) print prev ":" libs }')
if [ -n "$doubles" ]; then
  echo "check-symbols: $(wc -l <<<"$doubles") symbols are defined in more than one shared library:"
  while IFS= read -r line; do
    printf '  %s:%s\n' "$(c++filt <<<"${line%%:*}")" "${line#*:}"
  done <<<"$doubles"
  fail=1
fi

# 2. The programs carry no test support. What they load: their own file, the libraries of
# this build ldd finds, and every shipped library (some are loaded by name at run time).
programs=("$build/bin/UlvorlinkAgent" "$build/bin/talv-sdk-host" "$build/lib/dirlookup_addon.node")
loaded=()
for p in "${programs[@]}"; do
  if [ ! -e "$p" ]; then
    echo "check-symbols: $p was not built"
    fail=1
    continue
  fi
  loaded+=("$p")
  while read -r l; do
    case "$(realpath -m "$l")" in "$top"/*) loaded+=("$l") ;; esac
  done < <(ldd "$p" 2>/dev/null | awk '/=> \// {print $3}')
done
loaded+=("${shipped[@]}")

# Test controls by name: doubles and recorders by their words; the controls of the Zoom
# client SDK's, the Tolvest bridge's and the Mitel kit's scripted forms; the SDK core's
# session record.
names='\b(Scripted|Standin|StandIn|Recording|Recorder|Fake|NoCallControl|SetAnswers|SetNextCreation|TolvestControl|ITolvestControl)[A-Za-z]*'
names+='|zoomsdk::(AcceptingClient|AudioCommands|AudioDeviceCalls|RegisterMsgCalls|DestroyChannelCalls|FireAudio|FirePresence|Reset)\b'
names+='|mitel::control'
names+='|\b(FindCallControlSession|LiveCallControlSessions|CallControlSession)\b'
# Test switches by their form: a "...ForTest(s)" or "...TestOnly" setter, a "failNext..."
# or "fail_..." fault switch, a setter of a fault ("Set...Unavailable", "set...Fails",
# "...Failing", "...Broken") or of the process's clock ("Set...Clock"). A seam a test
# needs is handed in at construction instead.
switches='[A-Za-z0-9_]*([Ff]or_?[Tt]ests?|[Ff]or_?[Tt]esting|[Tt]est_?[Oo]nly)\b'
switches+='|\b[Ff]ail_?[Nn]ext[A-Za-z0-9_]*'
switches+='|(^|::)fail_[A-Za-z0-9_]+\b'
switches+='|\b[Ss]et_?[A-Za-z0-9_]*(Unavailable|Fails?|Failing|Broken|Clock)\b'
declare -A seen=()
for l in "${loaded[@]}"; do
  key=$(realpath -m "$l")
  [ -z "${seen[$key]:-}" ] || continue
  seen[$key]=1
  syms=$(defined "$l" | sort -u)
  hits=$( { comm -12 - "$support_syms" <<<"$syms" | c++filt
            c++filt <<<"$syms" | grep -o -E "$names"; } | sort -u)
  if [ -n "$hits" ]; then
    echo "check-symbols: $(basename "$l") defines test support:"
    sed 's/^/  /' <<<"$hits"
    fail=1
  fi
  found=$(c++filt <<<"$syms" | grep -E "$switches" | sort -u)
  if [ -n "$found" ]; then
    echo "check-symbols: $(basename "$l") defines test switches:"
    sed 's/^/  /' <<<"$found"
    fail=1
  fi
done

[ $fail -eq 0 ] && echo "check-symbols: one definition of each symbol; no test support or test switch in the programs"
exit $fail
