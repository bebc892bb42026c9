// The web softphone factory's websocket side without a listener: connection objects of a
// websocket server that is not serving, handed to it as the listener would.
#include <gtest/gtest.h>

#include <type_traits>

#include "AdapterListDouble.h"
#include "CoreProbe.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"
#include "WebSoftphoneBridge/CWebSocketSF.h"
#include "WebSoftphoneBridge/internal/FactoryServices.h"

namespace {

using namespace websoftphone_test;
using talv_sdk::websoftphonebridge::CWSPBFactoryImpl;
using talv_sdk::websoftphonebridge::ListenerPorts;
using Plain = talv_sdk::wsadapter::PlainConfig;
using Tls = talv_sdk::wsadapter::TlsConfig;

class QuietHub : public talv_sdk::softphone_hub::ISPAdapterListener {
 public:
  void NotifyTcpPortChanged(int) override {}
  void UpdateSPLoginStatus(const std::string&, const std::string&, const std::string&, bool) override {}
};

template <class Config>
struct Server {
  Server() {
    server->clear_access_channels(websocketpp::log::alevel::all);
    server->clear_error_channels(websocketpp::log::elevel::all);
    server->init_asio();
    if constexpr (std::is_same_v<Config, Tls>) {
      server->set_tls_init_handler([](websocketpp::connection_hdl) {
        return std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
      });
    }
  }
  talv_sdk::wsadapter::WsServerPtr<Config> server = std::make_shared<talv_sdk::wsadapter::WsServer<Config>>();
};

class WsFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CWSPBFactoryImpl::SetListenerPorts(ListenerPorts::None());
    factory = std::make_shared<CWSPBFactoryImpl>(log, hub, adapters);
  }
  void TearDown() override { CWSPBFactoryImpl::SetListenerPorts({}); }
  CWSPBFactoryImpl::Services& services() { return factory->services(); }

  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  QuietHub hub;
  RecordingAdapterList adapters;
  Server<Plain> plain;
  Server<Tls> tls;
  std::shared_ptr<CWSPBFactoryImpl> factory;
};

TEST_F(WsFactoryTest, OneAdapterPerConnectionHandedToTheHubOnce) {
  std::string id = "WSS SoftPhone 0";
  const auto first = plain.server->get_connection();
  const auto second = plain.server->get_connection();
  const auto secure = tls.server->get_connection();
  ASSERT_NE(secure, nullptr);
  EXPECT_EQ(services().GetWebSocketSFHandler(false, plain.server, first->get_handle(), id), nullptr);
  const auto handler = services().GetWebSocketSFHandler(true, plain.server, first->get_handle(), id);
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(services().GetWebSocketSFHandler(true, plain.server, first->get_handle(), id), handler);
  EXPECT_EQ(services().GetWebSocketSFHandler(false, plain.server, first->get_handle(), id), handler);
  EXPECT_NE(services().GetWebSocketSFHandler(true, plain.server, second->get_handle(), id), handler);
  EXPECT_NE(services().GetWebSocketSFHandler(true, tls.server, secure->get_handle(), id), nullptr);
  EXPECT_EQ(adapters.adapters().size(), 3u);
  EXPECT_EQ(services().WebSocketAdapterCount(), 3u);
  EXPECT_EQ(adapters.adapters()[0]->GetSoftphoneName(), id);
  EXPECT_EQ(log->count("WebSocket Softphone Handler"), 5u);
  EXPECT_EQ(log->count("WebSocket Secure Softphone Handler"), 1u);
}

TEST_F(WsFactoryTest, AClosedConnectionIsLoggedOutAndForgottenButStaysInTheHubsList) {
  std::string id = "CloseMe";
  const auto connection = plain.server->get_connection();
  const auto handler = services().GetWebSocketSFHandler(true, plain.server, connection->get_handle(), id);
  auto& adapter = dynamic_cast<talv_sdk::websocketsfadapter::CWebSocketSF<Plain>&>(*handler);
  std::string response;
  ASSERT_EQ(adapter.WSSoftPhoneConnectionChanged(true, response), WCW::WCW_SUCCESS);
  const auto session = core_probe::Find("CloseMe");
  ASSERT_NE(session, nullptr);

  services().WSConnectionClosed(plain.server, connection->get_handle());
  EXPECT_EQ(core_probe::Find("CloseMe"), nullptr);
  EXPECT_EQ(core_probe::EventsOf(session).back(), (core_probe::Event{"SoftphoneLoggedOut", ""}));
  EXPECT_EQ(services().WebSocketAdapterCount(), 0u);
  EXPECT_EQ(adapters.adapters().size(), 1u);
  EXPECT_EQ(log->count("Send event WebSocket Connection closed"), 1u);
  // A second close of the same connection finds nothing to do.
  services().WSConnectionClosed(plain.server, connection->get_handle());
  EXPECT_EQ(log->count("Send event WebSocket Connection closed"), 1u);
  EXPECT_EQ(log->count("WebSocket Connection closed"), 2u);
}

TEST_F(WsFactoryTest, AnExpiredHandleEndsWithTheLibrarysErrorAndMakesNothing) {
  std::string id = "Gone";
  websocketpp::connection_hdl expired;
  {
    const auto connection = plain.server->get_connection();
    expired = connection->get_handle();
  }
  EXPECT_THROW(services().GetWebSocketSFHandler(true, plain.server, expired, id), websocketpp::exception);
  EXPECT_THROW(services().WSConnectionClosed(plain.server, expired), websocketpp::exception);
  EXPECT_THROW(services().GetWebSocketSFHandler(true, tls.server, expired, id), websocketpp::exception);
  EXPECT_EQ(adapters.adapters().size(), 0u);
  EXPECT_EQ(services().WebSocketAdapterCount(), 0u);
}

}  // namespace
