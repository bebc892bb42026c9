#include "CJPresenceFinder/CJPresenceFinder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LogHub/CLogHub.h"
#include "platform/trayicons/scripted_tray_icons.h"
#include "SdkTestSupport/SdkTestEnvironment.h"

namespace {
using namespace talv_sdk::cj_presence_finder;
namespace tray = ulvor::platform::trayicons;

class RecordingHandler : public talv::callcontrol::sdk::ISoftphoneEventHandler {
 public:
  void SoftphoneStarted() override {}
  void SoftphoneStopped() override {}
  void SoftphoneLoggedIn() override {}
  void SoftphoneLoggedOut() override {}
  void OutgoingCall(const std::string&) override {}
  void IncomingCall(const std::string&) override {}
  void CallActive(const std::string&) override {}
  void CallHeld(const std::string&) override {}
  void CallEnded(const std::string&) override {}
  void ActiveDeviceChanged(bool, const std::string&) override {}
  void MuteStatusChanged(bool) override {}
  void RingerStatusChanged(bool) override {}
  void PresentingStatusChanged(bool presenting) override { add(std::string("Presenting ") + (presenting ? "1" : "0")); }
  void NewIMNotification() override {}
  void PresenceChanged(const std::string& presence) override { add("Presence " + presence); }
  void DNDStatusChanged(bool) override {}

  std::vector<std::string> Events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  void add(std::string e) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(e));
  }
  std::mutex m_mutex;
  std::vector<std::string> m_events;
};

template <class P>
bool waitUntil(P predicate) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

const char* kStates =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<States>\n"
    "  <Language name=\"de\">\n"
    "    <State name=\"Available\" value=\"Verf\xc3\xbc" "gbar\"/>\n"
    "    <State name=\"Do Not Disturb\" value=\"Nicht st\xc3\xb6ren\"/>\n"
    "    <State name=\"Presenting\" value=\"Pr\xc3\xa4sentiert\"/>\n"
    "    <State name=\"Away\" value=\"two&#10;lines\"/>\n"
    "  </Language>\n"
    "</States>\n";

