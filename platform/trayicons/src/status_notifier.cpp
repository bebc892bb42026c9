#include <cstdlib>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/trayicons/tray_icons.h"

namespace ulvor::platform::trayicons {
namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemDefaultPath = "/StatusNotifierItem";
// A desktop that does not answer must not hold the caller for long.
constexpr std::uint64_t kCallTimeoutUs = 500'000;

std::u16string utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) cp = c;
    else if ((c >> 5) == 0x6 && i + 1 < utf8.size()) { cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F); n = 2; }
    else if ((c >> 4) == 0xE && i + 2 < utf8.size()) {
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      n = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < utf8.size()) {
      cp = ((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F);
      n = 4;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// "service" or "service/path" as the watcher lists items.
void splitItem(const std::string& item, std::string& service, std::string& path) {
  const auto slash = item.find('/');
  if (slash == std::string::npos) {
    service = item;
    path = kItemDefaultPath;
  } else {
    service = item.substr(0, slash);
    path = item.substr(slash);
  }
}

class StatusNotifierSource : public ITrayIconSource {
 public:
  TrayIconTexts ListIconTexts() override {
    TrayIconTexts texts;
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return texts;
    try {
      auto connection = sdbus::createSessionBusConnection();
      auto watcher = sdbus::createProxy(*connection, kWatcherService, kWatcherPath);
      std::vector<std::string> items;
      auto call = watcher->createMethodCall("org.freedesktop.DBus.Properties", "Get");
      call << std::string(kWatcherInterface) << std::string("RegisteredStatusNotifierItems");
      auto reply = watcher->callMethod(call, kCallTimeoutUs);
      sdbus::Variant value;
      reply >> value;
      items = value.get<std::vector<std::string>>();
      for (const auto& item : items) {
        std::string service, path;
        splitItem(item, service, path);
        try {
          auto proxy = sdbus::createProxy(*connection, service, path);
          auto tipCall = proxy->createMethodCall("org.freedesktop.DBus.Properties", "Get");
          tipCall << std::string(kItemInterface) << std::string("ToolTip");
          auto tip = proxy->callMethod(tipCall, kCallTimeoutUs);
          sdbus::Variant tipValue;
          tip >> tipValue;
          using ToolTip = sdbus::Struct<std::string, std::vector<sdbus::Struct<int32_t, int32_t, std::vector<uint8_t>>>,
                                        std::string, std::string>;
          const auto t = tipValue.get<ToolTip>();
          texts.mainArea.push_back(utf16(std::get<2>(t) + "\n" + std::get<3>(t)));
        } catch (const sdbus::Error&) {
          // An item that vanished or has no tool tip shows no text.
        }
      }
    } catch (const sdbus::Error&) {
      // No session bus or no watcher: no icons.
    }
    return texts;
  }
};

}  // namespace

std::shared_ptr<ITrayIconSource> MakeStatusNotifierSource() { return std::make_shared<StatusNotifierSource>(); }

}  // namespace ulvor::platform::trayicons
