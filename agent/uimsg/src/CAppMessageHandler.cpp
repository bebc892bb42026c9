#include "UiMsgRouter/CAppMessageHandler.h"

#include <system_error>
#include <utility>
#include <vector>

#include "AgentCore/AgentExports.h"
#include "AgentRecords/FeatureConfig.h"
#include "AgentCore/UiMessageIds.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "RouterState.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kClass = "CAppMessageHandler::";
// "ackType" when a proceed-with-update message leaves it out.
constexpr int kDefaultAckType = 3;

// A text key of the message's data: empty when data is no object or lacks the key; a
// present key must hold a string (a JSON error otherwise, null included).
std::string text(const web::json::value& data, const char* key) {
  if (!data.is_object() || !data.has_field(key)) return {};
  return data.at(key).as_string();
}

std::string objectText(const char* key, const web::json::value& value) {
  auto object = web::json::value::object();
  object[key] = value;
  return object.serialize();
}

}  // namespace

CAppMessageHandler::CAppMessageHandler() : m_logHub(ICoreUtils::getLogHub()) {
  static constexpr const char* kContext = "CAppMessageHandler::CAppMessageHandler";
  m_logHub->log(kLogInfo, kContext, "Start AgentCore");
  try {
    IStartAgentThread(std::function<void(char*)>());
    ISetUICallBack([](int id, int value1, int value2, const std::string& data) {
      CAppMessageHandler::uiCallback(id, value1, value2, data);
    });
    IInitializeAgentAsync();
  } catch (const std::system_error& e) {
    m_logHub->log(kLogException, kContext, e.what());
  } catch (const std::bad_exception& e) {
    m_logHub->log(kLogException, kContext, e.what());
  }
}

CAppMessageHandler::~CAppMessageHandler() {
  // Only the container that holds the agent may release it: with none current (the
  // container going away at the end), asking would build a new agent just to release it.
  if (IOCCManager::GetIOCContainer()) {
    try {
      IReleaseInstance();
    } catch (const std::exception& e) {
      m_logHub->log(kLogException, "CAppMessageHandler::~CAppMessageHandler", e.what());
    }
  }
}

bool CAppMessageHandler::setCallbackInterface(IIPCServerCommIntf* sender) const {
  uimsg::sender().store(sender);
  return true;
}

void CAppMessageHandler::setShutdownDoneHandler(std::function<void()> handler) {
  uimsg::setShutdownHook(std::move(handler));
}

void CAppMessageHandler::FormJsonMessageAndSend(int messageId, int messageType, const std::string& dataText) {
  try {
    auto frame = web::json::value::object();
    frame["MessageID"] = web::json::value::number(messageId);
    frame["MessageType"] = web::json::value::number(messageType);
    if (!dataText.empty()) frame["Data"] = web::json::value::parse(dataText);
    uimsg::send(std::move(frame));
  } catch (const web::json::json_exception& e) {
    uimsg::logLine(kLogException, "CAppMessageHandler::FormJsonMessageAndSend", e.what());
  }
}

void CAppMessageHandler::sendFrame(int messageId, int messageType, web::json::value data) {
  if (uimsg::sender().load() == nullptr) return;
  // Made whole, in the keys' order, rather than grown key by key.
  std::vector<std::pair<std::string, web::json::value>> fields;
  fields.reserve(3);
  fields.emplace_back("Data", std::move(data));
  fields.emplace_back("MessageID", web::json::value::number(messageId));
  fields.emplace_back("MessageType", web::json::value::number(messageType));
  uimsg::send(web::json::value::object(std::move(fields)));
}

template <typename Body>
void CAppMessageHandler::guarded(const char* name, bool jsonToo, Body body) {
  const std::string context = std::string(kClass) + name;
  try {
    body();
  } catch (const std::system_error& e) {
    m_logHub->log(kLogException, context, e.what());
  } catch (const std::bad_exception& e) {
    m_logHub->log(kLogException, context, e.what());
  } catch (const web::json::json_exception& e) {
    if (!jsonToo) throw;
    m_logHub->log(kLogException, context, e.what());
  }
}

