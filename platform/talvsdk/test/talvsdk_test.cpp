#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/talvsdk/CallControl.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/talvsdk/SoftphoneTable.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace {

using namespace talv::callcontrol::sdk;

class Listener : public ICallControlListener {
 public:
  void LoginStatusChanged(LoginStatus status) override { statuses.push_back(status); }
  void HeadsetAvailable(const HeadsetInfoSt& headset) override { headsets.push_back(headset); }
  void HeadsetRemoved(const HeadsetInfoSt&) override {}
  void HeadsetConnected(const HeadsetInfoSt&) override {}
  void HeadsetDisconnected(const HeadsetInfoSt&) override {}
  void AcceptCall(const std::string& callId) override { accepted.push_back(callId); }
  void HoldCall(const std::string&) override {}
  void ResumeCall(const std::string&) override {}
  void EndCall(const std::string&) override {}
  void RejectCall(const std::string&) override {}
  void RequestMuteStatus() override {}
  void SetMuteStatus(bool) override {}
  void OffHook(const std::string&) override {}
  void Redial(const std::string&) override {}
  void ResponseSystemInformation(const std::string&, const std::string&) override {}
  std::vector<std::string> accepted;
  std::vector<LoginStatus> statuses;
  std::vector<HeadsetInfoSt> headsets;
};

class Logger : public ILogger {
 public:
  void WriteLog(int level, const std::string& text) override { lines.push_back(std::to_string(level) + text); }
  std::vector<std::string> lines;
};

TEST(CallControlCore, RecordsEventsOfALiveSessionAndDrivesItsListener) {
  auto listener = std::make_shared<Listener>();
  auto logger = std::make_shared<Logger>();
  auto cc = CreateTelephonyPageCallControlInterface({"Microsoft Teams", "Microsoft", "24004"}, listener, logger, false);
  ASSERT_TRUE(cc);
  auto handler = cc->GetSoftphoneEventHandler();
  ASSERT_TRUE(handler);
  handler->SoftphoneLoggedIn();
  handler->IncomingCall("7");
  handler->ActiveDeviceChanged(true, "Headset A");

  auto session = FindCallControlSession("Microsoft Teams");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Kind(), SessionKind::TelephonyPage);
  EXPECT_EQ(session->Events(), (std::vector<SoftphoneEvent>{{"SoftphoneLoggedIn", ""},
                                                            {"IncomingCall", "7"},
                                                            {"ActiveDeviceChanged", "true Headset A"}}));
  session->Listener()->AcceptCall("7");
  EXPECT_EQ(listener->accepted, std::vector<std::string>{"7"});
  const HeadsetInfoSt headset{"USB\\VID_0B0E", "Evolve", "Evolve 75", "S1", static_cast<std::int32_t>(DeviceRole::Headset),
                              0x24, 0x0B0E};
  session->Listener()->HeadsetAvailable(headset);
  session->Listener()->LoginStatusChanged(LoggedInWithSdk);
  EXPECT_EQ(listener->headsets, std::vector<HeadsetInfoSt>{headset});
  EXPECT_EQ(listener->statuses, std::vector<LoginStatus>{LoggedInWithSdk});
  EXPECT_EQ(logger->lines, std::vector<std::string>{"1Call control created for Microsoft Teams"});

  cc.reset();
  EXPECT_FALSE(FindCallControlSession("Microsoft Teams"));
  EXPECT_TRUE(LiveCallControlSessions().empty());
}

TEST(CallControlCore, NoListenerGivesNoObject) {
  EXPECT_FALSE(CreateCallControlInstance({"Zoom", "Zoom", "5"}, nullptr, nullptr, false));
}

TEST(CallControlCore, SwitchesShapeOnlyTheNextCreation) {
  auto listener = std::make_shared<Listener>();
  auto logger = std::make_shared<Logger>();
  SetNextCreation(NextCreation::NoObject);
  EXPECT_FALSE(CreateCallControlInstance({"Jabber", "Cisco", "1"}, listener, logger, false));
  EXPECT_TRUE(logger->lines.empty());

  SetNextCreation(NextCreation::NoEventHandler);
  auto withoutHandler = CreateCallControlInstance({"Jabber", "Cisco", "1"}, listener, logger, false);
  ASSERT_TRUE(withoutHandler);
  EXPECT_FALSE(withoutHandler->GetSoftphoneEventHandler());
  EXPECT_TRUE(FindCallControlSession("Jabber"));
  withoutHandler.reset();

  auto plain = CreateCallControlInstance({"Jabber", "Cisco", "1"}, listener, logger, false);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->GetSoftphoneEventHandler());
}

TEST(TaskExecutor, RunsTasksInOrderOnOneThread) {
  CTaskExecutor executor;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 3; ++i) {
    executor.QueueTask([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    }, 0);
  }
  executor.QueueTask([] { throw std::runtime_error("fails"); }, 0);
  executor.QueueTask([&] { order.push_back(3); }, 0);
  executor.Start();
  executor.Drain();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(threads[0], threads[2]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(TaskExecutor, StopRunsWhatIsQueuedAndDropsLaterTasks) {
  CTaskExecutor executor;
  std::atomic<int> runs{0};
  executor.Start();
  for (int i = 0; i < 50; ++i) executor.QueueTask([&] { ++runs; }, 0);
  executor.Stop();
  EXPECT_EQ(runs.load(), 50);
  executor.QueueTask([&] { ++runs; }, 0);
  executor.Drain();
  EXPECT_EQ(runs.load(), 50);
}

// Each task is queued only once the one before has run, so the worker has just run out
// of work every time: the next task finds it staying awake, or, after a pause longer
// than that, asleep. None may be lost, reordered or run elsewhere.
TEST(TaskExecutor, ATaskQueuedAfterTheQueueRanDryRunsWhetherTheWorkerIsAwakeOrAsleep) {
  std::mutex mutex;
  std::condition_variable ran;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  // Made after what its tasks use, so that it stops first, also when an assertion ends
  // the test early.
  CTaskExecutor executor;
  executor.Start();
  constexpr int kTasks = 600;
  for (int i = 0; i < kTasks; ++i) {
    if (i % 100 == 99)
      std::this_thread::sleep_for(std::chrono::microseconds(kWorkerStayAwakeUs) * 5);
    executor.QueueTask([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      ran.notify_all();
    }, 0);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == static_cast<size_t>(i) + 1; }))
        << "task " << i << " never ran";
  }
  executor.Stop();
  ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads[i], threads[0]);
  }
}

// A stop that comes while the worker has just finished its last task ends the thread
// at once, runs what was queued before it, and later tasks are dropped.
TEST(TaskExecutor, StopRightAfterTheLastTaskEndsTheWorker) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> runs{0};
    CTaskExecutor executor;
    executor.Start();
    executor.QueueTask([&] { ++runs; }, 0);
    executor.Drain();
    executor.QueueTask([&] { ++runs; }, 0);
    executor.Stop();
    EXPECT_EQ(runs.load(), 2);
    executor.QueueTask([&] { ++runs; }, 0);
    executor.Drain();
    EXPECT_EQ(runs.load(), 2);
  }
}

TEST(SoftphoneTable, EveryEntryNamesOneSoftphone) {
  for (const auto& [id, names] : SupportedSoftphones()) {
    EXPECT_EQ(names.size(), 1u) << id;
    EXPECT_FALSE(names.begin()->first.empty()) << id;
  }
}

}  // namespace
