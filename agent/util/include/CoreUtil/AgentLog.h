#pragma once
// Logging for code that has no log hub of its own at hand (records, exports): the
// current container's hub, fetched at each call; nothing is written when none is
// registered.
#include <exception>
#include <memory>
#include <string>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink::agentlog {

inline std::shared_ptr<ILogHub> hub() {
  try {
    return ICoreUtils::getLogHub();
  } catch (const std::exception&) {
    return nullptr;
  }
}

inline void write(int level, const std::string& context, const std::string& text) {
  if (const auto h = hub()) h->log(level, context, text);
}

}  // namespace ulvor::ulvorlink::agentlog
