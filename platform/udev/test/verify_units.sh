#!/usr/bin/env bash
# The shipped systemd units as systemd reads them: `systemd-analyze verify` on each (the
# agent's as a system unit, the SDK host's as a user unit) must say nothing. It exits 0 on
# many faults (an unknown key, a bad value) and only prints them, so any line it prints
# fails. The programs are not installed here: each unit is checked with its ExecStart
# program replaced by a stand-in, after its path is checked to be the install path. Each
# service also has a memory ceiling of its own (MemoryMax=, a size of at least the floor
# given here, several times the most the service is measured to use, and at most a few times
# that floor, with MemorySwapMax=0)
# and is started again when the kernel ends it there (Restart=on-failure): a runaway
# service ends and comes back instead of taking the machine's memory.
set -euo pipefail
units="$1"
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (scripts/install-deps.sh installs it)"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/runtime"
stand_in="$(command -v true)"
status=0
# How far above its floor a ceiling may lie. A ceiling that high still ends a runaway service
# well before it takes a machine's memory; one higher, such as a terabyte, is no ceiling at all.
ceiling_factor=4
# The size of a MemoryMax= value in MiB, or nothing when it is no size (infinity, a share).
mebibytes() {
  local value="$1" number unit
  [[ "$value" =~ ^([0-9]+)([KMGT]?)$ ]] || return 0
  number="${BASH_REMATCH[1]}" unit="${BASH_REMATCH[2]}"
  # Past this many digits a size would overflow the shell's arithmetic, and is none we ship.
  [ "${#number}" -le 15 ] || return 0
  case "$unit" in
    "") echo $((number / 1048576)) ;;
    K) echo $((number / 1024)) ;;
    M) echo "$number" ;;
    G) echo $((number * 1024)) ;;
    T) echo $((number * 1048576)) ;;
  esac
}
ceiling() {
  local unit="$1" floor="$2" values size
  values="$(sed -n 's/^MemoryMax=//p' "$units/$unit")"
  if [ "$(printf '%s\n' "$values" | grep -c .)" -ne 1 ]; then
    echo "$unit: no single MemoryMax= ceiling"
    return 1
  fi
  size="$(mebibytes "$values")"
  if [ -z "$size" ] || [ "$size" -lt "$floor" ]; then
    echo "$unit: MemoryMax=$values is no size of at least ${floor}M"
    return 1
  fi
  if [ "$size" -gt $((floor * ceiling_factor)) ]; then
    echo "$unit: MemoryMax=$values is above $((floor * ceiling_factor))M, $ceiling_factor times its floor, and bounds nothing"
    return 1
  fi
  if ! grep -qx "MemorySwapMax=0" "$units/$unit"; then
    echo "$unit: MemorySwapMax is not 0, so the ceiling leaves it swap beyond it"
    return 1
  fi
  if ! grep -qx "Restart=on-failure" "$units/$unit"; then
    echo "$unit: Restart is not on-failure, so a service ended at its ceiling stays down"
    return 1
  fi
}
check() {
  local unit="$1" program="$2" floor="$3" ok=0
  shift 3
  ceiling "$unit" "$floor" || ok=1
  if ! grep -qx "ExecStart=${program}\( .*\)\?" "$units/$unit"; then
    echo "$unit: ExecStart is not ${program}"
    ok=1
  fi
  sed "s#^ExecStart=${program}#ExecStart=${stand_in}#" "$units/$unit" >"$scratch/$unit"
  local said
  said="$(XDG_RUNTIME_DIR="$scratch/runtime" systemd-analyze "$@" verify "$scratch/$unit" 2>&1)" || ok=1
  if [ -n "$said" ]; then
    echo "$said"
    ok=1
  fi
  echo "$unit: $([ $ok -eq 0 ] && echo verified || echo FAILED)"
  [ $ok -eq 0 ] || status=1
}
check UlvorlinkAgent.service /usr/local/bin/UlvorlinkAgent 512 --system
check talv-sdk-host.service /usr/local/bin/talv-sdk-host 256 --user
exit $status
