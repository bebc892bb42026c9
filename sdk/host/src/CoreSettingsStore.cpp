/*
 * Keeps the settings in memory and mirrors them in one JSON file. Load checks and publishes what
 * the file holds, or the shipped defaults when it cannot be used. Each setter copies the current
 * state, applies its change to the copy and hands it to commit, which saves it, publishes it and
 * then tells the sink. m_changeMutex is taken first and held through all of that; m_stateMutex
 * guards only the short accesses to m_state, so readers do not wait for the disk.
 */
#include "SdkHost/CoreSettingsStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

#include "SdkCommon/CCommonUtilities.h"
#include "platform/savefile/read_file.h"
#include "platform/savefile/save_file.h"

namespace talv::callcontrol::sdk {
namespace {

using json = nlohmann::json;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;

constexpr const char* kClass = "talv::callcontrol::sdk::CoreSettingsStore::";

// The file: { "Version": 1, "CallControl": {...}, "Busylight": {...} }.
constexpr int kFileVersion = 1;
constexpr const char* kVersion = "Version";
constexpr const char* kCallControl = "CallControl";
constexpr const char* kBusylight = "Busylight";
constexpr const char* kDefaultSoftphone = "DefaultSoftphone";
constexpr const char* kAlwaysAudio = "AlwaysAudio";
constexpr const char* kDefaultDevice = "DefaultDevice";
// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxFileSize = 64 * 1024;

constexpr const char* kColor = "Color";
constexpr const char* kPattern = "Pattern";
constexpr const char* kRingtone = "Ringtone";
constexpr const char* kVolume = "Volume";
constexpr const char* kRingingState = "Ringing";

// A row does two jobs: it gives the shipped values, and it makes its state known, because
// mergeBusylight accepts only states that defaultBusylight has put into the settings. A state
// added here is also filled in for files saved without it, as parse merges the file over the
// defaults.
struct BusylightDefault {
  const char* state;
  const char* color;
  const char* pattern;
};
// The shipped busylight settings, one row a call state.
constexpr BusylightDefault kBusylightDefaults[] = {
    {"Idle", "#00FF00", "Steady"},
    {"Ringing", "#FF0000", "FastFlash"},
    {"InCall", "#FF0000", "Steady"},
    {"OnHold", "#FFFF00", "SlowFlash"},
    {"Muted", "#FF0000", "Breathing"},
};
constexpr int kDefaultRingtone = 1;
constexpr int kDefaultVolume = 2;
// In the order of the busylight's light modes 0 to 4.
constexpr const char* kPatterns[] = {"Off", "Steady", "Breathing", "FastFlash", "SlowFlash"};
constexpr int kMinRingtone = 0;
constexpr int kMaxRingtone = 3;
constexpr int kMinVolume = 1;
constexpr int kMaxVolume = 4;

json defaultBusylight() {
  json settings = json::object();
  for (const auto& row : kBusylightDefaults) {
    json state = {{kColor, row.color}, {kPattern, row.pattern}};
    if (std::string(row.state) == kRingingState) {
      state[kRingtone] = kDefaultRingtone;
      state[kVolume] = kDefaultVolume;
    }
    settings[row.state] = std::move(state);
  }
  return settings;
}

std::string joined(const auto& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::string stateNames() {
  std::vector<std::string> names;
  for (const auto& row : kBusylightDefaults) names.emplace_back(row.state);
  return joined(names);
}

bool isColour(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  // A hash and six hex digits in either case: "#00ff00" passes, "#0F0" fails on its length. Taking
  // the character as unsigned char keeps isxdigit defined for bytes above 127.
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool isPattern(const json& value) {
  return value.is_string() && std::find(std::begin(kPatterns), std::end(kPatterns),
                                        value.get_ref<const std::string&>()) != std::end(kPatterns);
}

bool isWholeNumberIn(const json& value, int low, int high) {
  // A number written with a fraction is refused even when whole, so 2.0 does not pass for 2. An
  // unsigned value too large for long long turns negative in the conversion below and fails the
  // lower bound, which is 0 or 1 in the calls here.
  if (!value.is_number_integer()) return false;
  const auto number = value.get<long long>();
  return number >= low && number <= high;
}

// Applies a change to the busylight settings; the reason it is refused, or "" when done.
// A refused change may have altered `settings` partly: the caller applies it to a copy.
std::string mergeBusylight(json& settings, const json& change) {
  if (!change.is_object()) return "The busylight settings must be a JSON object";
  // An empty object is refused, in a request and in a file alike. A known state without members,
  // as in {"Idle": {}}, passes and changes nothing.
  if (change.empty()) return "No busylight state given; known are " + stateNames();
  for (const auto& [state, members] : change.items()) {
    if (!settings.contains(state)) return "Unknown busylight state \"" + state + "\"; known are " + stateNames();
    if (!members.is_object()) return "The busylight state \"" + state + "\" must be a JSON object";
    const bool ringing = state == kRingingState;
    for (const auto& [member, value] : members.items()) {
      const std::string where = "\"" + member + "\" of \"" + state + "\"";
      if (member == kColor) {
        if (!isColour(value)) return where + " must be a colour written #RRGGBB";
      } else if (member == kPattern) {
        if (!isPattern(value)) return where + " must be one of " + joined(kPatterns);
      } else if (ringing && member == kRingtone) {
        if (!isWholeNumberIn(value, kMinRingtone, kMaxRingtone))
          return where + " must be a whole number from " + std::to_string(kMinRingtone) + " to " +
                 std::to_string(kMaxRingtone);
      } else if (ringing && member == kVolume) {
        if (!isWholeNumberIn(value, kMinVolume, kMaxVolume))
          return where + " must be a whole number from " + std::to_string(kMinVolume) + " to " +
                 std::to_string(kMaxVolume);
      } else {
        return "Unknown member " + where;
      }
      // Members the change does not name keep their values: {"Ringing": {"Volume": 4}} applied to
      // the defaults leaves Ringtone at 1, Color at "#FF0000" and Pattern at "FastFlash".
      settings[state][member] = value;
    }
  }
  return "";
}

// Raises where the setters return a refusal, because parse reports by exception and Load turns the
// message into the reason for setting the file aside. A text of exactly 256 still passes.
std::string checkedText(const json& value, const char* name) {
  if (!value.is_string()) throw std::invalid_argument(std::string("\"") + name + "\" must be a text");
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() > kMaxSettingTextLength)
    throw std::invalid_argument(std::string("\"") + name + "\" is longer than " +
                                std::to_string(kMaxSettingTextLength) + " characters");
  return text;
}

std::string tooLong(const std::string& what) {
  return what + " is longer than " + std::to_string(kMaxSettingTextLength) + " characters";
}

}  // namespace

// Defined here so that the JSON type stays out of the header. A new State already holds the
// shipped settings, so a missing file needs no special handling.
struct CoreSettingsStore::State {
  CallControlSettings callControl;
  json busylight = defaultBusylight();
};

CoreSettingsStore::State CoreSettingsStore::parse(const std::string& text) {
  State loaded;
  const json file = json::parse(text);
  if (!file.is_object()) throw std::invalid_argument("not a JSON object");
  if (file.value(kVersion, json()) != kFileVersion) throw std::invalid_argument("unknown version");
  // at() raises on a missing member, so the call-control part must be complete. The busylight part
  // may leave out states and members, which then keep their defaults.
  const json& callControl = file.at(kCallControl);
  loaded.callControl.defaultSoftphone = checkedText(callControl.at(kDefaultSoftphone), kDefaultSoftphone);
  loaded.callControl.defaultDevice = checkedText(callControl.at(kDefaultDevice), kDefaultDevice);
  if (!callControl.at(kAlwaysAudio).is_boolean()) throw std::invalid_argument("\"AlwaysAudio\" must be true or false");
  loaded.callControl.alwaysAudio = callControl.at(kAlwaysAudio).get<bool>();
  if (const auto reason = mergeBusylight(loaded.busylight, file.at(kBusylight)); !reason.empty())
    throw std::invalid_argument(reason);
  return loaded;
}

std::filesystem::path CoreSettingsStore::DefaultFile() {
  return std::filesystem::path(talv_sdk::common_utils::CCommonUtilities::getConfigurablesFolder()) /
         kCoreSettingsFileName;
}

CoreSettingsStore::CoreSettingsStore(std::filesystem::path file, std::shared_ptr<talv_sdk::loghub::ILogHub> logger,
                                     std::shared_ptr<ICoreSettingsSink> sink)
    : m_file(std::move(file)), m_logger(std::move(logger)), m_sink(std::move(sink)), m_state(std::make_unique<State>()) {}

// Has to be defined after State: unique_ptr can delete it only where the type is complete.
CoreSettingsStore::~CoreSettingsStore() = default;

void CoreSettingsStore::log(talv_sdk::loghub::LogTypes type, int line, const char* method,
                            const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CoreSettingsStore::Load() {
  namespace sf = ulvor::platform::savefile;
  // Held to the end, through the sink calls, so no change can slip in between publishing the
  // stored settings and telling the sink of them.
  std::lock_guard change(m_changeMutex);
  State loaded;
  sf::removeStaleTemporaries(m_file);
  const auto file = sf::readKeptFile(m_file, kMaxFileSize);
  std::string problem;
  // Only a damaged file, or one that parse rejects, sets problem, and only then is the file set
  // aside. A missing or unreadable one leaves the defaults in loaded.
  switch (file.outcome) {
    case sf::KeptFile::Outcome::Missing: break;
    case sf::KeptFile::Outcome::Unreadable:
      // Not ours to judge: it stays where it is, and the first change replaces it.
      log(LOG_ERROR, __LINE__, "Load", "The settings file " + sf::whyNotRead(m_file, file) + "; the shipped settings hold");
      break;
    case sf::KeptFile::Outcome::Damaged: problem = file.reason; break;
    case sf::KeptFile::Outcome::Read:
      try {
        loaded = parse(file.content);
      } catch (const std::exception& e) {
        problem = e.what();
      }
      break;
  }
  if (!problem.empty()) {
    loaded = State{};
    log(LOG_ERROR, __LINE__, "Load",
        "The settings file " + sf::setAsideSaying(m_file, problem) + "; the shipped settings hold");
  } else if (file.read()) {
    log(LOG_INFO, __LINE__, "Load", "Settings read from " + m_file.string());
  }
  {
    std::lock_guard lock(m_stateMutex);
    *m_state = loaded;
  }
  if (!m_sink) return;
  // The sink is told even when the file was missing, so it starts from the same defaults; an empty
  // name means no softphone. m_stateMutex is free here, so the sink may read the store, but it
  // must not make a change from inside these calls: m_changeMutex is still held and the thread
  // would deadlock.
  try {
    m_sink->DefaultSoftphoneChanged(loaded.callControl.defaultSoftphone);
    m_sink->BusylightSettingsChanged(loaded.busylight.dump());
  } catch (const std::exception& e) {
    log(LOG_ERROR, __LINE__, "Load", std::string("The call side refused the stored settings: ") + e.what());
  }
}

void CoreSettingsStore::save(const State& state) const {
  const json file = {{kVersion, kFileVersion},
                     {kCallControl,
                      {{kDefaultSoftphone, state.callControl.defaultSoftphone},
                       {kAlwaysAudio, state.callControl.alwaysAudio},
                       {kDefaultDevice, state.callControl.defaultDevice}}},
                     {kBusylight, state.busylight}};
  ulvor::platform::savefile::makePrivateFolder(m_file.parent_path());
  // dump raises on text that is not UTF-8. commit reports that as a failed save, so such a name is
  // not kept.
  ulvor::platform::savefile::saveAtomically(m_file, file.dump(2) + "\n", ulvor::platform::savefile::kPrivateFileMode);
}

SettingsAnswer CoreSettingsStore::commit(State next, const char* method) {
  State previous;
  {
    std::lock_guard lock(m_stateMutex);
    previous = *m_state;
  }
  const bool softphoneChanged = next.callControl.defaultSoftphone != previous.callControl.defaultSoftphone;
  const bool busylightChanged = next.busylight != previous.busylight;
  // An unchanged state is accepted without touching the disk or the sink: switching always audio
  // off when it is already off ends here.
  if (next.callControl == previous.callControl && !busylightChanged) return {};
  try {
    // Saving comes before publishing, so when it fails m_state still holds the old settings and
    // readers never see the refused ones.
    save(next);
  } catch (const std::exception& e) {
    log(LOG_ERROR, __LINE__, method, "Settings not saved to " + m_file.string() + ": " + e.what());
    return {false, std::string("The settings could not be saved: ") + e.what()};
  }
  {
    std::lock_guard lock(m_stateMutex);
    *m_state = next;
  }
  log(LOG_INFO, __LINE__, method, "Settings saved to " + m_file.string());
  if (!m_sink) return {};
  try {
    // A changed always-audio value or default device is saved but not announced here; the sink has
    // calls for just these two.
    if (softphoneChanged) m_sink->DefaultSoftphoneChanged(next.callControl.defaultSoftphone);
    if (busylightChanged) m_sink->BusylightSettingsChanged(next.busylight.dump());
  } catch (const std::exception& e) {
    // Kept all the same: the call side reads them again at its next start.
    log(LOG_ERROR, __LINE__, method, std::string("The call side refused the settings: ") + e.what());
  }
  return {};
}

SettingsAnswer CoreSettingsStore::SetBusylightSettings(const std::string& settingsJson) {
  json change;
  try {
    change = json::parse(settingsJson);
  } catch (const json::exception& e) {
    return {false, std::string("The busylight settings are not JSON: ") + e.what()};
  }
  // Taken before the state is copied. If the copy came first, two changes at once could start from
  // the same state, and the later save would undo the earlier one.
  std::lock_guard lock(m_changeMutex);
  State next;
  {
    std::lock_guard state(m_stateMutex);
    next = *m_state;
  }
  if (auto reason = mergeBusylight(next.busylight, change); !reason.empty()) return {false, std::move(reason)};
  return commit(std::move(next), "SetBusylightSettings");
}

SettingsAnswer CoreSettingsStore::SetCallControl(const std::optional<std::string>& defaultSoftphone,
                                                 std::optional<bool> alwaysAudio) {
  // A value not given keeps the stored one, which differs from an empty name: an empty name with
  // no always-audio value clears the softphone and leaves always audio alone.
  if (!defaultSoftphone && !alwaysAudio)
    return {false, "Nothing to change: no default softphone was given, and always audio was neither ON nor OFF"};
  // The same limit as in checkedText. A longer name would be saved now and make parse reject the
  // whole file at the next load.
  if (defaultSoftphone && defaultSoftphone->size() > kMaxSettingTextLength)
    return {false, tooLong("The default softphone's name")};
  std::lock_guard lock(m_changeMutex);
  State next;
  {
    std::lock_guard state(m_stateMutex);
    next = *m_state;
  }
  if (defaultSoftphone) next.callControl.defaultSoftphone = *defaultSoftphone;
  if (alwaysAudio) next.callControl.alwaysAudio = *alwaysAudio;
  return commit(std::move(next), "SetCallControl");
}

SettingsAnswer CoreSettingsStore::SetDeviceUpdates(const std::string& requestJson) {
  json request;
  try {
    request = json::parse(requestJson);
  } catch (const json::exception& e) {
    return {false, std::string("The device updates are not JSON: ") + e.what()};
  }
  if (!request.is_object()) return {false, "The device updates must be a JSON object"};
  // Without this check an empty object would skip the loop and clear the stored device, since
  // device starts out empty.
  if (request.empty()) return {false, std::string("No device update given; known is \"") + kDefaultDevice + "\""};
  std::string device;
  for (const auto& [member, value] : request.items()) {
    if (member != kDefaultDevice) return {false, "Unknown device update \"" + member + "\""};
    if (!value.is_string()) return {false, std::string("\"") + kDefaultDevice + "\" must be a device instance id"};
    device = value.get<std::string>();
  }
  if (device.size() > kMaxSettingTextLength) return {false, tooLong("The default device's instance id")};
  std::lock_guard lock(m_changeMutex);
  State next;
  {
    std::lock_guard state(m_stateMutex);
    next = *m_state;
  }
  next.callControl.defaultDevice = device;
  return commit(std::move(next), "SetDeviceUpdates");
}

std::string CoreSettingsStore::BusylightSettingsJson() const {
  // dump has to finish under the lock, since commit may assign m_state at the same time.
  std::lock_guard lock(m_stateMutex);
  return m_state->busylight.dump();
}

CallControlSettings CoreSettingsStore::CallControl() const {
  // The copy is made under the lock, so its three fields belong to one state and stay as they are
  // when a later change is committed.
  std::lock_guard lock(m_stateMutex);
  return m_state->callControl;
}

}  // namespace talv::callcontrol::sdk
