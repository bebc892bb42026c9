// The agent core object: construction, the queue, the agent states and the agent
// thread's loop with the handlers of each state.
#include "AgentCore/AgentCore.h"

#include <chrono>
#include <system_error>

#include "AgentCore/AgentCoreFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"

using namespace ulvor::ulvorlink;

namespace {

// How long the loop pauses between looks for a queue it does not hold.
constexpr auto kNoQueuePause = std::chrono::milliseconds(10);

const char* stateName(int state) {
  switch (state) {
    case AgentState_Idle: return "AgentState_Idle";
    case AgentState_Upgrade: return "AgentState_Upgrade";
    case AgentState_UpgradePostpone: return "AgentState_UpgradePostpone";
    case AgentState_Exit: return "AgentState_Exit";
    default: return "Unknown State";
  }
}

std::shared_ptr<IAgentClock> resolveClock() {
  try {
    const auto container = IOCCManager::GetIOCContainer();
    if (container && container->isRegistered<IAgentClock>()) return container->resolve<IAgentClock>();
  } catch (const ioc::ResolutionException&) {
  }
  return std::make_shared<SteadyAgentClock>();
}

}  // namespace

AgentCore::AgentCore(std::shared_ptr<IAmbrClient> cloudClient, std::shared_ptr<IDeviceWhiteList> whiteList,
                     std::shared_ptr<IConfigurationManager> confStore, std::shared_ptr<IManageAgentConfig> agentConfig,
                     std::shared_ptr<IDataHelper> dataHelper, std::shared_ptr<ITenantConfig> tenantConfig,
                     std::shared_ptr<IUserConfig> userConfig, std::shared_ptr<ICallControlAdapter> callControl,
                     std::shared_ptr<ICallDurationReport> callDurationReport,
                     std::shared_ptr<IDeviceHubInterface> deviceHub, std::shared_ptr<UpdateTracker> updates)
    : m_cloudClient(std::move(cloudClient)),
      m_whiteList(std::move(whiteList)),
      m_updates(updates ? std::move(updates) : std::make_shared<UpdateTracker>()),
      m_confStore(std::move(confStore)),
      m_agentConfig(std::move(agentConfig)),
      m_dataHelper(std::move(dataHelper)),
      m_tenantConfig(std::move(tenantConfig)),
      m_userConfig(std::move(userConfig)),
      m_callControl(std::move(callControl)),
      m_callDurationReport(std::move(callDurationReport)),
      m_deviceHub(std::move(deviceHub)) {
  m_logHub = ICoreUtils::getLogHub();
  m_queue = AgentCoreFactory::getMsgQueue();
  m_clock = resolveClock();
  m_configFlows = IOCCManager::Resolve<IAgentConfigFlows>();
  m_updateFlows = IOCCManager::Resolve<IAgentUpdateFlows>();
  m_confStore->reloadConfiguration();
  m_callControl->setCallControlListener(this);
  m_agentUpdates = AgentCoreInstanceFactory::getAgentUpdates();
  if (const auto updates = agentUpdates()) updates->registerListener(this);
  // No cloud client until a user session starts.
  m_cloudClient.reset();
  try {
    m_deviceHub->registerListeners(AgentCoreInstanceFactory::getAppUpdateListener(),
                                   AgentCoreInstanceFactory::getAppDeviceListener(), &m_deviceEnumerationStatus);
    m_userDetails = ConfStoreFactory::getUserDetails();
  } catch (const std::system_error& e) {
    log(kLogException, "AgentCore::AgentCore", e.what());
  }
}

AgentCore::~AgentCore() {
  // The cloud client's request thread reports to this object, after a session's end too: it
  // has left before anything here goes.
  std::shared_ptr<IAmbrClient> listened;
  {
    std::lock_guard lock(m_cloudMutex);
    listened = std::move(m_listenedClient);
  }
  if (listened) listened->stop();
  // The timer threads see this object; they stop and are joined before anything else goes.
  m_hbThread.request_stop();
  m_timerThread.request_stop();
  m_connTypeThread.request_stop();
  m_cradleThread.request_stop();
  m_popUpThread.request_stop();
}

void AgentCore::log(int level, const std::string& context, const std::string& text) {
  if (m_logHub) m_logHub->log(level, context, text);
}

std::shared_ptr<IMsgQueue> AgentCore::queue() {
  std::lock_guard lock(m_queueMutex);
  return m_queue;
}

