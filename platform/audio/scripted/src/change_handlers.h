#pragma once
// The change handlers of the scripted forms, by endpoint or card: called outside the lock,
// so a handler may read the scripted state again.

#include <map>
#include <mutex>
#include <vector>

namespace ulvor::platform::audio {

template <typename Key, typename Token, typename Handler>
void call_handlers(std::mutex& mutex, const std::map<Key, std::map<Token, Handler>>& handlers, const Key& key) {
    std::vector<Handler> calls;
    {
        std::lock_guard lock(mutex);
        if (auto it = handlers.find(key); it != handlers.end()) {
            for (const auto& [token, handler] : it->second) {
                calls.push_back(handler);
            }
        }
    }
    for (const auto& call : calls) {
        call();
    }
}

}  // namespace ulvor::platform::audio
