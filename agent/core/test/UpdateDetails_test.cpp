// The agent core's answers about updates: whether a firmware move is allowed (on the real
// whitelist over a table of the test's own), the recovery version and the forced updates
// (the update that runs is named in the update flows' cases, where a run fills it).
#include "AgentTestSupport.h"

#include "AgentCore/DeviceWhiteList.h"

namespace agenttest {
namespace {

using std::chrono::milliseconds;

const WhiteListTable& table() {
  static const WhiteListTable t = {{"Ulvor Tavi 20", {"1.1.0", "1.2.0", "2.0.0", "2.1.0"}}};
  return t;
}

class UpdateDetailsTest : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance(std::make_shared<CDeviceWhiteList>(table(), milliseconds(0))).as<IDeviceWhiteList>();
    IOCCManager::SetIOCContainer(builder->build());
    // The rebuilt container makes new single instances: take them again.
    updates = std::dynamic_pointer_cast<standins::StandinAgentUpdates>(IOCCManager::Resolve<IAgentUpdates>());
    store = std::dynamic_pointer_cast<FileConfigStore>(IOCCManager::Resolve<IConfigurationManager>());
    updateFlows = std::dynamic_pointer_cast<standins::StandinAgentUpdateFlows>(IOCCManager::Resolve<IAgentUpdateFlows>());
  }
  std::shared_ptr<CHeadsetInfo> headset(const std::string& id, const std::string& firmware, int state = 1) {
    auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
    device->deviceId = id;
    device->deviceName = "Ulvor Tavi 20(2)";
    device->firmwareVersion = firmware;
    device->m_deviceState = state;
    auto h = std::make_shared<CHeadsetInfo>(device, 0, 0);
    agent()->addOrReplaceHeadset(h);
    return h;
  }
};

TEST_F(UpdateDetailsTest, FirmwareMoveRules) {
  struct Case {
    const char* label;
    int state;
    int supported;
    const char* current;
    const char* proposed;
    const char* allowDowngrade;
    bool user;
    bool possible;
  };
  const Case cases[] = {
      {"listed upgrade", 1, 0, "1.2.0", "2.1.0", "", false, true},
      {"upgrade beyond the table", 1, 0, "2.1.0", "2.2.0", "", false, true},
      {"unlisted current version", 1, 0, "1.5.0", "2.1.0", "", false, false},
      {"minor downgrade refused", 1, 0, "2.1.0", "2.0.0", "", false, false},
      {"minor downgrade by the tenant", 1, 0, "2.1.0", "2.0.0", "True", false, true},
      {"minor downgrade by the user", 1, 0, "2.1.0", "2.0.0", "", true, true},
      {"major downgrade never", 1, 0, "2.1.0", "1.2.0", "True", true, false},
      {"recovery keeps the major version", 3, 0, "2.0.5", "2.3.9", "", false, true},
      {"recovery of an unsupported device", 3, kFwStatusUnsupported, "2.0.5", "2.3.9", "", false, false},
      {"recovery to a lower major", 3, 0, "2.0.5", "1.9.9", "", false, false},
  };
  store->setTenantValue("TenantID", "T1");
  store->setTenantValue("URL", "https://tenant.example");
  for (const auto& c : cases) {
    store->setTenantValue("AllowDownGrade", c.allowDowngrade);
    agent()->initializeTenantConfigVariables();
    auto h = headset("dev-1", c.current, c.state);
    h->IsDeviceSupported = c.supported;
    EXPECT_EQ(agent()->getIsUpdatepossible(h, c.proposed, c.user), c.possible) << c.label;
  }
  // The export's form asks for the offered version, not started by the user.
  auto h = headset("dev-1", "1.2.0");
  h->deviceNewFwVersion = "2.1.0";
  EXPECT_TRUE(agent()->getIsUpdatepossible(h));
  h->deviceNewFwVersion = "1.9.0";
  EXPECT_FALSE(agent()->getIsUpdatepossible(h));
  EXPECT_TRUE(logs->hasText("Device is not available in Supported Devices list"));
}

TEST_F(UpdateDetailsTest, ForcedUpdatesAndTheirMessage) {
  standins::StandinAgentUpdates::Answers answers;
  answers.updateMessage = "Please update";
  updates->setAnswers(answers);
  headset("dev-1", "1.2.0");
  struct Case {
    std::vector<std::string> forced;
    std::string ids;
    std::string message;
  };
  const Case cases[] = {
      {{}, "", "untouched"},
      {{"dev-1"}, "dev-1", "Please update"},
      {{"1234"}, "1234", "Please update"},
      {{"dev-1", "dev-2"}, "dev-1/dev-2", "untouched"},  // no device has the joined id
      {{"gone"}, "gone", "untouched"},
  };
  for (const auto& c : cases) {
    agent()->setForcedUpdateList(c.forced);
    std::string ids = "stale", message = "untouched";
    int attempts = -1;
    agent()->getUpdatesDetails(ids, &attempts, message);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(message, c.message) << c.ids;
    EXPECT_EQ(attempts, updateFlows->remainingPostponeAttempts());
  }
  EXPECT_TRUE(updates->called("getUpdateMessage:AmbrithWindows"));
}

TEST_F(UpdateDetailsTest, RecoveryVersion) {
  standins::StandinAgentUpdates::Answers answers;
  answers.recoveryVersions["Ulvor_Tavi_20"] = "2.1.0";
  updates->setAnswers(answers);
  EXPECT_EQ(agent()->getNewFWVersion("Ulvor Tavi 20"), "2.1.0");
  EXPECT_TRUE(updates->called("getRecoveryFirmwareVersion:Ulvor_Tavi_20"));
}

TEST_F(UpdateDetailsTest, DeviceDetailsAndUserDetailsText) {
  auto h = headset("dev-7", "2.1.0");
  h->displayName = "Tavi on desk";
  const auto details = web::json::value::parse(agent()->getDeviceDetailsJson(h));
  EXPECT_EQ(details.at("DeviceID").as_string(), "dev-7");
  EXPECT_EQ(details.at("DeviceName").as_string(), "Tavi on desk");
  EXPECT_TRUE(details.at("IProduct").is_string());
  EXPECT_EQ(details.at("FirmwareVersion").as_string(), "2.1.0");
  auto user = web::json::value::object();
  user["Department"] = web::json::value::string("Sales");
  store->setUserDetails(user);
  EXPECT_EQ(agent()->getUserDetailsText(), R"({"Department":"Sales"})");
}

}  // namespace
}  // namespace agenttest
