// Preloaded into every process of a ThreadSanitizer test that runs under umockdev's preload
// library. A report file named in TSAN_OPTIONS at start-up leaves such a process with an
// empty environment (the runtime opens it before the C library has set the environment up,
// through the preload library's file calls), so the file is named here instead, once the
// process is running: ULVOR_SANITIZER_REPORT_PATH, as cmake/sanitizer-logs.sh sets it.
#include <sanitizer/common_interface_defs.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void nameReportFile() {
  const char* path = std::getenv("ULVOR_SANITIZER_REPORT_PATH");
  if (path != nullptr && *path != '\0') __sanitizer_set_report_path(path);
}

}  // namespace
