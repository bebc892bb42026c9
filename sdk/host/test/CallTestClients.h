#pragma once
// The host's websocket peers for the call process test, built apart as C++17 (websocketpp's
// headers need it): a UI client on the UI port and a websocket web softphone on the web
// listener. Messages cross as JSON text.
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

// A web softphone on the web listener's plain websocket port of 127.0.0.1.
class WsSoftphone {
 public:
  explicit WsSoftphone(std::uint16_t port);
  ~WsSoftphone();
  WsSoftphone(const WsSoftphone&) = delete;
  WsSoftphone& operator=(const WsSoftphone&) = delete;

  // Connected, registered under the name and logged in.
  bool loggedIn(const std::string& name);
  // Sends a request of the event with the further fields ("\"CallID\":\"5\"") and returns
  // the return code of the acknowledgement that follows; -1 when none came.
  int request(const std::string& event, const std::string& fields = "");
  // True once a frame of the event came (of that call when a call id is given).
  bool received(const std::string& event, const std::string& callId = "");
  // Every frame received so far, one a line.
  std::string frames();

 private:
  struct Client;
  std::unique_ptr<Client> m_client;
};

}  // namespace sdk_host_call_test
