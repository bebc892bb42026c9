/*
 * Lets tests run the adapter without a real log, hub or server and then check what it did. The
 * doubles append what they receive to vectors in order of arrival, each under its own mutex, so
 * calls may come from different threads. The log is read through methods that lock, whereas the
 * hub and the server expose their mutex and vectors, and a test reading those directly during a
 * run has to lock first. Interface methods with nothing to record are empty.
 */
#pragma once
// Recording stand-ins for the adapter's neighbours: the SDK log, the hub and the server.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "LogHub/ILogHub.h"
#include "SecureIpc/CSecureIPCServer.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"

namespace secureipc_test {

// The function stays empty for lines written through the overload that takes no function name.
struct LogLine {
  talv_sdk::loghub::LogTypes type;
  std::string function;
  std::string text;
};

class RecordingLogHub : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes type, const std::string& text) const override { add({type, "", text}); }
  void writeLog(talv_sdk::loghub::LogTypes type, const std::string& function, std::int32_t,
                const std::string& text) const override {
    add({type, function, text});
  }
  void resetLogHub() override {}
  // Switching logging off has no effect here, so lines are recorded regardless.
  void setLoggingEnabled(bool) override {}

  std::vector<LogLine> Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  // Compares type and the whole text, not a part of it, and ignores the function name.
  int Count(talv_sdk::loghub::LogTypes type, const std::string& text) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                          [&](const LogLine& l) { return l.type == type && l.text == text; }));
  }
  bool Has(talv_sdk::loghub::LogTypes type, const std::string& text) const { return Count(type, text) > 0; }
  // The texts in order, each "TYPE text".
  std::vector<std::string> Texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& l : m_lines) out.push_back(std::to_string(l.type) + " " + l.text);
    return out;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
  }

 private:
  void add(LogLine line) const {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
  }
  // Mutable because writeLog is const in the interface but has to lock and append.
  mutable std::mutex m_mutex;
  mutable std::vector<LogLine> m_lines;
};

struct LoginReport {
  std::string name, brand, version;
  bool loggedIn;
  // Compares all four members, so a test can match a complete report at once.
  bool operator==(const LoginReport&) const = default;
};

// Plays both hub roles, so one object can be passed as listener and as factory.
class RecordingHub : public talv_sdk::softphone_hub::ISPAdapterListener, public talv_sdk::softphone_hub::ISPFactoryInterface {
 public:
  void NotifyTcpPortChanged(int) override {}
  void UpdateSPLoginStatus(const std::string& name, const std::string& brand, const std::string& version,
                           bool loggedIn) override {
    std::lock_guard lock(mutex);
    logins.push_back({name, brand, version, loggedIn});
  }
  void AddAdapter(std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface> adapter) override {
    std::lock_guard lock(mutex);
    // Adapters are compared by pointer: adding the same one twice keeps one entry, and removing an
    // unknown one does nothing.
    if (std::find(adapters.begin(), adapters.end(), adapter) == adapters.end()) adapters.push_back(adapter);
  }
  void RemoveAdapter(std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface> adapter) override {
    std::lock_guard lock(mutex);
    const auto it = std::find(adapters.begin(), adapters.end(), adapter);
    if (it != adapters.end()) adapters.erase(it);
  }
  void UpdatePreferredSP(std::string_view) override {}
  // The returned copy shares ownership, so an adapter in it is not destroyed until the copy is
  // gone too.
  std::vector<std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>> Adapters() {
    std::lock_guard lock(mutex);
    return adapters;
  }

  std::mutex mutex;
  std::vector<LoginReport> logins;
  std::vector<std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>> adapters;
};

class RecordingServer : public talv_sdk::internal::secure_ipc_server::ISecureIPCServer {
 public:
  std::string GetIPCLibraryVersion() override { return "1.18.0.5035"; }
  bool SendMessage(const std::vector<std::uint8_t>& id, const talv_sdk::internal::secure_ipc::CIPCMessage& m) override {
    std::lock_guard lock(mutex);
    // The message is recorded before the result is returned, so failed sends show up as well.
    sent.emplace_back(id, m);
    return result;
  }
  void DisconnectClient(const std::vector<std::uint8_t>&) override {}
  void DestroyInstance() override {}

  std::mutex mutex;
  // Set to false to make sends fail and reach the callers' failure branches.
  bool result = true;
  std::vector<std::pair<std::vector<std::uint8_t>, talv_sdk::internal::secure_ipc::CIPCMessage>> sent;
};

}  // namespace secureipc_test
