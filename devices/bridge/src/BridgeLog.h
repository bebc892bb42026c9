#pragma once
// Log lines of the bridge's classes: the agent's log hub of the current container, and
// the texts of a caught device-library exception.
#include <memory>
#include <string>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "dci/common/errors.h"

namespace ulvor::ulvorlink::bridge {

// The current container's hub; empty when none is registered.
inline std::shared_ptr<ILogHub> currentLogHub() {
  try {
    return ICoreUtils::getLogHub();
  } catch (const std::exception&) {
    return nullptr;
  }
}

inline void write(const std::shared_ptr<ILogHub>& hub, int level, const std::string& context,
                  const std::string& text) {
  if (hub) hub->log(level, context, text);
}

// "<code>message: <text>", the tail of every line about a caught dci_exception.
inline std::string describe(const dci::dci_exception& e) {
  return std::to_string(static_cast<int>(e.code())) + "message: " + e.message();
}

}  // namespace ulvor::ulvorlink::bridge
