// Our Zoom client SDK: no Zoom client runs on this system, so the SDK offers nothing,
// opens no channel and refuses every callback and command. It keeps nothing.
#include "platform/zoomsdk/ZoomClientSdk.h"

extern "C" {

uint64_t GetSDKAvailableFeatures(void) { return 0; }

int RegisterMsg(int, int) { return 0; }

int SetAudioCallBack(ZoomMessageCallBack) { return 1; }

int SetIMPresenceCallBack(ZoomMessageCallBack) { return 1; }

int SetAudioCmd(int) { return 1; }

int SetAudioDevice(const uint16_t*, const uint16_t*, const uint16_t*) { return -1; }

void DestroySdkChannel(void) {}

}
