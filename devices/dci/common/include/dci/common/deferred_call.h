#pragma once
// Runs a function once when it leaves scope, also while an exception is passing, unless it
// was run or released earlier. What the function throws is logged at critical level and
// goes no further, so a clean-up step can never end the program from a destructor.

#include <functional>
#include <utility>

namespace ulvor::dci {

class deferred_call {
public:
    explicit deferred_call(std::function<void()> f) : f_(std::move(f)) {}
    ~deferred_call() { run(); }
    deferred_call(const deferred_call&) = delete;
    deferred_call& operator=(const deferred_call&) = delete;

    // Runs the function now instead of at the end of the scope.
    void run();
    void release() { f_ = nullptr; }

private:
    std::function<void()> f_;
};

}  // namespace ulvor::dci
