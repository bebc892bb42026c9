#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/sim/private_dbus.h"
#include "platform/trayicons/tray_icons.h"

namespace {
using namespace ulvor::platform::trayicons;

using Pixmaps = std::vector<sdbus::Struct<int32_t, int32_t, std::vector<uint8_t>>>;
using ToolTip = sdbus::Struct<std::string, Pixmaps, std::string, std::string>;

// A StatusNotifierItem of the test's own on the private session bus.
struct Item {
  Item(const std::string& name, const std::string& path, const std::string& title, const std::string& text)
      : connection(sdbus::createSessionBusConnection(name)), object(sdbus::createObject(*connection, path)) {
    object->registerProperty("ToolTip").onInterface("org.kde.StatusNotifierItem").withGetter([title, text] {
      return ToolTip{std::string("icon"), Pixmaps{}, title, text};
    });
    object->finishRegistration();
    connection->enterEventLoopAsync();
  }
  ~Item() { connection->leaveEventLoop(); }
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> object;
};

struct Watcher {
  explicit Watcher(std::vector<std::string> items)
      : connection(sdbus::createSessionBusConnection("org.kde.StatusNotifierWatcher")),
        object(sdbus::createObject(*connection, "/StatusNotifierWatcher")) {
    object->registerProperty("RegisteredStatusNotifierItems")
        .onInterface("org.kde.StatusNotifierWatcher")
        .withGetter([items] { return items; });
    object->finishRegistration();
    connection->enterEventLoopAsync();
  }
  ~Watcher() { connection->leaveEventLoop(); }
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> object;
};

TEST(StatusNotifierSource, ListsEachItemsToolTipTitleAndTextInTheMainArea) {
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  Item jabber("org.kde.StatusNotifierItem-10-1", "/StatusNotifierItem", "Cisco Jabber", "Verf\xc3\xbcgbar");
  Item other("org.example.Tray", "/org/example/Tray", "Other", "\xf0\x9f\x98\x80");
  Watcher watcher({"org.kde.StatusNotifierItem-10-1", "org.example.Tray/org/example/Tray", "org.gone.Item"});
  const auto texts = MakeStatusNotifierSource()->ListIconTexts();
  EXPECT_EQ(texts.mainArea, (std::vector<std::u16string>{u"Cisco Jabber\nVerf\u00fcgbar", u"Other\n\U0001F600"}));
  EXPECT_TRUE(texts.overflowArea.empty());
}

TEST(StatusNotifierSource, NoWatcherGivesNoIcons) {
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  Item lonely("org.kde.StatusNotifierItem-11-1", "/StatusNotifierItem", "Cisco Jabber", "Away");
  EXPECT_TRUE(MakeStatusNotifierSource()->ListIconTexts().mainArea.empty());
}

}  // namespace
