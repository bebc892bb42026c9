#!/usr/bin/env bash
# Installs what is needed, builds the optimised tree and runs the system's main program
# on the embedded default data root (see README). Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/bin/UlvorlinkAgent --console --make-certificate "$@"
