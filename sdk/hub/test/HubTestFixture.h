#pragma once
// A private SDK side for one test: its own machine (folders, registry, proc), the SDK
// log, the core's executor with the process-wide wrapper around it, fresh adapter
// stand-ins, and a finder clock that the test advances by hand.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>

#include "AdapterStandIns/StandInRecord.h"
#include "BroadSoftBridge/BroadSoftSettings.h"
#include "BroadSoftTestSupport/ScriptedBroadSoftClient.h"
#include "LogHub/CLogHub.h"
#include "SdkCommon/CTALVTaskExecutor.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SoftphoneHub/CSPAdapterFactory.h"
#include "SoftphoneHub/IInstalledSPListener.h"
#include "SoftphoneHub/ISoftphoneHubListener.h"
#include "SoftphoneHub/InstalledSPFinder.h"
#include "SoftphoneHub/ScanTicker.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"
#include "platform/registry/registry.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace talv_sdk::standins {
inline void PrintTo(const StandInCall& c, std::ostream* os) { *os << c.adapter << "." << c.operation << "(" << c.detail << ")"; }
}  // namespace talv_sdk::standins

namespace hub_test {

using namespace talv_sdk::softphone_hub;
namespace reg = ulvor::platform::registry;
using talv_sdk::standins::StandInCall;

// The finder's clock, advanced by the test: Tick() lets the thread through one sleep
// and returns once it sleeps again, that is once the next scan has ended.
class ManualTicker : public IScanTicker {
 public:
  void Sleep(std::chrono::milliseconds) override {
    std::unique_lock lock(m_mutex);
    ++m_entered;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released > m_consumed || m_interrupted; });
    if (!m_interrupted) ++m_consumed;
  }
  void Interrupt() override {
    std::lock_guard lock(m_mutex);
    m_interrupted = true;
    m_changed.notify_all();
  }
  // Waits until the thread has finished its first scan.
  void WaitForFirstScan() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_entered >= 1 || m_interrupted; });
  }
  void Tick() {
    std::unique_lock lock(m_mutex);
    ++m_released;
    const auto target = m_released + 1;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_entered >= target || m_interrupted; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  unsigned m_entered = 0;
  unsigned m_released = 0;
  unsigned m_consumed = 0;
  bool m_interrupted = false;
};

// Counts what the hub or the finder tells its listener.
class RecordingListener : public ISoftphoneHubListener, public IInstalledSPListener {
 public:
  void DefaultSoftphoneConnected() override { bump(m_defaultConnected); }
  void InstalledSoftphoneNotice(const std::string&, const std::string&) override {}
  void InstalledSoftphonesChanged() override { bump(m_changed); }
  void AdapterNotification(int port) override {
    std::lock_guard lock(m_mutex);
    m_notifications.push_back(std::to_string(port));
  }
  int changed() const { return read(m_changed); }
  int defaultConnected() const { return read(m_defaultConnected); }
  std::vector<std::string> notifications() const {
    std::lock_guard lock(m_mutex);
    return m_notifications;
  }

 private:
  void bump(int& counter) {
    std::lock_guard lock(m_mutex);
    ++counter;
  }
  int read(const int& counter) const {
    std::lock_guard lock(m_mutex);
    return counter;
  }
  mutable std::mutex m_mutex;
  int m_changed = 0;
  int m_defaultConnected = 0;
  std::vector<std::string> m_notifications;
};

// The SDK log, which can also run an action once, on the writing thread, inside the
// write of the first line with a given text: the way a test reaches into a real
// adapter's call from the hub.
class HookedLogHub : public talv_sdk::loghub::CLogHub {
 public:
  using CLogHub::CLogHub;
  void writeLog(talv_sdk::loghub::LogTypes type, const std::string& text) const override { CLogHub::writeLog(type, text); }
  void writeLog(talv_sdk::loghub::LogTypes type, const std::string& function, std::int32_t line,
                const std::string& text) const override {
    std::function<void()> action;
    {
      std::lock_guard lock(m_hookMutex);
      if (m_action && text == m_text) action = std::exchange(m_action, nullptr);
    }
    if (action) action();
    CLogHub::writeLog(type, function, line, text);
  }
  void OnLine(const std::string& text, std::function<void()> action) {
    std::lock_guard lock(m_hookMutex);
    m_text = text;
    m_action = std::move(action);
  }

