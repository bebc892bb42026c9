#pragma once
// The tests every direct adapter passes: one adapter object per process until Destroy,
// the core's log levels, the listener's login-status table, NotifyDeviceState without
// effect, and the two failures of the core's creation. One source file of an adapter's
// test program includes it and instantiates it with its own DirectAdapterFrameCase:
//   INSTANTIATE_TEST_SUITE_P(BroadSoft, DirectAdapterFrameTest, ::testing::Values(kCase));
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AdapterCommon/CCallControlLogger.h"
#include "FrameTestDoubles.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "platform/talvsdk/CallControlSessions.h"

namespace adapter_frame_test {

struct DirectAdapterFrameCase {
  std::string label;
  // The library's CreateInstance (with the hub's further arguments where it has them).
  std::function<std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>(
      std::shared_ptr<talv_sdk::loghub::ILogHub>, const std::string& name, const std::string& version,
      const std::string& brand, std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder>)>
      create;
  // The library's Destroy on that object.
  std::function<void(const std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>&)> destroy;
  // The brand and version the listener reports with (some listeners report empty texts).
  bool listenerReportsBrandAndVersion = true;
  // Whether the listener knows the softphone's name before the softphone logs in.
  bool listenerReportsName = true;
  // The listener's line for a core login status; the frame's lines when empty.
  std::function<std::string(int status)> loginStatusLine = nullptr;
  // Whether the adapter logs a core that gives no object or no event handler.
  bool logsCreationFailures = true;
};

inline std::ostream& operator<<(std::ostream& os, const DirectAdapterFrameCase& c) { return os << c.label; }

class DirectAdapterFrameTest : public ::testing::TestWithParam<DirectAdapterFrameCase> {
 protected:
  ~DirectAdapterFrameTest() override {
    talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::Object);
    for (const auto& adapter : m_made) GetParam().destroy(adapter);
  }
  std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface> create(const std::string& name,
                                                                       const std::string& version = "1.2",
                                                                       const std::string& brand = "Brand") {
    auto adapter = GetParam().create(logger, name, version, brand, finder);
    m_made.push_back(adapter);
    return adapter;
  }
  std::shared_ptr<talv::callcontrol::sdk::ICallControlListener> listenerOf(const std::string& name) {
    auto session = talv::callcontrol::sdk::FindCallControlSession(name);
    return session ? session->Listener() : nullptr;
  }

  std::shared_ptr<RecordingLogHub> logger = std::make_shared<RecordingLogHub>();
  std::shared_ptr<RecordingFinder> finder = std::make_shared<RecordingFinder>();

 private:
  std::vector<std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>> m_made;
};

TEST_P(DirectAdapterFrameTest, OneObjectUntilDestroyThenANewOne) {
  auto first = create("Phone A", "1.0", "A");
  auto second = GetParam().create(std::make_shared<RecordingLogHub>(), "Phone B", "2.0", "B",
                                  std::make_shared<RecordingFinder>());
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->GetSoftphoneName(), "Phone A");
  GetParam().destroy(first);
  auto third = create("Phone C");
  EXPECT_NE(third, first);
  EXPECT_EQ(third->GetSoftphoneName(), "Phone C");
}

TEST_P(DirectAdapterFrameTest, CoreLevelsMapToLogTypes) {
  struct Row {
    int level;
    const char* type;
  };
  const Row rows[] = {{0, "LOG_WARN"}, {1, "LOG_INFO"}, {2, "LOG_DEBUG"}, {3, "LOG_ERROR"}, {7, "LOG_ERROR"}, {-1, "LOG_ERROR"}};
  AdapterCommon::CCallControlLogger coreLogger(logger);
  for (const auto& row : rows) coreLogger.WriteLog(row.level, "level " + std::to_string(row.level));
  for (const auto& row : rows) {
    EXPECT_EQ(logger->withText("level " + std::to_string(row.level)),
              std::vector<std::string>{std::string(row.type) + ":AdapterCommon::CCallControlLogger::WriteLog:level " +
                                       std::to_string(row.level)});
  }
}

TEST_P(DirectAdapterFrameTest, LoginStatusesReachTheFinderAsLoggedInOnlyForStandalone) {
  struct Row {
    int status;
    const char* line;
    bool loggedIn;
  };
  const Row rows[] = {{0, "LoggedOut", false},
                      {1, "LoggedIn (Standalone)", true},
                      {2, "LoggedIn with TALV SDK", false},
                      {3, "Connecting to TALV SDK", false},
                      {9, "Unsupported login status", false}};
  auto adapter = create("Login Phone", "3.1", "Maker");
  auto listener = listenerOf("Login Phone");
  ASSERT_TRUE(listener);
  std::vector<std::string> expected;
  const std::string name = GetParam().listenerReportsName ? "Login Phone" : "";
  const std::string texts = name + (GetParam().listenerReportsBrandAndVersion ? ":Maker:3.1:" : ":::");
  const auto lineOf = [&](const Row& row) {
    return GetParam().loginStatusLine ? GetParam().loginStatusLine(row.status) : std::string(row.line);
  };
  for (const auto& row : rows) {
    listener->LoginStatusChanged(static_cast<talv::callcontrol::sdk::LoginStatus>(row.status));
    expected.push_back(texts + (row.loggedIn ? "1" : "0"));
  }
  for (const auto& row : rows) {
    const auto same = std::count_if(std::begin(rows), std::end(rows), [&](const Row& r) { return lineOf(r) == lineOf(row); });
    EXPECT_EQ(logger->withText(lineOf(row)).size(), static_cast<std::size_t>(same)) << row.status;
  }
  EXPECT_EQ(finder->reports(), expected);
  EXPECT_EQ(logger->withText("LoginStatusChanged from talv").size(), std::size(rows));
}

TEST_P(DirectAdapterFrameTest, NotifyDeviceStateHasNoEffect) {
  auto adapter = create("Quiet Phone");
  const auto session = talv::callcontrol::sdk::FindCallControlSession("Quiet Phone");
  ASSERT_TRUE(session);
  const auto linesBefore = logger->lines().size();
  const auto eventsBefore = session->Events();
  adapter->NotifyDeviceState("Headset A", "Connected");
  // An adapter's own threads may log meanwhile; nothing it logs is about the device state.
  const auto lines = logger->lines();
  for (std::size_t i = linesBefore; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find("NotifyDeviceState"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("Headset A"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(session->Events(), eventsBefore);
  EXPECT_TRUE(finder->reports().empty());
}

TEST_P(DirectAdapterFrameTest, NoObjectOrNoHandlerFromTheCoreIsLoggedAndTheAdapterLives) {
  const bool logs = GetParam().logsCreationFailures;
  talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::NoObject);
  auto adapter = create("Lonely Phone");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->GetSoftphoneName(), "Lonely Phone");
  EXPECT_FALSE(talv::callcontrol::sdk::FindCallControlSession("Lonely Phone"));
  EXPECT_EQ(logger->has("Failed to create call control interface object"), logs);
  EXPECT_FALSE(logger->has("Failed to get softphone handler from call control interface"));
  GetParam().destroy(adapter);

  talv::callcontrol::sdk::SetNextCreation(talv::callcontrol::sdk::NextCreation::NoEventHandler);
  auto without = create("Deaf Phone");
  EXPECT_TRUE(talv::callcontrol::sdk::FindCallControlSession("Deaf Phone"));
  EXPECT_EQ(logger->has("Failed to get softphone handler from call control interface"), logs);
}

}  // namespace adapter_frame_test
