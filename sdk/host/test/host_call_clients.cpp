// The websocket peers of the call process test (see CallTestClients.h).
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "CallTestClients.h"
#include "ListenerSupport.h"
#include "UiTestSupport.h"
#include "WsTestClient.h"

namespace sdk_host_call_test {

using json = nlohmann::json;

struct UiSession::Client {
  explicit Client(std::uint16_t port) : ws(port) {}
  uibridge_test::TestClient ws;
};

UiSession::UiSession(std::uint16_t port) : m_client(std::make_unique<Client>(port)) {}
// Defaulted here, where Client is complete, because the unique_ptr has to delete it.
UiSession::~UiSession() = default;

bool UiSession::connected() {
  // The greeting has to be the first message. Its timestamp differs from run to run, so it is
  // taken out before comparing.
  return m_client->ws.waitState(uibridge_test::TestClient::State::open) &&
         uibridge_test::withoutTimestamp(m_client->ws.message(0)) == uibridge_test::kConnected;
}

// Returns the data of the first response to this command as compact JSON text, or "" once
// message() gives an empty text. Other messages that arrive in between are skipped.
std::string UiSession::ask(const std::string& cmd, const std::string& data) {
  auto& ws = m_client->ws;
  // Counted before sending, so an older response to the same command is not taken for this one.
  std::size_t at = ws.messageCount();
  ws.send(uibridge_test::request(cmd, data));
  for (std::string text; !(text = ws.message(at)).empty(); ++at) {
    const json message = json::parse(text, nullptr, false);
    // Text that does not parse gives a discarded value instead of an exception; is_object()
    // rejects it before value(), which throws on anything but an object.
    if (message.is_object() && message.value("type", "") == "response" && message.value("cmd", "") == cmd)
      return message["data"].dump();
  }
  return "";
}

struct WsSoftphone::Client {
  explicit Client(std::uint16_t port) : ws(port) {}
  weblistener_test::WsTestClient<false> ws;
};

WsSoftphone::WsSoftphone(std::uint16_t port) : m_client(std::make_unique<Client>(port)) {}
WsSoftphone::~WsSoftphone() = default;

// The steps run in order and stop at the first failure. The name goes into the JSON unescaped, so
// it must hold no quote or backslash.
bool WsSoftphone::loggedIn(const std::string& name) {
  auto& ws = m_client->ws;
  if (!ws.waitState(weblistener_test::WsTestClient<false>::State::open)) return false;
  if (ws.message(0) != weblistener_test::kSocketConnected) return false;
  return request("EstablishConnection", R"("SPName":")" + name +
                                            R"(","ProtocolVersion":"2.0","MuteSupport":"Yes","OffHookSupport":"Yes",)"
                                            R"("RedialSupport":"Yes","SPBrandName":"Acme","SPVersion":"9")") == 0 &&
         request("SPLoggedIn") == 0;
}

// The fields are bare members without braces: "CallID":"c7" is appended after a comma, and empty
// fields add none.
int WsSoftphone::request(const std::string& event, const std::string& fields) {
  auto& ws = m_client->ws;
  std::size_t at = ws.frameCount();
  ws.send(R"({"Event":")" + event + R"(","EventType":"Request")" + (fields.empty() ? "" : "," + fields) + "}");
  for (std::string text; !(text = ws.message(at)).empty(); ++at) {
    const json frame = json::parse(text, nullptr, false);
    // Takes the first acknowledgement whatever its event, so requests must go one at a time. One
    // without a ReturnCode gives -1, as does none at all.
    if (frame.is_object() && frame.value("EventType", "") == "Acknowledgement") return frame.value("ReturnCode", -1);
  }
  return -1;
}

// Searches from the first frame, so an event that came before this call counts too; the call id
// tells repeated events apart.
bool WsSoftphone::received(const std::string& event, const std::string& callId) {
  auto& ws = m_client->ws;
  const auto limit = std::chrono::steady_clock::now() + uibridge_test::kWaitLimit;
  for (std::size_t at = 0; std::chrono::steady_clock::now() < limit;) {
    // The index outlives each pass, so a frame is parsed only once.
    for (; at < ws.frameCount(); ++at) {
      const json frame = json::parse(ws.message(at), nullptr, false);
      if (frame.is_object() && frame.value("Event", "") == event && (callId.empty() || frame.value("CallID", "") == callId))
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string WsSoftphone::frames() {
  std::string all;
  // The count is taken once; frames arriving meanwhile are left out.
  for (std::size_t i = 0, n = m_client->ws.frameCount(); i < n; ++i) all += m_client->ws.message(i) + "\n";
  return all;
}

}  // namespace sdk_host_call_test
