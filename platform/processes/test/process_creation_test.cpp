#include "platform/processes/process_creation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/processes/process_list.h"

namespace {

using namespace ulvor::platform::processes;
namespace fs = std::filesystem;

// A proc folder of the test's own, with processes written as the kernel lays them out.
class ProcFolder {
 public:
  ProcFolder() : m_root(fs::temp_directory_path() / ("ulvor-proc-creation-" + std::to_string(::getpid()))) {
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    setProcRoot(m_root);
  }
  ~ProcFolder() {
    setProcRoot({});
    fs::remove_all(m_root);
  }
  void start(int pid, const std::string& comm, unsigned long long startTime) {
    const auto folder = m_root / std::to_string(pid);
    fs::create_directories(folder);
    std::ofstream(folder / "comm") << comm << '\n';
    // The name field holds a blank and a parenthesis, as names may.
    std::ofstream(folder / "stat") << pid << " (" << comm << " x)) S 1 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 "
                                   << startTime << " 1000 100\n";
  }
  void stop(int pid) { fs::remove_all(m_root / std::to_string(pid)); }
  const fs::path& root() const { return m_root; }

 private:
  fs::path m_root;
};

class Collected {
 public:
  void add(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_names.push_back(name);
    m_changed.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_names.size() >= count; });
  }
  std::vector<std::string> names() {
    std::lock_guard lock(m_mutex);
    return m_names;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_names;
};

TEST(ProcessCreation, ReportsNewAndReusedPidsButNotThoseOfTheSnapshot) {
  ProcFolder proc;
  proc.start(10, "already", 500);
  Collected seen;
  ProcessCreationSource source(std::chrono::milliseconds(5));
  ASSERT_TRUE(source.start([&](const std::string& name) { seen.add(name); }));
  proc.start(11, "fresh", 900);
  ASSERT_TRUE(seen.waitFor(1));
  proc.stop(10);
  proc.start(10, "reused", 950);  // the same pid, started again
  ASSERT_TRUE(seen.waitFor(2));
  source.stop();
  EXPECT_EQ(seen.names(), (std::vector<std::string>{"fresh", "reused"}));
}

TEST(ProcessCreation, AnUnreadableFolderStartsNothing) {
  setProcRoot("/nonexistent/ulvor-proc");
  ProcessCreationSource source;
  EXPECT_FALSE(source.start([](const std::string&) {}));
  setProcRoot({});
}

TEST(ProcessCreation, TheRealProcGivesStartTimes) {
  bool sawSelf = false;
  ASSERT_TRUE(snapshotProcesses([&](int pid, unsigned long long start) {
    if (pid == ::getpid()) sawSelf = start > 0;
  }));
  EXPECT_TRUE(sawSelf);
  EXPECT_EQ(executableNameOf(::getpid()), fs::read_symlink("/proc/self/exe").filename().string());
}

}  // namespace
