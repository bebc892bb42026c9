// Forced updates: the forced-update list, the postpone counter and the postpone timer,
// and the cloud's withdrawal of a forced update.
#include <algorithm>

#include "AgentCore/AgentMessages.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

int forcedCallback(const std::string& deviceId) {
  return deviceId == kNoDeviceId ? UIMessageID::MSG_IPC_UI_CB_AGENT_UPDATE_AVAILABLE_FORCE
                                 : UIMessageID::MSG_IPC_UI_CB_UPDATE_AVAILABLE_FORCE;
}

}  // namespace

int AgentUpdateFlows::remainingPostponeAttempts() { return m_postponeAttempts.load(); }

void AgentUpdateFlows::resetPostponeCount() {
  log(kLogInfo, "AgentCore::resetPostponeCount",
      " iRemainingPostponeAttempts: before Reseted to 0 " + std::to_string(m_postponeAttempts.load()));
  m_postponeAttempts.store(1);
  m_postponeRunning.store(false);
}

void AgentUpdateFlows::AddDeviceIdToForceUpdatesList(const std::string& deviceId) {
  constexpr const char* ctx = "AgentCore::AddDeviceIdToForceUpdatesList";
  const auto core = agent();
  if (!core) return;
  try {
    const auto headset = core->FindDeviceFromDeviceID(deviceId);
    bool awaiting = false;
    {
      std::lock_guard lock(m_otaMutex);
      const auto it = m_backgroundOta.find(deviceId);
      awaiting = it != m_backgroundOta.end() && it->second.complete;
    }
    const bool eligible = !(headset && headset->device && !headset->device->iIsUsb && !awaiting &&
                            headset->device->isOTAUpgradeSupported);
    if (core->checkForDuplicateDeviceId(deviceId) || !eligible) return;
    {
      std::lock_guard lock(m_updates->mutex);
      auto& list = m_updates->forced;
      if (!list.empty()) return;
      list.push_back(deviceId);
    }
    if (core->heartbeatState() == 1) {
      RemoveDeviceIdToForceUpdatesList(deviceId, true);
      return;
    }
    log(kLogInfo, ctx,
        "FORCE UPDATE AVALABLE for " + deviceId + " Remaining postpone count " +
            std::to_string(m_postponeAttempts.load()));
    ui(forcedCallback(deviceId), 0, 0, "");
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

void AgentUpdateFlows::CheckPostPoneCount(const std::string& deviceId) {
  const auto core = agent();
  if (!core) return;
  if (m_postponeRunning.load() && core->agentState() == AgentState_Idle && core->heartbeatState() != 1) {
    core->ChangeState(AgentState_UpgradePostpone);
  }
  const int attempts = m_postponeAttempts.load();
  if (attempts > 1) {
    log(kLogInfo, "AgentCore::CheckPostPoneCount",
        "ulvor::ulvorlink::UIMessageID::MSG_IPC_UI_CB_UPDATE_AVAILABLE_FORCE, for " + deviceId +
            " Remaining Postpone Attempts : " + std::to_string(attempts));
    ui(forcedCallback(deviceId), 0, 0, "");
  }
}

bool AgentUpdateFlows::RemoveDeviceIdToForceUpdatesList(const std::string& deviceId, bool showIncompatiblePopUp) {
  constexpr const char* ctx = "AgentCore::RemoveDeviceIdToForceUpdatesList";
  const auto core = agent();
  if (!core) return false;
  log(kLogInfo, ctx, "Entered strDeviceId : " + deviceId);
  {
    std::lock_guard lock(m_updates->mutex);
    auto& list = m_updates->forced;
    const auto it = std::find(list.begin(), list.end(), deviceId);
    if (it == list.end()) return false;
    list.erase(it);
  }
  ui(UIMessageID::MSG_IPC_UI_CB_FORCED_UPDATE_REMOVED, 0, 0, "");
  if (core->agentState() == AgentState_UpgradePostpone) core->ChangeState(AgentState_Idle);
  log(kLogInfo, ctx, "removed strDeviceId : " + deviceId);
  if (showIncompatiblePopUp && core->incompatiblePopUpAllowed()) {
    log(kLogInfo, ctx, " => Message Pushed : MSG_AA_SHOW_INCOMPATIBLE_POP_UP : " + deviceId);
    auto msg = Message::create();
    msg->type = MSG_AA_SHOW_INCOMPATIBLE_POP_UP;
    post(msg);
  }
  return true;
}

void AgentUpdateFlows::RemovingDeviceIDfromForceUpdateListAndChangeingAgentState(const std::string& deviceId) {
  const auto core = agent();
  if (!core || !RemoveDeviceIdToForceUpdatesList(deviceId, true)) return;
  if (core->heartbeatState() != 1) core->ChangeState(AgentState_Idle);
  ui(forcedCallback(deviceId), 0, 0, "");
  m_postponeRunning.store(false);
}

void AgentUpdateFlows::ProcessForceUpdateList() {
  const auto core = agent();
  if (!core) return;
  if (core->heartbeatState() != 1) core->RefreshAgentUI();
  const auto forced = m_updates->forcedList();
  if (forced.empty()) return;
  if (const auto headset = core->FindDeviceFromDeviceID(forced.front()); headset && headset->device) {
    if (!offerAvailable(headset->device->deviceName, true)) {
      RemovingDeviceIDfromForceUpdateListAndChangeingAgentState(headset->device->deviceId);
    }
    return;
  }
  if (!offerAvailable(kAgentPackageName, true)) RemovingDeviceIDfromForceUpdateListAndChangeingAgentState(kNoDeviceId);
}

void AgentUpdateFlows::startPostponeTimer(std::shared_ptr<Message> msg) {
  const auto core = agent();
  if (!core || !msg) return;
  log(kLogInfo, "AgentCore::executeStateUpgradePostPone", "MSG_AA_TRIGGER_POSTPONE_UPDATE");
  if (msg->mDeviceID == kNoDeviceId) {
    StartPostponeUpdateThread(kPostponeSeconds, "", to_utf8string(msg->mIProduct));
    return;
  }
  const auto headset = core->FindDeviceFromDeviceID(msg->mDeviceID);
  if (!headset || !headset->device) {
    // The device went after the user's answer: nothing is left to put off.
    log(kLogInfo, "AgentCore::HandleTriggerPostponeUpdate",
        "Device not found, no postpone timer for " + msg->mDeviceID);
    return;
  }
  StartPostponeUpdateThread(kPostponeSeconds, msg->mDeviceID, packageName(*headset->device));
}

void AgentUpdateFlows::StartPostponeUpdateThread(double seconds, const std::string& deviceId,
                                                 const std::string& product) {
  std::lock_guard lock(m_postponeMutex);
  // Taken here, before the thread starts, so that a second start meanwhile is refused.
  if (m_postponeRunning.exchange(true)) {
    log(kLogInfo, "AgentCore::StartPostponeUpdateThread", " Postpone thraed is ignored for product " + product);
    return;
  }
  m_postponeThread = std::jthread(
      [this, seconds, deviceId, product](std::stop_token stop) { postponeTimer(stop, seconds, deviceId, product); });
}

void AgentUpdateFlows::postponeTimer(std::stop_token stop, double seconds, std::string deviceId, std::string product) {
  constexpr const char* ctx = "AgentCore::PostponeUPDTthreadTIMER";
  try {
    std::shared_ptr<IAgentClock> clock;
    {
      const auto core = agent();
      if (!core) return;
      clock = m_clock;
    }
    log(kLogInfo, ctx, "*** Thread started ***");
    log(kLogInfo, ctx,
        "Start postpone timer for : " + product + " ,Postpone attempt : " + std::to_string(m_postponeAttempts.load()));
    if (seconds > 0) {
      const auto end = clock->now() + std::chrono::seconds(static_cast<long long>(seconds));
      while (clock->now() <= end && m_postponeRunning.load()) {
        if (!clock->waitUntil(stop, clock->now() + std::chrono::seconds(1))) return;
      }
      if (!m_postponeRunning.load()) {
        log(kLogInfo, ctx, "Postpone Timer Closed");
        return;
      }
      log(kLogInfo, ctx, "Postpone Timer completed");
      m_postponeRunning.store(false);
      const auto core = agent();
      if (!core) return;
      const auto headset = core->FindDeviceFromDeviceID(deviceId);
      const auto hub = m_deviceHub;
      if (headset && headset->device && m_updates->forcedList().empty() && hub &&
          hub->GetDeviceState(headset->device->serialNo) != 1) {
        resetPostponeCount();
      } else {
        m_postponeAttempts.fetch_add(1);
      }
    } else {
      m_postponeRunning.store(false);
    }
    const auto core = agent();
    if (!core) return;
    const auto forced = m_updates->forcedList();
    if (forced.empty()) {
      log(kLogInfo, ctx, "Force update list is empty ");
      return;
    }
    auto msg = Message::create();
    if (const auto headset = core->FindDeviceFromDeviceID(forced.front()); headset && headset->device) {
      msg->type = MSG_AA_SCHEDULE_UPDATE_TIMER_DEVICE;
      msg->mIProduct = to_string_t(packageName(*headset->device));
      msg->mDeviceID = headset->device->deviceId;
      msg->mUpdateTarget = 1;
    } else {
      msg->type = MSG_AA_SCHEDULE_UPDATE_TIMER_AGENT;
      msg->mIProduct = to_string_t(kAgentPackageName);
      msg->mUpdateTarget = 0;
    }
    post(msg);
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
