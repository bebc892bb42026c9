#pragma once
// The names under which the agent's enums travel in JSON, the agent's shared enums,
// and the device-path patterns of paired devices. The tables are built when the
// library loads and only read afterwards, from any thread.
#include <cpprest/details/basic_types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ulvor::ulvorlink {

// Whether the tenant (or the device's own controls) locked a setting.
enum class LockState : std::int32_t { Locked = 0, Unlocked = 1, NotLockable = 2 };

// The source a feature's value comes from.
enum class Preference : std::int32_t { Hardware = 0, User = 1, Tenant = 2 };

inline const std::map<LockState, utility::string_t, std::less<>> LockStateNames = {
    {LockState::Locked, "Locked"},
    {LockState::Unlocked, "Unlocked"},
    {LockState::NotLockable, "NotLockable"},
};

inline const std::map<Preference, utility::string_t, std::less<>> PreferenceNames = {
    {Preference::Hardware, "Hardware"},
    {Preference::User, "User"},
    {Preference::Tenant, "Tenant"},
};

// Virtual paths (vendor_product/vendor_product, or vendor_product/* for any device
// behind that base) of headsets whose product is named after their base device.
inline constexpr std::array<std::string_view, 19> PairedDeviceIdPatterns = {
    "5013_206/5013_82",  "5013_206/5013_84",  "5013_206/5013_183", "5013_206/5013_184", "5013_207/5013_82",
    "5013_207/5013_84",  "5013_207/5013_183", "5013_207/5013_184", "5013_208/5013_82",  "5013_208/5013_84",
    "5013_208/5013_183", "5013_208/5013_184", "5013_205/*",        "5013_207/5013_188", "5013_207/5013_187",
    "5013_206/5013_188", "5013_206/5013_187", "5013_208/5013_188", "5013_208/5013_187",
};

// True when an entry equals the whole path, or equals the path's part before its first
// "/" followed by "/*".
bool matchesPairedDevicePattern(std::string_view virtualPath);

// The name of a device state as the device hub reports it in "m_deviceState" (Unknown,
// Normal, Maintenance, Recovery, Busy, Limited for 0 to 5); empty for any other state.
std::string deviceStateName(int state);

// Sets key to the first key (in key order) whose name equals value exactly; leaves it
// unchanged when no name does. Callers set the default first.
template <class Key, class Value>
void GetMapKeybyValue(const Value& value, const std::map<Key, Value, std::less<>>& table, Key& key) {
  for (const auto& [k, v] : table) {
    if (v == value) {
      key = k;
      return;
    }
  }
}

// --- the agent's shared enums, passed unchanged between the agent core and the UI ---

// Where the device hub's first enumeration stands; the hub writes it.
enum DeviceEnumerationStatus : std::int32_t {
  DeviceEnumeration_Completed = 0,
  DeviceEnumeration_Pending = 1,  // device handling starts on message 26
};

// The agent's connection to the call-control SDK service.
enum CC_Conn_State : std::int32_t {
  CC_Connected = 0,
  CC_Connecting = 1,  // the initial state; the retry loop runs while it lasts
  CC_Disconnected = 2,
};

// The user's answer to a failed-update prompt.
enum UI_ACK_UPDATE : std::int32_t {
  UI_ACK_UPDATE_RETRY = 0,
  UI_ACK_UPDATE_CANCEL = 1,
  UI_ACK_UPDATE_LATER = 2,
};

}  // namespace ulvor::ulvorlink
