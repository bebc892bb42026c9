/*
 * Sends requests over TLS connections and checks the responses, from plain results to errors, and
 * then the limits on who may connect and how. In the table tests a recording interface plays the
 * core: script() sets its answers before a client connects, and calls() shows what the client's
 * handler asked of it. A request's version is checked before its command, and its command before
 * its type, so a request with several mistakes gets the error of the first check that fails. The
 * error tests end with a heartbeat, which shows that the connection still works.
 */
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>

#include "UiBridge/CWebSocketServer.h"
#include "UiTestSupport.h"
#include "platform/peercred/other_user_probe.h"
#include "platform/registry/registry.h"

namespace uibridge_test {
namespace {

namespace reg = ulvor::platform::registry;
using talv_sdk::sfclassdefs::CSoftphoneInfo;

// The "error" text of an error response, "" when the text is no error response.
std::string errorOf(const std::string& text) {
  try {
    Poco::JSON::Parser parser;
    const auto object = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
    const auto data = object->getObject("data");
    // Poco's getObject gives a null pointer when "data" is missing or is no object, so the pointer
    // is tested before it is used.
    return data && data->has("error") ? data->getValue<std::string>("error") : "";
  } catch (const Poco::Exception&) {
    // Text that is not JSON and JSON that is no object both end here, because extract throws a
    // Poco exception when the type differs.
    return "";
  }
}

// The vendor is made from the name, "Vendor of Zoom" for Zoom, so a response that mixed up two
// softphones would show it.
std::shared_ptr<CSoftphoneInfo> softphone(const std::string& name, bool installed, bool active) {
  auto info = std::make_shared<CSoftphoneInfo>(name);
  info->isInstalled = installed;
  info->isActive = active;
  info->version = "6.0";
  info->vendor = "Vendor of " + name;
  return info;
}

// One request with the core's scripted answers. expectedCalls is compared as a whole, in order, so
// an extra call fails the row too; an empty list says that the command is answered without asking
// the core.
struct RequestCase {
  const char* name;
  RecordingUIInterface::Script script;
  std::string request;
  std::string expectedResponse;
  std::vector<std::string> expectedCalls;
};

class RequestsTest : public UiBridgeTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestsTest, AreAnsweredFromTheCoresUiInterface) {
  const auto& c = GetParam();
  // Set before the request goes out, since the answer is built from it.
  ui->script(c.script);
  auto client = connect();
  EXPECT_EQ(withoutTimestamp(client->request(c.request)), c.expectedResponse);
  // Read after the response has arrived, when the calls made for it are already recorded.
  EXPECT_EQ(ui->calls(), c.expectedCalls);
}

// One headset of each kind, so that both "Yes" and "No" appear in the response, in the order of
// this list.
RecordingUIInterface::Script headsets() {
  RecordingUIInterface::Script s;
  s.headsets = {{"Vexa 40", "USB-VID_1", true}, {"Orin", "BT-2", false}};
  return s;
}
// The device goes into the response unchanged whether or not the presence name is known; an
// unknown name such as "At lunch" is reported as Available.
RecordingUIInterface::Script presence(const std::string& name) {
  RecordingUIInterface::Script s;
  s.presence = name;
  s.presenceDevice = "dev-1";
  return s;
}
// The handler asks for the default device setting first and passes it to GetCCSettings. When the
// first text is empty it answers {} and leaves out the second call, so that row supplies a second
// text that must not appear.
RecordingUIInterface::Script withSettings(std::string first, std::string second) {
  RecordingUIInterface::Script s;
  s.defaultDeviceSetting = std::move(first);
  s.ccSettings = std::move(second);
  return s;
}
// The response keeps a softphone that has a name and is installed or active. Of the four in the
// table, Zoom (installed) and Swyx (active) remain; Teams is neither, and one has no name. An
// empty list gives {}, while a list with nothing kept gives an empty ConnSP array.
RecordingUIInterface::Script softphones(std::list<std::shared_ptr<CSoftphoneInfo>> list) {
  RecordingUIInterface::Script s;
  s.softphones = std::move(list);
  return s;
}
// Answers for the commands that pass the core's JSON on. The nested one has its keys out of order
// on both levels, so its row shows that the response sorts them throughout.
RecordingUIInterface::Script replies() {
  RecordingUIInterface::Script s;
  s.appState = R"({"State":"Idle"})";
  s.setQuelbReply = R"({"Saved":true})";
  s.deviceUpdatesReply = R"({"z":1,"a":{"y":2,"b":3}})";
  s.ccResponse = R"({"Applied":"yes"})";
  return s;
}

// SetCCSettings gets the softphone name and a number for the audio setting: "On" gives 1, "OFF"
// gives 0, and other text or no setting gives -1. An empty SPName is passed as None, while a
// missing DefaultSP is passed as an empty name. The data may also be a string that itself holds
// JSON. Version parts are read as numbers, so "02.007" counts as 2 and 7, and 999 is the highest
// minor number accepted.
INSTANTIATE_TEST_SUITE_P(
    UiBridge, RequestsTest,
    ::testing::Values(
        RequestCase{"Headsets", headsets(), request("getNamesOfConnectedHS"),
                    response("getNamesOfConnectedHS",
                             R"({"ConnHeadsets":[{"DeviceInstance":"USB-VID_1","DualSoftphoneSupport":"Yes","HSName":"Vexa 40"},)"
                             R"({"DeviceInstance":"BT-2","DualSoftphoneSupport":"No","HSName":"Orin"}]})"),
                    {"GetConnectedHeadsets(0)"}},
        RequestCase{"NoHeadsets", {}, request("getNamesOfConnectedHS"),
                    response("getNamesOfConnectedHS", R"({"ConnHeadsets":[]})"), {"GetConnectedHeadsets(0)"}},
        RequestCase{"KnownPresence", presence("Be right back"), request("getDefaultSPPresence"),
                    response("getDefaultSPPresence", R"({"DeviceInstanceID":"dev-1","SFStatus":"SOFTPHONE_AWAY"})"),
                    {"GetDefaultSPPresence()"}},
        RequestCase{"UnknownPresence", presence("At lunch"), request("getDefaultSPPresence"),
                    response("getDefaultSPPresence", R"({"DeviceInstanceID":"dev-1","SFStatus":"Available"})"),
                    {"GetDefaultSPPresence()"}},
        RequestCase{"NoDefaultDeviceSetting", withSettings("", R"({"never":1})"), request("getCCSettings"),
                    response("getCCSettings", "{}"), {"GetDefaultDeviceSetting()"}},
        RequestCase{"CCSettings", withSettings(R"({"Device":"d1"})", R"({"b":2,"a":1})"), request("getCCSettings"),
                    response("getCCSettings", R"({"a":1,"b":2})"),
                    {"GetDefaultDeviceSetting()", R"(GetCCSettings({"Device":"d1"}))"}},
        RequestCase{"NoSoftphones", {}, request("getAvailableSPDetails"), response("getAvailableSPDetails", "{}"),
                    {"GetAvailableSoftphones(0)"}},
        RequestCase{"SoftphonesInstalledOrActive",
                    softphones({softphone("Zoom", true, false), softphone("Teams", false, false),
                                softphone("", true, true), softphone("Swyx", false, true)}),
                    request("getAvailableSPDetails"),
                    response("getAvailableSPDetails",
                             R"({"ConnSP":[{"SPName":"Zoom","SPVendor":"Vendor of Zoom","SPVersion":"6.0"},)"
                             R"({"SPName":"Swyx","SPVendor":"Vendor of Swyx","SPVersion":"6.0"}]})"),
                    {"GetAvailableSoftphones(0)"}},
        RequestCase{"NoSoftphoneKept", softphones({softphone("Teams", false, false)}), request("getAvailableSPDetails"),
                    response("getAvailableSPDetails", R"({"ConnSP":[]})"), {"GetAvailableSoftphones(0)"}},
        RequestCase{"DefaultSoftphoneWithoutName", replies(),
                    request("setCCSettings", R"({"DefaultSP":{"SPName":"","SPVersion":"1"}})"),
                    response("setCCSettings", R"({"Applied":"yes"})"), {"SetCCSettings(None,-1)"}},
        RequestCase{"DefaultSoftphoneAndAudioOn", replies(),
                    request("setCCSettings", R"({"DefaultSP":{"SPName":"Zoom"},"AlwaysAudio":{"AlwaysAudio":"On"}})"),
                    response("setCCSettings", R"({"Applied":"yes"})"), {"SetCCSettings(Zoom,1)"}},
        RequestCase{"AudioOff", {}, request("setCCSettings", R"({"AlwaysAudio":{"AlwaysAudio":"OFF"}})"),
                    response("setCCSettings", "{}"), {"SetCCSettings(,0)"}},
        RequestCase{"AudioNeitherOnNorOff", {}, request("setCCSettings", R"({"AlwaysAudio":{"AlwaysAudio":"yes"}})"),
                    response("setCCSettings", "{}"), {"SetCCSettings(,-1)"}},
        RequestCase{"DataAsText", {}, request("setCCSettings", R"("{\"DefaultSP\":{\"SPName\":\"Avaya\"}}")"),
                    response("setCCSettings", "{}"), {"SetCCSettings(Avaya,-1)"}},
        RequestCase{"DeviceState", {}, request("setDeviceState", R"({"State":"Busy","DeviceInstanceID":"d1"})"),
                    response("setDeviceState", R"({"Status":"SUCCESS"})"), {"SetDeviceState(d1,Busy)"}},
        RequestCase{"AppState", replies(), request("getAppState"), response("getAppState", R"({"State":"Idle"})"),
                    {"GetAppState()"}},
        RequestCase{"NoAppState", {}, request("getAppState"), response("getAppState", "{}"), {"GetAppState()"}},
        RequestCase{"SetBusylight", replies(), request("setQuelbSettings", R"({"Color":"red","Blink":1})"),
                    response("setQuelbSettings", R"({"Saved":true})"),
                    {R"(SetQuelbSettings({"Blink":1,"Color":"red"}))"}},
        RequestCase{"GetBusylight", {}, request("getQuelbSettings"), response("getQuelbSettings", "{}"),
                    {"GetQuelbSettings()"}},
        RequestCase{"DeviceUpdates", replies(), request("setDeviceUpdates", R"({"Update":"now"})"),
                    response("setDeviceUpdates", R"({"a":{"b":3,"y":2},"z":1})"),
                    {R"(SetDeviceUpdates({"Update":"now"}))"}},
        RequestCase{"HeartBeat", {}, request("heartBeatMsg"), response("heartBeatMsg", R"({"status":"alive"})"), {}},
        RequestCase{"HighestMinorVersion", {}, request("heartBeatMsg", "{}", "2.999"),
                    response("heartBeatMsg", R"({"status":"alive"})"), {}},
        RequestCase{"LeadingZeros", {}, request("heartBeatMsg", "{}", "02.007"),
                    response("heartBeatMsg", R"({"status":"alive"})"), {}},
        RequestCase{"AgentRegistration", {}, request("agentRegisterMsg", R"({"agentName":"Agent"})"),
                    response("agentRegisterMsg", R"({"status":"registered"})"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiBridgeTest, AppVersionIsTheInstalledSdkVersion) {
  // The view matters on 64-bit Windows, where 32-bit programs see a separate SOFTWARE branch: the
  // value has to be written to the one the bridge reads.
  auto key = reg::Key::create(reg::Hive::LocalMachine, "SOFTWARE\\TALV\\TALV SDK\\Configs", reg::View::Bits64);
  key.setString("CurrentVersion", "3.4.5");
  auto client = connect();
  EXPECT_EQ(withoutTimestamp(client->request(request("getAppVersion"))),
            response("getAppVersion", R"({"version":"3.4.5"})"));
}

TEST_F(UiBridgeTest, ResponsesCarryTheCurrentTime) {
  auto client = connect();
  // Cut to whole seconds like the stamp itself, so a response within the same second is still not
  // earlier than this value.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  Poco::JSON::Parser parser;
  const auto object = parser.parse(client->request(request("heartBeatMsg"))).extract<Poco::JSON::Object::Ptr>();
  // The stamp is sent as a string of digits, so it is read as text first and then converted.
  const long long stamp = std::stoll(object->getValue<std::string>("timestamp"));
  EXPECT_GE(stamp, before);
  // A minute leaves room for a slow run, yet a stamp in milliseconds would be about a thousand
  // times too large and fail.
  EXPECT_LE(stamp, before + 60);
}

// One bad request and the error it earns. expectedCmd is the request's own command, or empty when
// the request has none to repeat.
struct ErrorCase {
  const char* name;
  std::string request;
  std::string expectedCmd;
  std::string expectedError;  // a prefix when it ends in ':'
};

class ErrorsTest : public UiBridgeTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorsTest, AreAnsweredWithTheirText) {
  const auto& c = GetParam();
  RecordingUIInterface::Script s;
  // Makes getAppState fail in the bridge after the core has answered. The CoreAnswerNotJson row
  // needs this; the other rows send other commands and are not affected.
  s.appState = "not json";
  ui->script(s);
  auto client = connect();
  const std::string answer = client->request(c.request);
  Poco::JSON::Parser parser;
  const auto object = parser.parse(answer).extract<Poco::JSON::Object::Ptr>();
  // An error keeps the form of a normal response: it repeats the command, and its type and version
  // are fixed, even when the request carried a different version or type.
  EXPECT_EQ(object->getValue<std::string>("cmd"), c.expectedCmd);
  EXPECT_EQ(object->getValue<std::string>("type"), "response");
  EXPECT_EQ(object->getValue<std::string>("version"), "2.0");
  const std::string error = errorOf(answer);
  // After "Exception in setCCSettings :" comes the wording of the exception, which is not pinned,
  // so only the start is compared; rfind from position 0 can match nowhere else. The expected text
  // must not be empty, because back() needs a character.
  if (c.expectedError.back() == ':') EXPECT_EQ(error.rfind(c.expectedError, 0), 0u) << error;
  else EXPECT_EQ(error, c.expectedError);
  // The server goes on answering.
  EXPECT_EQ(withoutTimestamp(client->request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
}

const std::string kMandatory = "Mandatory JSON Fields: cmd or data or version or timestamp or type field is missed";
// This text answers a version that is not two groups of digits with one dot between them, such as
// "2", "2.1.0", "2." or "2.a". A well-formed version outside 2.0 to 2.999 gets the next text
// instead.
const std::string kFormat = "Invalid API version number, please check format of API version number";
const std::string kUnsupported = "This API version is not supported, Please use correct API version";

// A null field counts as missing, and a message that is an array is answered like one without
// fields. A minor number of 1000 is just over the limit; one too long for any integer gets the
// same answer, so the overflow must not surface as another error. For setCCSettings the data {} is
// "missed", "" is "empty", and text that does not parse is an exception. Without members,
// setDeviceState complains about DeviceInstanceID, which is checked before the state.
INSTANTIATE_TEST_SUITE_P(
    UiBridge, ErrorsTest,
    ::testing::Values(
        ErrorCase{"NoTimestamp", R"({"cmd":"heartBeatMsg","data":{},"type":"request","version":"2.0"})", "heartBeatMsg", kMandatory},
        ErrorCase{"NoData", R"({"cmd":"heartBeatMsg","timestamp":1,"type":"request","version":"2.0"})", "heartBeatMsg", kMandatory},
        ErrorCase{"NullType", R"({"cmd":"heartBeatMsg","data":{},"timestamp":1,"type":null,"version":"2.0"})", "heartBeatMsg", kMandatory},
        ErrorCase{"NoCmd", R"({"data":{},"timestamp":1,"type":"request","version":"2.0"})", "", kMandatory},
        ErrorCase{"NotAnObject", R"([1,2,3])", "", kMandatory},
        ErrorCase{"OnePart", request("heartBeatMsg", "{}", "2"), "heartBeatMsg", kFormat},
        ErrorCase{"ThreeParts", request("heartBeatMsg", "{}", "2.1.0"), "heartBeatMsg", kFormat},
        ErrorCase{"TrailingDot", request("heartBeatMsg", "{}", "2."), "heartBeatMsg", kFormat},
        ErrorCase{"EmptyMajor", request("heartBeatMsg", "{}", ".5"), "heartBeatMsg", kFormat},
        ErrorCase{"Letters", request("heartBeatMsg", "{}", "2.a"), "heartBeatMsg", kFormat},
        ErrorCase{"MajorThree", request("heartBeatMsg", "{}", "3.0"), "heartBeatMsg", kUnsupported},
        ErrorCase{"MajorOne", request("heartBeatMsg", "{}", "1.9"), "heartBeatMsg", kUnsupported},
        ErrorCase{"MinorTooLarge", request("heartBeatMsg", "{}", "2.1000"), "heartBeatMsg", kUnsupported},
        ErrorCase{"MinorBeyondAnyInteger", request("heartBeatMsg", "{}", "2.99999999999999999999999"), "heartBeatMsg", kUnsupported},
        ErrorCase{"UnknownCommandBeforeType", request("getWeather", "{}", "2.0", "bogus"), "getWeather",
                  "Invalid Command Received: getWeather"},
        ErrorCase{"VersionBeforeCommand", request("getWeather", "{}", "9.0"), "getWeather", kUnsupported},
        ErrorCase{"CommandCaseCounts", request("HeartBeatMsg"), "HeartBeatMsg", "Invalid Command Received: HeartBeatMsg"},
        ErrorCase{"ResponseType", request("heartBeatMsg", "{}", "2.0", "response"), "heartBeatMsg",
                  "Invalid Type Received: response"},
        ErrorCase{"SettingsWithoutMembers", request("setCCSettings"), "setCCSettings",
                  "Missed mandatory json value for 'data' attribute in  setCCSettings request"},
        ErrorCase{"SettingsDataEmpty", request("setCCSettings", R"("")"), "setCCSettings",
                  "Empty json value for 'data' attribute in  setCCSettings request"},
        ErrorCase{"SettingsNotJson", request("setCCSettings", R"("{oops")"), "setCCSettings",
                  "Exception in setCCSettings :"},
        ErrorCase{"DefaultSoftphoneNotAnObject", request("setCCSettings", R"({"DefaultSP":5})"), "setCCSettings",
                  "Exception in setCCSettings :"},
        ErrorCase{"DeviceStateWithoutMembers", request("setDeviceState"), "setDeviceState",
                  "Mandatory json value for 'DeviceInstanceID' attribute in  setDeviceState request"},
        ErrorCase{"DeviceStateWithoutState", request("setDeviceState", R"({"DeviceInstanceID":"d1"})"), "setDeviceState",
                  "Mandatory json value for 'status' attribute in  setDeviceState request"},
        ErrorCase{"BusylightDataEmpty", request("setQuelbSettings", R"("")"), "setQuelbSettings",
                  "Empty json value for 'data' attribute in  setQuelbSettings request"},
        ErrorCase{"AgentDataEmpty", request("agentRegisterMsg", R"("")"), "agentRegisterMsg",
                  "Empty json value for 'data' attribute in  agentRegisterMsg request"},
        ErrorCase{"UpdatesDataEmpty", request("setDeviceUpdates", R"("")"), "setDeviceUpdates",
                  "Empty 'data' attribute received in setDeviceUpdates request"},
        ErrorCase{"CoreAnswerNotJson", request("getAppState"), "getAppState", "Exception in getAppState :"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiBridgeTest, HandlerFailuresAreLoggedAndTheCoreIsNotCalled) {
  auto client = connect();
  EXPECT_EQ(errorOf(client->request(request("setDeviceState"))),
            "Mandatory json value for 'DeviceInstanceID' attribute in  setDeviceState request");
  // The error goes to the log in the same words as to the client, once and at error level.
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR,
                       "Mandatory json value for 'DeviceInstanceID' attribute in  setDeviceState request"),
            1u);
  // The missing member has to be noticed before the core is called, or the core would be given an
  // incomplete device state.
  EXPECT_TRUE(ui->calls().empty());
}

TEST_F(UiBridgeTest, MalformedFramesGetNoAnswerAndOneErrorLine) {
  auto client = connect();
  client->send("{this is not json");
  // These brackets are balanced, well-formed JSON, 30000 arrays deep. They must end in an error
  // like the broken text, without the nesting exhausting the stack.
  client->send(std::string(30000, '[') + std::string(30000, ']'));
  // The heartbeat's response arriving as the next message shows that neither frame before it was
  // answered and that the connection survived both.
  EXPECT_EQ(withoutTimestamp(client->request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
  EXPECT_EQ(client->messageCount(), 2u);
  // One line for each of the two frames, already written when the heartbeat's response arrives.
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "Exception: "), 2u);
}

TEST_F(UiBridgeTest, AnOversizedFrameClosesOnlyItsConnection) {
  auto big = connect();
  auto other = connect();
  const std::size_t limit = talv_sdk::uibridge::CWebSocketServer::kMaxMessageSize;
  // The x's alone are one more than the limit, so the frame is too large however much the quotes
  // and the other fields add.
  big->send(request("setQuelbSettings", "\"" + std::string(limit + 1, 'x') + "\""));
  ASSERT_TRUE(big->waitState(TestClient::State::closed));
  // The server's close frame (message too big) races the client's own writing of the
  // frame; the client may see the connection drop without it.
  EXPECT_THAT(big->closeCode(), ::testing::AnyOf(websocketpp::close::status::message_too_big,
                                                 websocketpp::close::status::abnormal_close));
  // The frame is dropped before its command is looked at, so the settings in it never reach the
  // core.
  EXPECT_TRUE(ui->calls().empty());
  EXPECT_EQ(withoutTimestamp(other->request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
  // A new connection shows that the server still accepts clients, besides serving the one that was
  // already there.
  auto later = connect();
  EXPECT_EQ(withoutTimestamp(later->request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
}

TEST_F(UiBridgeTest, AnotherUsersConnectionIsClosedBeforeItsHandshake) {
  namespace probe = ulvor::platform::peercred::testing;
  if (!probe::canProbeAsOtherUser()) GTEST_SKIP() << "connecting as another user needs root";
  // Without the check the TLS server would answer this with an alert.
  const auto seen = probe::probeAsOtherUser(port, "GET / HTTP/1.1\r\n\r\n", std::chrono::seconds(3));
  // The connection itself succeeds, because the system completes it before the server can look at
  // the peer. The refusal shows as a close without a single byte in reply.
  EXPECT_TRUE(seen.connected);
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.reply, "");
  EXPECT_EQ(log->count("Refused a local peer of uid 65534"), 1u);
  EXPECT_TRUE(ui->calls().empty());
  // A client of the server's own user must still be let in after the refusal.
  auto own = connect();
  EXPECT_EQ(withoutTimestamp(own->request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
}

TEST_F(UiBridgeTest, WithoutTheCoresInterfaceOnlyLocalCommandsWork) {
  // Connected while the interface is still registered, unlike the client made after
  // UnRegisterUIInterface; the order of these three lines is what the test compares.
  auto before = connect();
  factory->UnRegisterUIInterface();
  auto after = connect();
  // This command needs the core and so gets an error, while the heartbeat below is answered by the
  // handler alone.
  EXPECT_EQ(errorOf(after->request(request("getAppState"))), "UI Listerner pointer is null");
  EXPECT_EQ(withoutTimestamp(after->request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
  // A client made earlier keeps the interface it took.
  EXPECT_EQ(withoutTimestamp(before->request(request("getAppState"))), response("getAppState", "{}"));
  // Exactly one call, made for the earlier client: the later client's request stopped before the
  // core.
  EXPECT_EQ(ui->calls(), std::vector<std::string>{"GetAppState()"});
}

TEST_F(UiBridgeTest, ListensOnLoopbackOnly) { EXPECT_EQ(listenAddress, "127.0.0.1"); }

// The range holds the lowest and the highest TLS version that the client offers.
struct TlsCase {
  const char* name;
  TlsRange offered;
  bool accepted;
};

class TlsVersionsTest : public UiBridgeTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsVersionsTest, OnlyTls12IsSpoken) {
  const auto& c = GetParam();
  // Both sides must share a version. A client offering 1.2 to 1.3 settles on 1.2, while one that
  // offers 1.3 alone has nothing in common with the server and fails.
  TestClient client(port, c.offered);
  if (c.accepted) {
    ASSERT_TRUE(client.waitState(TestClient::State::open));
    // The greeting arriving shows that data gets through, not just that the handshake ended.
    EXPECT_EQ(withoutTimestamp(client.message(0)), kConnected);
  } else {
    EXPECT_TRUE(client.waitState(TestClient::State::failed));
  }
}

INSTANTIATE_TEST_SUITE_P(UiBridge, TlsVersionsTest,
                         ::testing::Values(TlsCase{"Tls12", {TLS1_2_VERSION, TLS1_2_VERSION}, true},
                                           TlsCase{"Tls12Or13", {TLS1_2_VERSION, TLS1_3_VERSION}, true},
                                           TlsCase{"Tls13Only", {TLS1_3_VERSION, TLS1_3_VERSION}, false},
                                           TlsCase{"Tls11Only", {TLS1_1_VERSION, TLS1_1_VERSION}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the same server without a certificate pair. Listening still works, so the lack shows only
// when a client tries its handshake.
class NoCertificateTest : public UiBridgeTest {
 protected:
  // Google Test calls SetUp after construction, so the flag is already off when SetUp runs.
  NoCertificateTest() { withCertificate = false; }
};

TEST_F(NoCertificateTest, HandshakesFailAndSayWhy) {
  // The empty last part makes the path end in a separator, which the logged text includes.
  const std::string folder = (env.programData() / "TALVSDK" / "WCW" / "").string();
  // Logged before a client has connected, so the folder is looked for while the server is being
  // set up.
  EXPECT_EQ(log->count("cannot access : " + folder), 1u);
  TestClient client(port);
  EXPECT_TRUE(client.waitState(TestClient::State::failed));
  // The client may see its handshake fail before the server has written the reason, so the log is
  // polled.
  EXPECT_TRUE(eventually([&] { return log->count(talv_sdk::loghub::LOG_ERROR, "TLS Init: the certificate pair does not load: its folder was not there") >= 1; }));
}

// The handler looks for the folder once, when it is made, and keeps the result. Files added later
// are not picked up by the next handshake, which fails for the same logged reason.
TEST_F(NoCertificateTest, AFolderMadeAfterTheHandlerDoesNotHelp) {
  const auto folder = env.programData() / "TALVSDK" / talv_sdk::common_utils::kLocalCertificateFolder;
  // Written into the folder the bridge uses, under the names it expects, so only the late moment
  // can explain the failure below.
  writeTestCertificate(folder / talv_sdk::common_utils::localCertificateFileName(),
                       folder / talv_sdk::common_utils::localPrivateKeyFileName());
  TestClient client(port);
  EXPECT_TRUE(client.waitState(TestClient::State::failed));
  EXPECT_TRUE(eventually([&] { return log->count(talv_sdk::loghub::LOG_ERROR, "TLS Init: the certificate pair does not load: its folder was not there") >= 1; }));
}

}  // namespace
}  // namespace uibridge_test
