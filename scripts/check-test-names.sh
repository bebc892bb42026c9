#!/usr/bin/env bash
# Lists a build's tests (default build/release) twice, each time found afresh in the test
# programs as CTest does after a build, and fails when the two lists differ or a name holds
# a space or a comment of the listing ("# GetParam() = ...") or two tests share a name: a test
# is found by the same name in every run, and by its name alone (ctest -R, --rerun-failed, a
# name read off a report). Rewrites the build's lists of found tests: run it before the
# build's tests, never beside them.
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
build=${1:-build/release}
[ -f "$build/CTestTestfile.cmake" ] || { echo "check-test-names: $build has no tests (build it first)"; exit 1; }

list_afresh() {
  find "$build" -name '*]_tests.cmake' -delete
  local out
  out=$(ctest --test-dir "$build" -N 2>&1) || { printf '%s\n' "$out" | tail -n 20; return 1; }
  printf '%s\n' "$out" | sed -n -E 's/^ *Test +#[0-9]+: //p'
}

first=$(list_afresh) || { echo "check-test-names: listing the tests of $build failed"; exit 1; }
second=$(list_afresh) || { echo "check-test-names: listing the tests of $build failed"; exit 1; }
[ -n "$first" ] || { echo "check-test-names: $build lists no tests"; exit 1; }
fail=0
if [ "$first" != "$second" ]; then
  echo "check-test-names: the names of $build's tests differ between two listings:"
  diff <(printf '%s\n' "$first") <(printf '%s\n' "$second") | grep -E '^[<>]' | head -n 10 | cut -c 1-200
  fail=1
fi
bad=$(printf '%s\n' "$first" | grep -E '[[:space:]#]')
if [ -n "$bad" ]; then
  echo "check-test-names: $(printf '%s\n' "$bad" | wc -l) test names hold a space or a comment, e.g.:"
  printf '%s\n' "$bad" | head -n 5 | cut -c 1-200
  fail=1
fi
twice=$(printf '%s\n' "$first" | sort | uniq -d)
if [ -n "$twice" ]; then
  echo "check-test-names: $(printf '%s\n' "$twice" | wc -l) test names are listed more than once, e.g.:"
  printf '%s\n' "$twice" | head -n 5 | cut -c 1-200
  fail=1
fi
[ $fail -eq 0 ] && echo "check-test-names: $(printf '%s\n' "$first" | wc -l) tests, each name once, the same in both listings"
exit $fail