void AgentCore::pushMessage(std::shared_ptr<Message> msg) {
  if (!msg) return;
  // Posted from the device library's delivery path for every device event: the line, which
  // carries the whole record, is built only when it is written.
  if (m_logHub && m_logHub->isLogged(kLogInfo))
    log(kLogInfo, "AgentCore::pushMessage",
      "\naMsg->type=" + std::to_string(msg->type) +
          "\naMsg->mIProduct=" + utility::conversions::to_utf8string(msg->mIProduct) +
          "\naMsg->mDeviceID=" + msg->mDeviceID + "\naMsg->mDeviceAddress=" + msg->mDeviceAddress +
          "\naMsg->updatefilePath=" + msg->updatefilePath + "\naMsg->Data=" + msg->Data);
  if (const auto q = queue()) q->postMsg(msg);
}

void AgentCore::ChangeState(int state) {
  int current = m_agentState.load();
  do {
    if (current == AgentState_Exit) {
      log(kLogInfo, "AgentCore::ChangeState", "Agent state is Exit, So can't change agent State");
      return;
    }
  } while (!m_agentState.compare_exchange_weak(current, state));
  log(kLogInfo, "AgentCore::ChangeState", "Agent state changed to => " + std::to_string(state));
}

void AgentCore::storeHandlerState(int routedState, int result) {
  if (result == routedState) return;
  int expected = routedState;
  m_agentState.compare_exchange_strong(expected, result);
}

void AgentCore::setCallBack(const AgentCallback& callback) {
  log(kLogInfo, "AgentCore::setCallBack", "Setting Callback");
  std::lock_guard lock(m_callbackMutex);
  m_agentCallback = callback;
}

void AgentCore::logDropped(const std::shared_ptr<Message>& msg, const char* state) {
  log(kLogWarn, "AgentCore::Execute",
      "Message type " + std::to_string(msg ? msg->type : -1) + " dropped in state " + state);
}

void AgentCore::Execute() {
  log(kLogInfo, "AgentCore::Execute", "*** Thread started ***");
  while (m_running.load()) {
    try {
      const auto q = queue();
      if (!q) {
        std::this_thread::sleep_for(kNoQueuePause);
        continue;
      }
      auto msg = q->getNextMsg();
      if (!msg) continue;
      dispatchMessage(msg);
    } catch (const std::exception& e) {
      log(kLogException, "AgentCore::Execute", e.what());
    } catch (...) {
      log(kLogException, "AgentCore::Execute", "unknown exception while taking a message");
    }
  }
  log(kLogInfo, "AgentCore::Execute", "The execute thread  stopped");
  try {
    UIShutdownCall();
  } catch (const std::exception& e) {
    log(kLogException, "AgentCore::Execute", e.what());
  } catch (...) {
    log(kLogException, "AgentCore::Execute", "unknown exception in the shutdown callback");
  }
}

void AgentCore::dispatchMessage(const std::shared_ptr<Message>& msg) {
  try {
    dispatch(msg);
  } catch (const std::exception& e) {
    log(kLogException, "AgentCore::Execute", e.what());
  } catch (...) {
    log(kLogException, "AgentCore::Execute", "unknown exception while handling a message");
  }
}

void AgentCore::dispatch(const std::shared_ptr<Message>& msg) {
  if (m_agentState.load() == AgentState_Exit) {
    log(kLogInfo, "AgentCore::Execute", "Agent State : AgentState_Exit");
    executeStateExit(msg);
    return;
  }
  if (genericExecMsgHandler(msg) || handleIdlePostponeCFUmsgs(msg) || handleIdleUpgradeMsgs(msg)) return;
  const int state = m_agentState.load();
  int result = state;
  switch (state) {
    case AgentState_Idle:
      log(kLogInfo, "AgentCore::Execute", " => Agent State : AgentState_Idle");
      result = executeStateIdle(msg);
      break;
    case AgentState_Upgrade:
      log(kLogInfo, "AgentCore::Execute", " => Agent State : AgentState_Upgrade");
      result = executeStateUpgrade(msg);
      break;
    case AgentState_UpgradePostpone:
      log(kLogInfo, "AgentCore::Execute", "Agent State : AgentState_UpgradePostpone");
      result = executeStateUpgradePostPone(msg);
      break;
    case AgentState_Exit: executeStateExit(msg); return;
    default:
      log(kLogException, "AgentCore::Execute", "Unknown State");
      logDropped(msg, stateName(state));
      return;
  }
  storeHandlerState(state, result);
}

