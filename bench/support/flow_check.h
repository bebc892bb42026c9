#pragma once
// The run every benchmark program makes: a benchmark whose measured flow failed (it called
// state.SkipWithError) fails the program, so that its smoke run fails with it. Called once,
// from the program's main thread.
#include <benchmark/benchmark.h>

namespace ulvor::bench {

// Initialises Google Benchmark from the command line, runs the benchmarks it selects shown on
// `display` (the reporter the command line asks for when null), and returns the program's exit
// status: 1 when an argument is not understood or a benchmark's flow failed (each one named on
// stderr with its message), 0 otherwise.
int runBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter* display = nullptr);

}  // namespace ulvor::bench
