#pragma once
// The log sink an adapter hands to the call-control core with its call-control object:
// the core's lines go into the adapter's SDK log. The core's levels: 0 warning,
// 1 information, 2 debug, anything else error. Called on the core's threads.
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"
#include "platform/talvsdk/CallControl.h"

namespace AdapterCommon {

class CCallControlLogger : public talv::callcontrol::sdk::ILogger {
 public:
  explicit CCallControlLogger(std::shared_ptr<talv_sdk::loghub::ILogHub> logger) : m_logger(std::move(logger)) {}

  void WriteLog(int level, const std::string& text) override {
    if (m_logger) m_logger->writeLog(typeOf(level), "AdapterCommon::CCallControlLogger::WriteLog", __LINE__, text);
  }

  static talv_sdk::loghub::LogTypes typeOf(int level) {
    switch (level) {
      case 0: return talv_sdk::loghub::LOG_WARN;
      case 1: return talv_sdk::loghub::LOG_INFO;
      case 2: return talv_sdk::loghub::LOG_DEBUG;
      default: return talv_sdk::loghub::LOG_ERROR;
    }
  }

 private:
  std::shared_ptr<talv_sdk::loghub::ILogHub> m_logger;
};

}  // namespace AdapterCommon
