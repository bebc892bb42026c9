#pragma once
// Message types of the agent queue and the agent states (the UI callback ids are in
// UiMessageIds.h). Which handler takes which type in which state is AgentCore::Execute's
// table.
#include <cstdint>

#include "AgentCore/UiMessageIds.h"

namespace ulvor::ulvorlink {

enum AgentState : std::int32_t {
  AgentState_Idle = 0,
  AgentState_Upgrade = 1,
  AgentState_UpgradePostpone = 2,
  AgentState_Exit = 4,  // final
};

enum AgentMessageType : std::int32_t {
  MSG_AA_NONE = 0,
  MSG_AA_INITIALIZE_AGENT = 1,
  MSG_AA_SHUTDOWN_AGENT = 2,
  MSG_AA_SEND_HEARTBEAT = 3,
  MSG_AA_SCHEDULE_UPDATE_TIMER_DEVICE = 4,
  MSG_AA_SCHEDULE_UPDATE_TIMER_AGENT = 5,
  MSG_AA_DEVICE_UPGRADE = 6,
  MSG_AA_DEVICE_UPDATE_SUCCESS = 7,
  MSG_AA_DEVICE_UPDATE_FAILURE = 8,
  MSG_AA_FW_UPDATE_PROGRESS = 9,
  MSG_AA_TRIGGER_POSTPONE_UPDATE = 10,
  MSG_AA_HANDLE_UPDATE = 11,
  MSG_AA_HANDLE_DEVICE_CONFIG = 12,
  MSG_AA_SAVE_CONFIG = 13,
  MSG_AA_RESET_CONFIG = 14,
  MSG_AA_CC_EVENT = 15,
  MSG_AA_APPLY_CONFIG = 16,
  MSG_AA_APPLY_VPCONFIG = 17,
  MSG_AA_SHOW_INCOMPATIBLE_POP_UP = 18,
  MSG_AA_HANDLE_SILENTUPDATE = 19,
  MSG_AA_PAIRED_DEVICE_UPGRADE = 21,
  MSG_AA_INIT_UPGRADE = 22,
  MSG_AA_PROCEED_FAILEDUPDATE = 23,
  MSG_AA_DEVICE_UPDATE_COMPLETED = 24,
  MSG_AA_VP_CONFIG_SUCCESS = 25,
  MSG_AA_CLOSE_DEVENUMPOPUP = 26,
  MSG_AA_POLLING_CRADLESTATUS = 27,
  MSG_AA_WAIT_FOR_USB = 28,
  MSG_AA_CANCEL_UPDATE = 29,
  MSG_AA_CLOUD_UPDATE_NOTIFY = 30,
  MSG_AA_HANDLE_UPDATE_AFTER_USER_SESSION = 31,
  MSG_AA_MUTE_NOTIFICATION = 32,
  MSG_AA_VP_CONFIG_FAIL = 33,
  MSG_AA_APPLY_UPDATE = 34,
  MSG_AA_USER_SESSION_START = 35,
  MSG_AA_USER_SESSION_EXIT = 36,
  MSG_AA_UPDATERETRY_AD_DETAILS = 37,
  MSG_AA_USERINGROUP_RESULT = 38,
  MSG_AA_VIDEO_DEVICE_RESET_CONFIG = 39,
  MSG_AA_APPLY_PAN_TILT_CONFIG = 40,
  MSG_AA_DEVICE_STATUS_CHANGE = 41,
  MSG_AA_FW_UPDATE_STATUS = 42,
  MSG_AA_COMPONENT_AVAILABLE = 43,
  MSG_IPC_DeviceConnected = 1003,
  MSG_IPC_NonUlvorDeviceConnected = 1004,
  MSG_IPC_DeviceDisconnected = 1005,
  MSG_IPC_NonUlvorDeviceDisconnected = 1006,
  MSG_IPC_HardwareConfigChange = 1008,
  MSG_IPC_DeviceStateChange = 1019,
  MSG_IPC_BatteryInfo = 1020,
  MSG_IPC_ApplyDeviceSettings = 1021,
  MSG_IPC_ConnectionTypeChange = 1022,
  MSG_IPC_DeviceConnectionDetails = 1023,
};

}  // namespace ulvor::ulvorlink
