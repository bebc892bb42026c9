/*
 * Answers UI commands by calling the core through m_uiInterface and sending the result with
 * respond or respondWithText. The table at the top ties each command code to its handler. Handlers
 * with input take it from the message's data text; when that input is missing they fill errorText,
 * return an error code and send no response themselves. Changing the call control settings goes
 * through two helpers that fill one shared record, which the core then completes with the reply
 * text.
 */
#pragma once
// The request handlers of CULClientHandler, one per UI command. Each runs on the SDK
// executor's thread with the client's request lock held, after the envelope passed
// validation and the core's UI interface was found where the command needs it. A
// handler that succeeds has sent its response; a JSON error escapes to the dispatch.
#include <Poco/JSON/Array.h>

#include <algorithm>
#include <cctype>
#include <list>

#include "JsonText.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SdkDefs/AppDefs.h"
#include "UiBridge/CULClientHandler.h"
#include "UiBridge/PresenceTable.h"
#include "UiSupport/UISoftphonepDetails.h"

namespace talv_sdk::uibridge {

// The number is the code that LookupCommandCode returns for the command name. The flag says that
// the handler needs the core: the three rows with false never touch m_uiInterface, and a handler
// that starts to use it must have true here.
template <typename Config>
const typename CULClientHandler<Config>::CommandHandler CULClientHandler<Config>::kHandlers[kCommandCount] = {
    {1, &CULClientHandler::HandleGetNamesOfConnectedHSRequest, true},
    {2, &CULClientHandler::HandleGetDefaultSPPresenceRequest, true},
    {3, &CULClientHandler::HandleGetDefaultDeviceSettingRequest, true},
    {4, &CULClientHandler::HandleGetAvailableSPDetailsRequest, true},
    {5, &CULClientHandler::HandleSetCCSettingRequest, true},
    {6, &CULClientHandler::HandleSetDeviceStateRequest, true},
    {7, &CULClientHandler::HandleGetAppStateRequest, true},
    {8, &CULClientHandler::HandleSetQuelbSettingRequest, true},
    {9, &CULClientHandler::HandleGetQuelbSettingRequest, true},
    {10, &CULClientHandler::HandleSetDeviceUpdateRequest, true},
    {11, &CULClientHandler::HandleGetAppVersionRequest, false},
    {12, &CULClientHandler::HandleHeartBeatRequest, false},
    {13, &CULClientHandler::HandleAgentRegisterRequest, false},
};

namespace detail {

inline std::string emptyDataText(const std::string& command) {
  return "Empty json value for 'data' attribute in  " + command + " request";
}

// The member as a JSON object; anything else is a JSON error of the request.
inline Poco::JSON::Object::Ptr memberObject(const Poco::JSON::Object::Ptr& data, const std::string& name) {
  // A missing member gives an empty Var, whose type also differs, so it ends in the same exception
  // as a string or a number. The type is compared first because extract throws its own error on a
  // mismatch.
  const Poco::Dynamic::Var value = data->get(name);
  if (value.type() != typeid(Poco::JSON::Object::Ptr) || value.extract<Poco::JSON::Object::Ptr>().isNull())
    throw Poco::JSON::JSONException("'" + name + "' is not a JSON object");
  return value.extract<Poco::JSON::Object::Ptr>();
}

}  // namespace detail

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleGetNamesOfConnectedHSRequest(Message& message, std::string&) {
  std::vector<talv_sdk::HeadsetInfo> headsets;
  m_uiInterface->GetConnectedHeadsets(headsets);
  // With no headset connected the array stays empty and the response is still sent.
  Poco::JSON::Array::Ptr list = new Poco::JSON::Array();
  for (const auto& headset : headsets) {
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object();
    object->set("HSName", headset.name);
    object->set("DeviceInstance", headset.deviceInstanceId);
    object->set("DualSoftphoneSupport", std::string(headset.dualSoftphoneSupport ? "Yes" : "No"));
    list->add(object);
  }
  Poco::JSON::Object data;
  data.set("ConnHeadsets", list);
  respond(message, data);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleGetDefaultSPPresenceRequest(Message& message, std::string&) {
  std::string deviceInstanceId;
  // One call gives both values: the presence name is returned and the device it belongs to is
  // written to deviceInstanceId.
  const std::string presence = m_uiInterface->GetDefaultSPPresence(deviceInstanceId);
  // Uses the same table as the presence notifications, so a state that a client asks for and one
  // that is pushed to it have the same spelling.
  const std::string state = LookupPresenceState(presence);
  if (state.empty())
    log(loghub::LOG_ERROR, __LINE__, "HandleGetDefaultSPPresenceRequest",
        "Mapping to the UL state from the busylight state failed : " + presence);
  Poco::JSON::Object data;
  data.set("DeviceInstanceID", deviceInstanceId);
  data.set("SFStatus", state);
  respond(message, data);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleGetDefaultDeviceSettingRequest(Message& message, std::string&) {
  std::string text;
  m_uiInterface->GetDefaultDeviceSetting(text);
  // The device setting only decides whether the settings are fetched. When it is empty,
  // GetCCSettings is not called and the empty text goes to the response; otherwise the same
  // variable is passed on, and the response carries what it holds afterwards.
  if (!text.empty()) {
    m_uiInterface->GetCCSettings(text);
    log(loghub::LOG_INFO, __LINE__, "HandleGetDefaultDeviceSettingRequest", "Get CC Settings: " + text);
  }
  respondWithText(message, text);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleGetAvailableSPDetailsRequest(Message& message, std::string&) {
  std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>> softphones;
  m_uiInterface->GetAvailableSoftphones(softphones);
  // Only a list that is empty from the start gets the empty object. When the filter below drops
  // every entry, the response is the combined text of an empty list.
  if (softphones.empty()) {
    respond(message, Poco::JSON::Object());
    return UiBridge::UI_SUCCESS;
  }
  std::vector<UiSupport::UISoftphonepDetails> kept;
  for (const auto& softphone : softphones) {
    // The pointer is tested first because entries may be null. A named softphone that is installed
    // but not active is kept; an active one without a name is dropped.
    if (softphone && (softphone->isInstalled || softphone->isActive) && !softphone->name.empty())
      kept.emplace_back(softphone);
  }
  std::string text;
  UiSupport::UISoftphonepDetails::GetCombinedJsonText(kept, text);
  respondWithText(message, text);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleSetCCSettingRequest(Message& message, std::string& errorText) {
  // Tested before parsing, so that empty data gets its own error answer and does not end as a JSON
  // error.
  if (message.getData().empty()) {
    errorText = detail::emptyDataText(message.getCmd());
    return UiBridge::UI_EMPTY_DATA;
  }
  const auto data = detail::parseObject(message.getData());
  auto settings = std::make_shared<UICCSettingsDetails>();
  const bool hasDefaultSoftphone = data->has("DefaultSP");
  const bool hasAudioMode = data->has("AlwaysAudio");
  // One of the two keys is enough. Data with neither is refused with the same code as empty data
  // but another text.
  if (!hasDefaultSoftphone && !hasAudioMode) {
    errorText = "Missed mandatory json value for 'data' attribute in  " + message.getCmd() + " request";
    return UiBridge::UI_EMPTY_DATA;
  }
  // Both helpers run before the core is called, so a member that is not an object throws before
  // any setting has been passed on. The field of a key that was not given keeps the record's
  // initial value.
  if (hasDefaultSoftphone) HandleSetCCDefaultSP(settings, data);
  if (hasAudioMode) HandleSetCCAudioMode(settings, data);
  m_uiInterface->SetCCSettings(settings);
  // The record is shared with the core, which writes responseData during SetCCSettings, so the
  // reply can be read only after that call.
  respondWithText(message, settings->responseData);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
void CULClientHandler<Config>::HandleSetCCDefaultSP(const std::shared_ptr<UICCSettingsDetails>& settings,
                                                    const Poco::JSON::Object::Ptr& data) const {
  using appdefs::kNoDefaultSoftphone;
  const auto softphone = detail::memberObject(data, "DefaultSP");
  UiSupport::UISoftphonepDetails record;
  // A record that does not parse, or parses without a name, is not an error: it selects
  // kNoDefaultSoftphone, just as a request for no default would.
  if (!detail::compactText(*softphone).empty() && record.Parse(softphone))
    settings->defaultSoftphone = record.name().empty() ? kNoDefaultSoftphone : record.name();
  else
    settings->defaultSoftphone = kNoDefaultSoftphone;
}

template <typename Config>
void CULClientHandler<Config>::HandleSetCCAudioMode(const std::shared_ptr<UICCSettingsDetails>& settings,
                                                    const Poco::JSON::Object::Ptr& data) const {
  const auto audioMode = detail::memberObject(data, "AlwaysAudio");
  // Set before the early returns, so a missing or unknown mode reaches the core as not given and
  // not as off.
  settings->alwaysAudio = kAlwaysAudioNotGiven;
  if (detail::compactText(*audioMode).empty()) return;
  // The key occurs twice, once as the member and once inside it:
  // {"AlwaysAudio":{"AlwaysAudio":"On"}} gives 1 and "OFF" gives 0, since case is ignored. A value
  // such as "auto" leaves the mode as not given.
  const Poco::Dynamic::Var inner = audioMode->get("AlwaysAudio");
  if (inner.isEmpty()) return;
  const std::string mode = common_utils::CCommonUtilities::toLower(inner.convert<std::string>());
  if (mode == "on") settings->alwaysAudio = 1;
  else if (mode == "off") settings->alwaysAudio = 0;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleSetDeviceStateRequest(Message& message, std::string& errorText) {
  if (message.getData().empty()) {
    errorText = detail::emptyDataText(message.getCmd());
    return UiBridge::UI_EMPTY_DATA;
  }
  const auto data = detail::parseObject(message.getData());
  std::string state;
  bool stateMissing = false;
  if (data->has("State")) {
    state = data->get("State").convert<std::string>();
  } else {
    errorText = "Mandatory json value for 'status' attribute in  " + message.getCmd() + " request";
    // Only remembered here, so that the device check still runs. When both members are missing,
    // the text about DeviceInstanceID replaces this one; when only the state is missing, this text
    // stays.
    stateMissing = true;
  }
  if (!data->has("DeviceInstanceID")) {
    errorText = "Mandatory json value for 'DeviceInstanceID' attribute in  " + message.getCmd() + " request";
    return UiBridge::UI_EMPTY_DATA;
  }
  const std::string deviceInstanceId = data->get("DeviceInstanceID").convert<std::string>();
  if (stateMissing) return UiBridge::UI_EMPTY_DATA;
  // Reached only with both members present. No result is taken from the call, so the SUCCESS below
  // says that the request was handed to the core.
  m_uiInterface->SetDeviceState(deviceInstanceId, state);
  Poco::JSON::Object reply;
  reply.set("Status", std::string("SUCCESS"));
  respond(message, reply);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleGetAppStateRequest(Message& message, std::string&) {
  std::string state;
  m_uiInterface->GetAppState(state);
  // The core's text becomes the response data without being looked at here.
  respondWithText(message, state);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleSetQuelbSettingRequest(Message& message,
                                                                             std::string& errorText) {
  if (message.getData().empty()) {
    errorText = detail::emptyDataText(message.getCmd());
    return UiBridge::UI_EMPTY_DATA;
  }
  log(loghub::LOG_INFO, __LINE__, "HandleSetQuelbSettingRequest", "BL config to TALV-SDK from UI: " + message.getData());
  // The data is passed on as text without being parsed here, and what the core returns becomes the
  // reply.
  const std::string result = m_uiInterface->SetQuelbSettings(message.getData());
  respondWithText(message, result);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleGetQuelbSettingRequest(Message& message, std::string&) {
  const std::string settings = m_uiInterface->GetQuelbSettings();
  log(loghub::LOG_INFO, __LINE__, "HandleGetQuelbSettingRequest", "BL config to UI: " + settings);
  respondWithText(message, settings);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleSetDeviceUpdateRequest(Message& message,
                                                                             std::string& errorText) {
  if (message.getData().empty()) {
    errorText = "Empty 'data' attribute received in " + message.getCmd() + " request";
    return UiBridge::UI_EMPTY_DATA;
  }
  // Like the Quelb settings, the request text goes to the core unparsed and the returned text is
  // the reply.
  const std::string result = m_uiInterface->SetDeviceUpdates(message.getData());
  respondWithText(message, result);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleGetAppVersionRequest(Message& message, std::string&) {
  Poco::JSON::Object data;
  // Taken from the SDK's common utilities, so a client can ask for the version while the core's
  // interface is absent.
  data.set("version", common_utils::CCommonUtilities::getSDKCurrentVersion());
  respond(message, data);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleHeartBeatRequest(Message& message, std::string&) {
  Poco::JSON::Object data;
  data.set("status", std::string("alive"));
  respond(message, data);
  return UiBridge::UI_SUCCESS;
}

template <typename Config>
UiBridge::UIErrorCodes CULClientHandler<Config>::HandleAgentRegisterRequest(Message& message, std::string& errorText) {
  if (message.getData().empty()) {
    errorText = detail::emptyDataText(message.getCmd());
    return UiBridge::UI_EMPTY_DATA;
  }
  const auto data = detail::parseObject(message.getData());
  // agentName is optional: without it the client keeps its name and agent flag, and the reply is
  // still "registered".
  if (data->has("agentName")) {
    setClientName(data->get("agentName").convert<std::string>());
    setAgentFlag(true);
  }
  Poco::JSON::Object reply;
  reply.set("status", std::string("registered"));
  respond(message, reply);
  return UiBridge::UI_SUCCESS;
}

}  // namespace talv_sdk::uibridge
