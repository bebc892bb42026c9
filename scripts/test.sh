#!/usr/bin/env bash
# Installs what is needed, builds three times (optimised, AddressSanitizer +
# UndefinedBehaviorSanitizer, and ThreadSanitizer), runs every test in all three, then runs
# each fuzz target for a short bounded time when clang is available. A sanitizer report
# fails the run even when its test passed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
scripts/check-layers.sh || exit 1

jobs=${ULVOR_JOBS:-$(nproc)}
fuzz_seconds=${ULVOR_FUZZ_SECONDS:-20}
fail=0

have_clang=0
command -v clang++ >/dev/null 2>&1 && have_clang=1
presets=(release asan tsan)
[ $have_clang -eq 1 ] && presets+=(fuzz)

# The configure steps are single-threaded and independent: they run side by side.
mkdir -p build
pids=()
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >"build/$preset-configure.log" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { cat "build/${presets[$i]}-configure.log"; exit 1; }
done
for preset in "${presets[@]}"; do
  cmake --build --preset "$preset" -j "$jobs" || exit 1
done
scripts/check-symbols.sh build/release || fail=1
scripts/check-test-names.sh build/release || fail=1

# A sanitizer report is a fault wherever it comes from: the reports of every test, and of
# the programs it starts, are written into a folder per test (cmake/sanitizer-logs.sh);
# each is printed with its test's name.
reports_found=0
print_reports() {
  local suite=$1 dir=build/$1-sanitizer-reports f test
  [ -d "$dir" ] || return 0
  for f in "$dir"/*/*; do
    [ -f "$f" ] || continue
    grep -q -E 'ERROR: (Address|Leak|Thread|Memory)Sanitizer|WARNING: ThreadSanitizer|runtime error:|Sanitizer CHECK failed|FATAL: ThreadSanitizer' "$f" || continue
    test=$(basename "$(dirname "$f")")
    echo "== sanitizer report ($suite) in $test =="
    head -n 80 "$f"
    reports_found=1
  done
}

# The three suites run one after the other, so that no suite's timing depends on the
# other two loading the machine; each prints its own summary. In the release suite a test
# that fails is run once more before it counts as failed (timing on a loaded machine), and
# each test that needed the second run is named; the sanitizer suites have one run.
for s in release asan tsan; do
  limit=600
  extra=()
  if [ "$s" = release ]; then
    limit=300
    extra=(--repeat until-pass:2)
  fi
  rm -rf "build/$s-sanitizer-reports"
  ULVOR_SANITIZER_LOGS="$PWD/build/$s-sanitizer-reports" \
    ctest --preset "$s" -j "$jobs" --timeout "$limit" "${extra[@]}" >"build/$s-ctest.log" 2>&1 || fail=1
done
for s in release asan tsan; do
  echo "== tests ($s) =="
  grep -v -E '^ *(Start|([0-9]+/[0-9]+ )?Test +#)' "build/$s-ctest.log" | tail -n 40
  print_reports "$s"
done
# A test with a failed attempt that is not among the failures passed on its second run.
attempts_failed=$(grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: ' build/release-ctest.log |
                  grep -v -E ' Passed +[0-9.]+ sec|\*\*\*Skipped' | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u)
failed=$(sed -n '/^The following tests FAILED:/,$p' build/release-ctest.log |
         sed -n -E 's/^[[:space:]]+[0-9]+ - ([^ ]+).*/\1/p' | sort -u)
reran=$(comm -23 <(echo "$attempts_failed") <(echo "$failed") | sed '/^$/d')
if [ -n "$reran" ]; then
  echo "== tests (release) that passed only when run again =="
  echo "$reran"
fi
[ $reports_found -eq 0 ] || { echo "sanitizer reports found (above)"; fail=1; }

if [ $have_clang -eq 1 ]; then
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
