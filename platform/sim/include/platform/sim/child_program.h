#pragma once
// One of our programs run as a child process by a test or a benchmark: its arguments, the
// caller's environment with some variables replaced, its standard output read line by line
// on a thread of its own and kept (for waits and for a failure's message); its standard
// error stays the caller's unless it is joined to the output. Once stop() has the exit, the
// output has been read to its end, so what the program wrote before it ended is all there.
// The child is killed when the object goes unless it was stopped, and when the thread that
// made the object ends (the caller crashed, or a thread of its own made it and ended). Any
// thread may call it.

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ulvor::platform::sim {

// How long after the program's exit its output is still read while a grandchild keeps the
// output open; what is in the pipe by then is read, and the reading stops.
inline constexpr std::chrono::seconds kOutputEndWait{2};
// The most read past the program's exit: a grandchild that writes on without end holds
// neither the stop nor the memory. A pipe's largest buffer (Linux's pipe-max-size), so all
// the program wrote before it ended is read. Not less than the reader's buffer.
inline constexpr std::size_t kOutputEndDrain = 1024 * 1024;

class ChildProgram {
public:
    // A user the program runs as (the caller being root): its uid and gid, no other groups.
    struct user_t {
        uid_t uid;
        gid_t gid;
    };
    // Where the program's standard error goes.
    enum class errors_t { callers, joined };
    // Throws std::runtime_error when the program cannot be started.
    ChildProgram(const std::string& path, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& variables = {}, std::optional<user_t> user = {},
                 errors_t errors = errors_t::callers);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return pid_; }

    // True once a line the program printed (since its start) matches; false when its output
    // ended or the time ran out first.
    bool wait_for_line(const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds limit);
    bool wait_for_line_ending(const std::string& word, std::chrono::milliseconds limit);
    bool wait_for_line_holding(const std::string& text, std::chrono::milliseconds limit);
    // Every whole line printed so far.
    std::vector<std::string> lines() const;
    // The same as one text, a newline after each line: for a failure's message and finds.
    std::string output() const;

    // Sends the signal (0 for none: a program that ends by itself) and waits for the exit,
    // then for the end of its output (at most kOutputEndWait and kOutputEndDrain more): the program's exit code,
    // or -1 when it was ended by a signal or did not exit within the time (it is then killed).
    int stop(int signal = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // How long the last stop() waited for the program to end.
    std::chrono::duration<double, std::milli> stop_took() const { return stop_took_; }

private:
    void read_lines();
    // Adds what was read to the lines, `line` holding the one not yet ended.
    void take(const char* data, ssize_t n, std::string& line);
    // Waits for the reader to reach the end of the output, stopping it after kOutputEndWait.
    void await_end_of_output();
    // Tells the reader the program has ended, or that it stops at what the pipe holds now.
    enum class phase_t { running, exited, closing };
    void wake_reader(phase_t phase);

    pid_t pid_ = 0;
    int out_ = -1;
    int wake_[2] = {-1, -1};
    std::chrono::duration<double, std::milli> stop_took_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::atomic<phase_t> phase_{phase_t::running};
    std::thread reader_;
};

}  // namespace ulvor::platform::sim
