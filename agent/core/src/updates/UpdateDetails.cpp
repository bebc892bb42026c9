// What the update flows and the user interface ask about updates: whether a firmware
// move is allowed, the version waiting for a device in recovery, the forced updates and
// the update that runs.
#include <system_error>

#include "AgentCore/AgentCore.h"
#include "AgentCore/IAgentUpdates.h"
#include "CoreUtil/StringUtil.h"

using namespace ulvor::ulvorlink;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

namespace {
// The agent software as the forced-update list names it.
constexpr const char* kAgentDeviceId = "1234";
// The device state of a device in recovery mode.
constexpr int kDeviceStateRecovery = 3;
}  // namespace

// Decides whether a firmware move to the proposed version is allowed. A device in recovery is
// judged by its support status and the major version alone; other devices need an entry in one of
// the two white lists, and then pass the downgrade rule and the major version check.
bool AgentCore::getIsUpdatepossible(const std::shared_ptr<CHeadsetInfo>& headset, const std::string& proposed,
                                    bool userInitiated) {
  constexpr const char* ctx = "AgentCore::getIsUpdatepossible";
  // With no headset or no device the answer is a plain refusal, and the code below relies on both
  // being present.
  if (!headset || !headset->device) return false;
  const auto& d = *headset->device;
  // The list lookups use the device name as it stands after RemoveCountFromDeviceName, not the raw
  // name.
  const auto name = StringUtil::RemoveCountFromDeviceName(d.deviceName);
  const auto& current = d.firmwareVersion;
  // Recovery is handled before the lists, so neither they nor the AllowDownGrade setting and
  // userInitiated have a say for such a device.
  if (d.m_deviceState == kDeviceStateRecovery) {
    if (headset->IsDeviceSupported != kFwStatusUnsupported && StringUtil::CompareMajorVersion(proposed, current))
      return true;
    log(kLogInfo, ctx,
        "Pushed firmware version is not available in Supported cloud white list or major downgrade is not supported");
    return false;
  }
  // The built-in list is asked first and the cloud list only when it refuses. Without a white list
  // object both answers are false, so a device outside recovery gets no update.
  bool allowed = m_whiteList && m_whiteList->CompareVersionsInBuiltInList(name, current, proposed);
  if (!allowed) {
    log(kLogInfo, ctx, "Update is not possible with Built-in Devices list so checking in cloud whitelist");
    allowed = m_whiteList && m_whiteList->CompareVersionsInDeviceList(name, current, proposed);
  }
  const bool downgrade = StringUtil::CompareVersion(current, proposed);
  // The setting must read exactly "True"; "true" or an empty value counts as no permission.
  const bool allowDowngrade = tenantSetting("AllowDownGrade") == "True";
  // A downgrade needs either the tenant setting or a user's request. With a listed version,
  // downgrade true, the setting off and userInitiated false, the move is refused; with
  // userInitiated true it goes on to the major version check, which neither permission lifts.
  if (allowed && (!downgrade || allowDowngrade || userInitiated) && StringUtil::CompareMajorVersion(proposed, current))
    return true;
  log(kLogInfo, ctx, "Device is not available in Supported Devices list");
  return false;
}

// Judges the version already stored on the headset as an automatic move, through
// CheckDowngradeAvailable, which calls the three-argument overload.
bool AgentCore::getIsUpdatepossible(std::shared_ptr<CHeadsetInfo> headset) { return CheckDowngradeAvailable(headset); }

bool AgentCore::CheckDowngradeAvailable(const std::shared_ptr<CHeadsetInfo>& headset) {
  // The null test comes first, so deviceNewFwVersion is not read from a missing headset and the
  // answer is then false.
  const bool possible = headset && getIsUpdatepossible(headset, headset->deviceNewFwVersion, false);
  log(kLogInfo, "AgentCore::CheckDowngradeAvailable", std::string("isUpdate = ") + (possible ? "1" : "0"));
  return possible;
}

// An empty result stands both for a missing update service and for a system_error that was caught
// and logged, so callers can't tell these apart.
std::string AgentCore::getNewFWVersion(const std::string& productName) {
  constexpr const char* ctx = "AgentCore::getNewFWVersion";
  try {
    log(kLogInfo, ctx, "Recovery Device : ProductName" + productName);
    const auto name = StringUtil::changeHSNametoUSBuserfriendlyname(productName, " ", '_');
    const auto updates = agentUpdates();
    const auto version =
        updates ? to_utf8string(updates->getRecoveryFirmwareVersion(to_string_t(name))) : std::string();
    log(kLogInfo, ctx, "FW Version ," + version);
    return version;
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
  return {};
}

// Fills the caller's three results step by step. message is written only when a text is looked up,
// so otherwise it keeps what the caller passed in; after a caught error the results set before it
// stay set.
void AgentCore::getUpdatesDetails(std::string& deviceIds, int* postponeAttempts, std::string& message) {
  constexpr const char* ctx = "AgentCore::getUpdatesDetails";
  try {
    log(kLogInfo, ctx, "DeviceID for the current updates");
    // A copy taken under the update mutex: the agent thread changes the list meanwhile.
    const auto forced = forcedUpdateList();
    std::string ids;
    // The separator goes between ids, not after the last: "A" and "B" give "A/B", and an empty
    // list gives an empty text.
    for (std::size_t i = 0; i < forced.size(); ++i) {
      if (i > 0) ids += "/";
      ids += forced[i];
    }
    deviceIds = ids;
    const int attempts = m_updateFlows ? m_updateFlows->remainingPostponeAttempts() : 0;
    // The pointer may be null; the count then shows up in the log alone.
    if (postponeAttempts) *postponeAttempts = attempts;
    const auto updates = agentUpdates();
    if (updates) {
      // The comparison takes the whole joined text, so the agent's own message is chosen only when
      // "1234" is the sole entry. "1234/A" goes to the headset lookup instead.
      if (ids == kAgentDeviceId) {
        message = updates->getUpdateMessage(kAgentPackageName);
      } else if (const auto headset = FindDeviceFromDeviceID(ids)) {
        message = updates->getUpdateMessage(to_string_t(getProductKey(headset)));
      }
    }
    log(kLogInfo, ctx, " DeviceID:" + ids + " Message:" + message + " postponeattempt" + std::to_string(attempts));
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Returns a JSON text that has both keys with empty strings when no update runs.
std::string AgentCore::getCurrentUpdateDevice() {
  constexpr const char* ctx = "AgentCore::getCurrentUpdateDevice";
  auto o = web::json::value::object();
  try {
    std::string id, version;
    {
      // The two strings are copied under the lock, and the JSON is built after it is released, so
      // the mutex is held briefly.
      std::lock_guard lock(m_updates->mutex);
      if (m_updates->current) {
        id = m_updates->current->deviceId;
        version = m_updates->current->newVersion;
      }
    }
    o["DeviceID"] = web::json::value::string(id);
    o["NewVersion"] = web::json::value::string(version);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return o.serialize();
}

std::string AgentCore::getUserDetailsText() {
  const auto store = confStore();
  return store ? to_utf8string(store->GetUserDetailsText()) : std::string();
}
