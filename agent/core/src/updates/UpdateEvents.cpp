// The device hub's firmware-update events and what they become: agent messages, UI
// callbacks and the cloud's status reports; the failure rules; background-transfer cancels.
#include <cpprest/json.h>

#include <algorithm>

#include <filesystem>
#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"
#include "platform/confstore/AgentException.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

// The number ranges include their ends, so 12 and 15 are failures too. handleFwEventsCallback asks
// this before its switch, so an event added here no longer reaches a case of its own there.
bool isFailureEvent(unsigned int event) {
  return event == FWUEVT_UPDATE_FAILED || (event >= 12 && event <= 15) || event == FWUEVT_UPDATE_FAILED_HASH_MISMATCH ||
         (event >= 22 && event <= 24);
}

// The events the UI is told of when they end a device's update.
bool isReportedFailure(int event) {
  // An event outside this set makes handleDeviceUpdateFailure return before it tells the UI,
  // clears the run record or moves the order on, unless the update is a local one.
  return event == FWUEVT_UPDATE_FAILED || event == FWUEVT_OTAU_BATTERY_LOW ||
         event == FWUEVT_UPDATE_FAILED_HASH_MISMATCH || event == FWUEVT_UPDATE_FAILED_MISSING_COMPONENTS ||
         event == FWUEVT_UPDATE_ALREADY_RUNNING;
}

// The user's answers to a failed update (UI message numbers): go on with the next
// device, or try this one again; any other answer waits.
constexpr int kAnswerProceed = 1;
constexpr int kAnswerRetry = 2;

// Commas go between the ids: "a" and "b" give "a,b", and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
  return out;
}

}  // namespace

