/*
 * Turns the agent's callbacks into frames for the UI and builds the larger status frames.
 * uiCallback asks the callback table for the id's kind, then either fills a local frame that is
 * sent at its end or hands over to a helper that sends for itself. Device-list callbacks only ask
 * the coalescer for a refresh, which later calls deviceListFrame on its own thread. StartupStatus
 * gathers several status texts into one bundle, sends it and follows it with the device list.
 */
#include <system_error>

#include "AgentCore/AgentExports.h"
#include "AgentCore/UiMessageIds.h"
#include "AgentRecords/JsonText.h"
#include "CallbackTable.h"
#include "CoreUtil/StringUtil.h"
#include "RefreshCoalescer.h"
#include "RouterState.h"
#include "UiMsgRouter/CAppMessageHandler.h"

namespace ulvor::ulvorlink {
namespace {

// No blank between "SDK" and the version would read wrong in the About box.
constexpr const char* kSdkVersionPrefix = "TALV SDK ";
constexpr const char* kSdkDisconnected = " NA (Disconnected)";
// The device enumeration status that means the agent is not up.
constexpr int kAgentDownStatus = 2;

// Leaves "Data" out; a caller that needs it adds it with setData.
web::json::value frameOf(int messageId, int messageType) {
  auto frame = web::json::value::object();
  frame["MessageID"] = web::json::value::number(messageId);
  frame["MessageType"] = web::json::value::number(messageType);
  return frame;
}

void setData(web::json::value& frame, web::json::value data) { frame["Data"] = std::move(data); }

// The update success and failure objects of their frames.
web::json::value updateResult(const char* typeKey, int type, int value1, int value2, const std::string& deviceId) {
  auto object = web::json::value::object();
  object[typeKey] = web::json::value::number(type);
  // Both members go in or neither does: 0 and 40 give CurrentStep 0 and Percentage 40, while 0 and
  // 0 leave only the type and the DeviceID.
  if (value1 != 0 || value2 != 0) {
    object["CurrentStep"] = web::json::value::number(value1);
    object["Percentage"] = web::json::value::number(value2);
  }
  object["DeviceID"] = web::json::value::string(deviceId);
  return object;
}

// A missing key gives JSON null, where at() alone would throw and cost the whole frame.
web::json::value member(const web::json::value& object, const char* key) {
  return object.has_field(key) ? object.at(key) : web::json::value::null();
}

// The prefix goes only before a real version: "4.2" gives "TALV SDK 4.2", and an empty version
// gives the disconnected text alone.
std::string sdkVersionText(const std::string& version) {
  return version.empty() ? std::string(kSdkDisconnected) : kSdkVersionPrefix + version;
}

}  // namespace

void CAppMessageHandler::uiCallback(int id, int value1, int value2, const std::string& data) {
  using uimsg::CallbackKind;
  // Stays null unless a case fills it. The cases that call a sending helper leave it null, so the
  // send at the end does not repeat their frame.
  web::json::value frame;
  try {
    switch (uimsg::callbackKind(id)) {
      case CallbackKind::None: break;
      case CallbackKind::UpdateSuccess:
        frame = frameOf(UIMessageID::MSG_IPC_UI_UPDATE_SUCCESS, 2);
        setData(frame, updateResult("UpdateSuccessType", uimsg::updateSuccessType(id), value1, value2, data));
        break;
      case CallbackKind::UpdateFailure:
        frame = frameOf(UIMessageID::MSG_IPC_UI_UPDATE_FAILURE, 2);
        setData(frame, updateResult("UpdateFailureType", uimsg::updateFailureType(id), value1, value2, data));
        break;
      case CallbackKind::UpdateProgress: {
        const auto d = web::json::value::parse(data);
        // Valid JSON such as an array has no named members to read. The exception is caught below,
        // so such data is logged and no frame goes out.
        if (!d.is_object()) throw web::json::json_exception("the progress data is not a JSON object");
        auto object = web::json::value::object();
        object["UpdateProgressEvent"] = web::json::value::number(uimsg::updateProgressEvent(id));
        if (value1 != 0 || value2 != 0) {
          object["CurrentStep"] = web::json::value::number(value1);
          object["Percentage"] = web::json::value::number(value2);
          object["DisplayText"] = member(d, "DisplayText");
        }
        object["DeviceID"] = member(d, "DeviceID");
        frame = frameOf(UIMessageID::MSG_IPC_UI_UPDATE_PROGRESS, 2);
        setData(frame, std::move(object));
        break;
      }
      // The mapped number takes the place of the callback id as MessageID: 23 here and 24 for the
      // ProgressEmpty id.
      case CallbackKind::ProgressData: FormJsonMessageAndSend(uimsg::updateProgressEvent(id), 2, data); break;
      case CallbackKind::ProgressEmpty: sendFrame(uimsg::updateProgressEvent(id), 2, web::json::value::object()); break;
      case CallbackKind::DeviceDetails: uimsg::deviceListRefreshes().request(); break;
      case CallbackKind::ShutdownDone:
        // The order matters. The cancel runs the sends that waited for a refresh on this thread,
        // and they still need the sending interface; with the interface cleared first they would
        // be dropped. The hook comes last, when the coalescer's thread has been ended and the
        // interface is gone.
        uimsg::deviceListRefreshes().cancel();
        uimsg::sender().store(nullptr);
        uimsg::logLine(kLogInfo, "CAppMessageHandler::uiCallback", "The agent has shut down");
        uimsg::runShutdownHook();
        break;
      // Type 2 makes the helper send the details itself; its return value is then empty and not
      // needed.
      case CallbackKind::ForceUpdate: GetForceUpdateDetails(id, 2); break;
      case CallbackKind::DeviceIdObject: {
        auto object = web::json::value::object();
        object["DeviceID"] = web::json::value::string(data);
        sendFrame(id, 2, std::move(object));
        break;
      }
      case CallbackKind::EmptyObject:
        frame = frameOf(id, 2);
        setData(frame, web::json::value::object());
        break;
      case CallbackKind::StateObject: {
        auto object = web::json::value::object();
        object["State"] = web::json::value::number(value1);
        sendFrame(id, 2, std::move(object));
        break;
      }
      case CallbackKind::UserSetObject: {
        auto object = web::json::value::object();
        object["UserSet"] = web::json::value::number(value1);
        object["DeviceID"] = web::json::value::string(data);
        sendFrame(id, 2, std::move(object));
        break;
      }
      case CallbackKind::ToggleStatus: SendToggleStatus(id, 2, value1); break;
      case CallbackKind::UiElementStatus: sendUIElementStatus(id, 2, data, value1); break;
      case CallbackKind::RawData: FormJsonMessageAndSend(id, 2, data); break;
      case CallbackKind::NoticeEmpty: sendFrame(id, 0, web::json::value::object()); break;
    }
  } catch (const web::json::json_exception& e) {
    // Only JSON errors stop here; an exception of another type that leaves the switch goes on to
    // the caller.
    uimsg::logLine(kLogException, "CAppMessageHandler::uiCallback", e.what());
    return;
  }
  // The check avoids queueing a frame that has nowhere to go. send loads the interface again when
  // the frame's turn comes, as it may have been cleared by then.
  if (!frame.is_null() && uimsg::sender().load() != nullptr) uimsg::send(std::move(frame));
}

// Builds the list now, on the caller's thread, and does not ask the coalescer for a refresh, so
// the window does not delay or merge it. It still waits behind refreshes asked for earlier.
void CAppMessageHandler::SendDeviceDetails() { uimsg::sendText(uimsg::deviceListFrame()); }

// Written as the text its json::value would serialise to ({"Data":{...},"MessageID":..,
// "MessageType":2}, members in name order; "Data" null when there is neither list): the
// list is tens of KiB, and a value holding it is escaped byte by byte when serialised.
std::string uimsg::deviceListFrame() {
  const std::string devices = IExposeDatatoUI();
  const std::string settings = IExposeCCSettingstoUI();
  std::string text;
  // Room for a quarter more than each text, for the escapes, plus 96 for the fixed parts: 40000
  // and 400 bytes reserve 50596. A text with more escapes only makes the string grow again.
  text.reserve(devices.size() + devices.size() / 4 + settings.size() + settings.size() / 4 + 96);
  text += R"({"Data":)";
  if (devices.empty() && settings.empty()) {
    text += "null";
  } else {
    text += '{';
    if (!settings.empty()) {
      text += R"("CCSettings":)";
      jsontext::appendQuoted(text, settings);
    }
    if (!devices.empty()) {
      // The comma is needed only when CCSettings was written before; with the device list alone it
      // would make the JSON invalid.
      if (!settings.empty()) text += ',';
      text += R"("DeviceDetails":)";
      jsontext::appendQuoted(text, devices);
    }
    text += '}';
  }
  text += R"(,"MessageID":)" + std::to_string(UIMessageID::MSG_IPC_UI_CB_REFRESH_UI) + R"(,"MessageType":2})";
  return text;
}

// With messageType 2 the details are passed on for sending and the result is empty; with another
// type nothing is sent and the JSON text is returned.
std::string CAppMessageHandler::GetForceUpdateDetails(int messageId, int messageType) {
  static constexpr const char* kContext = "CAppMessageHandler::GetForceUpdateDetails";
  try {
    std::string deviceIds;
    int postponeAttempts = 0;
    std::string message;
    IUpdatesForDevices(deviceIds, &postponeAttempts, message);
    auto object = web::json::value::object();
    object["deviceId"] = web::json::value::string(deviceIds);
    object["postponeAttempts"] = web::json::value::number(postponeAttempts);
    object["message"] = web::json::value::string(message);
    const std::string text = object.serialize();
    if (messageType != 2) return text;
    FormJsonMessageAndSend(messageId, 2, text);
  } catch (const web::json::json_exception& e) {
    uimsg::logLine(kLogException, kContext, e.what());
  } catch (const std::system_error& e) {
    uimsg::logLine(kLogException, kContext, e.what());
  } catch (const std::bad_exception& e) {
    uimsg::logLine(kLogException, kContext, e.what());
  }
  // Reached after a send as well as after a logged failure, so an empty result does not tell the
  // two apart.
  return {};
}

void CAppMessageHandler::SendToggleStatus(int messageId, int messageType, int status) {
  try {
    auto object = web::json::value::object();
    object["Status"] = web::json::value::number(status);
    sendFrame(messageId, messageType, std::move(object));
  } catch (const std::exception& e) {
    uimsg::logLine(kLogException, "CAppMessageHandler::SendToggleStatus", e.what());
  }
}

// Takes the ids as one comma-separated text: "A1,B2" with status 1 gives
// {"DeviceID":["A1","B2"],"Status":1}. When the split yields no parts, "DeviceID" is left out and
// not sent as an empty array.
void CAppMessageHandler::sendUIElementStatus(int messageId, int messageType, std::string_view deviceIds, int status) {
  try {
    auto object = web::json::value::object();
    object["Status"] = web::json::value::number(status);
    const auto parts = StringUtil::split(std::string(deviceIds), ',');
    if (!parts.empty()) {
      auto ids = web::json::value::array(parts.size());
      for (std::size_t i = 0; i < parts.size(); ++i) ids[i] = web::json::value::string(parts[i]);
      object["DeviceID"] = std::move(ids);
    }
    sendFrame(messageId, messageType, std::move(object));
  } catch (const std::exception& e) {
    uimsg::logLine(kLogException, "CAppMessageHandler::sendUIElementStatus", e.what());
  }
}

// The members are set one after another, so a caught failure returns those set before it: if the
// tenant call throws a system_error, the object holds AgentStatus alone.
web::json::value CAppMessageHandler::SendDeviceEnumerationStatus() {
  static constexpr const char* kContext = "CAppMessageHandler::SendDeviceEnumerationStatus";
  auto object = web::json::value::object();
  try {
    object["AgentStatus"] =
        web::json::value::boolean(static_cast<int>(IGetDeviceEnumerationStatus()) != kAgentDownStatus);
    object["TenantDetails"] = web::json::value::string(IgetTenantValues());
    object["SDK version"] = web::json::value::string(sdkVersionText(IgetTalvversion()));
  } catch (const web::json::json_exception& e) {
    m_logHub->log(kLogException, kContext, e.what());
  } catch (const std::system_error& e) {
    m_logHub->log(kLogException, kContext, e.what());
  } catch (const std::bad_exception& e) {
    m_logHub->log(kLogException, kContext, e.what());
  }
  return object;
}

// Each part is serialised to text and stored as a string, so the receiver parses the bundle first
// and then each member again; CCStatus, for example, holds the text of an object with
// isCCAvailable.
void CAppMessageHandler::StartupStatus(int messageId, int messageType) {
  auto bundle = web::json::value::object();
  bundle["AgentStartupStatus"] = web::json::value::string(SendDeviceEnumerationStatus().serialize());
  auto cc = web::json::value::object();
  cc["isCCAvailable"] = web::json::value::number(static_cast<int>(IIsCCInitialized()));
  bundle["CCStatus"] = web::json::value::string(cc.serialize());
  bundle["AboutDetails"] = web::json::value::string(IGetAboutDetails().serialize());
  bundle["NewAgentDetails"] = web::json::value::string(IGetAgentPackagingInfo().serialize());
  // The messageType decides what lands here: with 2 the details go out separately under this
  // messageId and the member is an empty string, otherwise it holds their text.
  bundle["ForceUpdateDetails"] = web::json::value::string(GetForceUpdateDetails(messageId, messageType));
  auto fromFile = web::json::value::object();
  fromFile["LocalUpdate"] = web::json::value::boolean(IGetUpdateFromFile());
  bundle["UpdateFromFile"] = web::json::value::string(fromFile.serialize());
  const std::string text = bundle.serialize();
  m_logHub->log(kLogInfo, "CAppMessageHandler::StartupStatus", "enumeration status" + text);
  FormJsonMessageAndSend(messageId, messageType, text);
  // Called after the bundle has been handed over, so the device list is queued behind it.
  SendDeviceDetails();
  ICheckBatteryStatus();
}

}  // namespace ulvor::ulvorlink
