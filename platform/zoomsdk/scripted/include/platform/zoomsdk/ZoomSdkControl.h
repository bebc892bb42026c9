#pragma once
// The test side of our Zoom client SDK: what the operations answer, a record of the
// commands and devices the adapter sent, and the client's messages, delivered to the
// registered callbacks from a thread of the SDK's own. Any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace ulvor::platform::zoomsdk {

struct Answers {
  std::uint64_t features = 0;  // no client: nothing offered
  int registerMsg = 0;         // 0: not registered
  int setAudioCallBack = 1;    // nonzero: refused
  int setPresenceCallBack = 1;
  int setAudioCmd = 1;
  int setAudioDevice = -1;
};
// A client that offers both callbacks and accepts every command.
Answers AcceptingClient();

struct AudioDeviceCall {
  std::string deviceName;  // UTF-8
  std::string first;
  std::string second;
  bool operator==(const AudioDeviceCall&) const = default;
};

void SetAnswers(const Answers& answers);
std::vector<int> AudioCommands();
std::vector<AudioDeviceCall> AudioDeviceCalls();
int RegisterMsgCalls();
int DestroyChannelCalls();

// Deliver a message to the callback registered for it from the SDK's own thread and
// wait until the callback has returned. False when no callback is registered.
bool FireAudio(std::int32_t code, const std::u16string& deviceName = {});
bool FirePresence(std::int32_t code);

// Default answers, records and callbacks forgotten.
void Reset();

}  // namespace ulvor::platform::zoomsdk
