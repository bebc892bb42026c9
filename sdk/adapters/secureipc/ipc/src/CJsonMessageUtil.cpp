#include "SecureIpc/CJsonMessageUtil.h"

#include <sstream>
#include <utility>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace talv_sdk::internal::secure_ipc {
namespace pt = boost::property_tree;
namespace {

struct KindName {
  std::int32_t id;
  const char* name;
};

constexpr KindName kKindNames[] = {
    {MSG_SP_LOGIN, "MSG_SP_LOGIN"},
    {MSG_SP_LOG_OUT, "MSG_SP_LOG_OUT"},
    {MSG_INCOMING_CALL, "MSG_INCOMING_CALL"},
    {MSG_OUTGOING_CALL, "MSG_OUTGOING_CALL"},
    {MSG_ACTIVE_CALL, "MSG_ACTIVE_CALL"},
    {MSG_SP_MUTE, "MSG_SP_MUTE"},
    {MSG_HOLD_CALL, "MSG_HOLD_CALL"},
    {MSG_END_CALL, "MSG_END_CALL"},
    {MSG_SP_ACTIVE_DEVICE_CHANGED, "MSG_SP_ACTIVE_DEVICE_CHANGED"},
    {MSG_SP_LOGIN_STATUS, "MSG_SP_LOGIN_STATUS"},
    {MSG_HS_ACCEPT_CALL, "MSG_HS_ACCEPT_CALL"},
    {MSG_HS_END_CALL, "MSG_HS_END_CALL"},
    {MSG_HS_RESUME_CALL, "MSG_HS_RESUME_CALL"},
    {MSG_HS_REJECT_CALL, "MSG_HS_REJECT_CALL"},
    {MSG_HS_HOLD_CALL, "MSG_HS_HOLD_CALL"},
    {MSG_HS_CALL_MUTE, "MSG_HS_CALL_MUTE"},
    {MSG_HS_REDIAL, "MSG_HS_REDIAL"},
    {MSG_HS_AVAILABLE, "MSG_HS_AVAILABLE"},
    {MSG_HS_REMOVED, "MSG_HS_REMOVED"},
    {MSG_HS_CONNECTED, "MSG_HS_CONNECTED"},
    {MSG_HS_DISCONNECTED, "MSG_HS_DISCONNECTED"},
    {MSG_HS_OFFHOOK, "MSG_HS_OFFHOOK"},
    {MSG_SYSTEM_INFO, "MSG_SYSTEM_INFO"},
    {MSG_SP_PRESENTING_STATUS, "MSG_SP_PRESENTING_STATUS"},
    {MSG_SP_IM_EVENT, "MSG_SP_IM_EVENT"},
    {MSG_SP_PRESENCE, "MSG_SP_PRESENCE"},
    {MSG_SP_DNDSTATUS, "MSG_SP_DNDSTATUS"},
};
constexpr const char* kUnknownName = "MSG_UNKNOWN";

// The tree's own boolean texts, "true" and "false".
std::string boolText(bool value) {
  pt::ptree t;
  t.put_value(value);
  return t.data();
}

}  // namespace

using U = CJsonMessageUtil;

const std::map<std::int32_t, U::Reader> CJsonMessageUtil::MessageReaderMap = {
    {MSG_SP_LOGIN, &U::IPCLoginEventHandler},
    {MSG_SP_LOG_OUT, &U::IPCLoginEventHandler},
    {MSG_INCOMING_CALL, &U::IPCCallEventHandler},
    {MSG_OUTGOING_CALL, &U::IPCCallEventHandler},
    {MSG_ACTIVE_CALL, &U::IPCCallEventHandler},
    {MSG_SP_MUTE, &U::IPCMuteEventHandler},
    {MSG_HOLD_CALL, &U::IPCCallEventHandler},
    {MSG_END_CALL, &U::IPCCallEventHandler},
    {MSG_SP_ACTIVE_DEVICE_CHANGED, &U::IPCActiveDeviceChangedEventHandler},
    {MSG_SP_LOGIN_STATUS, &U::IPCLoginStatusEventHandler},
    {MSG_HS_ACCEPT_CALL, &U::IPCHeadsetCallEventHandler},
    {MSG_HS_END_CALL, &U::IPCHeadsetCallEventHandler},
    {MSG_HS_RESUME_CALL, &U::IPCHeadsetCallEventHandler},
    {MSG_HS_REJECT_CALL, &U::IPCHeadsetCallEventHandler},
    {MSG_HS_HOLD_CALL, &U::IPCHeadsetCallEventHandler},
    {MSG_HS_CALL_MUTE, &U::IPCHeadsetMuteEventHandler},
    {MSG_HS_REDIAL, &U::IPCHeadsetEventHandler},
    {MSG_HS_AVAILABLE, &U::IPCHeadsetEventHandler},
    {MSG_HS_REMOVED, &U::IPCHeadsetEventHandler},
    {MSG_HS_CONNECTED, &U::IPCHeadsetEventHandler},
    {MSG_HS_DISCONNECTED, &U::IPCHeadsetEventHandler},
    {MSG_HS_OFFHOOK, &U::IPCHeadsetEventHandler},
    {MSG_SYSTEM_INFO, &U::IPCSystemInformation},
    {MSG_SP_PRESENTING_STATUS, &U::IPCPresentingStatusEventHandler},
    {MSG_SP_IM_EVENT, &U::IPCIMNotificationEventHandler},
    {MSG_SP_PRESENCE, &U::IPCPresenceEventHandler},
    {MSG_SP_DNDSTATUS, &U::IPCDNDStatusEventHandler},
};

