#!/bin/sh
# Starts one test program of a sanitizer build: sanitizer-logs.sh [--umockdev] PROGRAM ARGS...
# When ULVOR_SANITIZER_LOGS names a folder, every sanitizer report of the test, and of each
# program the test starts (they inherit the options), is written to a file in
# <folder>/<test name>/, one file per process, so that a report is found even when the test
# passed or discarded its child's output. Without the variable the program runs unchanged.
# --umockdev: the program runs under umockdev's preload library, whose file interception is
# not ready when a sanitizer opens a log file at start: AddressSanitizer crashes, and under
# ThreadSanitizer the process's environ is empty from its start (so the programs the test
# starts lose their data root and the testbed). There AddressSanitizer keeps writing to
# standard error, where every report also aborts the test (abort_on_error), and
# ThreadSanitizer's file is named once the process runs, by the library the test preloads
# (platform/sim's sanitizer_report_path.cpp), from ULVOR_SANITIZER_REPORT_PATH.
logged="ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS"
umockdev=0
if [ "${1:-}" = --umockdev ]; then
  shift
  logged="UBSAN_OPTIONS"
  umockdev=1
fi
if [ -n "${ULVOR_SANITIZER_LOGS:-}" ]; then
  test=
  for a in "$@"; do
    case "$a" in
      --gtest_filter=*) test=${a#--gtest_filter=} ;;
      -*) ;;
      *) [ -n "$test" ] || last=$(basename "$a") ;;
    esac
  done
  # The program's name stands for the test when the program is only listing its cases.
  [ -n "$test" ] || test=$last
  dir="$ULVOR_SANITIZER_LOGS/$(printf '%s' "$test" | tr '/ ' '__')"
  mkdir -p "$dir"
  for v in $logged; do
    eval "old=\${$v:-}"
    export "$v=${old:+$old:}log_path=$dir/report"
  done
  [ $umockdev -eq 0 ] || export ULVOR_SANITIZER_REPORT_PATH="$dir/report"
fi
exec "$@"
