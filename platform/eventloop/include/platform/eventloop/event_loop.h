#pragma once
// A small message loop in place of a hidden notification window: a thread of its own that
// takes numbered messages with two arguments, one at a time, and runs the handler the
// owner gave for that number. The handler table is fixed at construction and read only on
// the loop thread. post and send may be called from any thread but the loop's own
// (send from a handler would wait on itself); stop joins the thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace ulvor::platform::eventloop {

class EventLoop {
public:
    using handler_t = std::function<std::optional<std::int64_t>(std::uint64_t wparam, std::uint64_t lparam)>;
    using handler_table_t = std::unordered_map<std::uint32_t, handler_t>;

    // The answer to a message without a handler, or whose handler gives no value.
    static constexpr std::int64_t default_result = 0;

    // Returns once the loop thread runs.
    explicit EventLoop(handler_table_t handlers);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Queues the message; false once the loop is stopped.
    bool post(std::uint32_t message, std::uint64_t wparam = 0, std::uint64_t lparam = 0);
    // Runs the message on the loop and waits for its result; empty once the loop is stopped.
    std::optional<std::int64_t> send(std::uint32_t message, std::uint64_t wparam = 0, std::uint64_t lparam = 0);
    void stop();

    // Names the loop in its thread name and in registrations ("event_loop_0x...").
    const std::string& name() const { return name_; }
    bool running() const;

private:
    struct message_t {
        std::uint32_t number;
        std::uint64_t wparam;
        std::uint64_t lparam;
        std::shared_ptr<std::promise<std::optional<std::int64_t>>> reply;
    };

    void run();
    std::int64_t dispatch(const message_t& message);

    std::string name_;
    const handler_table_t handlers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<message_t> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ulvor::platform::eventloop
