#pragma once
// The host's websocket peers for the call process test, built apart as C++17 (websocketpp's
// headers need it): a UI client on the UI port. Messages cross as JSON text.
#include <cstdint>
#include <memory>
#include <string>

namespace sdk_host_call_test {

// A TLS websocket UI client of the host on 127.0.0.1.
class UiSession {
 public:
  explicit UiSession(std::uint16_t port);
  ~UiSession();
  UiSession(const UiSession&) = delete;
  UiSession& operator=(const UiSession&) = delete;

  // True once the host greeted the client.
  bool connected();
  // The data of the response to the command, as JSON text; "" when none came.
  std::string ask(const std::string& cmd, const std::string& data = "{}");

 private:
  struct Client;
  std::unique_ptr<Client> m_client;
};

}  // namespace sdk_host_call_test
