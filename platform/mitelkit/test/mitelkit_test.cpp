#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/mitelkit/MitelKit.h"

namespace {

// Counts every call; the engine owns it.
class Listener : public mitel::IMitelEngineEvents {
 public:
  Listener(std::atomic<int>& calls, std::atomic<int>& alive) : m_calls(calls), m_alive(alive) { ++m_alive; }
  ~Listener() override { --m_alive; }
  bool shouldConnect(std::uint32_t, const std::string&) override { return ++m_calls, true; }
  void onConnected(std::uint32_t, const std::shared_ptr<mitel::MitelClient>&) override { ++m_calls; }
  void onConnectionError(std::uint32_t, const std::string&) override { ++m_calls; }
  void onDisconnecting(std::uint32_t) override { ++m_calls; }

 private:
  std::atomic<int>& m_calls;
  std::atomic<int>& m_alive;
};

// No Mitel engine runs here: an engine finds nothing and never calls its listener, and
// it owns the listeners it is handed.
TEST(MitelKitTest, AnEngineFindsNoServiceAndOwnsItsListener) {
  std::atomic<int> calls{0}, alive{0};
  {
    auto engine = mitel::createMitelEngine();
    engine->setEventsListener(new Listener(calls, alive));
    engine->setEventsListener(new Listener(calls, alive));
    EXPECT_EQ(alive, 1);
    engine->start(mitel::remoting::ClientType{1}, "key", "vendor", "Vendor", "client", "Client");
    engine->start(mitel::remoting::ClientType{1}, "key", "vendor", "Vendor", "client", "Client");
    engine->stop();
    engine->stop();
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(alive, 0);
}

}  // namespace
