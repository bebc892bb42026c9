// Built as C++17: websocketpp's headers don't build as C++20.
#include "BroadSoftTestSupport/ScriptedBroadSoftClient.h"

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace broadsoft_test {

using Server = websocketpp::server<websocketpp::config::asio>;

struct ScriptedBroadSoftClient::Impl {
  Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<ScriptedAnswer> registration{{201, "", R"({"session_id":"s-1"})"}};
  std::size_t registrationsAnswered = 0;
  ScriptedAnswer command{200, "", ""};
  bool silent = false;
  std::vector<RecordedRequest> requests;
  std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>> channels;
  std::vector<websocketpp::connection_hdl> deferred;
  std::string channelResource;
  int channelsOpened = 0;

  void onHttp(websocketpp::connection_hdl hdl) {
    Server::connection_ptr con = server.get_con_from_hdl(hdl);
    const std::string resource = con->get_resource();
    const auto q = resource.find('?');
    RecordedRequest request{con->get_request().get_method(), resource.substr(0, q),
                            q == std::string::npos ? "" : resource.substr(q + 1),
                            con->get_request_header("Content-Type"), con->get_request_body()};
    ScriptedAnswer answer;
    bool hold = false;
    {
      std::lock_guard lock(mutex);
      hold = silent;
      if (request.path == "/connect") {
        answer = registration[std::min(registrationsAnswered, registration.size() - 1)];
        if (!hold) ++registrationsAnswered;
      } else if (request.path == "/api") {
        answer = command;
      } else {
        answer = {404, "", ""};
      }
      requests.push_back(std::move(request));
      if (hold) {
        con->defer_http_response();
        deferred.push_back(hdl);
      }
    }
    changed.notify_all();
    if (hold) return;
    const auto status = static_cast<websocketpp::http::status_code::value>(answer.status);
    if (answer.reason.empty()) con->set_status(status);
    else con->set_status(status, answer.reason);
    con->set_body(answer.body);
  }
};

ScriptedBroadSoftClient::ScriptedBroadSoftClient() : m_impl(std::make_unique<Impl>()) {
  Impl& impl = *m_impl;
  impl.server.clear_access_channels(websocketpp::log::alevel::all);
  impl.server.clear_error_channels(websocketpp::log::elevel::all);
  impl.server.init_asio();
  impl.server.set_reuse_addr(true);
  impl.server.set_http_handler([&impl](websocketpp::connection_hdl hdl) { impl.onHttp(hdl); });
  impl.server.set_open_handler([&impl](websocketpp::connection_hdl hdl) {
    const std::string resource = impl.server.get_con_from_hdl(hdl)->get_resource();
    {
      std::lock_guard lock(impl.mutex);
      impl.channels.insert(hdl);
      impl.channelResource = resource;
      ++impl.channelsOpened;
    }
    impl.changed.notify_all();
  });
  const auto gone = [&impl](websocketpp::connection_hdl hdl) {
    {
      std::lock_guard lock(impl.mutex);
      impl.channels.erase(hdl);
    }
    impl.changed.notify_all();
  };
  impl.server.set_close_handler(gone);
  impl.server.set_fail_handler(gone);
  impl.server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::error_code ec;
  impl.port = impl.server.get_local_endpoint(ec).port();
  impl.server.start_accept();
  impl.thread = std::thread([&impl] { impl.server.run(); });
}

ScriptedBroadSoftClient::~ScriptedBroadSoftClient() {
  m_impl->server.stop();
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

int ScriptedBroadSoftClient::port() const { return m_impl->port; }

void ScriptedBroadSoftClient::scriptRegistration(std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->registration = std::move(answers);
  m_impl->registrationsAnswered = 0;
}

void ScriptedBroadSoftClient::setCommandAnswer(ScriptedAnswer answer) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->command = std::move(answer);
}

void ScriptedBroadSoftClient::setSilent(bool silent) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->silent = silent;
}

std::vector<RecordedRequest> ScriptedBroadSoftClient::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests;
}

std::vector<RecordedRequest> ScriptedBroadSoftClient::requests(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

bool ScriptedBroadSoftClient::waitForRequests(const std::string& path, std::size_t count,
                                              std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, limit, [&] {
    std::size_t n = 0;
    for (const auto& r : m_impl->requests) {
      if (path.empty() || r.path == path) ++n;
    }
    return n >= count;
  });
}

bool ScriptedBroadSoftClient::waitForChannel(std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, limit, [&] { return !m_impl->channels.empty(); });
}

bool ScriptedBroadSoftClient::waitForChannelClosed(std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, limit, [&] { return m_impl->channels.empty(); });
}

std::string ScriptedBroadSoftClient::channelResource() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->channelResource;
}

int ScriptedBroadSoftClient::channelsOpened() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->channelsOpened;
}

namespace {

void sendAll(ScriptedBroadSoftClient* self, Server& server, std::mutex& mutex,
             const std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>>& channels,
             const std::string& payload, websocketpp::frame::opcode::value opcode) {
  (void)self;
  std::vector<websocketpp::connection_hdl> targets;
  {
    std::lock_guard lock(mutex);
    targets.assign(channels.begin(), channels.end());
  }
  for (const auto& hdl : targets) {
    websocketpp::lib::error_code ec;
    server.send(hdl, payload, opcode, ec);
  }
}

}  // namespace

void ScriptedBroadSoftClient::sendNotification(const std::string& text) {
  sendAll(this, m_impl->server, m_impl->mutex, m_impl->channels, text, websocketpp::frame::opcode::text);
}

void ScriptedBroadSoftClient::sendBinary(const std::string& bytes) {
  sendAll(this, m_impl->server, m_impl->mutex, m_impl->channels, bytes, websocketpp::frame::opcode::binary);
}

std::string Notification(const std::string& event, const std::string& parametersJson) {
  std::string text = R"({"notification":{"event":")" + event + "\"";
  if (!parametersJson.empty()) text += ",\"parameters\":" + parametersJson;
  return text + "}}";
}

}  // namespace broadsoft_test