const std::map<std::int32_t, U::Writer> CJsonMessageUtil::MessageWriterMap = {
    {MSG_SP_LOGIN, &U::LoginToJson},
    {MSG_SP_LOG_OUT, &U::LoginToJson},
    {MSG_INCOMING_CALL, &U::CallToJson},
    {MSG_OUTGOING_CALL, &U::CallToJson},
    {MSG_ACTIVE_CALL, &U::CallToJson},
    {MSG_SP_MUTE, &U::MuteToJson},
    {MSG_HOLD_CALL, &U::CallToJson},
    {MSG_END_CALL, &U::CallToJson},
    {MSG_SP_ACTIVE_DEVICE_CHANGED, &U::ActiveDeviceChangedToJson},
    {MSG_SP_LOGIN_STATUS, &U::LoginStatusToJson},
    {MSG_HS_ACCEPT_CALL, &U::HeadsetCallToJson},
    {MSG_HS_END_CALL, &U::HeadsetCallToJson},
    {MSG_HS_RESUME_CALL, &U::HeadsetCallToJson},
    {MSG_HS_REJECT_CALL, &U::HeadsetCallToJson},
    {MSG_HS_HOLD_CALL, &U::HeadsetCallToJson},
    {MSG_HS_CALL_MUTE, &U::HeadsetMuteToJson},
    {MSG_HS_REDIAL, &U::HeadsetToJson},
    {MSG_HS_AVAILABLE, &U::HeadsetToJson},
    {MSG_HS_REMOVED, &U::HeadsetToJson},
    {MSG_HS_CONNECTED, &U::HeadsetToJson},
    {MSG_HS_DISCONNECTED, &U::HeadsetToJson},
    {MSG_HS_OFFHOOK, &U::HeadsetToJson},
    {MSG_SYSTEM_INFO, &U::SystemInformationToJson},
    {MSG_SP_PRESENTING_STATUS, &U::PresentingStatusToJson},
    {MSG_SP_IM_EVENT, &U::IMNotificationToJson},
    {MSG_SP_PRESENCE, &U::PresenceToJson},
    {MSG_SP_DNDSTATUS, &U::DNDStatusToJson},
};

CJsonMessageUtil::CJsonMessageUtil(ISecureIPCLogger& logger) : m_logger(logger) {
  m_logger.WriteLog(kIpcLogInfo, "JsonMessageUtil constructor");
  InitMessageNameMap();
}

void CJsonMessageUtil::InitMessageNameMap() {
  MessageNameMap.clear();
  for (const auto& k : kKindNames) MessageNameMap.emplace(k.name, k.id);
}

std::string CJsonMessageUtil::GetMessageName(std::int32_t id) {
  for (const auto& k : kKindNames) {
    if (k.id == id) return k.name;
  }
  return kUnknownName;
}

std::string CJsonMessageUtil::MessageToJsonStr(const CIPCMessage& message) {
  m_logger.WriteLog(kIpcLogInfo, "MessageToJsonStr");
  const pt::ptree tree = MessageToPtree(message);
  std::ostringstream out;
  try {
    pt::write_json(out, tree, true);
  } catch (const pt::json_parser_error& e) {
    m_logger.WriteLog(kIpcLogError, "Exception during write_json:" + out.str() + ":" + e.what());
  }
  std::string result = out.str();
  m_logger.WriteLog(kIpcLogInfo, "JSON String:" + result);
  return result;
}

CIPCMessage CJsonMessageUtil::JsonStrToMessage(const std::string& json) {
  m_logger.WriteLog(kIpcLogInfo, "JSON String:" + json);
  pt::ptree tree;
  try {
    std::istringstream in(json);
    pt::ptree parsed;
    pt::read_json(in, parsed);
    tree = std::move(parsed);
  } catch (const pt::json_parser_error& e) {
    m_logger.WriteLog(kIpcLogError, "Exception during read_json:" + json + ":" + e.what());
  }
  return PtreeToMessage(tree);
}

