#pragma once
// Recording doubles of the SDK log and the hub's finder for the adapters' tests.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace adapter_frame_test {

// Keeps every line as "<type>:<function>:<text>". Any thread. The first thread to write a
// line of the text given to holdAt() waits there until release().
class RecordingLogHub : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes type, const std::string& text) const override { add(type, "", text); }
  void writeLog(talv_sdk::loghub::LogTypes type, const std::string& function, std::int32_t,
                const std::string& text) const override {
    add(type, function, text);
  }
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}

  std::vector<std::string> lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  // The lines whose text (after the function) is exactly `text`.
  std::vector<std::string> withText(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0 &&
          line[line.size() - text.size() - 1] == ':')
        out.push_back(line);
    }
    return out;
  }
  bool has(const std::string& text) const { return !withText(text).empty(); }

  void holdAt(const std::string& text) {
    std::lock_guard lock(m_holdMutex);
    m_holdText = text;
  }
  // Whether a thread waits at the held line (a bounded wait, for a broken test).
  bool waitHeld() const {
    std::unique_lock lock(m_holdMutex);
    return m_holdChanged.wait_for(lock, std::chrono::seconds(20), [&] { return m_held; });
  }
  void release() {
    std::lock_guard lock(m_holdMutex);
    m_released = true;
    m_holdChanged.notify_all();
  }

 private:
  static const char* name(talv_sdk::loghub::LogTypes type) {
    static const char* const kNames[] = {"LOG_DEBUG", "LOG_INFO", "LOG_WARN", "LOG_ERROR", "LOG_FATAL", "LOG_EXP"};
    return type >= 0 && type <= 5 ? kNames[type] : "?";
  }
  void add(talv_sdk::loghub::LogTypes type, const std::string& function, const std::string& text) const {
    {
      std::lock_guard lock(m_mutex);
      m_lines.push_back(std::string(name(type)) + ":" + function + ":" + text);
    }
    std::unique_lock lock(m_holdMutex);
    if (m_held || m_holdText.empty() || text != m_holdText) return;
    m_held = true;
    m_holdChanged.notify_all();
    m_holdChanged.wait(lock, [&] { return m_released; });
  }
  mutable std::mutex m_mutex;
  mutable std::vector<std::string> m_lines;
  mutable std::mutex m_holdMutex;
  mutable std::condition_variable m_holdChanged;
  std::string m_holdText;
  mutable bool m_held = false;
  bool m_released = false;
};

// Records the login reports as "<name>:<brand>:<version>:<0|1>".
class RecordingFinder : public talv_sdk::softphone_hub::IInstalledSPFinder {
 public:
  talv_sdk::softphone_hub::SoftphoneList GetInstalledSoftphones() override { return {}; }
  void UpdateSPLoginStatus(const std::string& name, const std::string& brand, const std::string& version,
                           bool loggedIn) override {
    std::lock_guard lock(m_mutex);
    m_reports.push_back(name + ":" + brand + ":" + version + ":" + (loggedIn ? "1" : "0"));
  }
  void SetDefaultSPName(const std::string&) override {}
  void destroy() override {}
  std::vector<std::string> reports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_reports;
};

}  // namespace adapter_frame_test
