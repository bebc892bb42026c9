/*
 * Runs a small service under SignalServiceControl and checks which controls reach its handler, in
 * what order, and what it reports. The handler runs on the dispatcher thread and the main
 * procedure on another, with events linking both to the test. Signals go to the dispatcher thread
 * by pthread_kill, since that thread blocks them and reads them from the signalfd; the test's own
 * thread does not block them.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/service/manual_reset_event.h"
#include "platform/service/signal_service_control.h"

namespace ulvor::platform::service {
namespace {

constexpr const char* kName = "UlvorlinkAgent";

// A minimal service: RUNNING, then waits for STOP, then STOPPED; every control is noted.
class ServiceUnderTest {
 public:
  explicit ServiceUnderTest(SignalServiceControl& control) : control_(control) {}

  void run() {
    // Stored before the dispatcher starts, so a test that has seen running_ set can signal this
    // thread.
    dispatcherThread_ = pthread_self();
    int error = 0;
    dispatched_ = control_.startDispatcher(kName, [this] { serviceMain(); }, error);
  }

  // `starting` runs once the handler is registered, before the service says it runs.
  void serviceMain(const std::function<void()>& starting = {}) {
    // The stop branch uses handle_, which is assigned when this call returns. That order holds
    // because the dispatcher keeps a stop back until the Running report below.
    handle_ = control_.registerControlHandler(kName, [this](std::uint32_t c) {
      controls_.push_back(c);
      if (c != kControlStop) {
        sawOther_.set();
        return;
      }
      int error = 0;
      control_.setStatus(handle_, {kServiceWin32OwnProcess, State::StopPending, 0, 0, 0, 4, 0}, error);
      // Set after the StopPending report, so that the main procedure cannot report Stopped ahead
      // of it.
      stop_.set();
    });
    int error = 0;
    if (starting) starting();
    control_.setStatus(handle_, {kServiceWin32OwnProcess, State::Running, kAcceptStop, 0, 0, 0, 0}, error);
    running_.set();
    // The limit lets the service end even if no stop arrives, so a failing test does not hang in
    // join.
    stop_.waitFor(std::chrono::seconds(30));
    control_.setStatus(handle_, {kServiceWin32OwnProcess, State::Stopped, 0, 0, 0, 3, 0}, error);
  }

  SignalServiceControl& control_;
  pthread_t dispatcherThread_{};
  StatusHandle handle_ = 0;
  ManualResetEvent running_, stop_, sawOther_;
  std::vector<std::uint32_t> controls_;  // written on the dispatcher thread only
  bool dispatched_ = false;
};

// The parameter is the signal that should stop the service.
class SignalStopTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalStopTest, TheSignalStopsTheServiceInOrder) {
  SignalServiceControl control(true);
  ServiceUnderTest service(control);
  std::thread dispatcher([&] { service.run(); });
  ASSERT_TRUE(service.running_.waitFor(std::chrono::seconds(20)));
  pthread_kill(service.dispatcherThread_, SIGUSR1);
  // Waiting here fixes the order of the two controls. Were both signals pending together, signalfd
  // could hand out SIGINT (2) before SIGUSR1 (10).
  ASSERT_TRUE(service.sawOther_.waitFor(std::chrono::seconds(20)));
  pthread_kill(service.dispatcherThread_, GetParam());
  dispatcher.join();

  EXPECT_TRUE(service.dispatched_);
  EXPECT_EQ(service.controls_, (std::vector<std::uint32_t>{kControlInterrogate, kControlStop}));
  const auto statuses = control.reportedStatuses();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[0].currentState, State::Running);
  EXPECT_EQ(statuses[0].controlsAccepted, kAcceptStop);
  EXPECT_EQ(statuses[1].currentState, State::StopPending);
  EXPECT_EQ(statuses[1].checkPoint, 4u);
  EXPECT_EQ(statuses[2].currentState, State::Stopped);
  EXPECT_EQ(statuses[2].checkPoint, 3u);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalStopTest, ::testing::Values(SIGTERM, SIGINT));

TEST(SignalServiceControlTest, AControlSentInProcessIsDeliveredLikeASignal) {
  SignalServiceControl control(true);
  ServiceUnderTest service(control);
  std::thread dispatcher([&] { service.run(); });
  ASSERT_TRUE(service.running_.waitFor(std::chrono::seconds(20)));
  // Pause needs just a handler, a stop also a status that accepts it. Both are there once running_
  // is set, so the controls keep the order in which they were sent.
  control.sendControl(kControlPause);
  control.sendControl(kControlStop);
  dispatcher.join();
  EXPECT_EQ(service.controls_, (std::vector<std::uint32_t>{kControlPause, kControlStop}));
}

// Whether the thread has a signal waiting (its SigPnd line in /proc).
bool signalPending(pid_t thread) {
  // SigPnd is a hexadecimal mask of the signals pending for this one thread. For SIGTERM (15) bit
  // 14 is set, giving 0000000000004000: the inner search skips the blanks after the 7 characters
  // of the label, the outer one finds the 4. A mask of zeros gives npos, so false.
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigPnd:", 0) == 0) return line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) != std::string::npos;
  return false;
}

TEST(SignalServiceControlTest, AStopThatComesWhileTheServiceStartsReachesItOnceItRuns) {
  // The stop is there before the dispatcher starts, and the dispatcher has taken it before
  // the service registers its handler. The service then asks for an interrogation before it
  // says it runs: that one reaches it while the stop still waits.
  SignalServiceControl control(true);
  ServiceUnderTest service(control);
  ManualResetEvent signalTaken;
  std::atomic<pid_t> dispatcherId{0};
  bool stopWhileStarting = false;
  std::thread dispatcher([&] {
    // Must come before the kill, or SIGTERM would end the test process.
    blockControlSignals();
    pthread_kill(pthread_self(), SIGTERM);
    // Published after the signal was raised: once the test sees an id, a mask without the signal
    // means that the dispatcher has taken it, not that it is still to come.
    dispatcherId = static_cast<pid_t>(::syscall(SYS_gettid));
    service.dispatcherThread_ = pthread_self();
    int error = 0;
    service.dispatched_ = control.startDispatcher(kName, [&] {
      signalTaken.wait();
      service.serviceMain([&] {
        control.sendControl(kControlInterrogate);
        EXPECT_TRUE(service.sawOther_.waitFor(std::chrono::seconds(20)));
        // controls_ can be read here although the dispatcher thread writes it: sawOther_ is set
        // after the entry was added, and the stop is held until Running is reported.
        stopWhileStarting = !service.controls_.empty() && service.controls_.front() == kControlStop;
      });
    }, error);
  });
  while (dispatcherId == 0 || signalPending(dispatcherId)) std::this_thread::yield();
  // The dispatcher has now read the stop while no handler exists, so it must keep it in its queue.
  signalTaken.set();
  dispatcher.join();
  EXPECT_TRUE(service.dispatched_);
  EXPECT_FALSE(stopWhileStarting);
  EXPECT_EQ(service.controls_, (std::vector<std::uint32_t>{kControlInterrogate, kControlStop}));
  EXPECT_EQ(control.reportedStatuses().back().currentState, State::Stopped);
}

TEST(SignalServiceControlTest, NotStartedAsAServiceTheDispatcherFailsWith1063) {
  const char* saved[2] = {getenv("INVOCATION_ID"), getenv("NOTIFY_SOCKET")};
  // Copied because the pointers from getenv need not outlive unsetenv. Later they are tested for
  // null alone, so a variable that was not set is not put back as an empty one.
  std::string keep[2] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
  unsetenv("INVOCATION_ID");
  unsetenv("NOTIFY_SOCKET");
  SignalServiceControl control(false);
  int error = 0;
  bool ran = false;
  EXPECT_FALSE(control.startDispatcher(kName, [&] { ran = true; }, error));
  EXPECT_EQ(error, kErrorFailedServiceControllerConnect);
  EXPECT_FALSE(ran);
  if (saved[0]) setenv("INVOCATION_ID", keep[0].c_str(), 1);
  if (saved[1]) setenv("NOTIFY_SOCKET", keep[1].c_str(), 1);
}

TEST(SignalServiceControlTest, HandlesAreGivenOnlyForTheRunningServiceAndChecked) {
  SignalServiceControl control(true);
  // No dispatcher runs yet, so there is no service name to match.
  EXPECT_EQ(control.registerControlHandler(kName, [](std::uint32_t) {}), 0u);
  int error = 0;
  EXPECT_FALSE(control.setStatus(0, {}, error));
  EXPECT_EQ(error, kErrorInvalidHandle);
  // Starts as a valid handle, so the 0 expected below must come from the refused registration.
  StatusHandle other = 1;
  EXPECT_TRUE(control.startDispatcher(kName, [&] { other = control.registerControlHandler("Other", nullptr); }, error));
  EXPECT_EQ(other, 0u);
}

}  // namespace
}  // namespace ulvor::platform::service
