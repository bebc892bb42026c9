#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/mitelkit/MitelKit.h"
#include "platform/mitelkit/MitelKitControl.h"
#include "platform/winmsg/winmsg.h"

namespace {

namespace wm = ulvor::platform::winmsg;
namespace control = mitel::control;

struct Seen {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
  std::shared_ptr<mitel::MitelClient> client;
  void add(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

class Listener : public mitel::IMitelEngineEvents {
 public:
  Listener(Seen& seen, std::atomic<int>& alive, bool accept) : m_seen(seen), m_alive(alive), m_accept(accept) { ++m_alive; }
  ~Listener() override { --m_alive; }
  bool shouldConnect(std::uint32_t id, const std::string& text) override {
    m_seen.add("shouldConnect " + std::to_string(id) + " " + text);
    return m_accept;
  }
  void onConnected(std::uint32_t id, const std::shared_ptr<mitel::MitelClient>& client) override {
    m_seen.add("onConnected " + std::to_string(id));
    m_seen.client = client;
    client->registerCallLifecycleEventsListener(std::make_unique<Lifecycle>(m_seen));
  }
  void onConnectionError(std::uint32_t id, const std::string& error) override {
    m_seen.add("onConnectionError " + std::to_string(id) + " " + error);
  }
  void onDisconnecting(std::uint32_t id) override { m_seen.add("onDisconnecting " + std::to_string(id)); }

 private:
  struct Lifecycle : mitel::remoting::CallLifecycleEventsIf {
    explicit Lifecycle(Seen& seen) : seen(seen) {}
    void onCallCreated(const std::string& id) override { seen.add("onCallCreated " + id); }
    void onCallTerminated(const std::string&) override {}
    Seen& seen;
  };
  Seen& m_seen;
  std::atomic<int>& m_alive;
  bool m_accept;
};

// An engine on a thread of its own that dispatches its messages until told to stop.
class EngineThread {
 public:
  EngineThread(Seen& seen, std::atomic<int>& alive) {
    std::promise<wm::DWORD> id;
    m_thread = std::thread([&, promise = &id] {
      m_threadId = std::this_thread::get_id();
      auto engine = mitel::createMitelEngine();
      engine->setEventsListener(new Listener(seen, alive, false));
      engine->setEventsListener(new Listener(seen, alive, true));  // the first one goes
      engine->start(static_cast<mitel::remoting::ClientType>(1), "key", "vendor.example", "V", "C", "N");
      promise->set_value(wm::GetCurrentThreadId());
      wm::MSG m;
      while (wm::GetMessage(&m) != 0) wm::DispatchMessage(m);
      engine->setEventsListener(nullptr);
      engine->stop();
    });
    m_id = id.get_future().get();
  }
  ~EngineThread() {
    wm::PostThreadMessage(m_id, wm::WM_QUIT, 0, 0);
    m_thread.join();
  }
  std::thread::id threadId() const { return m_threadId; }

 private:
  std::thread m_thread;
  std::thread::id m_threadId;
  wm::DWORD m_id = 0;
};

TEST(MitelKit, NothingOfferedMeansNoCallback) {
  control::Reset();
  Seen seen;
  std::atomic<int> alive{0};
  {
    EngineThread engine(seen, alive);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(control::RunningEngines(), 1);
    EXPECT_EQ(control::LastStartIdentity(), "1 key vendor.example V C N");
  }
  EXPECT_TRUE(seen.all().empty());
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(control::RunningEngines(), 0);
}

TEST(MitelKit, CallbacksComeOnTheEngineThreadAndSinksOnAnEventThread) {
  control::Reset();
  Seen seen;
  std::atomic<int> alive{0};
  {
    EngineThread engine(seen, alive);
    control::FailNextClientStart("no route");
    control::OfferService(7, "first");
    ASSERT_TRUE(control::WaitUntil([&] { return seen.all().size() == 2; }));
    control::OfferService(8);
    ASSERT_TRUE(control::WaitUntil([&] { return control::ConnectedClients() == 1; }));
    EXPECT_TRUE(control::FireLifecycle([](auto& sink) { sink.onCallCreated("c1"); }));
    control::WithdrawService(8);
    ASSERT_TRUE(control::WaitUntil([&] { return control::ConnectedClients() == 0; }));
    EXPECT_FALSE(control::FireLifecycle([](auto& sink) { sink.onCallCreated("c2"); }));
    EXPECT_THROW(seen.client->callService()->answerCall("c1"), std::runtime_error);
    EXPECT_THROW(seen.client->isSignedIn(), std::runtime_error);

    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"shouldConnect 7 first", "onConnectionError 7 no route",
                                                    "shouldConnect 8 telepo-engine", "onConnected 8",
                                                    "onCallCreated c1", "onDisconnecting 8"}));
    for (std::size_t i = 0; i < seen.threads.size(); ++i) {
      if (seen.calls[i].rfind("onCallCreated", 0) == 0) {
        EXPECT_NE(seen.threads[i], engine.threadId());
        EXPECT_NE(seen.threads[i], std::this_thread::get_id());
      } else {
        EXPECT_EQ(seen.threads[i], engine.threadId()) << seen.calls[i];
      }
    }
  }
  EXPECT_EQ(control::RemoteCalls(), (std::vector<std::string>{"answerCall c1", "isSignedIn "}));
}

TEST(MitelKit, AnUnconnectedClientRefusesRegistrationsWithTheKitsText) {
  control::Reset();
  Seen seen;
  std::atomic<int> alive{0};
  EngineThread engine(seen, alive);
  control::NextClientUnconnected();
  control::OfferService(3);
  ASSERT_TRUE(control::WaitUntil([&] { return seen.all().size() == 3; }));
  EXPECT_EQ(seen.all().back(), "onConnectionError 3 Not connected to server");
  EXPECT_EQ(control::ConnectedClients(), 0);
}

}  // namespace
