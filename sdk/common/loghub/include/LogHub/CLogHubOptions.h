#pragma once
// The process-wide log settings the SDK core keeps: a custom log folder and an enable
// flag. CLogHub itself never reads them. Safe from any thread.
#include <memory>
#include <mutex>
#include <string>

namespace talv_sdk::loghub {

class CLogHubOptions {
 public:
  static std::shared_ptr<CLogHubOptions> getInstance();

  std::string getCustomLogFolder() const;
  // An empty folder leaves the stored one unchanged.
  void setCustomLogFolder(const std::string& folder);
  bool getLogEnableStatus() const;
  void setLogEnableStatus(bool enabled);

 private:
  CLogHubOptions() = default;

  mutable std::mutex m_mutex;
  bool m_logEnableStatus = false;
  std::string m_customLogFolder;
};

}  // namespace talv_sdk::loghub
