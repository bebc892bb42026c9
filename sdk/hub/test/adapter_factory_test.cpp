#include "HubTestFixture.h"
#include "AdapterStandIns/StandInAdapter.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SdkTestSupport/FixedPortLock.h"

namespace {

using namespace hub_test;
using talv_sdk::standins::StandInAdapter;

class AdapterFactoryTest : public SdkSideTest {
 protected:
  std::shared_ptr<StandInAdapter> adapter(const std::string& name) {
    return std::make_shared<StandInAdapter>("Vsf", logger, name, "1", "V");
  }
  NullAdapterListener listener;
};

TEST_F(AdapterFactoryTest, StartsTheGenericFactoriesInOrderAndEndsThem) {
  env.writeSecureIpcSettings(kSecureIpcKeyLines);
  auto factory = CSPAdapterFactory::GetInstance(logger, 7, listener, 9);
  EXPECT_EQ(CSPAdapterFactory::GetInstance(nullptr, 0, listener, 0), factory);
  factory->AddAdapter(adapter("Zoom"));
  factory->DestroyFactory();
  EXPECT_TRUE(factory->GetAdapterList().empty());
  // With no softphone chosen, the adapter is told it is preferred; the end calls nothing.
  EXPECT_EQ(calls(), (std::vector<StandInCall>{{"Vsf", "SetPreferredSPStatus", "Zoom:true"}}));
  auto second = CSPAdapterFactory::GetInstance(logger, 1, listener, 2);
  EXPECT_NE(second, factory);
  second->DestroyFactory();
  const auto lines = logMessages();
  // The real web softphone factory: made once (a single instance), asked to start its
  // listener by each hub factory.
  EXPECT_EQ(containing(lines, "CWSPBFactoryImpl::CWSPBFactoryImpl:line N:Start").size(), 2u);
  EXPECT_EQ(containing(lines, "CWSPBFactoryImpl::StartWCWServices:line N:Start WCWService").size(), 2u);
  // The real VSF factory: made, and its server stopped, once for each hub factory.
  EXPECT_EQ(containing(lines, "CVsfBridgeFactory is created").size(), 2u);
  EXPECT_EQ(containing(lines, "CVsfBridgeFactory::CVsfBridgeFactory:line N:Constructor Start").size(), 2u);
  EXPECT_EQ(containing(lines, "destroyVSFConnectionListener:line N:End").size(), 2u);
  // The real secure IPC factory starts first and ends first.
  const auto secureIpc = containing(lines, "talv_sdk::secureipcbridgefactory::");
  ASSERT_FALSE(secureIpc.empty());
  EXPECT_EQ(secureIpc.front(),
            "LOG_INFO:TID:talv_sdk::secureipcbridgefactory::CSecureIpcBridgeFactory::CSecureIpcBridgeFactory:line N:"
            "TALVSDK Version: 1.18.0.5035");
  EXPECT_EQ(containing(lines, "[CSecureIPCServer] DestroyInstance completed").size(), 2u);
  EXPECT_EQ(containing(lines, "Factory Constructor"),
            (std::vector<std::string>{
                "LOG_INFO:TID:talv_sdk::softphone_hub::CSPAdapterFactory::CSPAdapterFactory:line N:SoftPhone Factory Constructor",
                "LOG_INFO:TID:talv_sdk::softphone_hub::CSPAdapterFactory::CSPAdapterFactory:line N:SoftPhone Factory Constructor"}));
}

TEST_F(AdapterFactoryTest, ListsEachAdapterOnce) {
  CSPAdapterFactory factory(logger, 0, listener, 0);
  auto a = adapter("Zoom");
  auto b = adapter("Telepo");
  factory.AddAdapter(a);
  factory.AddAdapter(a);
  factory.AddAdapter(b);
  factory.RemoveAdapter(adapter("Zoom"));
  EXPECT_EQ(factory.GetAdapterList().size(), 2u);
  factory.RemoveAdapter(a);
  EXPECT_EQ(factory.GetAdapterList(), AdapterList{b});
  factory.DestroyFactory();
}

// An adapter whose softphone the core and the UI know by another name than the hub (a
// REST softphone: its REST id, and the name of its login).
class NamedAdapter : public talv_sdk::softphone_hub::ISPAdapterInterface {
 public:
  NamedAdapter(std::string name, std::string listed) : m_name(std::move(name)), m_listed(std::move(listed)) {}
  void SetPreferredSPStatus(bool preferred) override { m_preferred = preferred ? 1 : 0; }
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_name; }
  std::string GetCallControlName() override { return m_listed.empty() ? m_name : m_listed; }
  int preferred() const { return m_preferred; }  // -1: never told

