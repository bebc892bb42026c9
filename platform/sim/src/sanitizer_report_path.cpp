// Preloaded into every process of a ThreadSanitizer test that runs under umockdev's preload
// library. With that library loaded, a report file named in TSAN_OPTIONS (log_path) leaves
// the process's `environ` empty from its start, so the programs it starts lose their data
// root and the testbed; the file is named here instead, once the process runs:
// ULVOR_SANITIZER_REPORT_PATH, as cmake/sanitizer-logs.sh sets it.
#include <sanitizer/common_interface_defs.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void nameReportFile() {
  const char* path = std::getenv("ULVOR_SANITIZER_REPORT_PATH");
  if (path != nullptr && *path != '\0') __sanitizer_set_report_path(path);
}

}  // namespace
