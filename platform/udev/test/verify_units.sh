#!/usr/bin/env bash
# The shipped systemd units as systemd reads them: `systemd-analyze verify` on each (the
# agent's as a system unit, the SDK host's as a user unit) must say nothing. It exits 0 on
# many faults (an unknown key, a bad value) and only prints them, so any line it prints
# fails. The programs are not installed here: each unit is checked with its ExecStart
# program replaced by a stand-in, after its path is checked to be the install path.
set -euo pipefail
units="$1"
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (scripts/install-deps.sh installs it)"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/runtime"
stand_in="$(command -v true)"
status=0
check() {
  local unit="$1" program="$2" ok=0
  shift 2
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
check UlvorlinkAgent.service /usr/local/bin/UlvorlinkAgent --system
check talv-sdk-host.service /usr/local/bin/talv-sdk-host --user
exit $status
