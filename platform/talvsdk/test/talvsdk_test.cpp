#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/talvsdk/CallControl.h"
#include "platform/talvsdk/CallControlProvider.h"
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


class CountingProvider : public ICallControlProvider {
 public:
  std::unique_ptr<ICallControlInterface> CreateCallControl(CallControlKind kind, const SoftphoneInfoSt& info,
                                                           std::shared_ptr<ICallControlListener> listener,
                                                           std::shared_ptr<ILogger>) override {
    kinds.push_back(kind);
    names.push_back(info.name);
    EXPECT_TRUE(listener);
    return nullptr;
  }
  std::vector<CallControlKind> kinds;
  std::vector<std::string> names;
};

TEST(CallControlProviderSlot, WithNoCoreInstalledEveryCreationGivesNull) {
  InstallCallControlProvider(nullptr);
  auto listener = std::make_shared<Listener>();
  EXPECT_FALSE(CreateCallControlInstance({"Zoom", "Zoom", "5"}, listener, nullptr, false));
  EXPECT_FALSE(CreateTelephonyPageCallControlInterface({"Teams", "", ""}, listener, nullptr, false));
  EXPECT_FALSE(CreateCallControlInterfaceWithSequenceHeadsetEvents({"Swyx", "", ""}, listener, nullptr, false));
}

TEST(CallControlProviderSlot, EachCreationReachesTheInstalledCoreWithItsKind) {
  auto core = std::make_shared<CountingProvider>();
  InstallCallControlProvider(core);
  auto listener = std::make_shared<Listener>();
  CreateCallControlInstance({"Zoom", "", ""}, listener, nullptr, false);
  CreateTelephonyPageCallControlInterface({"Teams", "", ""}, listener, nullptr, false);
  CreateCallControlInterfaceWithSequenceHeadsetEvents({"Swyx", "", ""}, listener, nullptr, false);
  // A missing listener never reaches the core.
  CreateCallControlInstance({"None", "", ""}, nullptr, nullptr, false);
  InstallCallControlProvider(nullptr);
  EXPECT_EQ(core->kinds, (std::vector<CallControlKind>{CallControlKind::Plain, CallControlKind::TelephonyPage,
                                                       CallControlKind::SequenceHeadsetEvents}));
  EXPECT_EQ(core->names, (std::vector<std::string>{"Zoom", "Teams", "Swyx"}));
  EXPECT_EQ(InstalledCallControlProvider(), nullptr);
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