bool CAppMessageHandler::ResolveMessage(web::json::value message) {
  try {
    const int id = message.at("MessageID").as_integer();
    web::json::value data;
    if (message.has_field("Data") && !message.at("Data").is_null()) data = message.at("Data");
    constexpr int type = 1;
    using namespace UIMessageID;
    switch (id) {
      case MSG_IPC_UI_REQ_AUTO_UPDATE: AutoUpadteAck(id, type, data); break;
      case MSG_IPC_UI_REQ_WAIT_FOR_POSTPONE: WaitforPostponeAck(id, type, data); break;
      case MSG_IPC_UI_REQ_CHECK_FOR_UPDATES: CheckForUpdatesAck(id, type); break;
      case MSG_IPC_UI_REQ_UPDATE_FROM_FILE: UpdateFromFileAck(id, type); break;
      case MSG_IPC_UI_REQ_EXPORT_ATTACHMENT: ExportAttachmentAck(id, type, data); break;
      case MSG_IPC_UI_REQ_APPLY_CONFIG: ApplyConfigAck(id, type, data); break;
      case MSG_IPC_UI_REQ_RESET_USER_CONFIG: ResetUserConfigAck(id, type, data); break;
      case MSG_IPC_UI_REQ_NEW_FW_VERSION: SendNewFWversion(id, type, data); break;
      case MSG_IPC_UI_REQ_CONFIG_VP_UPDATE: ConfigVPupdateAck(id, type, data); break;
      case MSG_IPC_UI_REQ_ABOUT_DETAILS: SendAboutDetails(id, type); break;
      case MSG_IPC_UI_REQ_NEW_AGENT_INFO: SendNewAgentInfo(id, type); break;
      case MSG_IPC_UI_REQ_SEND_CONFIG: SendConfigAck(id, type, data); break;
      case MSG_IPC_UI_REQ_CONNECT_TO_SERVICE: ConnectToServiceAck(id, type); break;
      case MSG_IPC_UI_REQ_PROCEED_WITH_UPDATE: ProceedWithUpdate(id, type, data); break;
      case MSG_IPC_UI_REQ_DELETE_SEND_LOG_FOLDER: IDeleteSendLogFolder(); break;
      case MSG_IPC_UI_REQ_EXIT_AGENT:
      case MSG_IPC_UI_REQ_EXIT_AGENT_ASYNC: IOnExitAgentAsync(std::function<void()>()); break;
      case MSG_IPC_UI_REQ_STARTUP_STATUS: StartupStatus(id, type); break;
      case MSG_IPC_UI_REQ_USER_AND_PROXY_DETAILS:
      case MSG_IPC_UI_REQ_USER_DETAILS: UpdateUserAndProxyDetails(data); break;
      case MSG_IPC_UI_REQ_RETRY_AD_DETAILS: IUpdateRetryADDetails(data); break;
      case MSG_IPC_UI_REQ_USER_SESSION_TERMINATED: IOnUserSessionTerminated(); break;
      case MSG_IPC_UI_REQ_USER_IN_GROUP_RESULT: IUserInGroupResult(data); break;
      case MSG_IPC_UI_REQ_VIDEO_RESET_CONFIG: VideoDeviceResetConfigAck(id, type, data); break;
      case MSG_IPC_UI_REQ_PAN_TILT_CONFIG: ApplyPanTiltVideoConfig(id, type, data); break;
      case MSG_IPC_UI_REQ_COLLECT_INSTALLER_LOG: ICollectAmInstallerLog(); break;
      default: return false;
    }
    return true;
  } catch (const std::system_error& e) {
    m_logHub->log(kLogException, "CAppMessageHandler::ResolveMessage", e.what());
  } catch (const std::bad_exception& e) {
    m_logHub->log(kLogException, "CAppMessageHandler::ResolveMessage", e.what());
  } catch (const web::json::json_exception& e) {
    m_logHub->log(kLogException, "CAppMessageHandler::ResolveMessage", e.what());
  }
  return false;
}

