#pragma once
// The API nodes under a REST softphone's root: each answers its verbs by handing the
// request body and a fixed request number to the softphone's REST handler, then answers
// 200 (no body) or 400 with the code and text. They keep no state between requests.
#include <string>

#include "WebCallWatcher/CRestAPI.h"
#include "WebCallWatcher/RestMessageHandler.h"

namespace talv_sdk::restadapter {

// What every API node shares: the handler (not owned; it owns the tree) and the one way
// a verb is served.
class RestAPINode : public CRestAPI {
 public:
  RestAPINode(const std::string& word, RestMessageHandler* handler);

 protected:
  // readBody false hands an empty pointer and leaves the body unread.
  bool Serve(WCW::WCWEvents event, bool readBody, Poco::Net::HTTPServerRequest& request,
             Poco::Net::HTTPServerResponse& response);

  RestMessageHandler* _pHandler;
};

#define WCW_REST_NODE_CLASS(Name)                                                                    \
  class Name : public RestAPINode {                                                                  \
   public:                                                                                           \
    explicit Name(RestMessageHandler* handler);                                                      \
                                                                                                     \
   protected:                                                                                        \
    bool HandlePOST(std::string& query, Poco::Net::HTTPServerRequest& request,                       \
                    Poco::Net::HTTPServerResponse& response) override;                               \
    bool HandlePUT(std::string& query, Poco::Net::HTTPServerRequest& request,                        \
                   Poco::Net::HTTPServerResponse& response) override;                                \
    bool HandleDELETE(std::string& query, Poco::Net::HTTPServerRequest& request,                     \
                      Poco::Net::HTTPServerResponse& response) override;                             \
  };

WCW_REST_NODE_CLASS(SFLoginLogOutAPI)
WCW_REST_NODE_CLASS(CallAPI)
WCW_REST_NODE_CLASS(ConferenceCallAPI)
WCW_REST_NODE_CLASS(ConferenceCallHoldAPI)
WCW_REST_NODE_CLASS(ConferenceCallResumeAPI)
WCW_REST_NODE_CLASS(HoldCallAPI)
WCW_REST_NODE_CLASS(ResumeCallAPI)
WCW_REST_NODE_CLASS(MuteAPI)
WCW_REST_NODE_CLASS(CallRejectedAPI)
WCW_REST_NODE_CLASS(CallFailedAPI)
WCW_REST_NODE_CLASS(RedialAPI)
WCW_REST_NODE_CLASS(MuteStatusAPI)
WCW_REST_NODE_CLASS(DeviceChangeAPI)
WCW_REST_NODE_CLASS(EnableDisableLoggingAPI)
WCW_REST_NODE_CLASS(CDNDStatusAPI)
WCW_REST_NODE_CLASS(DNDIncomingCallAcceptAPI)
WCW_REST_NODE_CLASS(SystemInformationAPI)
WCW_REST_NODE_CLASS(OffhookAPI)
WCW_REST_NODE_CLASS(SetPresenceAPI)
WCW_REST_NODE_CLASS(CPresentingAPI)
WCW_REST_NODE_CLASS(CIMNotificationAPI)

#undef WCW_REST_NODE_CLASS

}  // namespace talv_sdk::restadapter
