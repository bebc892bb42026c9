#pragma once
// The cloud of a test that runs the agent program: a loopback HTTPS server answering each
// request by the first scripted path prefix it starts with (404 otherwise) and keeping
// what it was sent.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackHttpsServer.h"

namespace ulvor::ulvorlink::testing {

// A cloud answer's body: its command and, when given, further members ("\"Key\":value,...").
inline std::string cloudAnswer(const std::string& command, const std::string& extra = "") {
  return R"({"Command":")" + command + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

class LoopbackCloud {
 public:
  LoopbackCloud() : server_([this](const HttpRequestSeen& r) { return answer(r); }) {}

  void on(const std::string& prefix, std::function<ScriptedReply(const HttpRequestSeen&)> reply) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(prefix, std::move(reply));
  }
  void on(const std::string& prefix, const std::string& body) {
    on(prefix, [body](const HttpRequestSeen&) { return ScriptedReply::json(200, body); });
  }
  // The requests sent so far to paths starting with the prefix.
  std::vector<HttpRequestSeen> seen(const std::string& prefix) const {
    std::vector<HttpRequestSeen> out;
    for (auto& r : server_.requests())
      if (r.target.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
  }
  std::string url() const { return server_.url(); }
  // Waits, at most patience, until count endless answers have ended; the ends so far.
  std::vector<EndlessAnswerEnd> endlessAnswersEnded(std::size_t count, std::chrono::milliseconds patience) const {
    return server_.endlessAnswersEnded(count, patience);
  }
  // Every request's method and path, for a failure's message.
  std::string requestLines() const {
    std::string text;
    for (auto& r : server_.requests()) text += r.method + " " + r.target + "\n";
    return text.empty() ? "nothing" : text;
  }

 private:
  ScriptedReply answer(const HttpRequestSeen& r) {
    std::lock_guard lock(mutex_);
    for (const auto& [prefix, reply] : script_)
      if (r.target.rfind(prefix, 0) == 0) return reply(r);
    return ScriptedReply::json(404, "{}");
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::function<ScriptedReply(const HttpRequestSeen&)>>> script_;
  LoopbackHttpsServer server_;
};

}  // namespace ulvor::ulvorlink::testing
