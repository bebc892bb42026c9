#pragma once
// Hands work to the SDK core's executor (dropped silently while there is none). The
// executor wrapper's header needs C++20 and the websocket code builds as C++17, so the
// listener reaches it through this function.
#include <functional>

namespace WebCallWatcher::detail {

void PostTask(const std::function<void()>& task);

}  // namespace WebCallWatcher::detail
