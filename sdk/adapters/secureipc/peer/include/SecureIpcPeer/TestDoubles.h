#pragma once
// Test doubles for the secure IPC parts: a logger that keeps every line and a clock
// that stands where a test puts it. Test-only.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SecureIpc/ISecureIPCLogger.h"
#include "SecureIpc/SteadyClock.h"

namespace secureipc_test {

class RecordingIpcLogger : public talv_sdk::internal::secure_ipc::ISecureIPCLogger {
 public:
  void WriteLog(int level, const std::string& text) override {
    std::lock_guard lock(m_mutex);
    m_lines.emplace_back(level, text);
  }
  std::vector<std::pair<int, std::string>> Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  bool Has(int level, const std::string& text) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_lines.begin(), m_lines.end(), std::make_pair(level, text)) != m_lines.end();
  }
  bool HasPrefix(int level, const std::string& prefix) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const auto& l) { return l.first == level && l.second.rfind(prefix, 0) == 0; });
  }
  int Count(const std::string& text) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& l) { return l.second == text; }));
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<int, std::string>> m_lines;
};

class ManualClock : public talv_sdk::internal::secure_ipc::ISteadyClock {
 public:
  explicit ManualClock(std::int64_t start = 1'000'000) : m_now(start) {}
  std::int64_t NowMs() const override { return m_now.load(); }
  void Set(std::int64_t ms) { m_now = ms; }
  void Advance(std::int64_t ms) { m_now += ms; }

 private:
  std::atomic<std::int64_t> m_now;
};

}  // namespace secureipc_test
