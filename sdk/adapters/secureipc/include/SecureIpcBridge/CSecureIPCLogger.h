#pragma once
// Carries the secure IPC server's lines (levels 0 warning, 1 information, 2 debug,
// 3 error, anything else information) into the SDK log. Any thread.
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"
#include "SecureIpc/ISecureIPCLogger.h"

namespace talv_sdk::internal::secure_ipc {

class CSecureIPCLogger : public ISecureIPCLogger {
 public:
  explicit CSecureIPCLogger(std::shared_ptr<loghub::ILogHub> logger) : m_logger(std::move(logger)) {}
  void WriteLog(int level, const std::string& text) override {
    if (m_logger) m_logger->writeLog(typeOf(level), "talv_sdk::internal::secure_ipc::CSecureIPCLogger::WriteLog", __LINE__, text);
  }
  static loghub::LogTypes typeOf(int level) {
    switch (level) {
      case kIpcLogWarn: return loghub::LOG_WARN;
      case kIpcLogDebug: return loghub::LOG_DEBUG;
      case kIpcLogError: return loghub::LOG_ERROR;
      default: return loghub::LOG_INFO;
    }
  }

 private:
  std::shared_ptr<loghub::ILogHub> m_logger;
};

}  // namespace talv_sdk::internal::secure_ipc
