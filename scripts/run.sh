#!/usr/bin/env bash
# Installs what is needed, builds the optimised tree and runs the system's two programs
# on the embedded default data root (see README): the SDK host in the background (it
# serves the UI clients on 127.0.0.1:41090), then the agent in the foreground. Ctrl-C
# stops both; when the agent ends, the host is stopped too and the script exits with the
# agent's status. Extra arguments go to the agent.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

host_pid=""
stop_host() {
  if [[ -n "$host_pid" ]] && kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  host_pid=""
}
trap stop_host EXIT

# The host prints "ready" once it serves; its other lines go on to the terminal.
host_out="$(mktemp -u)"
mkfifo "$host_out"
build/release/bin/talv-sdk-host --make-certificate >"$host_out" &
host_pid=$!
exec 3<"$host_out"
rm -f "$host_out"
while IFS= read -r line <&3; do
  echo "talv-sdk-host: $line"
  [[ "$line" == *ready ]] && break
done
if [[ "$line" != *ready ]]; then
  echo "talv-sdk-host did not start" >&2
  exit 1
fi
cat <&3 &

# Ctrl-C reaches both programs (they share the terminal's process group); the script
# itself stays to stop the host and give the agent's status.
trap ':' INT
set +e
build/release/bin/UlvorlinkAgent --console --make-certificate "$@"
status=$?
set -e
stop_host
exit "$status"
