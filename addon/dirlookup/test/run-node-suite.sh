#!/bin/sh
# Runs the add-on's script suite in Node: run-node-suite.sh NODE ADDON SANITIZERS CXX.
# In a sanitizer build node starts with the sanitizer runtime preloaded (node itself is not
# instrumented, so leak checks stay off); when it cannot start so, the suite is skipped.
node=$1 addon=$2 sanitize=$3 cxx=$4
here=$(cd "$(dirname "$0")" && pwd)
export DIRLOOKUP_ADDON="$addon"
if [ -n "$sanitize" ]; then
  case "$sanitize" in
    *address*) runtime=$("$cxx" -print-file-name=libasan.so) ;;
    *thread*)
      # node's own threads are not instrumented, and ThreadSanitizer reports them as races.
      echo "skipped: ThreadSanitizer cannot watch node's own threads, which are not instrumented"
      exit 77 ;;
    *) runtime=$("$cxx" -print-file-name=libubsan.so) ;;
  esac
  options="detect_leaks=0:abort_on_error=1"
  # Reports go where scripts/test.sh looks for them (see cmake/sanitizer-logs.sh).
  if [ -n "${ULVOR_SANITIZER_LOGS:-}" ]; then
    mkdir -p "$ULVOR_SANITIZER_LOGS/dirlookup_addon.node_suite"
    options="$options:log_path=$ULVOR_SANITIZER_LOGS/dirlookup_addon.node_suite/report"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$ULVOR_SANITIZER_LOGS/dirlookup_addon.node_suite/report"
  fi
  if ! LD_PRELOAD="$runtime" ASAN_OPTIONS="$options" "$node" -e 0 >/dev/null 2>&1; then
    echo "skipped: node does not start with $runtime preloaded"
    exit 77
  fi
  export LD_PRELOAD="$runtime" ASAN_OPTIONS="$options" DIRLOOKUP_PRELOAD="$runtime"
fi
exec "$node" --test "$here"/node/*.test.mjs
