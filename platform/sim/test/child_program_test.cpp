#include "platform/sim/child_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/temp_folder.h"

namespace ulvor::platform::sim {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;
// Enough starts that a reader left behind by the exit shows.
constexpr int kStarts = 200;

// A program that writes and ends at once: its exit and its last bytes race to the caller.
struct EndingRow {
    const char* name;
    std::string path;
    std::vector<std::string> arguments;
    ChildProgram::errors_t errors;
    int code;
    std::string output;
};

std::string numbersUpTo(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) text += std::to_string(i) + "\n";
    return text;
}

TEST(ChildProgramTest, StoppedItHoldsEverythingTheProgramWroteBeforeItEnded) {
    const EndingRow rows[] = {
        {"a line, then an exit", "/bin/sh", {"-c", "printf 'line\\n'; exit 3"}, ChildProgram::errors_t::callers, 3,
         "line\n"},
        {"a line without its end", "/bin/sh", {"-c", "printf last; exit 0"}, ChildProgram::errors_t::callers, 0,
         "last\n"},
        {"a refusal on standard error, joined", "/bin/sh", {"-c", "printf 'no\\n' >&2; exit 1"},
         ChildProgram::errors_t::joined, 1, "no\n"},
        // Most of a pipe's buffer, left there by a program that has already ended.
        {"many lines", "/usr/bin/seq", {"9000"}, ChildProgram::errors_t::callers, 0, numbersUpTo(9000)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int start = 0; start < kStarts; ++start) {
            ChildProgram program(row.path, row.arguments, {}, std::nullopt, row.errors);
            ASSERT_EQ(program.stop(0, kPatience), row.code) << "start " << start;
            ASSERT_EQ(program.output(), row.output) << "start " << start;
        }
    }
}

// A grandchild left behind, ended by the test however the test ends.
class Grandchild {
public:
    explicit Grandchild(const ChildProgram& program) {
        for (const auto& line : program.lines())
            if (line.rfind("grandchild ", 0) == 0) pid_ = std::stoi(line.substr(11));
    }
    ~Grandchild() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }
    Grandchild(const Grandchild&) = delete;
    Grandchild& operator=(const Grandchild&) = delete;
    bool alive() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

private:
    pid_t pid_ = 0;
};

TEST(ChildProgramTest, AGrandchildThatKeepsTheOutputOpenDoesNotHoldTheStop) {
    // One sleeps with the output open, one writes to it without end, a line at a time.
    for (const char* grandchild : {"sleep 600", "( while :; do echo y; done )"}) {
        SCOPED_TRACE(grandchild);
        ChildProgram program("/bin/sh",
                             {"-c", std::string(grandchild) + " & printf 'grandchild %d\\nended\\n' $!; exit 5"});
        EXPECT_EQ(program.stop(0, kPatience), 5);
        const Grandchild left(program);
        EXPECT_TRUE(left.alive()) << "the stop came back only once the output ended";
        EXPECT_TRUE(program.wait_for_line_ending("ended", 0ms));
    }
}

// A grandchild that writes as fast as it can from the moment the program is reaped, far
// more than the stop reads past the exit: the stop comes back with at most kOutputEndDrain
// of it kept.
TEST(ChildProgramTest, AGrandchildThatWritesFastHoldsNeitherTheStopNorTheMemory) {
    const std::string written = std::to_string(8 * kOutputEndDrain);
    ChildProgram program("/bin/sh", {"-c", "( while kill -0 $$ 2>/dev/null; do sleep 0.01; done; exec yes ) | head -c " +
                                               written + " & printf 'grandchild %d\\nended\\n' $!; exit 5"});
    EXPECT_EQ(program.stop(0, kPatience), 5);
    const Grandchild left(program);
    const auto lines = program.lines();
    const auto ended = std::find(lines.begin(), lines.end(), "ended");
    ASSERT_NE(ended, lines.end()) << "the program's own output is missing";
    std::size_t after = 0;
    for (auto it = ended + 1; it != lines.end(); ++it) {
        ASSERT_EQ(*it, "y");
        after += it->size() + 1;
    }
    EXPECT_LE(after, kOutputEndDrain);
}

// A caller that dies at once (a test that crashes, or is killed) takes its program with it,
// whichever user the program runs as: none is left holding what the caller's end let go,
// such as the fixed ports its locks guarded. The caller is a process of its own, forked
// while this one has no other thread; its orphan comes to this process, a subreaper, which
// sees how it ended.
TEST(ChildProgramTest, AProgramEndsWithTheCallerThatDies) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Row {
        const char* name;
        std::optional<ChildProgram::user_t> user;
    };
    std::vector<Row> rows{{"as the caller's user", std::nullopt}};
    if (::geteuid() == 0) rows.push_back({"as another user", ChildProgram::user_t{65534, 65534}});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TempFolder folder("ulvor-orphan");
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
        const auto pidFile = folder / "pid";
        const pid_t caller = ::fork();
        ASSERT_GE(caller, 0);
        if (caller == 0) {
            try {
                ChildProgram program("/bin/sh",
                                     {"-c", "echo $$ > " + pidFile.string() + "; echo started; exec sleep 600"}, {},
                                     row.user);
                if (program.wait_for_line_ending("started", kPatience)) ::kill(::getpid(), SIGKILL);
            } catch (...) {
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(caller, &status, 0), caller);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the caller ended with status " << status;
        pid_t pid = 0;
        std::ifstream(pidFile) >> pid;
        ASSERT_GT(pid, 0) << "the program never started";
        pid_t reaped = 0;
        for (const auto end = std::chrono::steady_clock::now() + kPatience;
             (reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(10ms);
        if (reaped != pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ASSERT_EQ(reaped, pid) << "the program outlived its caller";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program ended with status " << status;
    }
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
}

}  // namespace
}  // namespace ulvor::platform::sim
