#pragma once
// One line into the SDK log under the method's qualified name.
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"

namespace talv_sdk::uibridge::detail {

// Whether a line of the type would be written; a caller whose text costs work to build
// asks first.
inline bool isLogged(const std::shared_ptr<loghub::ILogHub>& logger, loghub::LogTypes type) {
  return logger && logger->isLogged(type);
}

inline void writeLog(const std::shared_ptr<loghub::ILogHub>& logger, loghub::LogTypes type, const char* className,
                     const char* method, int line, const std::string& text) {
  if (!isLogged(logger, type)) return;
  logger->writeLog(type, std::string("talv_sdk::uibridge::") + className + "::" + method, line, text);
}

}  // namespace talv_sdk::uibridge::detail