// Sorts one event from the device hub: failures go to HandleUpdateFailureMessage, results of a run
// are posted as agent messages, and notices go straight to the UI. The return value is true on all
// paths, also for an unknown event and after a caught exception, so it tells the caller nothing
// about the outcome.
bool AgentUpdateFlows::handleFwEventsCallback(unsigned int event, const std::string& text, int value,
                                              const std::string& deviceId) {
  constexpr const char* ctx = "AgentCore::handleFwEventsCallback";
  try {
    if (isFailureEvent(event)) {
      log(kLogInfo, ctx, "FWUEVT update failed. Message : " + text);
      HandleUpdateFailureMessage(deviceId, text, static_cast<int>(event));
      return true;
    }
    switch (event) {
      case FWUEVT_RUN_FINISHED: {
        log(kLogInfo, ctx, " = > Message pushed MSG_AA_DEVICE_UPDATE_COMPLETED");
        // The device, product and mode come from the run record here, not from the event's
        // deviceId.
        auto msg = currentDeviceMessage(MSG_AA_DEVICE_UPDATE_COMPLETED, 0);
        msg->Data = text;
        post(msg);
        break;
      }
      case FWUEVT_PROGRESS: {
        log(kLogInfo, ctx,
            "Firmware Update In Progress/Activation and the percentage completed is : " + std::to_string(value) + "% " +
                text);
        bool background = false;
        {
          std::lock_guard lock(m_otaMutex);
          const auto it = m_backgroundOta.find(deviceId);
          // A background transfer that is still under way keeps its progress from the UI. Once its
          // entry is marked complete, progress for the same device is passed on again.
          background = it != m_backgroundOta.end() && !it->second.complete;
        }
        if (background) {
          log(kLogInfo, ctx, "Ignore background update progress");
          break;
        }
        // This message is built from the event itself instead of the run record, so it names the
        // device the progress belongs to. The percentage travels in mValue2.
        auto msg = Message::create();
        msg->type = MSG_AA_FW_UPDATE_PROGRESS;
        msg->mDeviceID = deviceId;
        msg->Data = text;
        msg->mEventId = FWUEVT_PROGRESS;
        msg->mValue1 = 0;
        msg->mValue2 = value;
        post(msg);
        break;
      }
      case FWUEVT_OTAU_BATTERY_LOW:
        log(kLogInfo, ctx, " => Message FWUEVT_OTAU_BATTERY_LOW pushed");
        // The failure is charged to the device in the run record; the event's own id and text are
        // not carried along.
        post(currentDeviceMessage(MSG_AA_DEVICE_UPDATE_FAILURE, FWUEVT_OTAU_BATTERY_LOW));
        break;
      case FWUEVT_VP_NOT_NEWER: {
        log(kLogWarn, ctx, " Update cannot be proceed as the same or higher voice prompt version already exits");
        const auto current = currentUpdate().deviceId;
        // The offered voice prompt version is cleared before the failure is posted, so code that
        // handles the message finds the headset without it.
        editHeadset(current, [](CHeadsetInfo& h) { h.newVpVersion.clear(); });
        post(currentDeviceMessage(MSG_AA_DEVICE_UPDATE_FAILURE, FWUEVT_VP_NOT_NEWER));
        break;
      }
      case FWUEVT_OTAU_VPCONFIG_SUCCESS: {
        log(kLogInfo, ctx, " => Message FWUEVT_OTAU_VPCONFIG_SUCCESS pushed");
        auto msg = Message::create();
        msg->type = MSG_AA_VP_CONFIG_SUCCESS;
        msg->mDeviceID = deviceId;
        msg->mEventId = FWUEVT_OTAU_VPCONFIG_SUCCESS;
        post(msg);
        break;
      }
      case FWUEVT_OTAU_VPCONFIG_FAILED: {
        // While a run is in hand its mode is set and this event is passed over. With no run, the
        // UI is told and the mark of a voice prompt change in progress is taken back.
        if (!currentUpdate().updateMode.empty()) break;
        log(kLogInfo, ctx, " => Message FWUEVT_OTAU_VPCONFIG_FAILED pushed");
        ui(UIMessageID::MSG_IPC_UI_CB_VP_CONFIG_FAIL, 0, 0, "");
        const auto core = agent();
        // The cast gives null when the core is gone or its config flows are of another type; the
        // mark then stays as it is.
        if (const auto flows = core ? std::dynamic_pointer_cast<AgentConfigFlows>(core->configFlows()) : nullptr) {
          flows->VPChangeVariables.isVPChangeInProgress.store(false);
        }
        break;
      }
      case FWUEVT_VALUE_REPORT: ui(UIMessageID::MSG_IPC_UI_CB_UPDATE_VALUE, value, 0, deviceId); break;
      case FWUEVT_NOTICE: ui(UIMessageID::MSG_IPC_UI_CB_VP_VERSION_NOT_FOUND, 0, 0, ""); break;
      case FWUEVT_UPDATE_SUCCESSFUL: {
        log(6, ctx, " = > Message pushed FWUEVT_UPDATE_SUCCESSFUL. Update Message" + text + "for deviceID" + deviceId);
        auto msg = currentDeviceMessage(MSG_AA_DEVICE_UPDATE_SUCCESS, 0);
        // A run can cover several devices, so the event's device replaces the record's. Product
        // and mode still come from the record.
        msg->mDeviceID = deviceId;
        msg->Data = text;
        post(msg);
        break;
      }
      case FWUEVT_OTA_CANCELLED: {
        // The other half of cancelBackgroundTransfers, which may be waiting on this stop source.
        // The shared pointer is copied under the lock, so the source outlives the map entry if
        // that is erased in the meantime.
        std::shared_ptr<std::stop_source> confirmed;
        {
          std::lock_guard lock(m_otaMutex);
          const auto it = m_backgroundOta.find(deviceId);
          // A cancel for a device with no background entry ends here, without a word to the UI.
          if (it == m_backgroundOta.end()) break;
          // The flag has to be set before request_stop below. A waiter that woke first would find
          // it false and report a timeout for a transfer that was in fact cancelled.
          it->second.cancelled = true;
          confirmed = it->second.confirmed;
        }
        log(kLogInfo, ctx, "OTA_DOWNLOAD cancelled" + deviceId);
        ui(UIMessageID::MSG_IPC_UI_CB_BACKGROUND_UPDATE, 0, 0, deviceId);
        if (confirmed) confirmed->request_stop();
        break;
      }
      case FWUEVT_UPGRADE_NOTICE: {
        const auto core = agent();
        // The notice reaches the UI only while the agent is in its upgrade state; otherwise it is
        // dropped.
        if (core && core->agentState() == AgentState_Upgrade) ui(UIMessageID::MSG_IPC_UI_CB_UPGRADE_NOTICE, 0, 0, "");
        break;
      }
      case FWUEVT_OTHER_NOTICE: ui(UIMessageID::MSG_IPC_UI_CB_OTHER_NOTICE, 0, 0, ""); break;
      default: break;
    }
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return true;
}

// Runs a failure through a list of rules, and the first that matches ends the handling: a
// background transfer, a voice prompt change, a device that must be connected or docked, an
// invalid local ringtone bundle, a silent run that can't go on. What is left becomes an ordinary
// failure message. The order matters, since one event can fit several rules.
void AgentUpdateFlows::HandleUpdateFailureMessage(const std::string& deviceId, const std::string& text, int event) {
  constexpr const char* ctx = "AgentCore::HandleUpdateFailureMessage";
  log(kLogInfo, ctx, "Update failed with message: " + text);
  // A copy of the run record, so its fields stay readable after clearUpdateVarible has emptied the
  // original.
  const auto record = currentUpdate();
  const auto core = agent();
  if (!core) return;

  // A busy device or a cancel that timed out doesn't end a background transfer, so its entry stays
  // in the map and the later rules are tried.
  if (event != FWUEVT_DEVICE_BUSY && event != FWUEVT_UPDATE_CANCEL_TIMEOUT) {
    bool dropped = false;
    {
      std::lock_guard lock(m_otaMutex);
      const auto it = m_backgroundOta.find(deviceId);
      // A completed transfer is not dropped by a later failure; such a failure goes on to the
      // rules below.
      if (it != m_backgroundOta.end() && !it->second.complete) {
        m_backgroundOta.erase(it);
        dropped = true;
      }
    }
    // The UI is called after the lock is released. The run record is left alone, because the
    // failure belongs to the transfer and not to the run.
    if (dropped) {
      log(kLogInfo, ctx, "OTA_DOWNLOAD_FAILED" + deviceId);
      ui(UIMessageID::MSG_IPC_UI_CB_BACKGROUND_UPDATE, 0, 0, deviceId);
      return;
    }
  }
  // A busy device doesn't end a voice prompt change either, but a cancel timeout does, unlike in
  // the rule above.
  if (event != FWUEVT_DEVICE_BUSY) {
    const auto flows = std::dynamic_pointer_cast<AgentConfigFlows>(core->configFlows());
    // The change must be for this very device; a failure of another device leaves the change in
    // progress.
    if (flows && flows->VPChangeVariables.isVPChangeInProgress.load() &&
        flows->VPChangeVariables.deviceID == deviceId) {
      log(kLogInfo, ctx, "VP_OTA_FAILED and FWUEVT_OTAU_VPCONFIG_FAILED pushed" + deviceId);
      flows->VPChangeVariables.isVPChangeInProgress.store(false);
      auto msg = currentDeviceMessage(MSG_AA_VP_CONFIG_FAIL, 1);
      msg->mValue1 = 1;
      msg->Data = text;
      post(msg);
      return;
    }
  }
  // The text must match one of the two constants exactly. In silent mode this rule is skipped, and
  // the failure is tried against the rules that follow.
  if ((text == kRequiresUsb || text == kHeadsetNotDocked) && record.updateMode != kModeSilent) {
    log(kLogInfo, ctx, "UPDATE_FAILED_REQUIRES_USB or HS_NOT_DOCKED or SILENT_UPDATE_MODE");
    // Built before clearUpdateVarible, because currentDeviceMessage reads the run record;
    // afterwards device, product and mode would be empty.
    auto msg = currentDeviceMessage(MSG_AA_WAIT_FOR_USB, event);
    msg->updatefilePath = record.filePath;
    msg->mDeviceAddress = record.deviceAddress;
    msg->mNewVersion = record.newVersion;
    msg->Data = text;
    clearUpdateVarible(false);
    post(msg);
    return;
  }
  // A bad local ringtone bundle ends the run on the spot: the agent idles and the UI is told, with
  // no failure message posted.
  if (text == kBundleInvalid && record.updateMode == kModeLocalRingtone) {
    log(kLogInfo, ctx, "FW_BUNDLE_INVALID");
    clearUpdateVarible(false);
    core->ChangeState(AgentState_Idle);
    ui(UIMessageID::MSG_IPC_UI_CB_BUNDLE_INVALID, 0, 0, "");
    return;
  }
  // In silent mode these two events end the run without a failure message, so no status report is
  // sent from here. In other modes they fall through to the ordinary failure.
  if ((event == FWUEVT_UPDATE_FAILED_HASH_MISMATCH || event == FWUEVT_UPDATE_ALREADY_RUNNING) &&
      record.updateMode == kModeSilent) {
    log(kLogInfo, ctx, "FWUEVT_UPDATE_ALREADY_RUNNING");
    // The silent run ends here: nothing holds the agent for it any longer.
    m_updates->deviceUpdating.store(false);
    core->ChangeState(AgentState_Idle);
    clearUpdateVarible(false);
    return;
  }
  log(kLogInfo, ctx, " => Message FWUEVT_UPDATE_FAILED pushed");
  // Nothing is reported or cleared here: the run record stays in place for the handling of the
  // message. The event's device replaces the record's, while product and mode are the record's.
  auto msg = currentDeviceMessage(MSG_AA_DEVICE_UPDATE_FAILURE, event);
  msg->mDeviceID = deviceId;
  msg->Data = text;
  post(msg);
}

// Takes a device's success in one of two ways. A transfer that waits for manual activation is only
// marked complete; any other success is reported to the cloud, moved to the succeeded list, taken
// off the forced updates and shown in the UI.
void AgentUpdateFlows::handleDeviceUpdateSuccess(std::shared_ptr<Message> msg) {
  constexpr const char* ctx = "AgentCore::handleDeviceUpdateSuccess";
  if (!msg) return;
  try {
    log(kLogInfo, ctx,
        "\nmsg->type=" + std::to_string(msg->type) + "\nmsg->mIProduct=" + to_utf8string(msg->mIProduct) +
            "\nmsg->mDeviceID=" + msg->mDeviceID + "\nmsg->mDeviceAddress=" + msg->mDeviceAddress +
            "\nmsg->updatefilePath=" + msg->updatefilePath + "\nmsg->Data=" + msg->Data);
    bool mapHasEntries = false;
    {
      std::lock_guard lock(m_otaMutex);
      mapHasEntries = !m_backgroundOta.empty();
    }
    // With an empty map the same text counts as an ordinary success. With entries in the map the
    // method stops after this block, even when this device has none of its own; the UI is then
    // just refreshed.
    if (msg->Data == kManualActivation && mapHasEntries) {
      log(kLogInfo, ctx, "UPDATE_REQUIRES_MANUAL_ACTIVATION");
      bool listed = false;
      {
        std::lock_guard lock(m_otaMutex);
        const auto it = m_backgroundOta.find(msg->mDeviceID);
        if (it != m_backgroundOta.end()) {
          // From here on the entry can't be cancelled by cancelBackgroundTransfers or dropped by
          // HandleUpdateFailureMessage, as both look for incomplete entries.
          it->second.complete = true;
          listed = true;
        }
      }
      if (listed) ui(UIMessageID::MSG_IPC_UI_CB_BACKGROUND_UPDATE, 0, 0, msg->mDeviceID);
      if (const auto core = agent()) core->RefreshAgentUI();
      return;
    }
    log(kLogInfo, ctx, "else of UPDATE_REQUIRES_MANUAL_ACTIVATION");
    if (const auto core = agent()) m_updates->deviceUpdating.store(false);
    if (msg->updateMode != kModeLocal && !msg->mDeviceID.empty()) {
      log(kLogInfo, ctx, "CLOUD_UPDATE_MODE");
      // Local updates and messages without a device id are not reported. In cloud mode the reason
      // is the fixed text; in the other modes it is the message's Data, so a silent update with
      // Data "x" reports "x".
      SendDeviceUpdateStatus(to_utf8string(msg->mIProduct), msg->mDeviceID, "Success",
                             msg->updateMode == kModeCloud ? "SuccessfullyUpdated" : msg->Data);
    }
    {
      std::lock_guard lock(m_recordMutex);
      // deviceIds holds the devices whose result is still open. Taking the id out keeps a later
      // failure of the run from reporting it as failed, and succeededIds lets
      // handleDeviceUpdateCompleted see that its success was already handled.
      std::erase(m_record.deviceIds, msg->mDeviceID);
      m_record.succeededIds.push_back(msg->mDeviceID);
    }
    log(kLogInfo, ctx, msg->mDeviceID + " is going to be removed from force update list");
    RemoveDeviceIdToForceUpdatesList(msg->mDeviceID, false);
    updateUIWithUpdateEvent(msg->mEventId, msg->mDeviceID);
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Reports a failure to the cloud first, then decides what the UI hears and whether the order goes
// on. The report goes out even for events the UI is not told of.
void AgentUpdateFlows::handleDeviceUpdateFailure(std::shared_ptr<Message> msg) {
  constexpr const char* ctx = "AgentCore::handleDeviceUpdateFailure";
  if (!msg) return;
  try {
    const auto core = agent();
    if (!core) return;
    m_updates->deviceUpdating.store(false);
    log(kLogInfo, ctx, "msg->Data = " + msg->Data);
    // Copied before the record is changed: the last step still needs to know whether a run was in
    // hand, and by then clearUpdateVarible has emptied the original.
    const auto record = currentUpdate();
    // The failure that ends a run (event 1) reports each device the run brought a package for
    // and has not reported yet, under its own id and offer; a device updated with it that was
    // offered nothing (a base's headset) is not reported. Any other failure reports its device.
    std::vector<std::string> ids{msg->mDeviceID};
    if (msg->mEventId == FWUEVT_UPDATE_FAILED) {
      // With open devices A, B and C and offers for A and C, the reports are for A and C. If none
      // of the open devices had an offer, nothing is reported.
      ids.clear();
      for (const auto& id : record.deviceIds)
        if (std::find(record.offeredIds.begin(), record.offeredIds.end(), id) != record.offeredIds.end())
          ids.push_back(id);
    }
    if (msg->updateMode != kModeLocal) {
      for (const auto& id : ids) {
        // The run's main device uses the product in the message. Another device gets its own
        // product key, and falls back to the message's product when it can't be found.
        const auto component = id == record.deviceId ? nullptr : core->FindDeviceFromDeviceID(id);
        const auto product =
            component && component->device ? productKey(*component->device) : to_utf8string(msg->mIProduct);
        SendDeviceUpdateStatus(product, id, "Failed", msg->updateMode == kModeCloud ? "Internal Error" : msg->Data);
      }
    }
    {
      std::lock_guard lock(m_recordMutex);
      std::erase(m_record.deviceIds, msg->mDeviceID);
    }
    int event = msg->mEventId;
    if (const auto headset = core->FindDeviceFromDeviceID(msg->mDeviceID)) {
      SetNewVersion(headset);
      // In this state the event is replaced by one that isReportedFailure accepts, so the UI hears
      // of it whatever the first event was. The cloud report has already gone out by then.
      if (headset->device && headset->device->m_deviceState == 5) {
        log(kLogInfo, ctx, "Device state Limited. Reset failure to Limited connectivity");
        event = FWUEVT_UPDATE_FAILED_MISSING_COMPONENTS;
      }
    }
    // Returning here leaves the run record filled and the order where it is.
    if (!(isReportedFailure(event) || msg->updateMode == kModeLocal)) return;
    // isReportedFailure doesn't list the cancel timeout, so it gets this far for a local update.
    // Turning it into a plain failure gives the UI an event that is in that list.
    if (event == FWUEVT_UPDATE_CANCEL_TIMEOUT) {
      log(kLogInfo, ctx, "updateFWUEvents = FWUEVT_UPDATE_CANCEL_TIMEOUT");
      event = FWUEVT_UPDATE_FAILED;
    }
    // Has to come before clearUpdateVarible, since the device id is read from the run record and
    // would be empty afterwards.
    updateUIWithUpdateEvent(event, currentUpdate().deviceId);
    clearUpdateVarible(false);
    // One device's failure ends only its own entry: the order goes on with its other
    // devices, and ends with its last. A failure of no run in hand (one already ended) moves
    // nothing.
    if (!record.updateMode.empty() && core->agentState() == AgentState_Upgrade) goOnWithOrder();
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Closes one update: drops the headset's offer, handles the success if that is still due, and then
// starts the next update in the list or ends the run.
void AgentUpdateFlows::handleDeviceUpdateCompleted(std::shared_ptr<Message> msg) {
  if (!msg) return;
  const auto core = agent();
  if (!core) return;
  // The offered version and its release notes path go, so the headset no longer shows an update
  // that has been installed.
  editHeadset(msg->mDeviceID, [](CHeadsetInfo& h) {
    h.deviceNewFwVersion.clear();
    h.releaseNotesPath.clear();
  });
  // A device whose success its own success event already handled is not reported again,
  // though the run's other devices keep the list from being empty.
  const auto run = currentUpdate();
  const bool handled = std::find(run.succeededIds.begin(), run.succeededIds.end(), msg->mDeviceID) !=
                       run.succeededIds.end();
  // An empty deviceIds means no device's result is open, so there is nothing to report. With A
  // open and B in succeededIds, a message for B is skipped, while one for A is handled as a
  // success.
  if (!run.deviceIds.empty() && !handled) handleDeviceUpdateSuccess(msg);
  // Cleared before PushNextUpdate, because clearing afterwards would empty a record set for the
  // next update.
  clearUpdateVarible(false);
  if (!PushNextUpdate()) {
    log(kLogInfo, "AgentCore::handleIdleUpgradeMsgs", "Updatestate Exit");
    finishRun();
  }
  m_updates->deviceUpdating.store(false);
}

// Notes the result in the device's list entry and then passes the event to the UI. The entry's
// status is updated in any agent state, but the UI is called only in the upgrade state, and after
// the list's mutex has been released.
void AgentUpdateFlows::updateUIWithUpdateEvent(int event, const std::string& deviceId) {
  constexpr const char* ctx = "AgentCore::updateUIWithUpdateEvent";
  const auto core = agent();
  if (!core) return;
  log(kLogInfo, ctx, "updateFWUEvents=" + std::to_string(event) + " deviceId=" + deviceId);
  // The progress bar is hidden for this device alone, unless the entry below is marked as failed.
  std::vector<std::string> progressIds{deviceId};
  {
    std::lock_guard lock(m_updates->mutex);
    for (auto& e : m_updates->list) {
      if (e.deviceId != deviceId) continue;
      log(kLogInfo, ctx, "UpdateList is not empty");
      // Status 2 marks an entry that went through and 3 one that failed; HandleUpdateFailureAck
      // looks for 3 when the user wants a retry. For a local entry, any event other than the
      // finished one counts as a failure.
      if (event == FWUEVT_RUN_FINISHED) {
        log(kLogInfo, ctx, "update UI fw events is SUCCESSFUL");
        e.status = 2;
      } else if (isReportedFailure(event) || e.updateKind == kModeLocal) {
        log(kLogInfo, ctx,
            "update UI fw events FAILED with FWUEVT_UPDATE_FAILED or LOCAL_UPDATE_MODE or "
            "FWUEVT_UPDATE_FAILED_HASH_MISMATCH or FWUEVT_OTAU_BATTERY_LOW or "
            "FWUEVT_UPDATE_FAILED_MISSING_COMPONENTS or FWUEVT_UPDATE_ALREADY_RUNNING");
        // A failure takes down the bars of all the entry's components: with componentIds "A" and
        // "B" the UI gets "A,B".
        progressIds = e.componentIds;
        e.status = 3;
      }
      // The first entry with this id is the only one changed.
      break;
    }
  }
  if (core->agentState() != AgentState_Upgrade) return;
  log(kLogInfo, ctx, "send events to UI");
  ui(event, 0, 0, deviceId);
  manageRunningProgBarInFWUDisp(0, joined(progressIds));
  ui(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
}

void AgentUpdateFlows::manageRunningProgBarInFWUDisp(int show, const std::string& deviceIds) {
  log(kLogInfo, "AgentCore::manageRunningProgBarInFWUDisp",
      "Show progressbar: " + std::to_string(show) + "for device ids " + deviceIds);
  // Hiding the bar also resets the postpone count; showing it leaves the count alone.
  if (show == 0) resetPostponeCount();
  ui(UIMessageID::MSG_IPC_UI_CB_PROGRESS_BAR, show != 0 ? 1 : 0, 0, deviceIds);
}

// The flag picks one of two separate jobs. With true the local package folder is deleted and the
// run record stays; with false the record is emptied and the files stay. A caller that wants both
// has to call it twice.
void AgentUpdateFlows::clearUpdateVarible(bool all) {
  constexpr const char* ctx = "AgentCore::clearUpdateVarible";
  log(kLogInfo, ctx, std::string("clearLocalUpdate=") + (all ? "1" : "0"));
  const auto core = agent();
  if (!core) return;
  if (all) {
    const auto store = core->confStore();
    if (!store) return;
    const auto folder = std::filesystem::path(store->GetUpdatePackageFolder()) / kLocalUpdateFolder;
    std::error_code ec;
    // The error_code overload reports a failed delete through ec instead of throwing, so the end
    // of a run isn't broken off by a locked file. A folder that doesn't exist is no error.
    std::filesystem::remove_all(folder, ec);
    if (ec) log(kLogException, ctx, "Unable to delete folder");
    return;
  }
  if (core->ccConnState() == CC_Connected) {
    log(kLogInfo, ctx, "CCState == CC_Conn_State::CC_CONNECTED");
    if (const auto cc = core->callControl()) cc->SetBusylightUpdateState(0, 3);
  }
  // An empty record also takes away the shared current update, so getCurrentUpdateDevice then
  // answers with empty strings.
  setRecord({});
}

void AgentUpdateFlows::cancelBgOTAUpdates(const std::string& deviceId) { cancelBackgroundTransfers(deviceId); }

// Drops the entry without asking the hub to cancel and without telling the UI.
void AgentUpdateFlows::forgetBgOTAUpdate(const std::string& deviceId) {
  std::lock_guard lock(m_otaMutex);
  m_backgroundOta.erase(deviceId);
}

// Asks the hub to cancel and waits for its confirmation. False means that the wait ran out; true
// also covers a missing core, nothing to cancel and a hub that refuses. An empty deviceId makes
// all incomplete transfers candidates, but the first cancel the hub accepts settles the answer: if
// it refuses A and accepts B, the result is B's.
bool AgentUpdateFlows::cancelBackgroundTransfers(const std::string& deviceId) {
  constexpr const char* ctx = "AgentCore::cancelBgOTAUpdates";
  const auto core = agent();
  if (!core) return true;
  const auto hub = m_deviceHub;
  // The entries to try, picked under the map's lock; the hub is asked without it, so an
  // event 17 it sends while cancelling finds the map free.
  std::vector<std::string> candidates;
  {
    std::lock_guard lock(m_otaMutex);
    for (const auto& [id, entry] : m_backgroundOta) {
      if (!deviceId.empty() && id != deviceId) continue;
      if (!entry.complete) candidates.push_back(id);
    }
  }
  for (const auto& id : candidates) {
    if (!hub || !hub->cancelUpdate()) continue;
    std::shared_ptr<std::stop_source> confirmed;
    {
      std::lock_guard lock(m_otaMutex);
      const auto it = m_backgroundOta.find(id);
      // The entry may have gone while the hub was asked without the lock; that counts as ended.
      if (it == m_backgroundOta.end()) return true;
      // The confirmation can arrive during cancelUpdate itself. The flag is then already set and
      // no wait is needed.
      if (it->second.cancelled) {
        m_backgroundOta.erase(it);
        return true;
      }
      confirmed = it->second.confirmed;
    }
    // Event 17 ends the wait through the entry's stop source.
    m_clock->waitUntil(confirmed->get_token(), m_clock->now() + kBackgroundCancelWait);
    // The wait ends on the confirmation or on the time limit, and the flag tells which it was. The
    // map is searched again because the wait ran without the lock and older iterators may no
    // longer be valid.
    std::lock_guard lock(m_otaMutex);
    const auto it = m_backgroundOta.find(id);
    if (it == m_backgroundOta.end()) return true;
    if (it->second.cancelled) {
      m_backgroundOta.erase(it);
      return true;
    }
    log(kLogInfo, ctx, "Cancel update timedout.");
    return false;
  }
  return true;
}

// Acts on the user's answer to a failed update. With another update in hand, only a retry has an
// effect, and it just puts the entry back in the list; with none, the answer decides whether the
// order goes on, tries this device again or waits.
void AgentUpdateFlows::HandleUpdateFailureAck(const std::string& deviceId, const std::string& deviceAddress,
                                              int answer) {
  constexpr const char* ctx = "AgentCore::HandleUpdateFailureAck";
  const auto core = agent();
  if (!core) return;
  try {
    // A failed device no longer holds its order up: while the order's next device is being
    // updated, going on is already done, and a retry waits its turn at the order's end.
    if (!currentUpdate().updateMode.empty()) {
      log(kLogInfo, ctx, "The order goes on with the update in hand");
      if (answer != kAnswerRetry) return;
      // listEntry takes the list's mutex itself, so it is called before the lock below. A device
      // no longer listed can't be retried, and the UI is told of the failure again.
      if (!listEntry(deviceId)) {
        updateUIWithUpdateEvent(FWUEVT_UPDATE_FAILED, deviceId);
        return;
      }
      std::lock_guard lock(m_updates->mutex);
      // Only a failed entry is put back: status 3 becomes 1, while an entry that has succeeded or
      // is still open keeps its status.
      for (auto& e : m_updates->list)
        if (e.deviceId == deviceId && e.status == 3) e.status = 1;
      return;
    }
    clearUpdateVarible(false);
    if (answer == kAnswerProceed) {
      log(kLogInfo, ctx, "Proceed with next update in list");
      // With two or more such devices the count test fails, PushNextUpdate isn't called and the
      // run ends, even if the list has entries left.
      if (core->countUsbDevicesInState3() <= 1 && PushNextUpdate()) return;
      log(kLogInfo, ctx, "Updatestate Exit");
      finishRun();
    } else if (answer == kAnswerRetry) {
      log(kLogInfo, ctx, "Retry update for deviceID" + deviceId + " deviceaddress" + deviceAddress);
      // The entry is pushed as it stands in the list, without going through PushNextUpdate.
      if (const auto entry = listEntry(deviceId)) {
        PushUpdateMessage(*entry, false);
      } else {
        updateUIWithUpdateEvent(FWUEVT_UPDATE_FAILED, deviceId);
      }
    } else {
      // Any other answer leaves the list and the agent's state as they are; the run record has
      // already been emptied above.
      log(kLogInfo, ctx, "Wait for user to connect device to USB/ put HS on cradle");
    }
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

// Builds the status report for one device and hands it to the cloud client, or saves it if there
// is no client and the offer came from the silent source. A report from another source is then
// just logged.
void AgentUpdateFlows::SendDeviceUpdateStatus(const std::string& product, const std::string& deviceId,
                                              const std::string& status, const std::string& reason) {
  constexpr const char* ctx = "AgentCore::SendDeviceUpdateStatus";
  try {
    log(kLogInfo, ctx,
        "fIProduct=" + product + " fDeviceId=" + deviceId + "fUpdateStatus=" + status + " reason=" + reason);
    // The product must still have an offer, because the upload and scheduler ids below are looked
    // up through it. A report therefore has to go out before its offer is withdrawn.
    if (deviceId.empty() || deviceId == kInvalidDeviceId || !offerAvailable(product, false)) {
      log(kLogInfo, ctx, "Not updating, returning from top");
      return;
    }
    auto record = web::json::value::object();
    record["DeviceID"] = web::json::value::string(to_string_t(deviceId));
    record["Updatestatus"] = web::json::value::string(to_string_t(status));
    record["Reason"] = web::json::value::string(to_string_t(reason));
    record["UploadID"] = web::json::value::number(uploadId(product));
    record["UpdateSchedularID"] = web::json::value::number(schedulerId(product));
    const auto text = to_utf8string(record.serialize());
    log(kLogInfo, ctx, "Device update status Request: " + text);
    const auto core = agent();
    if (const auto client = core ? core->cloudClient() : nullptr) {
      log(kLogInfo, ctx, "m_hAmbrClient is not null,  calling SendRequest");
      client->SendRequest(kRequestUpdateStatus, text);
    } else if (offerSource(product) == kModeSilent) {
      // Kept in the update store until a cloud client can send it.
      SaveSilentUpdateStatus(text);
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

// Appends one report to those saved earlier by reading the whole list, adding to it and writing it
// back. Without a store the report is dropped. Text that can't be parsed throws, is logged and
// leaves the stored list unchanged.
void AgentUpdateFlows::SaveSilentUpdateStatus(const std::string& record) {
  constexpr const char* ctx = "AgentCore::SaveSilentUpdateStatus";
  const auto core = agent();
  const auto store = core ? core->confStore() : nullptr;
  if (!store) return;
  try {
    // A text that is no record is refused: read leniently it would be stored as an empty
    // record, which the cloud would take for the agent software's own status.
    if (!web::json::value::parse(to_string_t(record)).is_object()) {
      log(kLogException, ctx, "Not a status record: " + record);
      return;
    }
    // The update store the cloud client sends the saved reports from once it runs.
    web::json::value stored;
    store->readUpdateStore(stored, kUpdateStoreSavedReports);
    auto items = convertJsonIntoJsonVector(stored);
    // The text goes through SilentUpdateStatus and back, so what is stored has the form that type
    // writes and not the caller's text.
    const auto status = SilentUpdateStatus::ConvertJsonString(record);
    items.push_back(web::json::value::parse(to_string_t(SilentUpdateStatus::ToJsonString(status))));
    store->writeUpdateStore(web::json::value::array(items), kUpdateStoreSavedReports);
  } catch (const AgentException& e) {
    log(kLogException, ctx, e.what());
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
