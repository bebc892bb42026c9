/*
 * Runs the program's registered benchmarks; one failed flow makes it exit 1.
 */
#include "flow_check.h"

int main(int argc, char** argv) { return ulvor::bench::runBenchmarks(argc, argv); }
