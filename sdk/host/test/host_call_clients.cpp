// The websocket peers of the call process test (see CallTestClients.h).
#include <nlohmann/json.hpp>

#include "CallTestClients.h"
#include "UiTestSupport.h"

namespace sdk_host_call_test {

using json = nlohmann::json;

struct UiSession::Client {
  explicit Client(std::uint16_t port) : ws(port) {}
  uibridge_test::TestClient ws;
};

UiSession::UiSession(std::uint16_t port) : m_client(std::make_unique<Client>(port)) {}
UiSession::~UiSession() = default;

bool UiSession::connected() {
  return m_client->ws.waitState(uibridge_test::TestClient::State::open) &&
         uibridge_test::withoutTimestamp(m_client->ws.message(0)) == uibridge_test::kConnected;
}

std::string UiSession::ask(const std::string& cmd, const std::string& data) {
  auto& ws = m_client->ws;
  std::size_t at = ws.messageCount();
  ws.send(uibridge_test::request(cmd, data));
  for (std::string text; !(text = ws.message(at)).empty(); ++at) {
    const json message = json::parse(text, nullptr, false);
    if (message.is_object() && message.value("type", "") == "response" && message.value("cmd", "") == cmd)
      return message["data"].dump();
  }
  return "";
}

}  // namespace sdk_host_call_test
