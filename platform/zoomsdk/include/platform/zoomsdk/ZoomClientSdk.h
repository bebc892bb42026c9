#pragma once
// Zoom's client SDK as the Zoom adapter imports it. Wide strings are NUL-terminated
// UTF-16. A message record handed to a callback starts with eight bytes of Zoom's own,
// then a signed 32-bit code; for the audio code 102 the device name (UTF-16, NUL-
// terminated) follows the code directly. Records belong to the SDK and live only for
// the callback.
#include <stdint.h>

extern "C" {

typedef void (*ZoomMessageCallBack)(const void* message);

// Feature mask: ZOOM_FEATURE_AUDIO_CALLBACK, ZOOM_FEATURE_PRESENCE_CALLBACK.
uint64_t GetSDKAvailableFeatures(void);
// Nonzero when the channel to the client is open.
int RegisterMsg(int kind, int reserved);
// 0 when the client accepted the callback.
int SetAudioCallBack(ZoomMessageCallBack callback);
int SetIMPresenceCallBack(ZoomMessageCallBack callback);
// 1 end the call, 2 accept it, 3 mute, 4 unmute; 0 when accepted.
int SetAudioCmd(int command);
int SetAudioDevice(const uint16_t* deviceName, const uint16_t* first, const uint16_t* second);
void DestroySdkChannel(void);

}

inline constexpr uint64_t ZOOM_FEATURE_PRESENCE_CALLBACK = 1;
inline constexpr uint64_t ZOOM_FEATURE_AUDIO_CALLBACK = 2;
