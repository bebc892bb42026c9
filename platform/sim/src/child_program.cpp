#include "platform/sim/child_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace ulvor::platform::sim {

using namespace std::chrono_literals;

ChildProgram::ChildProgram(const std::string& path, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& variables, std::optional<user_t> user,
                           errors_t errors) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for " + path);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("no pipe for " + path);
    }
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (variables.count(entry.substr(0, entry.find('='))) == 0) entries.push_back(entry);
    }
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Only async-signal-safe calls between fork and exec: the caller has threads.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (errors == errors_t::joined) ::dup2(out[1], STDERR_FILENO);
        if (user && (::setgroups(0, nullptr) != 0 || ::setresgid(user->gid, user->gid, user->gid) != 0 ||
                     ::setresuid(user->uid, user->uid, user->uid) != 0))
            ::_exit(126);
        // A caller that dies (a crashed test) takes the program with it: else it would keep
        // the fixed ports whose locks the caller's end let go. Set after the change of user,
        // which clears it; a caller already gone is seen here.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(125);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    if (pid_ < 0) {
        pid_ = 0;
        ::close(out_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        throw std::runtime_error("cannot start " + path);
    }
    reader_ = std::thread([this] { read_lines(); });
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A grandchild may still hold the output open: the reader is woken, not waited for EOF.
    wake_reader(phase_t::closing);
    reader_.join();
    ::close(out_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void ChildProgram::wake_reader(phase_t phase) {
    phase_ = phase;
    const char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
}

void ChildProgram::take(const char* data, ssize_t n, std::string& line) {
    std::lock_guard lock(mutex_);
    for (ssize_t i = 0; i < n; ++i) {
        if (data[i] != '\n') {
            line += data[i];
            continue;
        }
        lines_.push_back(std::move(line));
        line.clear();
    }
    changed_.notify_all();
}

void ChildProgram::read_lines() {
    std::string line;
    char buffer[4096];
    static_assert(kOutputEndDrain >= sizeof buffer);
    // Past the program's exit the reader takes at most kOutputEndDrain; closing, only what the
    // pipe holds now. A read that ends once the exit is known counts against the bound.
    std::size_t after_exit = 0;
    for (;;) {
        const bool closing = phase_ == phase_t::closing;
        pollfd p[2] = {{out_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, closing ? 1 : 2, closing ? 0 : -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!closing && p[1].revents != 0) {
            char byte;
            (void)!::read(wake_[0], &byte, 1);
            continue;
        }
        if (p[0].revents == 0) break;
        std::size_t room = sizeof buffer;
        if (phase_ != phase_t::running) room = std::min(room, kOutputEndDrain - after_exit);
        const ssize_t n = ::read(out_, buffer, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        take(buffer, n, line);
        if (phase_ != phase_t::running && (after_exit += static_cast<std::size_t>(n)) >= kOutputEndDrain) break;
    }
    std::lock_guard lock(mutex_);
    if (!line.empty()) lines_.push_back(std::move(line));
    ended_ = true;
    changed_.notify_all();
}

void ChildProgram::await_end_of_output() {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, kOutputEndWait, [&] { return ended_; })) return;
    wake_reader(phase_t::closing);
    changed_.wait(lock, [&] { return ended_; });
}

bool ChildProgram::wait_for_line(const std::function<bool(const std::string&)>& matches,
                                 std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::size_t seen = 0;
    bool found = false;
    changed_.wait_for(lock, limit, [&] {
        for (; seen < lines_.size() && !found; ++seen) found = matches(lines_[seen]);
        return found || ended_;
    });
    return found;
}

bool ChildProgram::wait_for_line_ending(const std::string& word, std::chrono::milliseconds limit) {
    return wait_for_line(
        [&](const std::string& line) {
            return line.size() >= word.size() && line.compare(line.size() - word.size(), word.size(), word) == 0;
        },
        limit);
}

bool ChildProgram::wait_for_line_holding(const std::string& text, std::chrono::milliseconds limit) {
    return wait_for_line([&](const std::string& line) { return line.find(text) != std::string::npos; }, limit);
}

std::vector<std::string> ChildProgram::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string ChildProgram::output() const {
    std::string text;
    for (const auto& line : lines()) text += line + "\n";
    return text;
}

int ChildProgram::stop(int signal, std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid_, signal);
    // The exit is seen before the program is reaped, so the reader hears of it before a
    // grandchild can (the program's process id is its own until then).
    bool exited = false;
    while (std::chrono::steady_clock::now() - start < limit) {
        siginfo_t info{};
        const int seen = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (seen == 0 && info.si_pid == pid_) {
            exited = true;
            break;
        }
        if (seen < 0 && errno != EINTR) break;
        std::this_thread::sleep_for(200us);
    }
    stop_took_ = std::chrono::steady_clock::now() - start;
    if (!exited) ::kill(pid_, SIGKILL);
    wake_reader(phase_t::exited);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    // The pipe may still hold what the program wrote just before it ended.
    await_end_of_output();
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ulvor::platform::sim
