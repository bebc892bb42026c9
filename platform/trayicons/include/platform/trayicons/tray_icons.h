#pragma once
// The texts of the icons in the desktop's notification area, as UTF-16 units each
// ended by nothing (no terminator): the main area's icons first, then the overflow
// area's. What an icon's text is depends on the form: on Linux each StatusNotifierItem
// on the session bus gives its tool-tip title and text joined by a line feed. No
// watcher on the bus, or no items, gives an empty list. Safe from any thread.
#include <memory>
#include <string>
#include <vector>

namespace ulvor::platform::trayicons {

struct TrayIconTexts {
  std::vector<std::u16string> mainArea;
  std::vector<std::u16string> overflowArea;
};

class ITrayIconSource {
 public:
  virtual ~ITrayIconSource() = default;
  virtual TrayIconTexts ListIconTexts() = 0;
};

// The StatusNotifierItem form on the session bus (DBUS_SESSION_BUS_ADDRESS): what the
// product's readers are given unless their maker hands them another source.
std::shared_ptr<ITrayIconSource> MakeStatusNotifierSource();

}  // namespace ulvor::platform::trayicons
