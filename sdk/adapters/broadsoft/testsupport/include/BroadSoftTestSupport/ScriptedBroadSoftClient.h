#pragma once
// A BroadSoft client for tests, on 127.0.0.1 at a port the system picks: one websocket
// server that serves the registration (POST /connect), the commands (GET /api) and the
// notification channel (/channel), as the client does. Answers are scripted, every
// request is recorded, notifications are sent on demand. Any thread.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace broadsoft_test {

struct ScriptedAnswer {
  int status = 200;
  std::string reason;  // "" gives the status's usual phrase
  std::string body;
};

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw query, "" when none
  std::string contentType;
  std::string body;
};

class ScriptedBroadSoftClient {
 public:
  ScriptedBroadSoftClient();
  ~ScriptedBroadSoftClient();
  ScriptedBroadSoftClient(const ScriptedBroadSoftClient&) = delete;
  ScriptedBroadSoftClient& operator=(const ScriptedBroadSoftClient&) = delete;

  int port() const;

  // Answers to the registrations, in turn; the last one answers every later request.
  void scriptRegistration(std::vector<ScriptedAnswer> answers);
  // The answer to every command (and subscription) request; 200 with no body at first.
  void setCommandAnswer(ScriptedAnswer answer);
  // While silent, HTTP requests are recorded and never answered.
  void setSilent(bool silent);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(const std::string& path) const;
  // Waits until at least `count` requests of that path ("" any) came; false after `limit`.
  bool waitForRequests(const std::string& path, std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // Waits for an open channel; false after `limit`.
  bool waitForChannel(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // The resource the last channel was opened on ("/channel?session_id=...").
  std::string channelResource() const;
  int channelsOpened() const;
  bool waitForChannelClosed(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // To every open channel, as a text frame, or as a binary frame.
  void sendNotification(const std::string& text);
  void sendBinary(const std::string& bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The JSON text of one notification.
std::string Notification(const std::string& event, const std::string& parametersJson = "");

}  // namespace broadsoft_test
