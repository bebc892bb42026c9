/*
 * Exercises the scripted SDK from both sides: the tests call the client functions as an adapter
 * would, then fire messages or read the records through the control functions. One callback
 * decodes each message into g_seen, which the test reads after the fire call has returned. The
 * fixture resets the process-wide state after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/zoomsdk/ZoomClientSdk.h"
#include "platform/zoomsdk/ZoomSdkControl.h"

namespace {

namespace zoom = ulvor::platform::zoomsdk;

struct Seen {
  std::int32_t code = 0;
  std::u16string name;
  std::thread::id thread;
};
// Needs no lock: it is written on the SDK's thread, which is joined before FireAudio or
// FirePresence returns.
Seen g_seen;

void callback(const void* message) {
  const auto* bytes = static_cast<const unsigned char*>(message);
  std::memcpy(&g_seen.code, bytes + 8, sizeof g_seen.code);
  g_seen.name.clear();
  if (g_seen.code == 102) {
    // The name starts at 8 + 4 = 12. Each unit is copied out with memcpy, which asks no alignment
    // of the bytes.
    for (const unsigned char* p = bytes + 12;; p += 2) {
      char16_t unit;
      std::memcpy(&unit, p, sizeof unit);
      if (unit == 0) break;
      g_seen.name.push_back(unit);
    }
  }
  g_seen.thread = std::this_thread::get_id();
}

class ScriptedZoomSdkTest : public ::testing::Test {
 protected:
  ~ScriptedZoomSdkTest() override { zoom::Reset(); }
};

TEST_F(ScriptedZoomSdkTest, WithoutAClientNothingIsOfferedOrAccepted) {
  EXPECT_EQ(GetSDKAvailableFeatures(), 0u);
  EXPECT_EQ(RegisterMsg(3, 0), 0);
  EXPECT_NE(SetAudioCallBack(callback), 0);
  EXPECT_NE(SetAudioCmd(2), 0);
  EXPECT_FALSE(zoom::FireAudio(5));
  // The refused command is still on record; the braces make one element of value 2.
  EXPECT_EQ(zoom::AudioCommands(), std::vector<int>{2});
}

TEST_F(ScriptedZoomSdkTest, MessagesCarryTheCodeAndTheDeviceNameFromTheSdksThread) {
  zoom::SetAnswers(zoom::AcceptingClient());
  ASSERT_EQ(SetAudioCallBack(callback), 0);
  ASSERT_EQ(SetIMPresenceCallBack(callback), 0);
  ASSERT_TRUE(zoom::FireAudio(102, u"Kovra Evolve (K75)\u00e9"));
  EXPECT_EQ(g_seen.code, 102);
  EXPECT_EQ(g_seen.name, u"Kovra Evolve (K75)\u00e9");
  EXPECT_NE(g_seen.thread, std::this_thread::get_id());
  ASSERT_TRUE(zoom::FirePresence(-4));
  EXPECT_EQ(g_seen.code, -4);
  // Empty because the callback clears the name left by the 102 message.
  EXPECT_TRUE(g_seen.name.empty());
}

TEST_F(ScriptedZoomSdkTest, DevicesAreRecordedAsText) {
  const std::u16string name = u"K75\u00e9", a = u"-1", b = u"4660";
  SetAudioDevice(reinterpret_cast<const uint16_t*>(name.c_str()), reinterpret_cast<const uint16_t*>(a.c_str()),
                 reinterpret_cast<const uint16_t*>(b.c_str()));
  // U+00E9 becomes the UTF-8 bytes C3 A9, and the call is recorded although the default answer is
  // -1.
  EXPECT_EQ(zoom::AudioDeviceCalls(), (std::vector<zoom::AudioDeviceCall>{{"K75\xc3\xa9", "-1", "4660"}}));
}

}  // namespace
