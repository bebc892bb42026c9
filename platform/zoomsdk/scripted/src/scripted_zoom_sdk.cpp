// The scripted Zoom client SDK: the operations answer what the test set, record the
// commands and devices, and deliver the client's messages from a thread of their own.
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/unicode/unicode.h"
#include "platform/zoomsdk/ZoomClientSdk.h"
#include "platform/zoomsdk/ZoomSdkControl.h"

namespace ulvor::platform::zoomsdk {
namespace {

// Everything the tests set or the SDK calls left behind, guarded by g_mutex; callbacks are copied
// out of it and run without the lock.
struct State {
  Answers answers;
  ZoomMessageCallBack audio = nullptr;
  ZoomMessageCallBack presence = nullptr;
  std::vector<int> commands;
  std::vector<AudioDeviceCall> devices;
  int registerCalls = 0;
  int destroyCalls = 0;
};

std::mutex g_mutex;
State g_state;

std::string text(const uint16_t* units) {
  // A null argument is recorded as empty text, so a record does not tell null from an empty
  // string.
  if (!units) return {};
  std::size_t n = 0;
  while (units[n] != 0) ++n;
  return unicode::utf8_from_utf16(units, n, unicode::malformed_e::replace).value_or("");
}

// Eight bytes of the SDK's own, the code, then for a device message the name.
std::vector<unsigned char> record(std::int32_t code, const std::u16string* deviceName) {
  std::vector<unsigned char> bytes(8 + sizeof code, 0);
  std::memcpy(bytes.data() + 8, &code, sizeof code);
  if (deviceName) {
    const std::size_t at = bytes.size();
    // resize fills with zeros and the copy below leaves the last unit untouched as the terminator.
    // For "K75" the record grows from 12 to 12 + (3 + 1) * 2 = 20 bytes.
    bytes.resize(at + (deviceName->size() + 1) * sizeof(char16_t), 0);
    std::memcpy(bytes.data() + at, deviceName->data(), deviceName->size() * sizeof(char16_t));
  }
  return bytes;
}

bool fire(ZoomMessageCallBack callback, std::vector<unsigned char> bytes) {
  if (!callback) return false;
  // The join keeps bytes alive while the callback reads them and makes what the callback wrote
  // visible to the caller once this returns.
  std::thread([callback, &bytes] { callback(bytes.data()); }).join();
  return true;
}

}  // namespace

Answers AcceptingClient() {
  // In member order: features 2 | 1 = 3, registerMsg 1 because nonzero means an open channel, then
  // 0 for the four operations where 0 means accepted.
  return {ZOOM_FEATURE_AUDIO_CALLBACK | ZOOM_FEATURE_PRESENCE_CALLBACK, 1, 0, 0, 0, 0};
}

void SetAnswers(const Answers& answers) {
  std::lock_guard lock(g_mutex);
  // Only the answers change; callbacks already registered and calls already recorded stay.
  g_state.answers = answers;
}

std::vector<int> AudioCommands() {
  std::lock_guard lock(g_mutex);
  return g_state.commands;
}

std::vector<AudioDeviceCall> AudioDeviceCalls() {
  std::lock_guard lock(g_mutex);
  return g_state.devices;
}

int RegisterMsgCalls() {
  std::lock_guard lock(g_mutex);
  return g_state.registerCalls;
}

int DestroyChannelCalls() {
  std::lock_guard lock(g_mutex);
  return g_state.destroyCalls;
}

bool FireAudio(std::int32_t code, const std::u16string& deviceName) {
  ZoomMessageCallBack callback;
  {
    std::lock_guard lock(g_mutex);
    // Copied under the lock and called after its release, since a callback that calls back into
    // the SDK would otherwise block on g_mutex.
    callback = g_state.audio;
  }
  // A name passed with any other code is dropped. Code 102 without a name still gets the
  // terminator, 14 bytes in all.
  return fire(callback, record(code, code == 102 ? &deviceName : nullptr));
}

bool FirePresence(std::int32_t code) {
  ZoomMessageCallBack callback;
  {
    std::lock_guard lock(g_mutex);
    callback = g_state.presence;
  }
  return fire(callback, record(code, nullptr));
}

void Reset() {
  std::lock_guard lock(g_mutex);
  g_state = State{};
}

}  // namespace ulvor::platform::zoomsdk

using ulvor::platform::zoomsdk::g_mutex;
using ulvor::platform::zoomsdk::g_state;

extern "C" {

uint64_t GetSDKAvailableFeatures(void) {
  std::lock_guard lock(g_mutex);
  return g_state.answers.features;
}

int RegisterMsg(int, int) {
  std::lock_guard lock(g_mutex);
  ++g_state.registerCalls;
  return g_state.answers.registerMsg;
}

int SetAudioCallBack(ZoomMessageCallBack callback) {
  std::lock_guard lock(g_mutex);
  // A refusal keeps the callback registered earlier; an accepted null clears it, after which
  // FireAudio returns false.
  if (g_state.answers.setAudioCallBack == 0) g_state.audio = callback;
  return g_state.answers.setAudioCallBack;
}

int SetIMPresenceCallBack(ZoomMessageCallBack callback) {
  std::lock_guard lock(g_mutex);
  if (g_state.answers.setPresenceCallBack == 0) g_state.presence = callback;
  return g_state.answers.setPresenceCallBack;
}

int SetAudioCmd(int command) {
  std::lock_guard lock(g_mutex);
  // Recorded whatever the answer is, so a test sees refused commands too.
  g_state.commands.push_back(command);
  return g_state.answers.setAudioCmd;
}

int SetAudioDevice(const uint16_t* deviceName, const uint16_t* first, const uint16_t* second) {
  // Converted to owned UTF-8 before the lock is taken, so the record does not depend on the
  // caller's buffers.
  ulvor::platform::zoomsdk::AudioDeviceCall call{ulvor::platform::zoomsdk::text(deviceName),
                                                 ulvor::platform::zoomsdk::text(first),
                                                 ulvor::platform::zoomsdk::text(second)};
  std::lock_guard lock(g_mutex);
  g_state.devices.push_back(std::move(call));
  return g_state.answers.setAudioDevice;
}

void DestroySdkChannel(void) {
  std::lock_guard lock(g_mutex);
  // Counted only: the callbacks stay registered and can still be fired.
  ++g_state.destroyCalls;
}

}