pt::ptree CJsonMessageUtil::MessageToPtree(const CIPCMessage& message) {
  const auto it = MessageWriterMap.find(message.messageId);
  if (it == MessageWriterMap.end()) return {};
  return (this->*(it->second))(message);
}

CIPCMessage CJsonMessageUtil::PtreeToMessage(const pt::ptree& tree) {
  const std::int32_t id = GetMessageId(tree);
  CIPCMessage message;
  const auto it = MessageReaderMap.find(id);
  if (it != MessageReaderMap.end()) {
    message = (this->*(it->second))(tree);
  } else {
    m_logger.WriteLog(kIpcLogError, "Unhandled Event: " + GetMessageName(id));
  }
  message.messageId = id;
  return message;
}

std::int32_t CJsonMessageUtil::GetMessageId(const pt::ptree& tree) {
  std::string error;
  const std::string name = GetStringValue(tree, "MessageId", "", error);
  if (!error.empty()) m_logger.WriteLog(kIpcLogError, error);
  const auto it = MessageNameMap.find(name);
  return it == MessageNameMap.end() ? 0 : it->second;
}

namespace {

void addClause(std::string& error, const std::string& key, const char* kind, const char* what) {
  error += error.empty() ? "While parsing key " : ":While parsing key ";
  error += key;
  error += kind;
  error += what;
}

}  // namespace

std::string CJsonMessageUtil::GetStringValue(const pt::ptree& tree, const std::string& key,
                                             const std::string& defaultValue, std::string& error) {
  try {
    return tree.get<std::string>(pt::ptree::path_type(key, '.'));
  } catch (const pt::ptree_bad_path& e) {
    addClause(error, key, ", exception caught for bad path: ", e.what());
  } catch (const pt::ptree_bad_data& e) {
    addClause(error, key, "Exception caught for bad data: ", e.what());
  }
  return defaultValue;
}

bool CJsonMessageUtil::GetBoolValue(const pt::ptree& tree, const std::string& key, bool defaultValue,
                                    std::string& error) {
  try {
    return tree.get<bool>(pt::ptree::path_type(key, '.'));
  } catch (const pt::ptree_bad_path& e) {
    addClause(error, key, ", exception caught for bad path: ", e.what());
  } catch (const pt::ptree_bad_data& e) {
    addClause(error, key, "Exception caught for bad data: ", e.what());
  }
  return defaultValue;
}

void CJsonMessageUtil::logErrors(const std::string& error) {
  if (!error.empty()) m_logger.WriteLog(kIpcLogError, error);
}

// ---- readers ----