void CAppMessageHandler::AutoUpadteAck(int messageId, int messageType, const web::json::value& data) {
  guarded("AutoUpadteAck", false, [&] {
    const std::string updateMode = text(data, "updateMode");
    const bool autoUpdate = data.at("autoUpdate").as_bool();
    const std::string updateDetails = text(data, "updateDetails");
    IDeviceUpdateAsync(updateDetails, updateMode, autoUpdate);
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::WaitforPostponeAck(int messageId, int messageType, const web::json::value& data) {
  guarded("WaitforPostponeAck", false, [&] {
    IWaitforPostponeUpdates(text(data, "deviceid"), text(data, "deviceName"));
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::CheckForUpdatesAck(int messageId, int messageType) {
  guarded("CheckForUpdatesAck", false, [&] {
    ICheckForUpdates();
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::UpdateFromFileAck(int messageId, int messageType) {
  guarded("UpdateFromFileAck", true, [&] {
    const bool local = IGetUpdateFromFile();
    FormJsonMessageAndSend(messageId, messageType, objectText("LocalUpdate", web::json::value::boolean(local)));
  });
}

void CAppMessageHandler::ExportAttachmentAck(int messageId, int messageType, const web::json::value&) {
  guarded("ExportAttachmentAck", true, [&] {
    std::string path;
    IExportAttachment(path);
    const std::string dataText = objectText("exportPath", web::json::value::string(path));
    m_logHub->log(kLogInfo, "CAppMessageHandler::ExportAttachmentAck", "exportPath:" + dataText);
    FormJsonMessageAndSend(messageId, messageType, dataText);
  });
}

void CAppMessageHandler::ApplyConfigAck(int messageId, int messageType, const web::json::value& data) {
  guarded("ApplyConfigAck", false, [&] {
    IApplyConfig(text(data, "deviceid"), text(data, "configName"), text(data, "data"));
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::ResetUserConfigAck(int messageId, int messageType, const web::json::value& data) {
  guarded("ResetUserConfigAck", false, [&] {
    IResetUserConfig(text(data, "deviceid"), text(data, "configName"));
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::SendNewFWversion(int messageId, int messageType, const web::json::value& data) {
  guarded("SendNewFWversion", true, [&] {
    const std::string version = IGetNewFWVersion(text(data, "productname"));
    const std::string dataText = objectText("NewFWversion", web::json::value::string(version));
    m_logHub->log(kLogInfo, "CAppMessageHandler::SendNewFWversion", "NewFWversion:" + dataText);
    FormJsonMessageAndSend(messageId, messageType, dataText);
  });
}

void CAppMessageHandler::ConfigVPupdateAck(int messageId, int messageType, const web::json::value& data) {
  guarded("ConfigVPupdateAck", false, [&] {
    IConfigVPupdate(text(data, "deviceid"));
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::SendAboutDetails(int messageId, int messageType) {
  guarded("SendAboutDetails", true, [&] {
    const std::string dataText = IGetAboutDetails().serialize();
    m_logHub->log(kLogInfo, "CAppMessageHandler::SendAboutDetails", "About Details:" + dataText);
    FormJsonMessageAndSend(messageId, messageType, dataText);
  });
}

void CAppMessageHandler::SendNewAgentInfo(int messageId, int messageType) {
  guarded("SendNewAgentInfo", true, [&] {
    const std::string dataText = IGetAgentPackagingInfo().serialize();
    m_logHub->log(kLogInfo, "CAppMessageHandler::SendNewAgentInfo", "New Agent Info:" + dataText);
    FormJsonMessageAndSend(messageId, messageType, dataText);
  });
}

void CAppMessageHandler::SendConfigAck(int messageId, int messageType, const web::json::value& data) {
  guarded("SendConfigAck", false, [&] {
    std::string configText;
    if (data.is_object() && data.has_field("ConfigDetails")) {
      auto configs = DeviceConfiguration::ConvertJsonInConfiguration(data.at("ConfigDetails"));
      if (!configs.empty()) configText = DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
    }
    ISetChangedConfigs(text(data, "DeviceID"), configText);
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::ConnectToServiceAck(int messageId, int messageType) {
  guarded("ConnectToServiceAck", false, [&] { sendFrame(messageId, messageType, web::json::value::object()); });
}

void CAppMessageHandler::ProceedWithUpdate(int messageId, int messageType, const web::json::value& data) {
  guarded("ProceedWithUpdate", false, [&] {
    const std::string deviceId = text(data, "deviceId");
    const std::string deviceAddress = text(data, "deviceAddress");
    const int ackType =
        data.is_object() && data.has_field("ackType") ? data.at("ackType").as_integer() : kDefaultAckType;
    IProceedWithDeviceUpdate(deviceId, deviceAddress, static_cast<UI_ACK_UPDATE>(ackType));
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::VideoDeviceResetConfigAck(int messageId, int messageType, const web::json::value& data) {
  guarded("VideoDeviceResetConfigAck", false, [&] {
    if (data.is_object() && data.has_field("DeviceID")) IVideoDeviceResetConfig(text(data, "DeviceID"));
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::ApplyPanTiltVideoConfig(int messageId, int messageType, const web::json::value& data) {
  guarded("ApplyPanTiltVideoConfig", false, [&] {
    IApplyPanTiltVideoConfig(text(data, "DeviceID"), text(data, "Action"), text(data, "Value"));
    sendFrame(messageId, messageType, web::json::value::object());
  });
}

void CAppMessageHandler::UpdateUserAndProxyDetails(const web::json::value& data) {
  guarded("UpdateUserAndProxyDetails", false, [&] { IUpdateUserAndProxyDetails(data); });
}

}  // namespace ulvor::ulvorlink
