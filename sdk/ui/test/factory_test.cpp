/*
 * Checks the single factory that creates and hands out the bridge's objects, without opening a
 * socket. Tests create it with a recording log, register a recording interface where they need the
 * objects, then compare the pointers handed out and the lines logged. The instance outlives a test
 * body, so the fixture releases it after each test; otherwise the next test would get a factory
 * that still holds the earlier log and objects.
 */
#include "UiBridge/CULClientHandler.h"
#include "UiTestSupport.h"

namespace uibridge_test {
namespace {

// The factory alone: nothing listens in these tests.
class FactoryTest : public ::testing::Test {
 protected:
  // Google Test runs this before the fixture's members are destroyed, so the factory goes while
  // log, executor and env still exist.
  void TearDown() override { CUiBridgeFactory::ReleaseInstance(); }

  sdk_test::SdkTestEnvironment env;
  TestExecutor executor;
  std::shared_ptr<RecordingLogHub> log = std::make_shared<RecordingLogHub>();
};

TEST_F(FactoryTest, IsOneObjectThatKeepsTheFirstLogger) {
  auto later = std::make_shared<RecordingLogHub>();
  const auto factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(log);
  EXPECT_EQ(CUiBridgeFactory::CreateUiBridgeFactoryInstance(later), factory);
  EXPECT_EQ(CUiBridgeFactory::GetInstance(), factory);
  // The second creation logged its line to the logger it was given, but the object goes on logging
  // to the first one. This call adds a line to tell the two apart.
  factory->GetUINativeUIInstance();
  ASSERT_EQ(later->lines().size(), 1u);
  EXPECT_EQ(later->lines()[0].function, "talv_sdk::uibridge::CUiBridgeFactory::CreateUiBridgeFactoryInstance");
  EXPECT_EQ(later->lines()[0].text, "Create factory instance");
  EXPECT_EQ(log->count("NativeUI instace"), 1u);
}

TEST_F(FactoryTest, HandsOutNothingBeforeTheCoreRegisters) {
  EXPECT_FALSE(CUiBridgeFactory::GetInstance());
  const auto factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(log);
  // A created factory is still empty: these getters give null until RegisterUIInterface has run.
  EXPECT_FALSE(factory->GetUINativeUIInstance());
  EXPECT_FALSE(factory->GetUIInterfaceInstance());
  EXPECT_FALSE(factory->GetUIConnectionHandlerInstance());
  EXPECT_FALSE(factory->GetWebSocketInstance());
}

TEST_F(FactoryTest, RegisteringAgainOnlyReplacesTheInterface) {
  const auto factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(log);
  const auto first = std::make_shared<RecordingUIInterface>();
  const auto second = std::make_shared<RecordingUIInterface>();
  factory->RegisterUIInterface(first);
  const auto server = factory->GetWebSocketInstance();
  const auto handler = factory->GetUIConnectionHandlerInstance();
  const auto nativeUI = factory->GetUINativeUIInstance();
  ASSERT_TRUE(server && handler && nativeUI);
  factory->RegisterUIInterface(second);
  EXPECT_EQ(factory->GetWebSocketInstance(), server);
  EXPECT_EQ(factory->GetUIConnectionHandlerInstance(), handler);
  EXPECT_EQ(factory->GetUINativeUIInstance(), nativeUI);
  EXPECT_EQ(factory->GetUIInterfaceInstance(), second);
  // Both registrations log this line, while the server line below appears once, because the second
  // registration keeps the server made by the first.
  EXPECT_EQ(log->count("Create UiBridge objects"), 2u);
  EXPECT_EQ(log->count("Creating Websocket server 127.0.0.1 with port number 41090"), 1u);
  // Nothing listens until the core starts the listener.
  EXPECT_FALSE(server->GetServer());
}

TEST_F(FactoryTest, UnregisteringKeepsTheServer) {
  const auto factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(log);
  factory->RegisterUIInterface(std::make_shared<RecordingUIInterface>());
  const auto server = factory->GetWebSocketInstance();
  factory->UnRegisterUIInterface();
  EXPECT_FALSE(factory->GetUIInterfaceInstance());
  EXPECT_EQ(factory->GetWebSocketInstance(), server);
  EXPECT_EQ(log->count("Unregister UI interface"), 1u);
}

TEST_F(FactoryTest, EachClientHandlerIsNew) {
  const auto factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(log);
  factory->RegisterUIInterface(std::make_shared<RecordingUIInterface>());
  const std::weak_ptr<void> handle;
  const auto a = factory->CreateUIClientHandlerInstance(handle, "UL Client 7");
  const auto b = factory->CreateUIClientHandlerInstance(handle, "UL Client 7");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->getClientName(), "UL Client 7");
  EXPECT_FALSE(a->getAgentFlag());
  EXPECT_TRUE(a->GetConnectionHandle().expired());
  // The logged text is "UL Client" joined directly to the name, hence the doubled words.
  // clientNumbers in notifications_test.cpp relies on this form.
  EXPECT_EQ(log->count("UL ClientUL Client 7"), 2u);
  EXPECT_EQ(log->count("UIClientHandler instace"), 2u);
}

TEST_F(FactoryTest, ARequestOfAClientWithoutConnectionIsHandledAndLostQuietly) {
  const auto factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(log);
  factory->RegisterUIInterface(std::make_shared<RecordingUIInterface>());
  const auto client = std::dynamic_pointer_cast<CULClientHandler<websocketpp::config::asio_tls>>(
      factory->CreateUIClientHandlerInstance(std::weak_ptr<void>(), "UL Client 9"));
  ASSERT_TRUE(client);
  // The handle is empty, so the response has nowhere to go, yet the request must take effect and
  // must not throw. The checks follow at once: the message is handled before this call returns.
  client->HandleJsonMessage(request("agentRegisterMsg", R"({"agentName":"Agent"})"));
  EXPECT_EQ(client->getClientName(), "Agent");
  EXPECT_TRUE(client->getAgentFlag());
}

}  // namespace
}  // namespace uibridge_test
