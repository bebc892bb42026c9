#include "EquinoxTestSupport/ScriptedEquinoxServer.h"

#include "platform/namedpipe/named_pipe.h"

namespace equinox_test {
namespace {

namespace pipe = ulvor::platform::namedpipe;

std::filesystem::path adapterPipePath() { return pipe::pipePath("AvayaCSDK-" + pipe::currentUserName()); }

}  // namespace

ScriptedEquinoxServer::ScriptedEquinoxServer() : ScriptedEquinoxServer(adapterPipePath()) {}

ScriptedEquinoxServer::ScriptedEquinoxServer(const std::filesystem::path& path)
    : m_server(path, [this](std::string_view bytes) { received(bytes); }) {}

void ScriptedEquinoxServer::answerRegistration(bool answer) {
  std::lock_guard lock(m_mutex);
  m_answerRegistration = answer;
}

bool ScriptedEquinoxServer::send(const std::string& message) { return m_server.send(message + std::string(1, '\0')); }

bool ScriptedEquinoxServer::sendRaw(const std::string& bytes) { return m_server.send(bytes); }

void ScriptedEquinoxServer::received(std::string_view bytes) {
  std::vector<std::string> complete;
  bool answer;
  {
    std::lock_guard lock(m_mutex);
    for (const char byte : bytes) {
      if (byte != '\0') {
        m_partial.push_back(byte);
        continue;
      }
      complete.push_back(m_partial);
      m_requests.push_back(std::move(m_partial));
      m_partial.clear();
    }
    answer = m_answerRegistration;
  }
  for (const auto& request : complete) {
    if (answer && typeOf(request) == "vnd.avaya.clientresources.RegisterRequest.v1") send(RegisterResponse());
  }
}

std::vector<std::string> ScriptedEquinoxServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<std::string> ScriptedEquinoxServer::requests(const std::string& type) const {
  std::vector<std::string> out;
  for (auto& request : requests()) {
    if (typeOf(request) == type) out.push_back(request);
  }
  return out;
}

bool ScriptedEquinoxServer::waitForRequests(std::size_t count) const {
  return m_server.waitFor([&] { return requests().size() >= count; });
}

bool ScriptedEquinoxServer::waitForRequests(const std::string& type, std::size_t count) const {
  return m_server.waitFor([&] { return requests(type).size() >= count; });
}

bool ScriptedEquinoxServer::waitForConnections(int count) const {
  return m_server.waitFor([&] { return m_server.connections() >= count && m_server.hasClient(); });
}

std::string ScriptedEquinoxServer::typeOf(const std::string& message) {
  const auto start = message.find('"');
  if (start == std::string::npos) return {};
  const auto end = message.find('"', start + 1);
  return end == std::string::npos ? std::string() : message.substr(start + 1, end - start - 1);
}

std::string ScriptedEquinoxServer::RegisterResponse() {
  return R"({"vnd.avaya.clientresources.RegisterResponse.v1":{"transactionId":"1"}})";
}

std::string ScriptedEquinoxServer::DisconnectRequest() {
  return R"({"vnd.avaya.clientresources.DisconnectRequest.v1":{}})";
}

std::string ScriptedEquinoxServer::CallEvent(const std::string& callFields) {
  return R"({"vnd.avaya.clientresources.call.UpdatedEvent.v1":{"vnd.avaya.clientresources.Call.v1":{)" + callFields +
         "}}}";
}

}  // namespace equinox_test
