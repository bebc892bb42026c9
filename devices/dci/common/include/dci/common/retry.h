#pragma once
// Repeats an operation while its result asks for it, up to a retry count, with an optional
// pause before each repetition, logging each one. Runs entirely on the calling thread;
// the pause blocks it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "dci/common/logger.h"

namespace ulvor::dci {

template <typename F>
class Retry {
public:
    using result_t = std::invoke_result_t<F&>;

    explicit Retry(F callable) : callable(std::move(callable)) {}

    // Another attempt when the result equals `value`.
    Retry& retry_if(result_t value) {
        predicates.push_back([value](const result_t& r) { return r == value; });
        return *this;
    }
    // Another attempt when the result differs from `value`.
    Retry& retry_if_not(result_t value) {
        predicates.push_back([value](const result_t& r) { return !(r == value); });
        return *this;
    }

    // Calls the operation at most retries + 1 times and returns its last result.
    result_t operator()() {
        int calls = 0;
        for (;;) {
            result_t result = callable();
            ++calls;
            if (calls > retries || !wants_retry(result)) {
                return result;
            }
            if (delay) {
                GlobalLogger::info("{} failed with {}, retrying [{}/{}] after {}", message, result, calls, retries,
                                   *delay);
                sleep(*delay);
            } else {
                GlobalLogger::info("{} failed with {}, retrying [{}/{}] immediately", message, result, calls, retries);
            }
        }
    }
    result_t run() { return (*this)(); }

    int retries = 1;
    std::string message = "Retry callable";
    F callable;
    std::vector<std::function<bool(const result_t&)>> predicates;
    std::optional<std::chrono::milliseconds> delay;
    // The pause between attempts; tests replace it to avoid real waiting.
    std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };

private:
    bool wants_retry(const result_t& result) const {
        for (const auto& p : predicates) {
            if (p(result)) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace ulvor::dci
