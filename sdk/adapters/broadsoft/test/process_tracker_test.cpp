#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "BroadSoftBridge/ProcessTracker.h"
#include "BroadSoftFixture.h"

extern char** environ;

namespace {

using talv_sdk::broadsoftbridge::IProcessObserver;
using talv_sdk::broadsoftbridge::ProcessTracker;

class CountingObserver : public IProcessObserver {
 public:
  explicit CountingObserver(std::function<void()> onStart = {}) : m_onStart(std::move(onStart)) {}
  void ProcessStarted() override {
    ++started;
    if (m_onStart) m_onStart();
  }
  void ProcessEnded() override { ++ended; }
  std::atomic<int> started{0};
  std::atomic<int> ended{0};

 private:
  std::function<void()> m_onStart;
};

TEST(ProcessTracker, WatchedNamesAreCutAtTheLastDotAndLowerCased) {
  struct Row {
    const char* executable;
    const char* watched;
  };
  const Row rows[] = {{"Communicator.exe", "communicator"},
                      {"COMMUNICATOR.EXE", "communicator"},
                      {"communicator.update.exe", "communicator.update"},
                      {"Communicator", "communicator"},
                      {"Ünïcode.EXE", "Ünïcode"},
                      {".hidden", ""}};
  for (const auto& row : rows) EXPECT_EQ(ProcessTracker::WatchedName(row.executable), row.watched) << row.executable;
}

TEST(ProcessTracker, ObserversAreToldInOrderOnceEachUntilTheyLeave) {
  sdk_test::SdkTestEnvironment env;
  ProcessTracker tracker(nullptr);
  std::vector<int> order;
  CountingObserver first([&] { order.push_back(1); });
  CountingObserver second([&] { order.push_back(2); });
  EXPECT_TRUE(tracker.AddObserver("Communicator", &first));
  EXPECT_FALSE(tracker.AddObserver("communicator", &first));
  EXPECT_TRUE(tracker.AddObserver("communicator", &second));
  tracker.Indicate("Communicator.exe");
  tracker.Indicate("communicator.update.exe");
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(tracker.RemoveObserver("COMMUNICATOR", &first));
  EXPECT_FALSE(tracker.RemoveObserver("communicator", &first));
  tracker.Indicate("communicator");
  EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(first.ended + second.ended, 0);
}

TEST(ProcessTracker, AnObserverRemovedDuringADeliveryIsNotCalled) {
  sdk_test::SdkTestEnvironment env;
  ProcessTracker tracker(nullptr);
  CountingObserver* secondPointer = nullptr;
  CountingObserver first([&] { tracker.RemoveObserver("communicator", secondPointer); });
  CountingObserver second;
  secondPointer = &second;
  tracker.AddObserver("communicator", &first);
  tracker.AddObserver("communicator", &second);
  tracker.Indicate("communicator.exe");
  EXPECT_EQ(first.started, 1);
  EXPECT_EQ(second.started, 0);
}

TEST(ProcessTracker, AProcessStartingInTheProcFolderIsDelivered) {
  sdk_test::SdkTestEnvironment env;
  env.startProcess(100, "communicator.exe");  // there before: not new
  ProcessTracker tracker(nullptr);
  ASSERT_TRUE(tracker.Watching());
  CountingObserver observer;
  tracker.AddObserver("communicator", &observer);
  env.startProcess(101, "Communicator.exe");
  ASSERT_TRUE(broadsoft_test::eventually([&] { return observer.started == 1; }));
  env.stopProcess(101);
  env.startProcess(102, "notepad.exe");
  env.startProcess(103, "COMMUNICATOR.EXE");
  ASSERT_TRUE(broadsoft_test::eventually([&] { return observer.started == 2; }));
  tracker.RemoveObserver("communicator", &observer);
  tracker.Stop();
  EXPECT_EQ(observer.ended, 0);
}

TEST(ProcessTracker, AnUnreadableProcFolderEndsTheTracker) {
  sdk_test::SdkTestEnvironment env;
  std::filesystem::remove_all(env.root() / "proc");
  ProcessTracker tracker(nullptr);
  EXPECT_FALSE(tracker.Watching());
  CountingObserver observer;
  EXPECT_TRUE(tracker.AddObserver("communicator", &observer));
}

// The real /proc: a small program started under a watched name reaches the observer.
TEST(ProcessTracker, ARealProcessReachesItsObserver) {
  const auto folder = std::filesystem::temp_directory_path() / ("ulvor-watch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string watched = "ulvorwatched" + std::to_string(::getpid());
  const auto program = folder / (watched + ".bin");
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  ProcessTracker tracker(nullptr);
  ASSERT_TRUE(tracker.Watching());
  CountingObserver observer;
  tracker.AddObserver(watched, &observer);
  pid_t pid = 0;
  const std::string path = program.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("5"), nullptr};
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  const bool told = broadsoft_test::eventually([&] { return observer.started >= 1; });
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  tracker.RemoveObserver(watched, &observer);
  tracker.Stop();
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(told);
}

}  // namespace
