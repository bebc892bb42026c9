#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Poco/JSON/Parser.h>

#include "FakeHttp.h"
#include "RecordingRestSoftphone.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "WebCallWatcher/CRestHandler.h"

namespace {

using talv_sdk::restadapter::CRestHandler;
using weblistener_test::FakeRequest;
using weblistener_test::RecordingRestSoftphone;

enum class State { LoggedOut, LoggedIn, LoggedInWithoutFeatures };

constexpr const char* kFullLogin =
    R"({"SPName":"Softphone::Web","SPBrandName":"Brand","SPVersion":"3","SPIconImage":"icon",)"
    R"("RedialSupport":"Yes","OffHookSupport":"Yes","MuteSupport":"Yes","DNDOption":"Yes"})";
constexpr const char* kBareLogin = R"({"SPName":"Web"})";

Poco::SharedPtr<Poco::JSON::Object> json(const char* text) {
  if (text == nullptr) return {};
  Poco::JSON::Parser parser;
  return new Poco::JSON::Object(*parser.parse(text).extract<Poco::JSON::Object::Ptr>());
}

struct Softphone {
  explicit Softphone(State state) : handler("abc", "abc", adapter, log) {
    if (state == State::LoggedOut) return;
    std::string err;
    EXPECT_EQ(handler.HandleMessage(WCW::EV_SF_LOGIN, json(state == State::LoggedIn ? kFullLogin : kBareLogin), err),
              WCW::WCW_SUCCESS);
    adapter.clear();
  }
  // Every event queued so far, as a poll answers them.
  std::string poll() {
    FakeRequest request("GET");
    std::string path = "callevents", query;
    handler.HandleRequest(path, query, request, request.fakeResponse());
    return request.fakeResponse().body();
  }
  RecordingRestSoftphone adapter;
  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  CRestHandler handler;
};

struct RequestCase {
  const char* name;
  State state;
  int event;
  const char* body;  // nullptr: no JSON object
  WCW::WCWErrorCodes code;
  const char* text;
  std::vector<std::string> calls;
  std::optional<std::pair<std::string, WCW::WCWErrorCodes>> programmed = std::nullopt;
};

class RequestTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestTable, RequestGivesCodeTextAndAdapterCalls) {
  const auto& c = GetParam();
  Softphone softphone(c.state);
  if (c.programmed) softphone.adapter.program(c.programmed->first, c.programmed->second);
  std::string err;
  EXPECT_EQ(softphone.handler.HandleMessage(static_cast<WCW::WCWEvents>(c.event), json(c.body), err), c.code);
  EXPECT_EQ(err, c.text);
  EXPECT_EQ(softphone.adapter.calls(), c.calls);
}

