#pragma once
// The settings the UI clients give the core, kept in one JSON file under the SDK's
// program-data folder so that they hold across a restart: the busylight settings, the
// default softphone, always audio and the default device. A change is checked whole
// before anything is kept; an accepted change is saved atomically (owner-only) before it
// is answered, and a save that fails keeps nothing. A damaged file at load (no regular
// file, over 64 KiB, or not the settings) is logged and set aside as "<name>.damaged" (or
// ".damaged.<n>", an earlier copy kept); one it may not read is logged and left. The
// shipped defaults then hold. Any thread may call it; changes are made one
// at a time, and the sink hears of each in the order they were made.
//
// The busylight settings (a JSON object; the store answers every state with all its
// members, a change names only the states and members it changes):
//   { "<state>": { "Color": "#RRGGBB", "Pattern": "<pattern>" }, ... }
//   states:   "Idle", "Ringing", "InCall", "OnHold", "Muted"
//   patterns: "Off", "Steady", "Breathing", "FastFlash", "SlowFlash"
//             (the busylight's light modes 0 to 4, in that order)
//   "Ringing" also has "Ringtone" (0 silent, 1 to 3 the busylight's tunes) and
//   "Volume" (1 to 4).
// A device-updates request (a JSON object): { "DefaultDevice": "<device instance id>" },
// the headset call control uses; "" for none (the first connected one).
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "LogHub/ILogHub.h"
#include "SdkCallCore/ICoreView.h"

namespace talv::callcontrol::sdk {

// The file's name in the SDK's program-data folder.
inline constexpr const char* kCoreSettingsFileName = "CoreSettings.json";
// The longest softphone name or device instance id a client may set.
inline constexpr std::size_t kMaxSettingTextLength = 256;

struct CallControlSettings {
  // Empty for none.
  std::string defaultSoftphone;
  bool alwaysAudio = false;
  // Empty for none.
  std::string defaultDevice;

  bool operator==(const CallControlSettings&) const = default;
};

// The outcome of a change: refused ones say why, in words for the user.
struct SettingsAnswer {
  bool accepted = true;
  std::string reason;
};

class CoreSettingsStore {
 public:
  // The file is kept where the SDK's configurables are: <PROGRAMDATA>/TALVSDK/SDKCore.
  static std::filesystem::path DefaultFile();

  // The sink may be empty.
  CoreSettingsStore(std::filesystem::path file, std::shared_ptr<talv_sdk::loghub::ILogHub> logger,
                    std::shared_ptr<ICoreSettingsSink> sink = {});
  ~CoreSettingsStore();
  CoreSettingsStore(const CoreSettingsStore&) = delete;
  CoreSettingsStore& operator=(const CoreSettingsStore&) = delete;

  // Reads the file (a missing one gives the defaults), then hands the sink the default
  // softphone and the busylight settings.
  void Load();

  // The busylight settings as a change (see above).
  SettingsAnswer SetBusylightSettings(const std::string& settingsJson);
  // Each value that is given replaces the stored one; an empty softphone name is none.
  SettingsAnswer SetCallControl(const std::optional<std::string>& defaultSoftphone, std::optional<bool> alwaysAudio);
  SettingsAnswer SetDeviceUpdates(const std::string& requestJson);

  // The whole busylight settings, every state with all its members.
  std::string BusylightSettingsJson() const;
  CallControlSettings CallControl() const;
  const std::filesystem::path& File() const { return m_file; }

 private:
  struct State;
  // The settings a file's text holds; raises std::exception saying what is wrong with it.
  static State parse(const std::string& text);
  // Writes the state to the file; raises std::system_error.
  void save(const State& state) const;
  // Keeps and saves the new state, then tells the sink of what changed; the caller holds
  // m_changeMutex.
  SettingsAnswer commit(State next, const char* method);
  void log(talv_sdk::loghub::LogTypes type, int line, const char* method, const std::string& text) const;

  const std::filesystem::path m_file;
  std::shared_ptr<talv_sdk::loghub::ILogHub> m_logger;
  std::shared_ptr<ICoreSettingsSink> m_sink;
  // Held across a whole change (check, save, sink), so that changes keep their order.
  std::mutex m_changeMutex;
  mutable std::mutex m_stateMutex;
  std::unique_ptr<State> m_state;
};

}  // namespace talv::callcontrol::sdk
