#pragma once
// Logging from CoreUtil's static helpers, which have no hub of their own: the current
// container's log hub, when there is a current container that has one. Never throws.
#include <string>

namespace ulvor::ulvorlink::detail {

void logToCurrentHub(int level, const std::string& context, const std::string& text) noexcept;

}  // namespace ulvor::ulvorlink::detail
