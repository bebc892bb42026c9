#pragma once
// An SDK log that keeps its lines in memory, for tests that read what a component
// logged. Any thread.
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "LogHub/ILogHub.h"

namespace sdk_test {

struct RecordedLogLine {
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
  void setLoggingEnabled(bool) override {}

  std::vector<RecordedLogLine> lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  // How many lines have exactly this text.
  std::size_t count(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& line : lines()) n += line.text == text;
    return n;
  }
  // How many lines of this type begin with the prefix.
  std::size_t count(talv_sdk::loghub::LogTypes type, const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& line : lines()) n += line.type == type && line.text.rfind(prefix, 0) == 0;
    return n;
  }
  // Every line on standard error, for a failing test's reader.
  void dump() const {
    for (const auto& line : lines()) std::cerr << line.type << " " << line.function << ": " << line.text << "\n";
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
  }

 private:
  void add(RecordedLogLine line) const {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
  }
  mutable std::mutex m_mutex;
  mutable std::vector<RecordedLogLine> m_lines;
};

}  // namespace sdk_test
