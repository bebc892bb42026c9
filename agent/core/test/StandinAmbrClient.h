#pragma once
// The recording stand-in of the cloud client for the agent core's tests: it records
// every call and answers from values a test sets. The test frame registers it in place
// of the real request executor.
#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>

#include "RequestRunner/IAmbrClient.h"
#include "standins/CallRecorder.h"

namespace ulvor::ulvorlink::standins {

class StandinAmbrClient : public IAmbrClient, public CallRecorder {
 public:
  void setListener(IAmbrClientListener* listener) override {
    record("setListener");
    listener_.store(listener);
  }
  void releaseInstance() override { record("release"); }
  int SendRequest(int kind, const std::string& body) override {
    record("SendRequest:" + std::to_string(kind) + "," + body);
    return sendResult_.load();
  }
  std::string getLastSeenOfServer() override {
    std::lock_guard lock(mutex_);
    return lastSeen_;
  }
  void stop() override {
    record("stop");
    std::unique_lock lock(mutex_);
    stopCv_.wait(lock, [this] { return !holdStop_ || stopAllowed_; });
  }
  void reloadTenantSettings() override { record("reloadTenantSettings"); }
  bool hasFailedRequest(const std::string& key) override {
    record("hasFailedRequest:" + key);
    return false;
  }
  // Recorded without the proxy's text, which may carry credentials.
  void setProxy(const std::string&) override { record("setProxy"); }
  std::string RequestVoicePromptVersion(const std::string& requiredVP, const std::string& deviceName,
                                        const std::string& deviceVersion) override {
    record("RequestVoicePromptVersion:" + requiredVP + "," + deviceName + "," + deviceVersion);
    std::lock_guard lock(mutex_);
    return voicePromptVersion_;
  }
  void DownloadVPfile(const std::string& url) override { record("DownloadVPfile:" + url); }
  std::string getDwnldFileResponse(const std::string& url) override {
    record("getDwnldFileResponse:" + url);
    return {};
  }

  IAmbrClientListener* listener() const { return listener_.load(); }
  void setSendResult(int result) { sendResult_.store(result); }
  void setVoicePromptVersion(std::string version) {
    std::lock_guard lock(mutex_);
    voicePromptVersion_ = std::move(version);
  }
  void setLastSeenServer(std::string text) {
    std::lock_guard lock(mutex_);
    lastSeen_ = std::move(text);
  }
  // stop() blocks until allowStop() when set: a cloud thread that does not leave.
  void holdStop(bool hold) {
    std::lock_guard lock(mutex_);
    holdStop_ = hold;
  }
  void allowStop() {
    std::lock_guard lock(mutex_);
    stopAllowed_ = true;
    stopCv_.notify_all();
  }

 private:
  std::atomic<IAmbrClientListener*> listener_{nullptr};
  std::atomic<int> sendResult_{kRequestQueued};
  std::mutex mutex_;
  std::string lastSeen_;
  std::string voicePromptVersion_;
  bool holdStop_ = false;
  bool stopAllowed_ = false;
  std::condition_variable stopCv_;
};

}  // namespace ulvor::ulvorlink::standins
