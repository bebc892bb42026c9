#pragma once
// One line into the SDK log under the method's qualified name.
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"

namespace talv_sdk::uibridge::detail {

inline void writeLog(const std::shared_ptr<loghub::ILogHub>& logger, loghub::LogTypes type, const char* className,
                     const char* method, int line, const std::string& text) {
  if (!logger) return;
  logger->writeLog(type, std::string("talv_sdk::uibridge::") + className + "::" + method, line, text);
}

}  // namespace talv_sdk::uibridge::detail