class Finder : public ::testing::Test {
 protected:
  Finder() {
    writeStates(kStates);
    log = std::make_shared<talv_sdk::loghub::CLogHub>("Jabber", true, "Debug");
  }
  void writeStates(const std::string& content) {
    const auto file = std::filesystem::path(CPresenceFromTrayIcon::GetLanguageStateFilePath());
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  std::vector<std::string> logTexts() {
    log->resetLogHub();
    std::vector<std::string> out;
    // "<type>:<tid>:<function>:line <n>:<text>"
    for (const auto& m : sdk_test::logMessages(env.sdkLogFile("Jabber"))) {
      const auto line = m.find(":line ");
      const auto at = line == std::string::npos ? line : m.find(':', line + 1);
      out.push_back(at == std::string::npos ? m : m.substr(at + 1));
    }
    return out;
  }
  void show(const std::u16string& text) { icons->Set({{u"Other App\nrunning", text}, {}}); }

  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<tray::ScriptedTrayIcons> icons = std::make_shared<tray::ScriptedTrayIcons>();
  std::shared_ptr<talv_sdk::loghub::CLogHub> log;
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

TEST(PresenceText, OnlyAFirstLineOfCiscoJabberCounts) {
  struct Case {
    std::string text;
    std::string presence;
  } cases[] = {
      {"Cisco Jabber\nAvailable", "Available"},
      {"Cisco Jabber\r\nAway", "Away"},
      {"Cisco Jabber\nline two\nline three", "line two\nline three"},
      {"Cisco Jabber", ""},
      {"cisco jabber\nAway", ""},
      {"Cisco Jabber \nAway", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::vector<char> v(c.text.begin(), c.text.end());
    v.push_back('\0');
    EXPECT_EQ(CPresenceFromTrayIcon::ExtractPresenceFromTooltip(v, static_cast<int>(c.text.size())), c.presence)
        << c.text;
  }
  EXPECT_EQ(CPresenceFromTrayIcon::ExtractPresenceFromTooltip({'a', '\n', 'b', '\0'}, 0), "");
}

TEST(PresenceText, AnIconTextIsCutInsideItsFiveHundredTwentiethUnit) {
  int length = 0;
  const auto ascii = CPresenceFromTrayIcon::ConvertIconText(std::u16string(600, u'x'), length);
  EXPECT_EQ(std::string(ascii.data()), std::string(520, 'x'));
  // A unit whose high byte falls past the cut keeps its low byte only.
  const auto wide = CPresenceFromTrayIcon::ConvertIconText(std::u16string(519, u'x') + u"\u4e2d\u4e2d", length);
  EXPECT_EQ(std::string(wide.data()), std::string(519, 'x') + "-");
}

TEST_F(Finder, TheStateFileFillsTheMapByItsCounts) {
  writeStates(
      "<Root><Language count=\"2\"><a name=\"n1\" value=\"v1\"/><b name=\"n2\" value=\"v2\"/><c name=\"n3\" value=\"v3\"/></Language>"
      "<Other/><Language><a name=\"n4\" value=\"v4\"/><a name=\"n5\" value=\"v4\"/><a value=\"v6\"/></Language></Root>");
  CPresenceFromTrayIcon reader(log, icons);
  EXPECT_EQ(reader.LanguageStates(), (std::map<std::string, std::string>{{"v1", "n1"}, {"v2", "n2"}, {"v4", "n5"}}));
  const auto texts = logTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CJ state map size :3"), texts.end());
}

TEST_F(Finder, AMissingOrEmptyStateFileLeavesTheMapEmpty) {
  std::filesystem::remove(CPresenceFromTrayIcon::GetLanguageStateFilePath());
  {
    CPresenceFromTrayIcon reader(log, icons);
    EXPECT_TRUE(reader.LanguageStates().empty());
  }
  writeStates("<?xml version=\"1.0\"?>");
  {
    CPresenceFromTrayIcon reader(log, icons);
    EXPECT_TRUE(reader.LanguageStates().empty());
  }
  const auto texts = logTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "The language state map file could not be loaded: " + CPresenceFromTrayIcon::GetLanguageStateFilePath()),
            texts.end());
}

TEST_F(Finder, ReportsAvailableAtLoginThenEachChangeOnce) {
  show(u"Cisco Jabber\r\nNicht st\u00f6ren");
  CJPresenceFinder finder(log, handler, icons);
  finder.SetLoginState(true);
  ASSERT_TRUE(waitUntil([&] { return handler->Events().size() >= 3; }));
  ASSERT_TRUE(waitUntil([&] { return icons->Calls() >= 3; }));
  EXPECT_EQ(handler->Events(), (std::vector<std::string>{"Presence Available", "Presenting 0", "Presence DoNotDisturb"}));
  show(u"Cisco Jabber\nPr\u00e4sentiert");
  ASSERT_TRUE(waitUntil([&] { return handler->Events().size() >= 4; }));
  EXPECT_EQ(handler->Events().back(), "Presenting 1");
  show(u"Cisco Jabber\nVerf\u00fcgbar");
  ASSERT_TRUE(waitUntil([&] { return handler->Events().size() >= 6; }));
  EXPECT_EQ(handler->Events()[4], "Presenting 0");
  EXPECT_EQ(handler->Events()[5], "Presence Available");
  finder.SetLoginState(false);
  const auto texts = logTexts();
  const auto exitLine = std::find(texts.begin(), texts.end(), "CJ presence finder thread exit notification from the main thread");
  ASSERT_NE(exitLine, texts.end());
  EXPECT_NE(std::find(exitLine, texts.end(), "CJ presence finder thread conclusion"), texts.end());
}

TEST_F(Finder, AnUnknownOrVanishedIconReportsNothing) {
  show(u"Cisco Jabber\nsomething else");
  CJPresenceFinder finder(log, handler, icons);
  finder.SetLoginState(true);
  ASSERT_TRUE(waitUntil([&] { return icons->Calls() >= 2; }));
  icons->Set({});
  const int seen = icons->Calls();
  ASSERT_TRUE(waitUntil([&] { return icons->Calls() >= seen + 2; }));
  finder.SetLoginState(false);
  EXPECT_EQ(handler->Events(), std::vector<std::string>{"Presence Available"});
}

TEST_F(Finder, AThreeLineTextMatchesOnlyAValueWithThatLineFeed) {
  icons->Set({{}, {u"Cisco Jabber\ntwo\nlines"}});  // the overflow area is read too
  CJPresenceFinder finder(log, handler, icons);
  finder.SetLoginState(true);
  ASSERT_TRUE(waitUntil([&] { return handler->Events().size() >= 3; }));
  finder.SetLoginState(false);
  EXPECT_EQ(handler->Events().back(), "Presence Away");
}

TEST_F(Finder, WithoutHandlerOrAfterStopNothingStarts) {
  {
    CJPresenceFinder finder(log, nullptr, icons);
    finder.SetLoginState(true);
  }
  EXPECT_EQ(icons->Calls(), 0);
  CJPresenceFinder stopped(log, handler, icons);
  stopped.SetLoginState(false);
  EXPECT_EQ(icons->Calls(), 0);
  EXPECT_TRUE(handler->Events().empty());
}

TEST_F(Finder, ASecondLoginWhilePollingDoesNothingMore) {
  CJPresenceFinder finder(log, handler, icons);
  finder.SetLoginState(true);
  finder.SetLoginState(true);
  finder.SetLoginState(false);
  EXPECT_EQ(handler->Events(), std::vector<std::string>{"Presence Available"});
}

}  // namespace
