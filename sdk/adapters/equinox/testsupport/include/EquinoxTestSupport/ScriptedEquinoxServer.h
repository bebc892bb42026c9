#pragma once
// The Avaya Equinox client's end of its pipe, for tests and benchmarks: owns the pipe,
// keeps every NUL-framed request the adapter writes, answers registration (unless told
// not to) and sends what the test gives. Can misbehave: drop the adapter, vanish, send
// raw bytes. Any thread.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/namedpipe/pipe_server.h"

namespace equinox_test {

class ScriptedEquinoxServer {
 public:
  // Listens in the pipe folder in use under the adapter's pipe name.
  ScriptedEquinoxServer();
  explicit ScriptedEquinoxServer(const std::filesystem::path& path);

  // Whether each registration request is answered with a registration response (on).
  void answerRegistration(bool answer);
  // One message with its NUL.
  bool send(const std::string& message);
  bool sendRaw(const std::string& bytes);
  void dropClient() { m_server.dropClient(); }
  void vanish() { m_server.vanish(); }

  std::vector<std::string> requests() const;
  // The requests of that type (the top-level key).
  std::vector<std::string> requests(const std::string& type) const;
  bool waitForRequests(std::size_t count) const;
  bool waitForRequests(const std::string& type, std::size_t count) const;
  bool waitForConnections(int count) const;
  int connections() const { return m_server.connections(); }
  bool hasClient() const { return m_server.hasClient(); }

  // The top-level key of a message.
  static std::string typeOf(const std::string& message);
  static std::string RegisterResponse();
  static std::string DisconnectRequest();
  // A call event with a JSON object's inner fields, e.g. R"("callId":"7","callState":"alerting")".
  static std::string CallEvent(const std::string& callFields);

 private:
  void received(std::string_view bytes);

  mutable std::mutex m_mutex;
  bool m_answerRegistration = true;
  std::string m_partial;
  std::vector<std::string> m_requests;
  ulvor::platform::namedpipe::PipeServer m_server;
};

}  // namespace equinox_test