 private:
  std::string m_name, m_listed;
  std::atomic<int> m_preferred{-1};
};

// Each adapter, those there when the setting changes and those added later, learns
// whether it is the chosen softphone's, by exact name or by the name the UI lists; with
// none chosen every adapter is (the core's active-softphone rule then picks one).
TEST_F(AdapterFactoryTest, EachAdapterLearnsFromTheSettingWhetherItIsPreferred) {
  CSPAdapterFactory factory(logger, 0, listener, 0);
  std::vector<std::pair<std::string, std::shared_ptr<NamedAdapter>>> adapters;
  const auto add = [&](const std::string& name, const std::string& listed = "") {
    auto a = std::make_shared<NamedAdapter>(name, listed);
    adapters.emplace_back(name, a);
    factory.AddAdapter(a);
  };
  struct Row {
    const char* what;
    std::function<void()> step;
    std::string preferred;  // the adapters told they are preferred, by name, in order
  };
  const std::vector<Row> rows = {
      {"none chosen: each one added is preferred",
       [&] {
         add("Zoom");
         add("zoom");
         add("WebPhone", "Holdout CC rest");
       },
       "Zoom zoom WebPhone"},
      {"the default by its exact name", [&] { factory.SetDefaultSPName("Zoom"); }, "Zoom"},
      {"an adapter added later takes the setting", [&] { add("Telepo"); add("Zoom"); }, "Zoom Zoom"},
      {"the default by the name the UI lists", [&] { factory.SetDefaultSPName("Holdout CC rest"); }, "WebPhone"},
      {"the preferred name stands for the default", [&] { factory.SetPreferredSPName("Telepo"); }, "Telepo"},
      {"a login asks again", [&] { factory.UpdatePreferredSP("Telepo"); }, "Telepo"},
      {"a new default clears the preferred name", [&] { factory.SetDefaultSPName("WebPhone"); }, "WebPhone"},
      {"\"None\" chooses none", [&] { factory.SetDefaultSPName("None"); }, "Zoom zoom WebPhone Telepo Zoom"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.step();
    std::string preferred;
    for (const auto& [name, a] : adapters) {
      EXPECT_NE(a->preferred(), -1) << name;
      if (a->preferred() == 1) preferred += (preferred.empty() ? "" : " ") + name;
    }
    EXPECT_EQ(preferred, row.preferred);
  }
  factory.DestroyFactory();
}

}  // namespace

namespace {

// The web softphone factory on its real ports while another program holds 41081: the
// hub factory logs the failure and goes on with its other factories.
TEST_F(AdapterFactoryTest, AWebListenerPortTakenLeavesTheHubWithoutWebSoftphones) {
  std::vector<std::unique_ptr<sdk_test::FixedPortLock>> locks;
  for (std::uint16_t port = 41081; port <= 41088; ++port) locks.push_back(std::make_unique<sdk_test::FixedPortLock>(port));
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  const int on = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(41081);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  talv_sdk::websoftphonebridge::CWSPBFactoryImpl::SetListenerPorts({});

  auto factory = CSPAdapterFactory::GetInstance(logger, 7, listener, 9);
  factory->DestroyFactory();
  ::close(holder);
  const auto lines = logMessages();
  EXPECT_EQ(containing(lines, "Failed to create the web softphone factory: ").size(), 1u);
  EXPECT_EQ(containing(lines, "CVsfBridgeFactory is created").size(), 1u);
}

}  // namespace
