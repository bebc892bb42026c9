/*
 * Defines one flat record that serves every message kind, with messageId telling which kind it is.
 * A field that nobody set keeps its default, and the record itself does not show whether false or
 * an empty string was given or merely left. Headset details sit in a nested record, and comparing
 * two messages compares that too.
 */
#pragma once
// One message of the secure IPC channel as the program sees it. The kind travels as
// its name ("MessageId"); the numeric id lives only inside the program. A new record
// has id 0, empty strings and false flags. Copied by value.
#include <cstdint>
#include <string>

namespace talv_sdk::internal::secure_ipc {

// Unscoped with a fixed 32-bit type, so a kind converts by itself to the std::int32_t of messageId
// and of the codec's table keys; going back needs a cast.
enum MessageKind : std::int32_t {
  MSG_UNKNOWN = 0,
  MSG_SP_LOGIN = 1,
  MSG_SP_LOG_OUT = 2,
  MSG_INCOMING_CALL = 3,
  MSG_OUTGOING_CALL = 4,
  MSG_ACTIVE_CALL = 5,
  MSG_SP_MUTE = 6,
  MSG_HOLD_CALL = 7,
  MSG_END_CALL = 8,
  MSG_SP_ACTIVE_DEVICE_CHANGED = 9,
  MSG_SP_LOGIN_STATUS = 10,
  MSG_HS_ACCEPT_CALL = 11,
  MSG_HS_END_CALL = 12,
  MSG_HS_RESUME_CALL = 13,
  MSG_HS_REJECT_CALL = 14,
  MSG_HS_HOLD_CALL = 15,
  MSG_HS_CALL_MUTE = 16,
  MSG_HS_REDIAL = 17,
  MSG_HS_AVAILABLE = 18,
  MSG_HS_REMOVED = 19,
  MSG_HS_CONNECTED = 20,
  MSG_HS_DISCONNECTED = 21,
  MSG_HS_OFFHOOK = 22,
  MSG_SYSTEM_INFO = 23,
  MSG_SP_PRESENTING_STATUS = 24,
  MSG_SP_IM_EVENT = 25,
  MSG_SP_PRESENCE = 26,
  MSG_SP_DNDSTATUS = 27,
};

struct IpcHeadsetInfo {
  IpcHeadsetInfo() = default;
  // Seven strings in a row: swapped arguments still compile. The order also differs from
  // HeadsetInfoSt, where headsetName comes before friendlyName and the vendor id is last as a
  // number.
  IpcHeadsetInfo(std::string instanceId, std::string friendlyName, std::string serialNo, std::string name,
                 std::string path, std::string productId, std::string vendorId)
      : deviceInstanceId(std::move(instanceId)),
        deviceFriendlyName(std::move(friendlyName)),
        deviceSerialNo(std::move(serialNo)),
        headsetName(std::move(name)),
        headsetPath(std::move(path)),
        pid(std::move(productId)),
        vid(std::move(vendorId)) {}
  // Compares text, so a pid of "7" and one of "07" count as different.
  bool operator==(const IpcHeadsetInfo&) const = default;

  std::string deviceInstanceId;
  std::string deviceFriendlyName;
  std::string deviceSerialNo;
  std::string headsetName;
  std::string headsetPath;
  std::string pid;  // decimal text
  std::string vid;  // decimal text
};

class CIPCMessage {
 public:
  CIPCMessage() = default;
  // Explicit, so a plain number never turns into a message unnoticed; everything but the id stays
  // at its default.
  explicit CIPCMessage(std::int32_t id) : messageId(id) {}
  // Declaring the copy operations leaves the class without implicit moves, so std::move on a
  // message still copies its strings.
  CIPCMessage(const CIPCMessage&) = default;
  CIPCMessage& operator=(const CIPCMessage&) = default;
  virtual ~CIPCMessage() = default;
  // Covers every member, so a field added below takes part in equality without further work.
  bool operator==(const CIPCMessage&) const = default;

  std::int32_t messageId = 0;
  std::string softphoneName;
  std::string softphoneBrandName;
  std::string softphoneVersion;
  std::string callId;
  bool muteStatus = false;
  bool loginStatus = false;
  IpcHeadsetInfo headsetInfo;
  bool offhookSupport = false;
  bool redialSupport = false;
  bool supportedDevice = false;
  std::string productName;
  std::string version;
  bool presentingStatus = false;
  std::string presence;
  bool dndStatus = false;
};

}  // namespace talv_sdk::internal::secure_ipc
