/*
 * Turns REST requests into event numbers for one message handler. Each row of the macro table
 * defines a node class whose POST, PUT and DELETE either pass their event to Serve or, where the
 * row says kNone, fall back to the CRestAPI method of the same verb. Serve reads the JSON body
 * when asked, calls the handler and sends its result code and error text as the response. The
 * nodes differ in nothing but their word and their three events, so what a request means is
 * decided in the handler.
 */
#include "WebCallWatcher/RestAPINodes.h"

#include <optional>

namespace talv_sdk::restadapter {
namespace {

// A verb a node does not serve.
constexpr std::optional<WCW::WCWEvents> kNone = std::nullopt;

}  // namespace

// Null is accepted here, because Serve tests the pointer on every request. It is kept as a raw
// pointer, so a handler that is set must outlive the requests this node serves.
RestAPINode::RestAPINode(const std::string& word, RestMessageHandler* handler) : CRestAPI(word), _pHandler(handler) {}

// Runs one event from request to response and returns what SendResponse returns. Both outcomes of
// the handler check meet in that one call, so a missing handler is still answered.
bool RestAPINode::Serve(WCW::WCWEvents event, bool readBody, Poco::Net::HTTPServerRequest& request,
                        Poco::Net::HTTPServerResponse& response) {
  std::string errorText;
  WCW::WCWErrorCodes code = WCW::WCW_SUCCESS;
  // Starts as a failure and turns to 200 in one place, on WCW_SUCCESS. Every other result code
  // goes out as 400, and the code and errorText passed along tell the causes apart.
  auto status = Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
  if (_pHandler != nullptr) {
    // Stays a null pointer when readBody is false, so the handler must not touch the object for
    // such an event.
    Poco::SharedPtr<Poco::JSON::Object> json;
    if (readBody) json = _GetRequestJsonData(request);
    code = _pHandler->HandleMessage(event, json, errorText);
    if (code == WCW::WCW_SUCCESS) status = Poco::Net::HTTPResponse::HTTP_OK;
  } else {
    // The request body is left unread on this path, and status keeps its initial 400.
    code = WCW::WCW_HANDLER_NOT_SET;
    errorText = "Call handler is not set.";
  }
  return SendResponse(response, status, code, errorText);
}

// One row a node: its word and the request number of each verb it serves.
#define WCW_REST_NODE(Name, Word, Post, Put, Delete)                                                     \
  Name::Name(RestMessageHandler* handler) : RestAPINode(Word, handler) {}                                \
  bool Name::HandlePOST(std::string& query, Poco::Net::HTTPServerRequest& request,                       \
                        Poco::Net::HTTPServerResponse& response) {                                       \
    const std::optional<WCW::WCWEvents> event = Post;                                                    \
    return event ? Serve(*event, true, request, response) : CRestAPI::HandlePOST(query, request, response); \
  }                                                                                                      \
  bool Name::HandlePUT(std::string& query, Poco::Net::HTTPServerRequest& request,                        \
                       Poco::Net::HTTPServerResponse& response) {                                        \
    const std::optional<WCW::WCWEvents> event = Put;                                                     \
    return event ? Serve(*event, true, request, response) : CRestAPI::HandlePUT(query, request, response); \
  }                                                                                                      \
  bool Name::HandleDELETE(std::string& query, Poco::Net::HTTPServerRequest& request,                     \
                          Poco::Net::HTTPServerResponse& response) {                                     \
    const std::optional<WCW::WCWEvents> event = Delete;                                                  \
    if (!event) return CRestAPI::HandleDELETE(query, request, response);                                 \
    /* A logout carries nothing the handler reads. */                                                    \
    return Serve(*event, *event != WCW::EV_SF_LOGOUT, request, response);                                \
  }

// The columns after the word are POST, PUT and DELETE. In this row a POST runs EV_SF_LOGIN with
// the body read, a DELETE runs EV_SF_LOGOUT without reading it, and a PUT goes to
// CRestAPI::HandlePUT.
WCW_REST_NODE(SFLoginLogOutAPI, "login-logout", WCW::EV_SF_LOGIN, kNone, WCW::EV_SF_LOGOUT)
WCW_REST_NODE(CallAPI, "call", WCW::EV_CALL_CREATION, WCW::EV_CALL_UPDATION, WCW::EV_CALL_DELETE)
WCW_REST_NODE(ConferenceCallAPI, "confcall", WCW::EV_CONF_CALL_START, kNone, WCW::EV_CONF_CALL_END)
WCW_REST_NODE(ConferenceCallHoldAPI, "confhold", kNone, WCW::EV_CONF_CALL_HOLD, kNone)
WCW_REST_NODE(ConferenceCallResumeAPI, "confresume", kNone, WCW::EV_CONF_CALL_RESUME, kNone)
WCW_REST_NODE(HoldCallAPI, "holdcall", kNone, WCW::EV_CALL_HOLD, kNone)
WCW_REST_NODE(ResumeCallAPI, "resumecall", kNone, WCW::EV_CALL_RESUME, kNone)
WCW_REST_NODE(MuteAPI, "mute", kNone, WCW::EV_MUTE, kNone)
WCW_REST_NODE(CallRejectedAPI, "callrejected", kNone, kNone, WCW::EV_CALL_REJECTED)
WCW_REST_NODE(CallFailedAPI, "callfailed", kNone, WCW::EV_CALL_FAILED, kNone)
WCW_REST_NODE(RedialAPI, "redial", kNone, WCW::EV_REDIAL, kNone)
WCW_REST_NODE(MuteStatusAPI, "mutestatus", kNone, WCW::EV_SOFTPHONE_MUTE_STATUS, kNone)
WCW_REST_NODE(DeviceChangeAPI, "devicechange", kNone, WCW::EV_ACTIVE_DEVICE_CHANGED, kNone)
WCW_REST_NODE(EnableDisableLoggingAPI, "Logging", WCW::EV_ENABLE_LOGGING, kNone, WCW::EV_DISABLE_LOGGING)
WCW_REST_NODE(CDNDStatusAPI, "DNDStatus", kNone, WCW::EV_DND_STATUS, kNone)
WCW_REST_NODE(DNDIncomingCallAcceptAPI, "DNDIncomingCallAccepted", WCW::EV_DND_INCOMING_CALL_ACCEPT, kNone, kNone)
WCW_REST_NODE(SystemInformationAPI, "SystemInformation", kNone, WCW::EV_SYSTEM_INFORMATION, kNone)
WCW_REST_NODE(OffhookAPI, "offhook", kNone, WCW::EV_OFFHOOK, kNone)
WCW_REST_NODE(SetPresenceAPI, "SetPresence", kNone, WCW::EV_SET_PRESENCE, kNone)
WCW_REST_NODE(CPresentingAPI, "Presenting", kNone, WCW::EV_PRESENTING, kNone)
WCW_REST_NODE(CIMNotificationAPI, "IMNotification", kNone, WCW::EV_IM_NOTIFICATION, kNone)

#undef WCW_REST_NODE

}  // namespace talv_sdk::restadapter
