#include <gtest/gtest.h>

#include <string>

#include "platform/zoomsdk/ZoomClientSdk.h"

namespace {

void callback(const void*) {}

// No Zoom client runs here: nothing is offered, and every call is refused, however often.
TEST(ZoomSdkTest, WithoutAClientNothingIsOfferedOrAccepted) {
  const std::u16string name = u"K75";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(GetSDKAvailableFeatures(), 0u);
    EXPECT_EQ(RegisterMsg(3, 0), 0);
    EXPECT_NE(SetAudioCallBack(callback), 0);
    EXPECT_NE(SetIMPresenceCallBack(callback), 0);
    for (int command : {1, 2, 3, 4}) EXPECT_NE(SetAudioCmd(command), 0);
    const auto* units = reinterpret_cast<const uint16_t*>(name.c_str());
    EXPECT_NE(SetAudioDevice(units, units, units), 0);
    DestroySdkChannel();
  }
}

}  // namespace
