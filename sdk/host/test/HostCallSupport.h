#pragma once
// What the host's process tests share: their patience, the host's fixed ports held for a
// test's life, the UI client's asks, and a REST web softphone with its call events and the
// call it makes against a call-control headset.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CallTestClients.h"
#include "ListenerSupport.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "platform/sim/telephony_headset.h"

namespace sdk_host_call_test {

// Generous for the sanitizer builds: the host's start, its enumeration and the adapters'.
constexpr auto kPatience = std::chrono::seconds(60);

inline bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The host's UI port and its web listeners' ports, locked against the other tests that use
// them.
struct HostPorts {
  sdk_test::FixedPortLock ui{41090};
  std::vector<std::unique_ptr<sdk_test::FixedPortLock>> web = [] {
    std::vector<std::unique_ptr<sdk_test::FixedPortLock>> locks;
    for (std::uint16_t port = 41081; port <= 41088; ++port) locks.push_back(std::make_unique<sdk_test::FixedPortLock>(port));
    return locks;
  }();
};

inline nlohmann::json asked(UiSession& ui, const std::string& cmd, const std::string& data = "{}") {
  return nlohmann::json::parse(ui.ask(cmd, data), nullptr, false);
}

// A request of the REST softphone whose REST id is `softphone`, to its `path`.
inline weblistener_test::HttpAnswer restRequest(const std::string& softphone, const std::string& method,
                                                const std::string& path, const std::string& body = "") {
  return weblistener_test::httpRequest(method, weblistener_test::restUrl(41081, softphone + "/" + path), body);
}

// A REST softphone's call events, collected over every poll.
class RestEvents {
 public:
  explicit RestEvents(std::string softphone) : m_softphone(std::move(softphone)) {}
  bool saw(const std::string& text) {
    return eventually([&] {
      const auto poll = restRequest(m_softphone, "GET", "callevents");
      if (poll.status == 200) m_all += poll.body;
      return m_all.find(text) != std::string::npos;
    });
  }
  const std::string& all() const { return m_all; }

 private:
  std::string m_softphone;
  std::string m_all;
};

// The REST softphone's incoming call: rung on the headset, answered from its hook, muted
// from it and ended by the softphone, the headset's lights following. `lights` reads the
// headset's lights, `press` presses its buttons.
inline void answeredMutedAndEndedCall(const std::string& softphone, RestEvents& events, const std::string& callId,
                                      const std::function<int()>& lights, const std::function<void(std::uint8_t)>& press) {
  using ulvor::platform::sim::TelephonyHeadset;
  constexpr std::uint8_t hook = TelephonyHeadset::hook_button, mute = TelephonyHeadset::mute_button;
  constexpr int ringLed = TelephonyHeadset::ring_light, offHookLed = TelephonyHeadset::off_hook_light;
  ASSERT_EQ(restRequest(softphone, "POST", "call", R"({"CallID":")" + callId + R"(","CallDirection":"Incoming"})").status,
            200);
  ASSERT_TRUE(eventually([&] { return lights() == ringLed; })) << lights();
  press(hook);
  EXPECT_TRUE(events.saw("InCallAccepted")) << events.all();
  ASSERT_TRUE(eventually([&] { return lights() == offHookLed; })) << lights();
  press(hook | mute);
  EXPECT_TRUE(events.saw("MuteSoftphone")) << events.all();
  press(hook);
  ASSERT_EQ(restRequest(softphone, "DELETE", "call", R"({"CallID":")" + callId + R"("})").status, 200);
  ASSERT_TRUE(eventually([&] { return lights() == 0; })) << lights();
}

}  // namespace sdk_host_call_test
