#pragma once
// Shared pieces of the IPC transport's tests: a data root with a fresh certificate, a
// current container holding a recording log hub, a recording message handler and client
// listener, a free loopback port and a bounded wait.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CoreUtil/IOCCManager.h"
#include "IpcHub/IIPCClientInterface.h"
#include "IpcHub/IIPCMessageHandler.h"
#include "IpcHub/MapIpcSettings.h"
#include "IpcHub/SelfSignedCertificate.h"
#include "RecordingLogHub.h"
#include "TempDir.h"

namespace ulvor::ulvorlink::testing {

// Waits in short ticks until the condition holds; false after the limit (a failure, never
// a measured time).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A loopback port that was free a moment ago, for a server that is told its port. It is
// taken below the kernel's ephemeral range (32768 and up), where no outgoing connection
// of a test running beside this one can take it meanwhile, and spread by the pid so that
// test processes side by side try different ports first.
inline std::string freePort() {
  static unsigned attempt = 0;
  constexpr unsigned first = 20000;
  constexpr unsigned span = 12000;
  for (unsigned n = 0; n < span; ++n) {
    const unsigned port = first + (static_cast<unsigned>(::getpid()) * 97u + (attempt++) * 7919u) % span;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return std::to_string(port);
  }
  return "0";
}

inline std::size_t countLines(const RecordingLogHub& hub, const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : hub.lines())
    if (line.text == text) ++n;
  return n;
}

inline bool hasLineContaining(const RecordingLogHub& hub, int level, const std::string& part) {
  for (const auto& line : hub.lines())
    if (line.level == level && line.text.find(part) != std::string::npos) return true;
  return false;
}

class RecordingHandler : public IIPCMessageHandler {
 public:
  bool ResolveMessage(web::json::value message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message.serialize());
    changed_.notify_all();
    return true;
  }
  bool setCallbackInterface(IIPCServerCommIntf*) const override { return true; }

  bool waitCount(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return messages_.size() >= n; });
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
};

class RecordingListener : public IIPCClientListener {
 public:
  void OnMessageReceived(const std::string& payload) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(payload);
    changed_.notify_all();
  }
  void OnConnectionClosed() override {
    std::lock_guard lock(mutex_);
    ++closed_;
    changed_.notify_all();
  }

  bool waitCount(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return messages_.size() >= n; });
  }
  bool waitClosed(int n = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return closed_ >= n; });
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  int closed_ = 0;
};

// A data root <tmp>/Ulvorlink/ whose ../Secure/ holds a new certificate and key, the
// settings of a server and client on one free loopback port, and a current container
// with a recording log hub.
class IpcEnvironment {
 public:
  IpcEnvironment() : logHub(std::make_shared<RecordingLogHub>()) {
    ipc::writeSelfSignedCertificate(secureFolder());
    port = freePort();
    settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingServerIp, "127.0.0.1"},
                                           {kSettingServerPort, port},
                                           {kSettingClientIp, "127.0.0.1"},
                                           {kSettingClientPort, port},
                                           {kSettingClientCaFile, (secureFolder() / kCertificateFileName).string()}},
        (root.path() / "Ulvorlink").string());
    ioc::ContainerBuilder builder;
    builder.registerInstance<ILogHub>(logHub);
    builder.registerInstance<IIpcSettings>(settings);
    IOCCManager::SetIOCContainer(builder.build());
  }
  ~IpcEnvironment() {
    IOCCManager::SetIOCContainer(nullptr);
    if (::testing::Test::HasFailure())
      for (const auto& line : logHub->lines()) std::cerr << line.level << " " << line.context << ": " << line.text << "\n";
  }

  std::filesystem::path secureFolder() const { return root.path() / "Secure"; }

  TempDir root;
  std::shared_ptr<RecordingLogHub> logHub;
  std::string port;
  std::shared_ptr<MapIpcSettings> settings;
};

}  // namespace ulvor::ulvorlink::testing