CIPCMessage CJsonMessageUtil::IPCLoginEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.softphoneName = GetStringValue(tree, "SoftphoneName", "", error);
  m.softphoneBrandName = GetStringValue(tree, "SoftphoneBrandName", "", error);
  m.softphoneVersion = GetStringValue(tree, "SoftphoneVersion", "", error);
  m.offhookSupport = GetBoolValue(tree, "OffhookSupport", true, error);
  m.redialSupport = GetBoolValue(tree, "RedialSupport", true, error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCCallEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.callId = GetStringValue(tree, "CallId", "", error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCMuteEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.muteStatus = GetBoolValue(tree, "MuteStatus", false, error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCActiveDeviceChangedEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.headsetInfo.deviceInstanceId = GetStringValue(tree, "DeviceInstanceId", "", error);
  m.supportedDevice = GetBoolValue(tree, "SupportedDevice", true, error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCLoginStatusEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.loginStatus = GetBoolValue(tree, "Status", false, error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCHeadsetCallEventHandler(const pt::ptree& tree) {
  return IPCCallEventHandler(tree);
}

CIPCMessage CJsonMessageUtil::IPCHeadsetMuteEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.headsetInfo.deviceInstanceId = GetStringValue(tree, "DeviceInstanceId", "", error);
  m.muteStatus = GetBoolValue(tree, "MuteStatus", false, error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCHeadsetEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  auto& h = m.headsetInfo;
  h.headsetName = GetStringValue(tree, "HeadsetName", "", error);
  h.deviceInstanceId = GetStringValue(tree, "DeviceInstanceId", "", error);
  h.deviceFriendlyName = GetStringValue(tree, "DeviceFriendlyName", "", error);
  h.deviceSerialNo = GetStringValue(tree, "DeviceSerialNo", "", error);
  h.headsetPath = GetStringValue(tree, "HeadsetPath", "", error);
  h.pid = GetStringValue(tree, "PID", "", error);
  h.vid = GetStringValue(tree, "VID", "", error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCSystemInformation(const pt::ptree& tree) {
  m_logger.WriteLog(kIpcLogInfo, "IPCSystemInformation Start");
  CIPCMessage m;
  std::string error;
  m.productName = GetStringValue(tree, "ProductName", "", error);
  m.version = GetStringValue(tree, "Version", "", error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCPresentingStatusEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.presentingStatus = GetBoolValue(tree, "PresentingStatus", false, error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCIMNotificationEventHandler(const pt::ptree&) {
  m_logger.WriteLog(kIpcLogInfo, "IPCIMNotificationEventHandler");
  return {};
}

CIPCMessage CJsonMessageUtil::IPCPresenceEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.presence = GetStringValue(tree, "Presence", "", error);
  logErrors(error);
  return m;
}

CIPCMessage CJsonMessageUtil::IPCDNDStatusEventHandler(const pt::ptree& tree) {
  CIPCMessage m;
  std::string error;
  m.dndStatus = GetBoolValue(tree, "DNDStatus", false, error);
  logErrors(error);
  return m;
}

// ---- writers ----

pt::ptree CJsonMessageUtil::withId(const CIPCMessage& m) {
  pt::ptree t;
  t.put(pt::ptree::path_type("MessageId", '.'), GetMessageName(m.messageId));
  return t;
}

namespace {
void putText(pt::ptree& t, const char* key, const std::string& value) {
  t.put(pt::ptree::path_type(key, '.'), value);
}
void putFlag(pt::ptree& t, const char* key, bool value) { putText(t, key, boolText(value)); }
void putDigit(pt::ptree& t, const char* key, bool value) { putText(t, key, value ? "1" : "0"); }
}  // namespace

pt::ptree CJsonMessageUtil::LoginToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putText(t, "SoftphoneName", m.softphoneName);
  putText(t, "SoftphoneBrandName", m.softphoneBrandName);
  putText(t, "SoftphoneVersion", m.softphoneVersion);
  putFlag(t, "OffhookSupport", m.offhookSupport);
  putFlag(t, "RedialSupport", m.redialSupport);
  return t;
}

pt::ptree CJsonMessageUtil::CallToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putText(t, "CallId", m.callId);
  return t;
}

pt::ptree CJsonMessageUtil::MuteToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putDigit(t, "MuteStatus", m.muteStatus);
  return t;
}

pt::ptree CJsonMessageUtil::ActiveDeviceChangedToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putText(t, "DeviceInstanceId", m.headsetInfo.deviceInstanceId);
  putFlag(t, "SupportedDevice", m.supportedDevice);
  return t;
}

pt::ptree CJsonMessageUtil::LoginStatusToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putFlag(t, "Status", m.loginStatus);
  return t;
}

pt::ptree CJsonMessageUtil::HeadsetCallToJson(const CIPCMessage& m) { return CallToJson(m); }

pt::ptree CJsonMessageUtil::HeadsetMuteToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putText(t, "DeviceInstanceId", m.headsetInfo.deviceInstanceId);
  putDigit(t, "MuteStatus", m.muteStatus);
  return t;
}

pt::ptree CJsonMessageUtil::HeadsetToJson(const CIPCMessage& m) {
  auto t = withId(m);
  const auto& h = m.headsetInfo;
  putText(t, "HeadsetName", h.headsetName);
  putText(t, "DeviceInstanceId", h.deviceInstanceId);
  putText(t, "DeviceFriendlyName", h.deviceFriendlyName);
  putText(t, "DeviceSerialNo", h.deviceSerialNo);
  putText(t, "HeadsetPath", h.headsetPath);
  putText(t, "PID", h.pid);
  putText(t, "VID", h.vid);
  return t;
}

pt::ptree CJsonMessageUtil::SystemInformationToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putText(t, "ProductName", m.productName);
  putText(t, "Version", m.version);
  return t;
}

pt::ptree CJsonMessageUtil::PresentingStatusToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putFlag(t, "PresentingStatus", m.presentingStatus);
  return t;
}

pt::ptree CJsonMessageUtil::IMNotificationToJson(const CIPCMessage& m) { return withId(m); }

pt::ptree CJsonMessageUtil::PresenceToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putText(t, "Presence", m.presence);
  return t;
}

pt::ptree CJsonMessageUtil::DNDStatusToJson(const CIPCMessage& m) {
  auto t = withId(m);
  putFlag(t, "DNDStatus", m.dndStatus);
  return t;
}

}  // namespace talv_sdk::internal::secure_ipc