 private:
  mutable std::mutex m_hookMutex;
  std::string m_text;
  mutable std::function<void()> m_action;
};

class NullAdapterListener : public ISPAdapterListener {
 public:
  void NotifyTcpPortChanged(int) override {}
  void UpdateSPLoginStatus(const std::string&, const std::string&, const std::string&, bool) override {}
};

inline constexpr const char* kLogName = "HubTest";
inline constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* kTeamsPackages =
    "SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";

// The secure IPC channel's key constants, for a test whose hub makes the channel's server.
// Test constants only; real ones are provisioned with the SDK.
inline constexpr const char* kSecureIpcKeyLines =
    "KeyConstantA = 0123456789abcdef0123456789ABCDEF\n"
    "KeyConstantB = fedcba9876543210FEDCBA9876543210\n";

class SdkSideTest : public ::testing::Test {
 protected:
  SdkSideTest() {
    talv_sdk::standins::ResetStandIns();
    // The web softphone factory without its listener: these tests have no web softphone.
    talv_sdk::websoftphonebridge::CWSPBFactoryImpl::SetListenerPorts(talv_sdk::websoftphonebridge::ListenerPorts::None());
    // The real BroadSoft adapter registers with this client, which lets it in without a
    // session, so that no channel is opened.
    broadsoftClient.scriptRegistration({{201, "", ""}});
    talv_sdk::broadsoftbridge::BroadSoftSettings settings;
    settings.port = settings.probePort = broadsoftClient.port();
    talv_sdk::broadsoftbridge::SetBroadSoftSettings(settings);
    logger = std::make_shared<HookedLogHub>(kLogName, true, "Debug");
    executor->Start();
    talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(executor);
  }
  ~SdkSideTest() override {
    InstalledSPFinder::ReleaseInstance();
    talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
    executor->Stop();
    talv_sdk::standins::ResetStandIns();
    talv_sdk::broadsoftbridge::SetBroadSoftSettings({});
    talv_sdk::websoftphonebridge::CWSPBFactoryImpl::SetListenerPorts({});
    if (logger) logger->resetLogHub();
  }

  static void install(reg::View view, const std::string& key, const std::string& name, const std::string& version) {
    auto k = reg::Key::create(reg::Hive::LocalMachine, std::string(kUninstall) + "\\" + key, view);
    k.setString("DisplayName", name);
    k.setString("DisplayVersion", version);
  }
  static void uninstall(reg::View view, const std::string& key) {
    reg::Key::remove(reg::Hive::LocalMachine, std::string(kUninstall) + "\\" + key, view);
  }
  // Stops the log and gives its messages, with the thread id as "TID" and the source
  // line as "N" (both free to change).
  std::vector<std::string> logMessages() {
    logger->resetLogHub();
    static const std::regex line(":line -?[0-9]+:");
    std::vector<std::string> out;
    for (const auto& m : sdk_test::logMessages(env.sdkLogFile(kLogName)))
      out.push_back(std::regex_replace(sdk_test::withoutThreadId(m), line, ":line N:", std::regex_constants::format_first_only));
    return out;
  }
  static std::vector<StandInCall> calls() { return talv_sdk::standins::RecordedCalls(); }
  // The calls since the last take.
  static std::vector<StandInCall> takeCalls() { return talv_sdk::standins::TakeRecordedCalls(); }

  sdk_test::SdkTestEnvironment env;
  broadsoft_test::ScriptedBroadSoftClient broadsoftClient;
  std::shared_ptr<HookedLogHub> logger;
  std::shared_ptr<talv::callcontrol::sdk::CTaskExecutor> executor = std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
};

// The entries of `all` whose text contains `part`.
inline std::vector<std::string> containing(const std::vector<std::string>& all, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& s : all) {
    if (s.find(part) != std::string::npos) out.push_back(s);
  }
  return out;
}

}  // namespace hub_test
