#include "platform/sim/child_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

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
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (errors == errors_t::joined) ::dup2(out[1], STDERR_FILENO);
        if (user && (::setgroups(0, nullptr) != 0 || ::setresgid(user->gid, user->gid, user->gid) != 0 ||
                     ::setresuid(user->uid, user->uid, user->uid) != 0))
            ::_exit(126);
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
    wake_reader();
    reader_.join();
    ::close(out_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void ChildProgram::wake_reader() {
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
    // Woken, the reader takes what the pipe holds now (up to kOutputEndDrain) and stops.
    bool woken = false;
    std::size_t drained = 0;
    for (;;) {
        pollfd p[2] = {{out_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, woken ? 1 : 2, woken ? 0 : -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!woken && p[1].revents != 0) {
            woken = true;
            continue;
        }
        if (p[0].revents == 0) break;
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        take(buffer, n, line);
        if (woken && (drained += static_cast<std::size_t>(n)) >= kOutputEndDrain) break;
    }
    std::lock_guard lock(mutex_);
    if (!line.empty()) lines_.push_back(std::move(line));
    ended_ = true;
    changed_.notify_all();
}

void ChildProgram::await_end_of_output() {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, kOutputEndWait, [&] { return ended_; })) return;
    wake_reader();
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
    int status = 0;
    pid_t done = 0;
    while (std::chrono::steady_clock::now() - start < limit) {
        done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) break;
        std::this_thread::sleep_for(200us);
    }
    stop_took_ = std::chrono::steady_clock::now() - start;
    const bool exited = done == pid_;
    if (!exited) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = 0;
    // The pipe may still hold what the program wrote just before it ended.
    await_end_of_output();
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ulvor::platform::sim
