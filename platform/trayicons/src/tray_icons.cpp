#include "platform/trayicons/tray_icons.h"

#include <mutex>

namespace ulvor::platform::trayicons {
namespace {
std::mutex g_mutex;
std::shared_ptr<ITrayIconSource> g_testSource;
}  // namespace

std::shared_ptr<ITrayIconSource> CurrentSource() {
  {
    std::lock_guard lock(g_mutex);
    if (g_testSource) return g_testSource;
  }
  return MakeStatusNotifierSource();
}

void SetSourceForTests(std::shared_ptr<ITrayIconSource> source) {
  std::lock_guard lock(g_mutex);
  g_testSource = std::move(source);
}

}  // namespace ulvor::platform::trayicons
