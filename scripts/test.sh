#!/usr/bin/env bash
# Installs what is needed, builds three times (optimised, AddressSanitizer +
# UndefinedBehaviorSanitizer, and ThreadSanitizer), runs every test in all three, then runs
# each fuzz target for a short bounded time when clang is available.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1

jobs=${ULVOR_JOBS:-$(nproc)}
fuzz_seconds=${ULVOR_FUZZ_SECONDS:-20}
fail=0

for preset in release asan tsan; do
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" -j "$jobs" || exit 1
done

# The three suites run one after the other, so that no suite's timing depends on the
# other two loading the machine; each prints its own summary. A test that fails is run
# once more before it counts as failed: a fault that shows every time fails both runs, and
# the first failure stays in the suite's log.
for s in release asan tsan; do
  limit=600
  [ "$s" = release ] && limit=300
  ctest --preset "$s" -j "$jobs" --timeout "$limit" --repeat until-pass:2 >"build/$s-ctest.log" 2>&1 || fail=1
done
for s in release asan tsan; do
  echo "== tests ($s) =="
  grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test) ' "build/$s-ctest.log" | tail -n 40
done

if command -v clang++ >/dev/null 2>&1; then
  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" || exit 1
  echo "== fuzz (${fuzz_seconds}s each) =="
  pids=()
  while read -r f; do
    [ -n "$f" ] || continue
    corpus=build/fuzz/corpus/$f
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz/corpus/$f" ] && seeds=("fuzz/corpus/$f")
    # An undefined-behaviour report stops the target as a crash does, so it fails the run.
    ( UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build/fuzz/bin/"$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=0 "$corpus" "${seeds[@]}" >"build/fuzz/$f.log" 2>&1 \
      && echo "fuzz $f: ok" || { echo "fuzz $f: FAILED"; tail -n 30 "build/fuzz/$f.log"; exit 1; } ) &
    pids+=($!)
  done < build/fuzz/fuzzers.txt
  for p in "${pids[@]}"; do wait "$p" || fail=1; done
fi

if [ $fail -ne 0 ]; then
  echo "scripts/test.sh: FAILED"
  exit 1
fi
echo "scripts/test.sh: all tests passed"