constexpr const char* kCallBody = "need to pass pass date about softphone name icon supportin features";
constexpr const char* kNoCallId = "Invalid Json Message. Json Message doesn't contain call id field.";
constexpr const char* kNoConnection = "Either connection is not established or softphone is not logged in.";
constexpr const char* kDnd = "Invalid Json Message. Json Message dosen't contain the right DND State value.";
constexpr auto In = State::LoggedIn;
constexpr auto Out = State::LoggedOut;
constexpr auto Bare = State::LoggedInWithoutFeatures;
using V = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTable,
    ::testing::Values(
        RequestCase{"LoginWithoutBody", Out, WCW::EV_SF_LOGIN, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass data about softphone name, icon and supporting features", V{}},
        RequestCase{"LoginStripsPrefixAndReadsYesExactly", Out, WCW::EV_SF_LOGIN,
                    R"({"SPName":"Softphone::Web","SPIconImage":"i","RedialSupport":"yes","OffHookSupport":"Yes"})",
                    WCW::WCW_SUCCESS, "",
                    V{"RESTSoftPhoneLogin(Web,i,false,true,false)", "RESTSoftPhoneConnectionChanged(true)"}},
        RequestCase{"LoginKeepsNameWithoutPrefix", Out, WCW::EV_SF_LOGIN, R"({"SPName":"My Softphone"})",
                    WCW::WCW_SUCCESS, "",
                    V{"RESTSoftPhoneLogin(My Softphone,,false,false,false)", "RESTSoftPhoneConnectionChanged(true)"}},
        RequestCase{"LoginRefusedByAdapter", Out, WCW::EV_SF_LOGIN, kBareLogin, WCW::WCW_FAILURE, "",
                    V{"RESTSoftPhoneLogin(Web,,false,false,false)"},
                    std::pair<std::string, WCW::WCWErrorCodes>{"RESTSoftPhoneLogin", WCW::WCW_FAILURE}},
        RequestCase{"SecondLogin", In, WCW::EV_SF_LOGIN, kFullLogin, WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"LogoutLoggedOut", Out, WCW::EV_SF_LOGOUT, nullptr, WCW::WCW_NOT_LOGGED_IN,
                    "softphone is already logged out", V{}},
        RequestCase{"Logout", In, WCW::EV_SF_LOGOUT, nullptr, WCW::WCW_SUCCESS, "",
                    V{"RESTSoftPhoneConnectionChanged(false)"}},
        RequestCase{"CallBeforeLogin", Out, WCW::EV_CALL_CREATION, R"({"CallID":7,"CallDirection":"Outgoing"})",
                    WCW::WCW_NOT_LOGGED_IN, "softphone is not logged In", V{}},
        RequestCase{"CallWithoutBody", In, WCW::EV_CALL_CREATION, nullptr, WCW::WCW_NO_JSON_DATA, kCallBody, V{}},
        RequestCase{"CallWithoutId", In, WCW::EV_CALL_CREATION, "{}", WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"CallWithoutDirection", In, WCW::EV_CALL_CREATION, R"({"CallID":7})", WCW::WCW_CALL_EXISTS,
                    "Call already exisiting with given ID", V{}},
        RequestCase{"CallOutgoing", In, WCW::EV_CALL_CREATION, R"({"CallID":7,"CallDirection":"Outgoing"})",
                    WCW::WCW_SUCCESS, "", V{"CallCreated(2,7)"}},
        RequestCase{"CallOtherDirection", In, WCW::EV_CALL_CREATION, R"({"CallID":"a","CallDirection":"incoming"})",
                    WCW::WCW_SUCCESS, "", V{"CallCreated(0,a)"}},
        RequestCase{"AcceptWithoutDirection", Out, WCW::EV_CALL_UPDATION, R"({"CallID":7})", WCW::WCW_SUCCESS, "",
                    V{}},
        RequestCase{"AcceptLoggedOut", Out, WCW::EV_CALL_UPDATION, R"({"CallID":7,"CallDirection":"Incoming"})",
                    WCW::WCW_SUCCESS, "", V{"CallAccepted(7,1)"}},
        RequestCase{"AcceptWithoutBody", In, WCW::EV_CALL_UPDATION, nullptr, WCW::WCW_NO_JSON_DATA, kCallBody, V{}},
        RequestCase{"EndWithoutBody", In, WCW::EV_CALL_DELETE, nullptr, WCW::WCW_NO_JSON_DATA, kCallBody, V{}},
        RequestCase{"End", Out, WCW::EV_CALL_DELETE, R"({"CallID":3})", WCW::WCW_SUCCESS, "", V{"CallEnded(3)"}},
        RequestCase{"ConfStartWithoutBody", In, WCW::EV_CONF_CALL_START, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass pass conference call information to create conference call", V{}},
        RequestCase{"ConfStartWithoutId", In, WCW::EV_CONF_CALL_START, R"({"CallID":4})", WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"ConfStart", Out, WCW::EV_CONF_CALL_START, R"({"ConfID":4})", WCW::WCW_SUCCESS, "",
                    V{"ConfCallCreated(4)"}},
        RequestCase{"ConfEndWithoutBody", In, WCW::EV_CONF_CALL_END, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass conference call iD to end the call", V{}},
        RequestCase{"ConfEndWithoutId", In, WCW::EV_CONF_CALL_END, "{}", WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"ConfEnd", In, WCW::EV_CONF_CALL_END, R"({"ConfID":4})", WCW::WCW_SUCCESS, "",
                    V{"ConfCallEnded(4)"}},
        RequestCase{"ConfHoldWithoutBody", In, WCW::EV_CONF_CALL_HOLD, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass conference id to put the conference call on hold", V{}},
        RequestCase{"ConfHold", In, WCW::EV_CONF_CALL_HOLD, R"({"ConfID":4})", WCW::WCW_SUCCESS, "",
                    V{"ConfCallOnHold(4)"}},
        RequestCase{"ConfResumeWithoutBody", In, WCW::EV_CONF_CALL_RESUME, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass conference id to resume held conference call", V{}},
        RequestCase{"ConfResume", In, WCW::EV_CONF_CALL_RESUME, R"({"ConfID":4})", WCW::WCW_SUCCESS, "",
                    V{"ConfCallResumed(4)"}},
        RequestCase{"HoldWithoutBody", In, WCW::EV_CALL_HOLD, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass proper json message which contains all the required fields for CallHold API", V{}},
        RequestCase{"HoldWithoutIdLoggedOut", Out, WCW::EV_CALL_HOLD, "{}", WCW::WCW_INVALID_MESSAGE, kNoCallId, V{}},
        RequestCase{"Hold", Out, WCW::EV_CALL_HOLD, R"({"CallID":5})", WCW::WCW_SUCCESS, "", V{"CallHeld(5)"}},
        RequestCase{"HoldRefused", In, WCW::EV_CALL_HOLD, R"({"CallID":5})", WCW::WCW_INVALID_CALL_ID, "",
                    V{"CallHeld(5)"},
                    std::pair<std::string, WCW::WCWErrorCodes>{"CallHeld", WCW::WCW_INVALID_CALL_ID}},
        RequestCase{"ResumeWithoutBody", In, WCW::EV_CALL_RESUME, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass proper json message which contains all the required fields for CallResume API",
                    V{}},
        RequestCase{"ResumeWithoutId", In, WCW::EV_CALL_RESUME, "{}", WCW::WCW_INVALID_MESSAGE, kNoCallId, V{}},
        RequestCase{"Resume", In, WCW::EV_CALL_RESUME, R"({"CallID":5})", WCW::WCW_SUCCESS, "", V{"CallResumed(5)"}},
        RequestCase{"RejectedWithoutBody", In, WCW::EV_CALL_REJECTED, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass proper json message which contains all the required fields for CallRejected API",
                    V{}},
        RequestCase{"Rejected", In, WCW::EV_CALL_REJECTED, R"({"CallID":5})", WCW::WCW_SUCCESS, "",
                    V{"CallRejected(5)"}},
        RequestCase{"FailedWithoutBody", In, WCW::EV_CALL_FAILED, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass proper json message which contains all the required fields for CallFailed API",
                    V{}},
        RequestCase{"FailedWithoutId", In, WCW::EV_CALL_FAILED, "{}", WCW::WCW_INVALID_MESSAGE, kNoCallId, V{}},
        RequestCase{"Failed", In, WCW::EV_CALL_FAILED, R"({"CallID":5})", WCW::WCW_SUCCESS, "", V{"CallFailed(5)"}},
        RequestCase{"MuteWithoutBody", In, WCW::EV_MUTE, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass proper json message which contains all the required fields for Mute API", V{}},
        RequestCase{"MuteWithoutEvent", In, WCW::EV_MUTE, "{}", WCW::WCW_INVALID_MESSAGE,
                    "Invalid Json Message. Json Message doesn't contain 'Event' field.", V{}},
        RequestCase{"Mute", Out, WCW::EV_MUTE, R"({"Event":"MuteHeadset"})", WCW::WCW_SUCCESS, "",
                    V{"CallMuted(true)"}},
        RequestCase{"Unmute", In, WCW::EV_MUTE, R"({"Event":"UnmuteHeadset"})", WCW::WCW_SUCCESS, "",
                    V{"CallMuted(false)"}},
        RequestCase{"MuteOtherEvent", In, WCW::EV_MUTE, R"({"Event":"muteheadset"})", WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"MuteStatusWithoutBody", Out, WCW::EV_SOFTPHONE_MUTE_STATUS, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass proper json message which contain mute status of the softphone", V{}},
        RequestCase{"MuteStatusWithoutMute", Out, WCW::EV_SOFTPHONE_MUTE_STATUS, "{}", WCW::WCW_INVALID_MESSAGE,
                    "need to pass proper json message which contain mute status of the softphone", V{}},
        RequestCase{"MuteStatus", Out, WCW::EV_SOFTPHONE_MUTE_STATUS, R"({"Mute":"Yes"})", WCW::WCW_SUCCESS, "",
                    V{}},
        RequestCase{"RedialAnswer", Out, WCW::EV_REDIAL, R"({"CallPlacedTo":"555"})", WCW::WCW_SUCCESS, "",
                    V{"RedialLastUserResponse(-1,555)"}},
        RequestCase{"RedialWithoutTarget", In, WCW::EV_REDIAL, "{}", WCW::WCW_INVALID_CALL_ID,
                    "Invalid Json Message. Json Message doesn't contain 'CallPlacedTo' field.", V{"CallFailed()"},
                    std::pair<std::string, WCW::WCWErrorCodes>{"CallFailed", WCW::WCW_INVALID_CALL_ID}},
        RequestCase{"RedialWithoutBody", In, WCW::EV_REDIAL, nullptr, WCW::WCW_SUCCESS,
                    "need to pass proper json message which contains all the required fields for Redial API",
                    V{"CallFailed()"}},
        RequestCase{"OffHookLoggedOut", Out, WCW::EV_OFFHOOK, R"({"ReturnCode":0})", WCW::WCW_NOT_LOGGED_IN,
                    "softphone is not logged In", V{}},
        RequestCase{"OffHookUnsupported", Bare, WCW::EV_OFFHOOK, R"({"ReturnCode":0})",
                    WCW::WCW_OFFHOOK_NOT_SUPPORTED, "softphone doesn't support offhook", V{}},
        RequestCase{"OffHookWithoutBody", In, WCW::EV_OFFHOOK, nullptr, WCW::WCW_NO_JSON_DATA,
                    "need to pass proper json message which contains all the required fields for OffHook API", V{}},
        RequestCase{"OffHookWithoutCode", In, WCW::EV_OFFHOOK, "{}", WCW::WCW_INVALID_MESSAGE,
                    "Invalid Json Message. Json Message doesn't contain Return code field or response id field.",
                    V{}},
        RequestCase{"OffHookAnswer", In, WCW::EV_OFFHOOK, R"({"ReturnCode":4})", WCW::WCW_SUCCESS, "",
                    V{"OffHookResponse(-1)"}},
        RequestCase{"EnableLoggingLoggedOut", Out, WCW::EV_ENABLE_LOGGING, R"({"LogFileName":"a.log"})",
                    WCW::WCW_NO_JSON_DATA, kNoConnection, V{}},
        RequestCase{"EnableLoggingEmptyName", In, WCW::EV_ENABLE_LOGGING, R"({"LogFileName":""})",
                    WCW::WCW_NO_JSON_DATA,
                    "Invalid EnableLogging message. The LogFileName is empty or there is no LogFileName in the "
                    "message.",
                    V{}},
        RequestCase{"EnableLoggingWithoutBody", In, WCW::EV_ENABLE_LOGGING, nullptr, WCW::WCW_NO_JSON_DATA,
                    "Invalid EnableLogging message. The LogFileName is empty or there is no LogFileName in the "
                    "message.",
                    V{}},
        RequestCase{"EnableLogging", In, WCW::EV_ENABLE_LOGGING, R"({"LogFileName":"a.log"})", WCW::WCW_SUCCESS, "",
                    V{"EnableLogging(a.log)"}},
        RequestCase{"DisableLoggingLoggedOut", Out, WCW::EV_DISABLE_LOGGING, nullptr, WCW::WCW_NO_JSON_DATA,
                    kNoConnection, V{}},
        RequestCase{"DisableLogging", In, WCW::EV_DISABLE_LOGGING, nullptr, WCW::WCW_SUCCESS, "",
                    V{"DisableLogging()"}},
        RequestCase{"DndAcceptUnsupported", Bare, WCW::EV_DND_INCOMING_CALL_ACCEPT, R"({"CallID":9})",
                    WCW::WCW_DND_NOT_AVAILABLE, "softphone is not logged In or DND feature is not supported.", V{}},
        RequestCase{"DndAcceptWithoutBody", In, WCW::EV_DND_INCOMING_CALL_ACCEPT, nullptr, WCW::WCW_INVALID_MESSAGE,
                    "send valid DNDIncomingCallAccept message.", V{}},
        RequestCase{"DndAcceptWithoutId", In, WCW::EV_DND_INCOMING_CALL_ACCEPT, "{}", WCW::WCW_NO_JSON_DATA,
                    "send call id in DNDIncomingCallAccept message.", V{}},
        RequestCase{"DndAccept", In, WCW::EV_DND_INCOMING_CALL_ACCEPT, R"({"CallID":9})", WCW::WCW_SUCCESS, "",
                    V{"DNDCallAccepted(9,true)"}},
        RequestCase{"DeviceLoggedOut", Out, WCW::EV_ACTIVE_DEVICE_CHANGED, R"({"HSSTATUS":1,"HeadsetPath":"/p"})",
                    WCW::WCW_NO_JSON_DATA, kNoConnection, V{}},
        RequestCase{"Device", Bare, WCW::EV_ACTIVE_DEVICE_CHANGED, R"({"HSSTATUS":"1","HeadsetPath":"/p"})",
                    WCW::WCW_SUCCESS, "", V{"ActiveDeviceChanged(1,/p)"}},
        RequestCase{"SystemInformation", Out, WCW::EV_SYSTEM_INFORMATION, nullptr, WCW::WCW_SUCCESS,
                    "ProductName : Web Bridge ProductVersion : 1.2 FileVersion : 1.2.3", V{"GetSystemInformation()"}},
        RequestCase{"SystemInformationUnavailable", Out, WCW::EV_SYSTEM_INFORMATION, nullptr, WCW::WCW_FAILURE,
                    "Unable to receive system information", V{"GetSystemInformation()"},
                    std::pair<std::string, WCW::WCWErrorCodes>{"GetSystemInformation", WCW::WCW_SYSINFO_UNAVAILABLE}},
        RequestCase{"PresenceLoggedOut", Out, WCW::EV_SET_PRESENCE, R"({"State":"Busy"})", WCW::WCW_NOT_LOGGED_IN,
                    "softphone is not logged In", V{}},
        RequestCase{"PresenceWithoutBody", In, WCW::EV_SET_PRESENCE, nullptr, WCW::WCW_INVALID_MESSAGE,
                    "Invalid Json Message. Json Message dosen't contain 'State' field.", V{}},
        RequestCase{"PresenceWithoutState", In, WCW::EV_SET_PRESENCE, "{}", WCW::WCW_NO_JSON_DATA,
                    "Invalid Json Message. Json Message dosen't contain 'State' field.", V{}},
        RequestCase{"Presence", In, WCW::EV_SET_PRESENCE, R"({"State":"Busy"})", WCW::WCW_SUCCESS, "",
                    V{"SetPresenceRequest(Web,Busy)"}},
        RequestCase{"PresenceValueRefused", In, WCW::EV_SET_PRESENCE, R"({"State":"x"})", WCW::WCW_NO_JSON_DATA,
                    "Invalid Json Message. Json Message dosen't contain the right Presence State value.",
                    V{"SetPresenceRequest(Web,x)"},
                    std::pair<std::string, WCW::WCWErrorCodes>{"SetPresenceRequest", WCW::WCW_NO_JSON_DATA}},
        RequestCase{"IMLoggedOut", Out, WCW::EV_IM_NOTIFICATION, "{}", WCW::WCW_NOT_LOGGED_IN,
                    "Softphone is not Logged In.", V{}},
        RequestCase{"IMWithoutBody", In, WCW::EV_IM_NOTIFICATION, nullptr, WCW::WCW_INVALID_MESSAGE,
                    "Invalid Json Message. Json Message dosen't contain 'IMNotification' field.", V{}},
        RequestCase{"IM", In, WCW::EV_IM_NOTIFICATION, "{}", WCW::WCW_SUCCESS, "", V{"SetIMNotification()"}},
        RequestCase{"IMValueRefused", In, WCW::EV_IM_NOTIFICATION, "{}", WCW::WCW_NO_JSON_DATA,
                    "Invalid Json Message. Json Message dosen't contain the right IMNotification value.",
                    V{"SetIMNotification()"},
                    std::pair<std::string, WCW::WCWErrorCodes>{"SetIMNotification", WCW::WCW_NO_JSON_DATA}},
        RequestCase{"PresentingLoggedOut", Out, WCW::EV_PRESENTING, R"({"PresentingStatus":true})",
                    WCW::WCW_NOT_LOGGED_IN, "Softphone is not Logged In.", V{}},
        RequestCase{"PresentingWithoutBody", In, WCW::EV_PRESENTING, nullptr, WCW::WCW_INVALID_MESSAGE,
                    "Invalid Json Message. Json Message dosen't contain 'Presenting Status' field.", V{}},
        RequestCase{"Presenting", In, WCW::EV_PRESENTING, R"({"PresentingStatus":true})", WCW::WCW_SUCCESS, "",
                    V{"SetPresentingStatus(true)"}},
        RequestCase{"DndStatusLoggedOut", Out, WCW::EV_DND_STATUS, R"({"DNDStatus":true})", WCW::WCW_NOT_LOGGED_IN,
                    "softphone is not logged In", V{}},
        RequestCase{"DndStatusWithoutBody", In, WCW::EV_DND_STATUS, nullptr, WCW::WCW_INVALID_MESSAGE, kDnd, V{}},
        RequestCase{"DndStatusWithoutKey", In, WCW::EV_DND_STATUS, "{}", WCW::WCW_NO_JSON_DATA, kDnd, V{}},
        RequestCase{"DndStatus", In, WCW::EV_DND_STATUS, R"({"DNDStatus":false})", WCW::WCW_SUCCESS, "",
                    V{"SetDNDStatus(false)"}},
        RequestCase{"DndStatusRefused", In, WCW::EV_DND_STATUS, R"({"DNDStatus":true})", WCW::WCW_NO_JSON_DATA, kDnd,
                    V{"SetDNDStatus(true)"},
                    std::pair<std::string, WCW::WCWErrorCodes>{"SetDNDStatus", WCW::WCW_NO_JSON_DATA}},
        RequestCase{"Terminate", In, WCW::EV_TERMINATE_CONNECTION, nullptr, WCW::WCW_SUCCESS, "",
                    V{"RESTSoftPhoneTerminated(false)"}},
        RequestCase{"EstablishHasNoRestHandler", In, WCW::EV_ESTABLISH_CONNECTION, "{}", WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"UnmuteHasNoRestHandler", In, WCW::EV_UNMUTE, "{}", WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"TwentyFourIsUnused", In, 24, "{}", WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"ThirtyIsOutside", In, 30, "{}", WCW::WCW_SUCCESS, "", V{}},
        RequestCase{"NegativeIsOutside", In, -1, "{}", WCW::WCW_SUCCESS, "", V{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestHandler, ConversionFailuresLeaveTheRequestAsErrors) {
  Softphone softphone(State::LoggedIn);
  std::string err;
  EXPECT_ANY_THROW(softphone.handler.HandleMessage(WCW::EV_ACTIVE_DEVICE_CHANGED, {}, err));
  EXPECT_ANY_THROW(softphone.handler.HandleMessage(WCW::EV_ACTIVE_DEVICE_CHANGED, json(R"({"HSSTATUS":1})"), err));
  EXPECT_ANY_THROW(softphone.handler.HandleMessage(WCW::EV_PRESENTING, json("{}"), err));
  EXPECT_ANY_THROW(softphone.handler.HandleMessage(WCW::EV_OFFHOOK, json(R"({"ReturnCode":"x"})"), err));
  EXPECT_TRUE(softphone.adapter.calls().empty());
}

TEST(RestHandler, LoginFillsWhatTheAdapterReadsAndLogoutKeepsIt) {
  Softphone softphone(State::LoggedOut);
  EXPECT_EQ(softphone.handler.GetSoftphoneID(), "abc");
  std::string err;
  ASSERT_EQ(softphone.handler.HandleMessage(WCW::EV_SF_LOGIN, json(kFullLogin), err), WCW::WCW_SUCCESS);
  EXPECT_EQ(softphone.handler.GetSoftphoneID(), "Web");
  EXPECT_EQ(softphone.handler.GetSoftphoneBrandName(), "Brand");
  EXPECT_EQ(softphone.handler.GetSoftphoneVersion(), "3");
  EXPECT_TRUE(softphone.handler.IsSoftphoneLoggedIn());
  EXPECT_TRUE(softphone.handler.IsRedialSupported());
  ASSERT_EQ(softphone.handler.HandleMessage(WCW::EV_SF_LOGOUT, json(kFullLogin), err), WCW::WCW_SUCCESS);
  EXPECT_FALSE(softphone.handler.IsSoftphoneLoggedIn());
  EXPECT_TRUE(softphone.handler.IsRedialSupported());
  EXPECT_EQ(softphone.handler.GetSoftphoneID(), "Web");
  EXPECT_EQ(softphone.log->count(talv_sdk::loghub::LOG_INFO, "Construct CRestHandler"), 1u);
}

TEST(RestHandler, MuteStateFollowsItsThreeWritersAndTheFeature) {
  Softphone full(State::LoggedIn);
  std::string err;
  full.handler.HandleMessage(WCW::EV_MUTE, json(R"({"Event":"MuteHeadset"})"), err);
  EXPECT_TRUE(full.handler.IsSoftphoneMuted());
  full.handler.HandleMessage(WCW::EV_SOFTPHONE_MUTE_STATUS, json(R"({"Mute":"No"})"), err);
  EXPECT_FALSE(full.handler.IsSoftphoneMuted());
  full.handler.SendMuteEvent(true);
  EXPECT_TRUE(full.handler.IsSoftphoneMuted());
  full.handler.SetMuteStatus(false);
  EXPECT_FALSE(full.handler.IsSoftphoneMuted());

  Softphone bare(State::LoggedInWithoutFeatures);
  EXPECT_TRUE(bare.handler.SendMuteEvent(true));
  EXPECT_FALSE(bare.handler.IsSoftphoneMuted());
  bare.handler.SetMuteStatus(true);
  EXPECT_FALSE(bare.handler.IsSoftphoneMuted());
  EXPECT_EQ(bare.poll(), R"({"CallEvents":[{"Event":"MuteSoftphone"}]})");
}

struct SendCase {
  const char* name;
  State state;
  std::function<bool(CRestHandler&)> send;
  bool queued;
  const char* events;  // what the next poll answers
};

class SendTable : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendTable, HeadsetSendQueuesItsEventOrNothing) {
  Softphone softphone(GetParam().state);
  EXPECT_EQ(GetParam().send(softphone.handler), GetParam().queued);
  EXPECT_EQ(softphone.poll(), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, SendTable,
    ::testing::Values(
        SendCase{"OffHook", In, [](CRestHandler& h) { return h.SendOffHookMessage(0, "/dev/hs"); }, true,
                 R"({"CallEvents":[{"Event":"OffHook","HeadsetPath":"/dev/hs"}]})"},
        SendCase{"OffHookLoggedOut", Out, [](CRestHandler& h) { return h.SendOffHookMessage(0, "/dev/hs"); }, false,
                 R"({"CallEvents":[]})"},
        SendCase{"OffHookUnsupported", Bare, [](CRestHandler& h) { return h.SendOffHookMessage(0, ""); }, false,
                 R"({"CallEvents":[]})"},
        SendCase{"OnHookLoggedOut", Out, [](CRestHandler& h) { return h.SendOnHookMessage(); }, true,
                 R"({"CallEvents":[{"Event":"OnHook"}]})"},
        SendCase{"AcceptThenEnd", Out,
                 [](CRestHandler& h) { return h.SendCallAcceptEvent("7") && h.SendCallEndEvent("7", false, false); },
                 true,
                 R"({"CallEvents":[{"CallID":"7","Event":"InCallAccepted"},)"
                 R"({"CallID":"7","CallType":"Normal","Event":"CallEnded"}]})"},
        SendCase{"EndRejectedConference", Out, [](CRestHandler& h) { return h.SendCallEndEvent("9", true, true); },
                 true, R"({"CallEvents":[{"CallType":"Normal","ConfID":"9","Event":"InCallRejected"}]})"},
        SendCase{"Hold", Out, [](CRestHandler& h) { return h.SendCallHoldEvent("3"); }, true,
                 R"({"CallEvents":[{"CallID":"3","CallType":"Normal","Event":"CallHold"}]})"},
        SendCase{"Resume", Out, [](CRestHandler& h) { return h.SendCallResumeEvent("3"); }, true,
                 R"({"CallEvents":[{"CallID":"3","CallType":"Normal","Event":"HeldCallResumed"}]})"},
        SendCase{"ListenerClosing", Out, [](CRestHandler& h) { return h.SendListenerClosingEvent(); }, true,
                 R"({"CallEvents":[{"Event":"ListenerClosed","Reason":"REASON FOR SHUTDOWN"}]})"},
        SendCase{"Shutdown", Out,
                 [](CRestHandler& h) {
                   h.ShutdownHandler();
                   return true;
                 },
                 true, R"({"CallEvents":[{"Event":"ListenerClosed","Reason":"REASON FOR SHUTDOWN"}]})"},
        SendCase{"Unmute", Out, [](CRestHandler& h) { return h.SendMuteEvent(false); }, true,
                 R"({"CallEvents":[{"Event":"UnmuteSoftphone"}]})"},
        SendCase{"HeadsetDisconnected", Out,
                 [](CRestHandler& h) { return h.SendHeadsetConnectionMessage("H", "USB", "/p", false); }, true,
                 R"({"CallEvents":[{"Event":"HeadsetDisconnected","HeadsetName":"H","HeadsetPath":"/p",)"
                 R"("HeadsetType":"USB"}]})"},
        SendCase{"HeadsetAvailable", Out,
                 [](CRestHandler& h) { return h.SendAvailableHeadsetMessage("H", "/p", "i", "s", "p", "v", true); },
                 true,
                 R"({"CallEvents":[{"Event":"HeadsetAvailable","HeadsetInstanceId":"i","HeadsetName":"H",)"
                 R"("HeadsetPath":"/p","ProductId":"p","SerialNumber":"s","VendorId":"v"}]})"},
        SendCase{"HeadsetRemoved", Out,
                 [](CRestHandler& h) { return h.SendAvailableHeadsetMessage("H", "/p", "i", "s", "p", "v", false); },
                 true,
                 R"({"CallEvents":[{"Event":"HeadsetRemoved","HeadsetInstanceId":"i","HeadsetName":"H",)"
                 R"("HeadsetPath":"/p","ProductId":"p","SerialNumber":"s","VendorId":"v"}]})"},
        SendCase{"RedialWithoutPath", In, [](CRestHandler& h) { return h.SendRedialMessage(0, ""); }, true,
                 R"({"CallEvents":[{"Event":"RedialLastUser"}]})"},
        SendCase{"RedialUnsupported", Bare, [](CRestHandler& h) { return h.SendRedialMessage(0, "/p"); }, false,
                 R"({"CallEvents":[]})"},
        SendCase{"AcceptOnOffHook", Out, [](CRestHandler& h) { return h.SendInCallAcceptOffHookMessage("4", "/p"); },
                 true, R"({"CallEvents":[{"CallID":"4","Event":"InCallAcceptedOnOffhook","HeadsetPath":"/p"}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestHandler, ARedialRequestForgetsTheLastTarget) {
  Softphone softphone(State::LoggedIn);
  std::string err;
  softphone.handler.HandleMessage(WCW::EV_REDIAL, json(R"({"CallPlacedTo":"555"})"), err);
  EXPECT_EQ(softphone.handler.GetRedialTarget(), "555");
  ASSERT_TRUE(softphone.handler.SendRedialMessage(0, "/p"));
  EXPECT_EQ(softphone.handler.GetRedialTarget(), "");
}

TEST(RestHandler, LinesCarryTheQualifiedMethodName) {
  Softphone softphone(State::LoggedIn);
  softphone.handler.SendCallHoldEvent("3");
  std::string err;
  softphone.handler.HandleMessage(WCW::EV_CALL_HOLD, json("{}"), err);
  std::vector<std::string> seen;
  for (const auto& line : softphone.log->lines()) seen.push_back(line.function + "|" + line.text);
  EXPECT_EQ(seen.back(), std::string("talv_sdk::restadapter::CRestHandler::_HandleCallHoldEvent|") + kNoCallId);
  EXPECT_EQ(seen[seen.size() - 2], "talv_sdk::restadapter::CRestHandler::SendCallHoldEvent|Send Call Hold :3");
}

}  // namespace
