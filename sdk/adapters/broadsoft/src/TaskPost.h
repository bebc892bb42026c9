#pragma once
// Hands work to the SDK executor (dropped silently while there is none). The executor
// wrapper's header needs C++20 and the websocket code builds as C++17, so the websocket
// code reaches it through this function.
#include <functional>

namespace talv_sdk::broadsoftbridge::detail {

void PostTask(const std::function<void()>& task);

}  // namespace talv_sdk::broadsoftbridge::detail
