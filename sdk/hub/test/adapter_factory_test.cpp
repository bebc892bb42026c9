#include "HubTestFixture.h"
#include "AdapterStandIns/StandInAdapter.h"

#include <arpa/inet.h>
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
  auto factory = CSPAdapterFactory::GetInstance(logger, 7, listener, 9);
  EXPECT_EQ(CSPAdapterFactory::GetInstance(nullptr, 0, listener, 0), factory);
  factory->AddAdapter(adapter("Zoom"));
  factory->DestroyFactory();
  EXPECT_TRUE(factory->GetAdapterList().empty());
  EXPECT_TRUE(calls().empty());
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

TEST_F(AdapterFactoryTest, OnlyTheExactPreferredNameIsMarkedPreferred) {
  CSPAdapterFactory factory(logger, 0, listener, 0);
  factory.AddAdapter(adapter("Zoom"));
  factory.AddAdapter(adapter("zoom"));
  factory.AddAdapter(adapter("Zoom"));
  factory.AddAdapter(adapter("Telepo"));
  talv_sdk::standins::ResetStandIns();

  factory.UpdatePreferredSP("Zoom");  // no preferred name yet
  factory.SetPreferredSPName("Zoom");
  factory.UpdatePreferredSP("Telepo");
  factory.UpdatePreferredSP("zoom");
  EXPECT_TRUE(calls().empty());
  factory.UpdatePreferredSP("Zoom");
  EXPECT_EQ(calls(), (std::vector<StandInCall>{{"Vsf", "SetPreferredSPStatus", "Zoom:true"},
                                               {"Vsf", "SetPreferredSPStatus", "Zoom:true"}}));
  factory.DestroyFactory();
  EXPECT_EQ(containing(logMessages(), "Updating Preferred").size(), 2u);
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