void AgentCore::UIShutdownCall() {
  if (m_running.load()) return;
  log(kLogInfo, "AgentCore::UIShutdownCall", "ulvor::ulvorlink::UIMessageID::MSG_IPC_UI_CB_SHUTDOWN_DONE");
  ExitCallback exitCallback;
  {
    std::lock_guard lock(m_callbackMutex);
    exitCallback = m_exitCallback;
  }
  if (exitCallback) exitCallback();
  messageUICallback(UIMessageID::MSG_IPC_UI_CB_SHUTDOWN_DONE, 0, 0, "");
}

int AgentCore::executeStateIdle(std::shared_ptr<Message> msg) {
  // The state is Idle on entry (the loop routed here because it was); it is not
  // written again, so that a ChangeState made meanwhile by an export stands.
  if (!msg) {
    log(kLogException, "AgentCore::executeStateIdle", "Messagae is NULL");
    return m_agentState.load();
  }
  constexpr const char* ctx = "AgentCore::executeStateIdle";
  try {
    switch (msg->type) {
      case MSG_AA_INITIALIZE_AGENT: startup(); break;
      case MSG_AA_SEND_HEARTBEAT:
        log(kLogInfo, ctx, "MSG_AA_SEND_HEARTBEAT");
        m_configFlows->sendHeartBeat();
        break;
      case MSG_AA_HANDLE_UPDATE:
        log(kLogInfo, ctx, "MSG_AA_HANDLE_UPDATE");
        if (forcedUpdateList().empty()) {
          log(kLogInfo, ctx, "Forced update list is empty, so process the request");
          ReleaseUIResetAgentHBState();
        } else {
          // The forced update tells the UI itself; the heartbeat's round trip is over all the
          // same, or no heartbeat would go out while the forced update waits.
          m_hbState.store(0);
        }
        break;
      case MSG_AA_SAVE_CONFIG:
        log(kLogInfo, ctx, "MSG_AA_SAVE_CONFIG");
        m_configFlows->saveChangedConfig(msg->mDeviceID, msg->updateMode);
        break;
      case MSG_AA_RESET_CONFIG:
        log(kLogInfo, ctx, "MSG_AA_RESET_CONFIG");
        m_configFlows->resetUserConfig(msg->mDeviceID, msg->mConfig.FeatureName);
        break;
      case MSG_AA_APPLY_CONFIG: {
        const auto name = utility::conversions::to_utf8string(msg->mConfig.FeatureName);
        log(kLogInfo, ctx, "MSG_AA_APPLY_CONFIG for the featureName: " + name);
        m_configFlows->applyConfig(msg->mDeviceID, name, msg->mConfigValue);
        break;
      }
      case MSG_AA_APPLY_VPCONFIG:
        log(kLogInfo, ctx, "MSG_AA_APPLY_VPCONFIG");
        m_configFlows->config_VPupdate(web::json::value::parse(msg->mDeviceID));
        break;
      case MSG_AA_HANDLE_SILENTUPDATE:
        log(kLogInfo, ctx, "MSG_AA_HANDLE_SILENTUPDATE");
        m_updateFlows->ProcessSilentUpdateStart(utility::conversions::to_utf8string(msg->mIProduct));
        break;
      case MSG_AA_CANCEL_UPDATE:
        log(kLogInfo, ctx, "MSG_AA_CANCEL_UPDATE");
        m_updateFlows->ProcessForceUpdateList();
        break;
      case MSG_AA_CLOUD_UPDATE_NOTIFY:
        log(kLogInfo, ctx, "MSG_AA_CLOUD_UPDATE_NOTIFY");
        if (const auto updates = agentUpdates()) updates->getUpdateStatus();
        HandleUpdate();
        break;
      case MSG_AA_VIDEO_DEVICE_RESET_CONFIG:
        log(kLogInfo, ctx, "MSG_AA_VIDEO_DEVICE_RESET_CONFIG");
        m_configFlows->videodeviceresetConfig(msg->mDeviceID);
        break;
      case MSG_AA_APPLY_PAN_TILT_CONFIG:
        log(kLogInfo, ctx, "MSG_AA_APPLY_PAN_TILT_CONFIG for the featureName: " + msg->Data);
        m_configFlows->ApplyPanTiltVideoConfig(msg->mDeviceID, msg->Data, msg->mConfigValue);
        break;
      default: logDropped(msg, "AgentState_Idle"); break;
    }
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
  return m_agentState.load();
}

int AgentCore::executeStateExit(std::shared_ptr<Message> msg) {
  if (msg && msg->type == MSG_AA_SHUTDOWN_AGENT) {
    log(kLogInfo, "AgentCore::executeStateExit", "MSG_AA_SHUTDOWN_AGENT");
    AgentShutDown();
  } else {
    log(kLogWarn, "AgentCore::executeStateExit", "Wrong Message");
  }
  return m_agentState.load();
}

bool AgentCore::genericExecMsgHandler(std::shared_ptr<Message> msg) {
  if (!msg) return false;
  constexpr const char* ctx = "AgentCore::genericExecMsgHandler";
  try {
    switch (msg->type) {
      case MSG_AA_CC_EVENT:
        log(kLogInfo, ctx, "MSG_AA_CC_EVENT");
        m_configFlows->handleCCEvents(msg->mConfigValue);
        return true;
      case MSG_AA_VP_CONFIG_SUCCESS: m_configFlows->handleVPConfigSuccess(msg); return true;
      case MSG_AA_HANDLE_UPDATE_AFTER_USER_SESSION: {
        log(kLogInfo, ctx, "MSG_AA_HANDLE_UPDATE_AFTER_USER_SESSION");
        const auto hub = deviceHub();
        if (hub) hub->cancelUpdate();
        setForcedUpdateList({});
        m_updateFlows->resetPostponeCount();
        if (const auto updates = agentUpdates()) updates->releaseSecondary();
        m_updateFlows->clearUpdateVarible(true);
        ChangeState(AgentState_Idle);
        RefreshAgentUI();
        return true;
      }
      case MSG_AA_MUTE_NOTIFICATION: {
        const auto headset = FindDeviceFromDeviceID(msg->mDeviceID);
        if (!headset) {
          log(kLogInfo, ctx, "Ignoring device notification. No headset found matching instance ID" + msg->mDeviceID);
          return false;
        }
        const auto hub = deviceHub();
        if (hub && hub->shouldNotifyMute(msg->mDeviceID, headset->configs, msg->Data)) {
          log(kLogInfo, ctx, "Sending callback to UI to show mute notification");
          messageUICallback(UIMessageID::MSG_IPC_UI_CB_MUTE_NOTIFICATION, 0, 0, "");
        }
        return true;
      }
      case MSG_AA_VP_CONFIG_FAIL:
        log(kLogInfo, ctx, "MSG_AA_VP_CONFIG_FAIL received");
        messageUICallback(UIMessageID::MSG_IPC_UI_CB_VP_CONFIG_FAIL, 0, 0, "");
        messageUICallback(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI, 0, 0, "");
        return true;
      case MSG_AA_USER_SESSION_START:
        log(kLogInfo, ctx, "MSG_AA_USER_SESSION_START ");
        UpdateUserAndProxyDetails(msg->mJsonData);
        return true;
      case MSG_AA_USER_SESSION_EXIT:
        log(kLogInfo, ctx, "MSG_AA_USER_SESSION_EXIT");
        OnUserSessionTerminated();
        return true;
      case MSG_AA_DEVICE_STATUS_CHANGE: m_configFlows->handleHeadsetStatusSync(msg); return true;
      case MSG_IPC_DeviceConnected:
      case MSG_IPC_DeviceStateChange: {
        bool complete = false;
        auto device = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(msg->Data, complete);
        if (!device || !complete) {
          log(kLogWarn, ctx, "Headset info is null");
          return true;
        }
        handleHSEvents(msg->type == MSG_IPC_DeviceConnected ? kHubDeviceConnected : kHubDeviceStateChange, device);
        return true;
      }
      case MSG_IPC_NonUlvorDeviceConnected: m_configFlows->handle_NonUlvor_DeviceConnect(msg); return true;
      case MSG_IPC_DeviceDisconnected: {
        log(kLogInfo, ctx, "DEVICE DISCONNECT event received");
        bool complete = false;
        auto device = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(msg->Data, complete);
        if (!device || !complete || device->deviceId.empty()) {
          log(kLogInfo, ctx, "Device not present");
          return false;
        }
        if (auto headset = FindDeviceFromDeviceID(device->deviceId)) {
          handleHSEvents(kHubDeviceDisconnected, headset->device);
        } else {
          log(kLogWarn, ctx, "Headset info is null");
        }
        return true;
      }
      case MSG_IPC_NonUlvorDeviceDisconnected: m_configFlows->handle_NonUlvor_DeviceDisconnect(msg); return true;
      case MSG_IPC_BatteryInfo: handleBatteryInfo(msg); return true;
      case MSG_IPC_ApplyDeviceSettings: m_configFlows->applyDeviceSettings(msg); return true;
      case MSG_IPC_ConnectionTypeChange: {
        bool complete = false;
        auto device = DeviceAdapter::AppDeviceInfo::ConvertJsonToAppDeviceInfo(msg->Data, complete);
        if (!device || !complete) {
          log(kLogWarn, ctx, "Headset info is null");
          return true;
        }
        m_configFlows->HandleHSConnectionTypeChange(device);
        return true;
      }
      case MSG_IPC_DeviceConnectionDetails:
        // Without data the handler asks the device hub for the details.
        m_configFlows->SendDeviceConnectionDetails(msg->Data.empty() ? web::json::value::null()
                                                                     : web::json::value::parse(msg->Data));
        return true;
      default: return false;
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
    return true;
  }
}

bool AgentCore::handleIdlePostponeCFUmsgs(std::shared_ptr<Message> msg) {
  if (!msg || m_agentState.load() == AgentState_Upgrade) return false;
  constexpr const char* ctx = "AgentCore::handleIdlePostponeCFUmsgs";
  switch (msg->type) {
    case MSG_AA_SCHEDULE_UPDATE_TIMER_DEVICE:
    case MSG_AA_SCHEDULE_UPDATE_TIMER_AGENT:
      log(kLogInfo, ctx,
          msg->type == MSG_AA_SCHEDULE_UPDATE_TIMER_DEVICE ? "MSG_AA_SCHEDULE_UPDATE_TIMER_DEVICE"
                                                           : "MSG_AA_SCHEDULE_UPDATE_TIMER_AGENT");
      m_updateFlows->startScheduleUpdate(msg->mIProduct, msg->mUpdateTarget);
      messageUICallback(UIMessageID::MSG_IPC_UI_CB_SCHEDULED_UPDATE, 0, 0, "");
      return true;
    case MSG_AA_HANDLE_DEVICE_CONFIG:
      log(kLogInfo, ctx, "MSG_AA_HANDLE_DEVICE_CONFIG");
      m_configFlows->HandleDeviceConfig();
      return true;
    case MSG_AA_CLOSE_DEVENUMPOPUP: {
      log(kLogInfo, ctx, "MSG_AA_CLOSE_DEVENUMPOPUP");
      const auto hub = deviceHub();
      if (hub) hub->startDeviceHandling();
      m_deviceEnumerationStatus.store(DeviceEnumeration_Completed);
      messageUICallback(UIMessageID::MSG_IPC_UI_CB_DEVENUM_DONE, 0, 0, "");
      return true;
    }
    case MSG_IPC_HardwareConfigChange:
      log(kLogInfo, ctx, "MSG_IPC_HardwareConfigChange");
      m_configFlows->handleHardwareConfigChange(msg->Data, msg->mDeviceID);
      return true;
    default: return false;
  }
}

bool AgentCore::handleIdleUpgradeMsgs(std::shared_ptr<Message> msg) {
  if (!msg || m_agentState.load() == AgentState_UpgradePostpone) return false;
  constexpr const char* ctx = "AgentCore::handleIdleUpgradeMsgs";
  switch (msg->type) {
    case MSG_AA_DEVICE_UPDATE_SUCCESS: m_updateFlows->handleDeviceUpdateSuccess(msg); return true;
    case MSG_AA_DEVICE_UPDATE_FAILURE: m_updateFlows->handleDeviceUpdateFailure(msg); return true;
    case MSG_AA_DEVICE_UPDATE_COMPLETED: m_updateFlows->handleDeviceUpdateCompleted(msg); return true;
    case MSG_AA_APPLY_UPDATE:
      log(kLogInfo, ctx, "MSG_AA_APPLY_UPDATE");
      m_configFlows->applyUpdate(msg->mDeviceID);
      return true;
    case MSG_AA_UPDATERETRY_AD_DETAILS:
      log(kLogInfo, ctx, "MSG_AA_UPDATERETRY_AD_DETAILS ");
      UpdateRetryADDetails(msg->mJsonData);
      return true;
    case MSG_AA_USERINGROUP_RESULT:
      log(kLogInfo, ctx, "MSG_AA_USERINGROUP_RESULT");
      sendJsonToCloud(msg->mJsonData);
      return true;
    case MSG_AA_FW_UPDATE_STATUS:
      log(kLogInfo, ctx, "MSG_AA_FW_UPDATE_STATUS");
      handleFwEventsCallback(static_cast<unsigned int>(msg->mEventId), msg->updateMode, msg->mValue2, msg->mDeviceID);
      return true;
    case MSG_AA_COMPONENT_AVAILABLE:
      log(kLogInfo, ctx, "MSG_AA_COMPONENT_AVAILABLE");
      m_updateFlows->handleComponentAvailable(msg);
      return true;
    default: return false;
  }
}

int AgentCore::executeStateUpgrade(std::shared_ptr<Message> msg) {
  constexpr const char* ctx = "AgentCore::executeStateUpgrade";
  if (!msg) {
    log(kLogException, ctx, "Messagae is NULL");
    return m_agentState.load();
  }
  switch (msg->type) {
    case MSG_AA_DEVICE_UPGRADE: m_updateFlows->startDeviceUpgrade(msg); break;
    case MSG_AA_FW_UPDATE_PROGRESS: {
      auto data = web::json::value::object();
      data["DeviceID"] = web::json::value::string(utility::conversions::to_string_t(msg->mDeviceID));
      data["DisplayText"] = web::json::value::string(utility::conversions::to_string_t(msg->Data));
      messageUICallback(msg->mEventId, msg->mValue1, msg->mValue2,
                        utility::conversions::to_utf8string(data.serialize()));
      break;
    }
    case MSG_AA_HANDLE_UPDATE:
      // The poll that ends a heartbeat's round trip: the heartbeat is over, so the next
      // tick may send one again.
      messageUICallback(UIMessageID::MSG_IPC_UI_CB_UPDATE_IN_PROGRESS, 0, 0, "");
      log(kLogInfo, ctx, " MSG_AA_HANDLE_UPDATE");
      m_hbState.store(0);
      break;
    case MSG_AA_PAIRED_DEVICE_UPGRADE: m_updateFlows->startPairedDeviceUpgrade(msg); break;
    case MSG_AA_INIT_UPGRADE: m_updateFlows->initUpgrade(msg); break;
    case MSG_AA_PROCEED_FAILEDUPDATE: m_updateFlows->proceedFailedUpdate(msg); break;
    case MSG_AA_POLLING_CRADLESTATUS: m_updateFlows->pollCradleStatus(msg); break;
    case MSG_AA_WAIT_FOR_USB: m_updateFlows->waitForUsb(msg); break;
    case MSG_AA_SEND_HEARTBEAT:
      // No heartbeat goes out during an update, so none is outstanding: without the
      // reset every later tick would find one pending and the cloud would hear nothing
      // for the rest of the run.
      log(kLogWarn, ctx, "Ignore message type " + std::to_string(msg->type));
      log(kLogInfo, ctx, "Setting HBState to Idle");
      m_hbState.store(0);
      break;
    default: log(kLogWarn, ctx, "Ignore message type " + std::to_string(msg->type)); break;
  }
  log(kLogInfo, ctx, "Leaving for message type " + std::to_string(msg->type));
  return m_agentState.load();
}

int AgentCore::executeStateUpgradePostPone(std::shared_ptr<Message> msg) {
  constexpr const char* ctx = "AgentCore::executeStateUpgradePostPone";
  if (!msg) {
    log(kLogException, ctx, "Messagae is NULL");
    return m_agentState.load();
  }
  switch (msg->type) {
    case MSG_AA_SEND_HEARTBEAT:
      m_configFlows->sendHeartBeat();
      messageUICallback(UIMessageID::MSG_IPC_UI_CB_POSTPONE_HEARTBEAT, 0, 0, "");
      break;
    case MSG_AA_DEVICE_UPGRADE:
      log(kLogWarn, ctx, "MSG_AA_DEVICE_UPGRADE dropped while the update is postponed");
      break;
    case MSG_AA_TRIGGER_POSTPONE_UPDATE: m_updateFlows->startPostponeTimer(msg); break;
    case MSG_AA_HANDLE_UPDATE:
      // Heartbeats go on while an update is put off: the poll that ends one's round trip
      // lets the next tick send again.
      log(kLogInfo, ctx, "MSG_AA_HANDLE_UPDATE");
      log(kLogInfo, ctx, "Setting HBState to Idle");
      m_hbState.store(0);
      break;
    case MSG_AA_HANDLE_SILENTUPDATE:
      m_updateFlows->ProcessSilentUpdateStart(utility::conversions::to_utf8string(msg->mIProduct));
      break;
    default: log(kLogWarn, ctx, "Ignore message type " + std::to_string(msg->type)); break;
  }
  return m_agentState.load();
}
