/*
 * Drives a real factory over TCP with scripted softphones and checks both sides: the XML text sent
 * back and the events recorded by the call control sessions. A reply and the matching session
 * event arrive independently, so tests usually wait for the acknowledgement and then poll the
 * session. To show that something did not happen, they either send a later request and wait for
 * its answer or wait a short time for a document that must stay away. Log counts cover the
 * decisions that leave no other trace. The factory must be destroyed before the hub it reports to,
 * an order the fixture and the tests with their own hub both keep.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "SdkTestSupport/RecordingLogHub.h"
#include "platform/peercred/other_user_probe.h"
#include "VsfBridge/CVSFConnectionListener.h"
#include "VsfBridge/CVsfBridgeFactory.h"
#include "VsfBridge/VsfVersionInfo.h"
#include "VsfPeer/ScriptedVsfSoftphone.h"
#include "VsfTestDoubles.h"
#include "WinMsgPeer/PeerProcess.h"
#include "platform/sim/private_dbus.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/trayicons/scripted_tray_icons.h"
#include "platform/winmsg/winmsg.h"

namespace vsf_test {
namespace {

namespace cc = talv::callcontrol::sdk;
using talv_sdk::vsfbridge::CVsfBridgeFactory;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
// Attribute order is fixed, xsi before xsd, because expected documents are compared as whole
// strings.
std::string RootStart(const std::string& name) {
  return "<" + name +
         " xmlns:xsi=\"https://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"https://www.w3.org/2001/XMLSchema\">\n";
}
// The body has to bring its own four-space indents and line breaks, and its elements must stand in
// the order in which the adapter writes them.
std::string Document(const std::string& name, const std::string& body) {
  return kDeclaration + RootStart(name) + body + "</" + name + ">\n";
}

// Flattens each event to "name detail", or to the name alone without a detail, such as
// "IncomingCall c1". A missing session gives an empty list, so this can be polled before the
// session exists.
std::vector<std::string> Events(const std::shared_ptr<cc::CallControlSession>& s) {
  std::vector<std::string> out;
  if (!s) return out;
  for (const auto& e : s->Events()) out.push_back(e.detail.empty() ? e.name : e.name + " " + e.detail);
  return out;
}
// Matches the whole flattened text, so a trailing space in an expected event counts.
bool HasEvent(const std::shared_ptr<cc::CallControlSession>& s, const std::string& event) {
  const auto events = Events(s);
  return std::find(events.begin(), events.end(), event) != events.end();
}

// A factory serving on a system-picked port (the asked-for one is held taken), the hub
// it reports to and a clock that never sleeps.
class VsfFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureExecutor();
    // Without a port already in use the factory could get the one it asks for, and the fallback
    // would not be exercised.
    ASSERT_GT(taken.port, 0);
    // The virtual delaySeconds() reaches a derived fixture's value because SetUp runs after
    // construction. The version callback captures this, so the factory has to be gone before the
    // fixture is.
    factory = CVsfBridgeFactory::CreateInstance(hub, hub, log, taken.port, delaySeconds(), tray,
                                                {clock, [this](std::string& name, std::string& version, std::string& file) {
                                                   // A missing version block, while a test says so.
                                                   return !versionUnavailable.load() &&
                                                          talv_sdk::vsfbridge::ReadAdapterVersionInfo(name, version, file);
                                                 }});
    // Read without waiting: the port must have been reported exactly once by the time
    // CreateInstance returns.
    ASSERT_EQ(hub.ports().size(), 1u);
    port = hub.ports().front();
  }
  // A test may have destroyed the factory itself and reset the pointer, hence the check. The
  // creation mode is global and is put back so that the next test gets ordinary sessions.
  void TearDown() override {
    if (factory) factory->DestroyInstance();
    factory.reset();
    cc::SetNextCreation(cc::NextCreation::Object);
  }
  virtual int delaySeconds() const { return 0; }

  // A softphone that connected, was greeted, named itself and logged in.
  std::unique_ptr<ScriptedVsfSoftphone> LoggedIn(const std::string& name) {
    auto phone = std::make_unique<ScriptedVsfSoftphone>(port);
    // EXPECT instead of ASSERT, because gtest's fatal checks need a function that returns void.
    EXPECT_TRUE(phone->Connected());
    EXPECT_FALSE(phone->WaitFor("EvtSocketConnected").empty());
    // Both requests go out in one write, so each login also relies on the receiver splitting them.
    EXPECT_TRUE(phone->Send(VsfRequest("ReqEstablishConnection", {{"ReqID", "1"}, {"SFName", name}}) +
                            VsfRequest("ReqSFLoggedIn", {{"ReqID", "2"}})));
    EXPECT_FALSE(phone->WaitFor("AckSFLoggedIn").empty());
    // The acknowledgement does not prove that the session has recorded the login yet, so the event
    // is awaited separately.
    EXPECT_TRUE(WaitUntil([&] { return HasEvent(cc::FindCallControlSession(name), "SoftphoneLoggedIn"); }));
    return phone;
  }

  std::shared_ptr<sdk_test::RecordingLogHub> log = std::make_shared<sdk_test::RecordingLogHub>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Atomic because the version callback can run on another thread than the test that changes it.
  std::atomic<bool> versionUnavailable{false};
  // The notification area Cisco Jabber's presence finder reads.
  std::shared_ptr<ulvor::platform::trayicons::ScriptedTrayIcons> tray =
      std::make_shared<ulvor::platform::trayicons::ScriptedTrayIcons>();
  // Declared before factory: members are destroyed in reverse order, so the hub outlives the
  // pointer to the factory that reports to it.
  RecordingHub hub;
  TakenPort taken;
  std::shared_ptr<talv_sdk::softphone_hub::ISPGenericAdapterFactory> factory;
  int port = 0;
};

TEST_F(VsfFactoryTest, TakenPortFallsBackOnceAndTheServerAnswersThere) {
  EXPECT_NE(port, taken.port);
  // The advertised port must be the one really in use, not the one asked for.
  EXPECT_EQ(VSFConnectionListener::CVSFConnectionListener::AdvertisedPort(), port);
  EXPECT_EQ(log->count("TCP PORT MODIFIED"), 1u);
  EXPECT_EQ(log->count("TCP Port Modified to :" + std::to_string(port)), 1u);
  ScriptedVsfSoftphone phone(port);
  // The greeting answers no request, so it has a ReturnCode but no ReqID or SFID.
  EXPECT_EQ(phone.WaitFor("EvtSocketConnected"), Document("EvtSocketConnected", "    <ReturnCode>0</ReturnCode>\n"));
}

// Port discovery on a private session bus: a softphone window of this process and a
// softphone in another process broadcast the started message and hear the port the
// server really listens on (the fallback one).
TEST_F(VsfFactoryTest, StartingSoftphonesHearTheServersPortOverTheBus) {
  namespace wm = ulvor::platform::winmsg;
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  ASSERT_TRUE(wm::ConnectedToSessionBus());
  wm::RegisterClass({"Test softphone", nullptr, 0});
  const wm::HWND window = wm::CreateWindow("Test softphone");
  const wm::UINT started = wm::RegisterWindowMessage("PelnarSFSDKVSFStartdMessage");
  const wm::UINT opened = wm::RegisterWindowMessage("PelnarSFSDKTCPPortOpenedMsg");
  ASSERT_TRUE(wm::PostMessage(wm::HWND_BROADCAST, started, 0, 0));
  wm::MSG m;
  // Other messages may be queued first, so the loop skips whatever is not the answer and gives up
  // after ten seconds without any message.
  bool heard = false;
  while (!heard && wm::WaitMessage(std::chrono::seconds(10)) && wm::GetMessage(&m) != 0) heard = m.message == opened;
  ASSERT_TRUE(heard);
  EXPECT_EQ(m.hwnd, window);
  EXPECT_EQ(m.wParam, 0u);
  // The port travels in lParam, with wParam left at 0. The second process prints the pair, so its
  // line reads "0 " and then the port.
  EXPECT_EQ(m.lParam, port);

  // Asks the same question from a separate process, which shows that the answer crosses the bus
  // and does not only reach windows of this one.
  winmsg_test::PeerProcess softphone({"ask", "PelnarSFSDKVSFStartdMessage", "PelnarSFSDKTCPPortOpenedMsg"});
  ASSERT_TRUE(softphone.Started());
  EXPECT_EQ(softphone.ReadLine(), "0 " + std::to_string(port));
  EXPECT_EQ(softphone.WaitForExit(), 0);
  wm::DestroyWindow(window);
}

// The log line appears for each call, hence two, but no second port is announced: the repeated
// call hands back the running factory and starts no new server.
TEST_F(VsfFactoryTest, SecondCreateReturnsTheSameFactory) {
  auto again = CVsfBridgeFactory::CreateInstance(hub, hub, log, taken.port, 0);
  EXPECT_EQ(again, factory);
  EXPECT_EQ(log->count("CVsfBridgeFactory is created"), 2u);
  EXPECT_EQ(hub.ports().size(), 1u);
}

TEST_F(VsfFactoryTest, AnotherUsersSoftphoneIsClosedUnreadAndTheUsersOwnIsServed) {
  namespace probe = ulvor::platform::peercred::testing;
  if (!probe::canProbeAsOtherUser()) GTEST_SKIP() << "connecting as another user needs root";
  // A softphone of the user's own hears EvtSocketConnected at once.
  const auto seen = probe::probeAsOtherUser(static_cast<std::uint16_t>(port), "", std::chrono::seconds(3));
  // The peer gets as far as a connection and is then closed without a byte of greeting, so the
  // refusal comes after the connection is accepted.
  EXPECT_TRUE(seen.connected);
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.reply, "");
  EXPECT_EQ(log->count("Refused a local peer of uid 65534"), 1u);
  // Refusing one peer must not stop the server from accepting the next.
  ScriptedVsfSoftphone phone(port);
  EXPECT_FALSE(phone.WaitFor("EvtSocketConnected").empty());
}

TEST_F(VsfFactoryTest, EstablishAndLoginInOneWriteAreAcknowledgedAndLogTheSoftphoneIn) {
  ScriptedVsfSoftphone phone(port);
  ASSERT_FALSE(phone.WaitFor("EvtSocketConnected").empty());
  ASSERT_TRUE(phone.Send(VsfRequest("ReqEstablishConnection", {{"ReqID", "11"},
                                                               {"SFName", "Phone A"},
                                                               {"SFBrandName", "Brand"},
                                                               {"SFVersion", "2.0"},
                                                               {"RedialSupport", "Yes"}}) +
                         VsfRequest("ReqSFLoggedIn", {{"ReqID", "12"}})));
  EXPECT_EQ(phone.WaitFor("AckEstablishConnection"),
            Document("AckEstablishConnection",
                     "    <ReqID>11</ReqID>\n    <SFID>0</SFID>\n    <ReturnCode>0</ReturnCode>\n"));
  EXPECT_EQ(phone.WaitFor("AckSFLoggedIn"),
            Document("AckSFLoggedIn", "    <ReqID>12</ReqID>\n    <SFID>0</SFID>\n    <ReturnCode>0</ReturnCode>\n"));
  ASSERT_TRUE(WaitUntil([] { return HasEvent(cc::FindCallControlSession("Phone A"), "SoftphoneLoggedIn"); }));
  // Pins that the session's brand stays empty although the request carried SFBrandName.
  EXPECT_EQ(cc::FindCallControlSession("Phone A")->Info().brand, "");
  // Exactly one pause of 1500 ms is requested for the whole login. The manual clock only records
  // it, so the test does not lose that time.
  EXPECT_EQ(clock->pauses(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1500)});
  ASSERT_EQ(hub.adapters().size(), 1u);
  EXPECT_EQ(hub.adapters().front()->GetSoftphoneName(), "Phone A");

  // A second login is acknowledged but creates nothing.
  ASSERT_TRUE(phone.Send(VsfRequest("ReqSFLoggedIn", {{"ReqID", "13"}})));
  // The ReqID tells this answer from the one to the first login.
  EXPECT_NE(phone.WaitFor("AckSFLoggedIn").find("<ReqID>13</ReqID>"), std::string::npos);
  EXPECT_EQ(cc::LiveCallControlSessions().size(), 1u);
}

// One request with its exact answer and the session events it must cause, in order. An empty
// events list means the request is acknowledged without any event.
struct CallCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> fields;
  const char* request;
  const char* ack;
  const char* ackBody;  // after ReqID and SFID
  std::vector<std::string> events;
};

TEST_F(VsfFactoryTest, CallRequestsReachTheCoreAndAreAcknowledged) {
  auto phone = LoggedIn("Phone B");
  const auto session = cc::FindCallControlSession("Phone B");
  // The cases share one session and run in order. A ConfID takes precedence over the CallID: c2
  // with conference 7 is reported as "IncomingCall 7", and its answer has ConfID but no CallID.
  // Starting a conference gives two events, and ending a call first resets mute.
  const CallCase cases[] = {
      {"incoming by call id", {{"ReqID", "3"}, {"CallID", "c1"}}, "ReqIncomingCall", "AckIncomingCall",
       "    <CallID>c1</CallID>\n    <ReturnCode>0</ReturnCode>\n", {"IncomingCall c1"}},
      {"incoming by conference id", {{"ReqID", "3"}, {"CallID", "c2"}, {"ConfID", "7"}}, "ReqIncomingCall",
       "AckIncomingCall", "    <ReturnCode>0</ReturnCode>\n", {"IncomingCall 7"}},
      {"accepted", {{"ReqID", "3"}, {"CallID", "c1"}}, "ReqInCallAccepted", "AckInCallAccepted",
       "    <CallID>c1</CallID>\n    <ReturnCode>0</ReturnCode>\n", {"CallActive c1"}},
      {"failed", {{"ReqID", "3"}, {"CallID", "c3"}}, "ReqCallFailed", "AckCallFailed",
       "    <CallID>c3</CallID>\n    <ReturnCode>0</ReturnCode>\n", {}},
      {"conference started", {{"ReqID", "3"}, {"CallID", "c4"}, {"ConfID", "8"}}, "ReqStartConfCall",
       "AckStartConfCall", "    <ReturnCode>0</ReturnCode>\n", {"OutgoingCall 8", "CallActive 8"}},
      {"ended", {{"ReqID", "3"}, {"CallID", "c1"}}, "ReqCallEnded", "AckCallEnded",
       "    <CallID>c1</CallID>\n    <ReturnCode>0</ReturnCode>\n", {"MuteStatusChanged false", "CallEnded c1"}},
  };
  for (const auto& c : cases) {
    // Counted before sending, so the comparison below sees only the events of this case.
    const auto before = Events(session).size();
    ASSERT_TRUE(phone->Send(VsfRequest(c.request, c.fields))) << c.what;
    const std::string ack = phone->WaitFor(c.ack);
    std::string body = "    <ReqID>3</ReqID>\n    <SFID>0</SFID>\n";
    // ConfID can follow SFID directly because the expected answers with a ConfID contain no
    // CallID, which would otherwise be written before it.
    for (const auto& [field, value] : c.fields) {
      if (field == "ConfID") body += "    <ConfID>" + value + "</ConfID>\n";
    }
    EXPECT_EQ(ack, Document(c.ack, body + c.ackBody)) << c.what;
    // Events may arrive after the answer, so this waits for the expected number. The comparison
    // then covers everything from the old count on, which also catches a surplus event already
    // there.
    ASSERT_TRUE(WaitUntil([&] { return Events(session).size() >= before + c.events.size(); })) << c.what;
    const auto events = Events(session);
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<long>(before), events.end()), c.events) << c.what;
  }
}

// Follows the opposite direction, from core to softphone. These documents have no ReqID, since
// they answer nothing.
TEST_F(VsfFactoryTest, HeadsetCommandsFromTheCoreReachTheSoftphone) {
  auto phone = LoggedIn("Phone C");
  const auto listener = cc::FindCallControlSession("Phone C")->Listener();
  listener->AcceptCall("c9");
  EXPECT_EQ(phone->WaitFor("EvtInCallAccepted"),
            Document("EvtInCallAccepted", "    <SFID>0</SFID>\n    <CallID>c9</CallID>\n"));
  // SetMuteStatus is given no call id, yet c9 is expected: the adapter has to remember the call
  // accepted before.
  listener->SetMuteStatus(true);
  EXPECT_EQ(phone->WaitFor("EvtMuteSoftphone"),
            Document("EvtMuteSoftphone", "    <SFID>0</SFID>\n    <CallID>c9</CallID>\n"));
}

// Four threads send 200 mute changes each while requests are being answered on the same
// connection. Two documents written into each other would show up as one without its proper
// closing tag.
TEST_F(VsfFactoryTest, EventsFromManyCoreThreadsAndAcknowledgementsNeverInterleave) {
  auto phone = LoggedIn("Phone M");
  const auto listener = cc::FindCallControlSession("Phone M")->Listener();
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Alternates between mute and unmute, with odd threads starting the other way round, so both
      // kinds of document are in flight together.
      for (int i = 0; i < kEach; ++i) listener->SetMuteStatus((i + t) % 2 == 0);
    });
  }
  // Each of these requests calls for an acknowledgement that competes with the mute events for the
  // socket.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(phone->Send(VsfRequest("ReqSetPresence", {{"ReqID", "1"}, {"State", "A"}})));
  for (auto& thread : threads) thread.join();
  // Sent only after the threads have finished, so its answer marks the point where everything
  // before it should have been received.
  ASSERT_TRUE(phone->Send(VsfRequest("ReqDNDStatus", {{"ReqID", "99"}})));
  ASSERT_FALSE(phone->WaitFor("AckDNDStatus").empty());
  int events = 0;
  for (const auto& document : phone->Received()) {
    const std::string root = ScriptedVsfSoftphone::RootOf(document);
    // The 4 counts "</", ">" and the line break. EvtMuteSoftphone has 16 letters, so the last 20
    // characters must be its closing tag and line break.
    const bool whole = document.size() > root.size() + 4 &&
                       document.compare(document.size() - root.size() - 4, std::string::npos, "</" + root + ">\n") == 0;
    EXPECT_TRUE(whole) << document;
    // The comparison adds 1 or 0, so only mute and unmute documents are counted.
    events += root == "EvtMuteSoftphone" || root == "EvtUnmuteSoftphone";
  }
  // 4 times 200 makes 800: an event that is lost or sent twice fails here even if every document
  // is whole.
  EXPECT_EQ(events, kThreads * kEach);
}

TEST_F(VsfFactoryTest, OtherRequestsAreAnsweredAndReported) {
  auto phone = LoggedIn("Phone D");
  const auto session = cc::FindCallControlSession("Phone D");
  ASSERT_TRUE(phone->Send(VsfRequest("ReqMuteHeadset", {{"ReqID", "4"}})));
  EXPECT_EQ(phone->WaitFor("AckMuteHeadset"),
            Document("AckMuteHeadset", "    <ReqID>4</ReqID>\n    <SFID>0</SFID>\n    <ReturnCode>0</ReturnCode>\n"));
  // The ampersand is sent escaped, decoded on parsing and escaped again on output, so the answer
  // must show the same text. HeadsetPath and HSSTATUS follow ReturnCode because the output has its
  // own fixed order.
  ASSERT_TRUE(phone->Send(VsfRequest("ReqActiveDeviceChanged", {{"ReqID", "5"}, {"HeadsetPath", "VID_b0e&amp;PID_0420"},
                                                               {"HSSTATUS", "1"}})));
  EXPECT_EQ(phone->WaitFor("AckActiveDeviceChanged"),
            Document("AckActiveDeviceChanged", "    <ReqID>5</ReqID>\n    <SFID>0</SFID>\n    <ReturnCode>0</ReturnCode>\n"
                                               "    <HeadsetPath>VID_b0e&amp;PID_0420</HeadsetPath>\n"
                                               "    <HSSTATUS>1</HSSTATUS>\n"));
  ASSERT_TRUE(phone->Send(VsfRequest("ReqSetPresence", {{"ReqID", "6"}, {"State", "Busy"}})));
  EXPECT_FALSE(phone->WaitFor("AckSetPresence").empty());
  ASSERT_TRUE(phone->Send(VsfRequest("ReqPresentingStatus", {{"ReqID", "7"}, {"PresentingStatus", "1"}})));
  // The answer is named AckPresenting, not AckPresentingStatus, so an answer's name cannot always
  // be derived from the request's.
  EXPECT_FALSE(phone->WaitFor("AckPresenting").empty());
  ASSERT_TRUE(phone->Send(VsfRequest("ReqDNDStatus", {{"ReqID", "8"}, {"DNDStatus", "1"}})));
  EXPECT_NE(phone->WaitFor("AckDNDStatus").find("<ReqID>8</ReqID>"), std::string::npos);
  ASSERT_TRUE(phone->Send(VsfRequest("ReqDisableLogging", {{"ReqID", "9"}})));
  EXPECT_EQ(phone->WaitFor("AckDisableLogging"),
            Document("AckDisableLogging", "    <ReqID>9</ReqID>\n    <SFID>0</SFID>\n    <ReturnCode>0</ReturnCode>\n"));
  // Waiting for the DND event is enough for the checks below: their requests were sent earlier and
  // requests are handled in turn.
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(session, "DNDStatusChanged true"); })) << ::testing::PrintToString(Events(session));
  EXPECT_TRUE(HasEvent(session, "MuteStatusChanged true"));
  // The space at the end belongs to the recorded detail and is needed for the exact match.
  EXPECT_TRUE(HasEvent(session, "ActiveDeviceChanged true "));
  EXPECT_TRUE(HasEvent(session, "PresenceChanged Busy"));
  EXPECT_TRUE(HasEvent(session, "PresentingStatusChanged true"));
}

// Requests are handled one after the other: once this one is answered, every earlier one is done.
void Settle(ScriptedVsfSoftphone& phone, const std::string& reqId) {
  // A failed ASSERT only leaves this helper, and the calling test goes on. The ReqID in the answer
  // shows that it belongs to this request.
  ASSERT_TRUE(phone.Send(VsfRequest("ReqDNDStatus", {{"ReqID", reqId}, {"DNDStatus", "0"}})));
  ASSERT_NE(phone.WaitFor("AckDNDStatus").find("<ReqID>" + reqId + "</ReqID>"), std::string::npos);
}

TEST_F(VsfFactoryTest, ARedialAnswerEndsTheCallOnlyWithReturnCodeOne) {
  auto phone = LoggedIn("Phone R");
  const auto session = cc::FindCallControlSession("Phone R");
  // The two codes that must not end the call come first, and each case uses its own call id, so an
  // ending that came from the wrong answer would show its origin.
  const struct {
    const char* returnCode;
    bool ends;
  } cases[] = {{"0", false}, {"2", false}, {"1", true}};
  for (const auto& c : cases) {
    const auto before = Events(session).size();
    ASSERT_TRUE(phone->Send(VsfRequest("RespRedialLastUser", {{"CallID", "r" + std::string(c.returnCode)},
                                                              {"ReturnCode", c.returnCode}})));
    // Once this later request is answered, a missing CallEnded is a real result and not just a
    // late event.
    Settle(*phone, "50");
    const auto events = Events(session);
    std::vector<std::string> ended;
    for (auto e = events.begin() + static_cast<long>(before); e != events.end(); ++e) {
      // rfind with position 0 only tests the start of the string, so this picks the events that
      // begin with CallEnded.
      if (e->rfind("CallEnded", 0) == 0) ended.push_back(*e);
    }
    EXPECT_EQ(ended, c.ends ? std::vector<std::string>{"CallEnded r1"} : std::vector<std::string>{}) << c.returnCode;
  }
}

TEST_F(VsfFactoryTest, OnlyCiscoJabberGetsThePresenceFinderAtLogin) {
  auto other = LoggedIn("Phone J");
  // Handling has passed the login by now, so the loop below can take a missing presence event as
  // final.
  Settle(*other, "60");
  for (const auto& e : Events(cc::FindCallControlSession("Phone J"))) EXPECT_EQ(e.rfind("PresenceChanged", 0), std::string::npos) << e;
  EXPECT_EQ(log->count("CJ softphone login status: 1"), 0u);

  auto jabber = LoggedIn("Cisco Jabber");
  // The finder reports the last presence it knows when it is switched on.
  EXPECT_TRUE(WaitUntil([] { return HasEvent(cc::FindCallControlSession("Cisco Jabber"), "PresenceChanged Available"); }));
  EXPECT_EQ(log->count("CJ softphone login status: 1"), 1u);
  // Ending the connection switches it off again.
  factory->DestroyInstance();
  // TearDown finds the pointer empty and does not destroy the factory a second time.
  factory.reset();
  // At least once, because teardown may report the switched-off state more than once.
  EXPECT_GE(log->count("CJ softphone login status: 0"), 1u);
}

TEST_F(VsfFactoryTest, SystemInformationCarriesTheVersionTextsUnlessTheyCannotBeRead) {
  auto phone = LoggedIn("Phone E");
  ASSERT_TRUE(phone->Send(VsfRequest("ReqSystemInformation", {{"ReqID", "5"}})));
  EXPECT_EQ(phone->WaitFor("AckSystemInformation"),
            Document("AckSystemInformation",
                     "    <ReqID>5</ReqID>\n    <SFID>0</SFID>\n    <ReturnCode>0</ReturnCode>\n"
                     "    <ProductName>TALVSDK</ProductName>\n    <ProductVersion>12.13.0.7441</ProductVersion>\n"
                     "    <FileVersion>12.13.0.7441</FileVersion>\n"));
  // Flipped between two requests on one connection, which shows that the texts are read for each
  // request and not kept from the first.
  versionUnavailable = true;
  ASSERT_TRUE(phone->Send(VsfRequest("ReqSystemInformation", {{"ReqID", "6"}})));
  // Failing to read the versions is not an error for the softphone: ReturnCode stays 0 and the
  // three version elements are left out.
  EXPECT_EQ(phone->WaitFor("AckSystemInformation"),
            Document("AckSystemInformation", "    <ReqID>6</ReqID>\n    <SFID>0</SFID>\n    <ReturnCode>0</ReturnCode>\n"));
}

TEST_F(VsfFactoryTest, LogoutThenPeerCloseRemovesTheAdapterOnce) {
  auto phone = LoggedIn("Phone F");
  // Holding the session keeps its events readable after the adapter has been removed.
  const auto session = cc::FindCallControlSession("Phone F");
  ASSERT_TRUE(phone->Send(VsfRequest("ReqSFLoggedOut", {{"ReqID", "9"}})));
  EXPECT_FALSE(phone->WaitFor("AckSFLoggedOut").empty());
  ASSERT_TRUE(WaitUntil([&] { return HasEvent(session, "SoftphoneLoggedOut"); }));
  // Logging out alone leaves the connection open; the adapter's removal is awaited only after the
  // peer has closed.
  phone->Close();
  ASSERT_TRUE(WaitUntil([&] { return hub.removed().size() == 1; }));
  // Compares pointers, so it must be the very adapter that was added, and it must have been
  // removed only once.
  EXPECT_EQ(hub.removed(), hub.added());
  EXPECT_TRUE(WaitUntil([] { return cc::FindCallControlSession("Phone F") == nullptr; }));
}

TEST_F(VsfFactoryTest, TerminateFollowedByAnotherDocumentEndsTheConnectionOnce) {
  auto phone = LoggedIn("Phone G");
  // Both documents arrive in one write, so the second is already there when the first ends the
  // connection.
  ASSERT_TRUE(phone->Send(VsfRequest("ReqTerminateConnection", {{"ReqID", "4"}}) +
                          VsfRequest("ReqIncomingCall", {{"ReqID", "5"}, {"CallID", "x"}})));
  EXPECT_EQ(phone->WaitFor("AckTerminateConnection"),
            Document("AckTerminateConnection", "    <ReqID>4</ReqID>\n    <SFID>0</SFID>\n    <ReturnCode>0</ReturnCode>\n"));
  ASSERT_TRUE(WaitUntil([&] { return hub.removed().size() == 1; }));
  EXPECT_TRUE(phone->WaitForClose());
  // The call request behind the terminate request must be dropped. Nothing is sent for it, so the
  // test allows 200 ms for an unwanted answer.
  EXPECT_TRUE(phone->WaitFor("AckIncomingCall", std::chrono::milliseconds(200)).empty());
  EXPECT_EQ(hub.removed().size(), 1u);
}

TEST_F(VsfFactoryTest, DestroyWithThreeConnectionsRemovesEachInOrderAndAFreshFactoryServes) {
  std::vector<std::unique_ptr<ScriptedVsfSoftphone>> phones;
  for (int i = 0; i < 3; ++i) {
    phones.push_back(std::make_unique<ScriptedVsfSoftphone>(port));
    ASSERT_FALSE(phones.back()->WaitFor("EvtSocketConnected").empty());
    // Waiting for each adapter before opening the next connection fixes the order in which they
    // are added, which the comparison after the shutdown depends on.
    ASSERT_TRUE(WaitUntil([&] { return hub.added().size() == static_cast<std::size_t>(i + 1); }));
  }
  factory->DestroyInstance();
  factory.reset();
  // Checked with no waiting, so DestroyInstance must have removed all three, in the order they
  // were added, before it returns.
  EXPECT_EQ(hub.removed(), hub.added());
  for (auto& phone : phones) EXPECT_TRUE(phone->WaitForClose());

  RecordingHub second;
  // The old port is still held, so this factory has to fall back as well. It reports to a hub
  // local to this test.
  factory = CVsfBridgeFactory::CreateInstance(second, second, log, taken.port, 0, tray, {clock});
  ASSERT_EQ(second.ports().size(), 1u);
  ScriptedVsfSoftphone phone(second.ports().front());
  EXPECT_FALSE(phone.WaitFor("EvtSocketConnected").empty());
  ASSERT_TRUE(WaitUntil([&] { return second.added().size() == 1; }));
  // Destroyed here and not left to TearDown, because second goes out of scope at the end of the
  // test while the factory still refers to it.
  factory->DestroyInstance();
  factory.reset();
}

TEST_F(VsfFactoryTest, NamelessSoftphonesAreNumberedAcrossConnections) {
  ScriptedVsfSoftphone first(port), second(port);
  for (auto* phone : {&first, &second}) {
    ASSERT_FALSE(phone->WaitFor("EvtSocketConnected").empty());
    // A name is sent, but 1234 does not count as one: the adapter is expected to get a numbered
    // name instead.
    ASSERT_TRUE(phone->Send(VsfRequest("ReqEstablishConnection", {{"ReqID", "1"}, {"SFName", "1234"}})));
    ASSERT_FALSE(phone->WaitFor("AckEstablishConnection").empty());
  }
  // The factory hands each connection's adapter to the hub on its own thread.
  ASSERT_TRUE(WaitUntil([&] { return hub.adapters().size() == 2; }));
  std::vector<std::string> names;
  for (const auto& adapter : hub.adapters()) names.push_back(adapter->GetSoftphoneName());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind("Unknown Softphone", 0), 0u);
  // "Unknown Softphone" has 17 characters, so the number begins at index 17. Its value is read and
  // not assumed, since earlier connections in the same program may have used up numbers; only the
  // step of one is checked.
  const int a = std::stoi(names[0].substr(17));
  EXPECT_EQ(names[1], "Unknown Softphone" + std::to_string(a + 1));
}

TEST_F(VsfFactoryTest, CallEventsBeforeLoginAreDroppedUnanswered) {
  ScriptedVsfSoftphone phone(port);
  ASSERT_FALSE(phone.WaitFor("EvtSocketConnected").empty());
  ASSERT_TRUE(phone.Send(VsfRequest("ReqIncomingCall", {{"ReqID", "1"}, {"CallID", "c"}}) +
                         VsfRequest("ReqSFLoggedOut", {{"ReqID", "2"}})));
  // Logging out is answered even without a login. It also marks the point where the call request
  // before it has been handled, so the log can be checked at once.
  EXPECT_FALSE(phone.WaitFor("AckSFLoggedOut").empty());
  EXPECT_EQ(log->count("SoftphoneEventHandler is null, dropping event"), 1u);
  EXPECT_TRUE(phone.WaitFor("AckIncomingCall", std::chrono::milliseconds(200)).empty());
}

TEST_F(VsfFactoryTest, NoObjectOrNoHandlerLeavesTheConnectionWithoutCore) {
  // The session factory fails in two ways: it yields no object at all, or an object without an
  // event handler. Each round uses a new connection.
  for (const auto next : {cc::NextCreation::NoObject, cc::NextCreation::NoEventHandler}) {
    cc::SetNextCreation(next);
    ScriptedVsfSoftphone phone(port);
    ASSERT_FALSE(phone.WaitFor("EvtSocketConnected").empty());
    ASSERT_TRUE(phone.Send(VsfRequest("ReqEstablishConnection", {{"ReqID", "1"}, {"SFName", "Lonely"}}) +
                           VsfRequest("ReqSFLoggedIn", {{"ReqID", "2"}})));
    // The login is still acknowledged when the core side could not be set up, so the softphone
    // learns nothing of it from this answer.
    ASSERT_FALSE(phone.WaitFor("AckSFLoggedIn").empty());
    ASSERT_TRUE(phone.Send(VsfRequest("ReqIncomingCall", {{"ReqID", "3"}, {"CallID", "c"}}) +
                           VsfRequest("ReqSFLoggedOut", {{"ReqID", "4"}})));
    EXPECT_FALSE(phone.WaitFor("AckSFLoggedOut").empty());
    EXPECT_TRUE(phone.WaitFor("AckIncomingCall", std::chrono::milliseconds(100)).empty());
  }
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "No call control object for Lonely"), 1u);
  EXPECT_EQ(log->count(talv_sdk::loghub::LOG_ERROR, "No softphone event handler for Lonely"), 1u);
  // One dropped call request per round, two in total, while each cause above is logged once.
  EXPECT_EQ(log->count("SoftphoneEventHandler is null, dropping event"), 2u);
}

class VsfDelayTest : public VsfFactoryTest {
 protected:
  // Five seconds, against which both waits in the test below are worked out.
  int delaySeconds() const override { return 5; }
};

TEST_F(VsfDelayTest, HeadsetConnectedWaitsOutTheDelayAndShutdownCancelsIt) {
  auto phone = LoggedIn("Phone H");
  const auto listener = cc::FindCallControlSession("Phone H")->Listener();
  cc::HeadsetInfoSt headset;
  headset.instanceId = "hs-1";
  headset.name = "Evolve";
  // The ids appear in lower-case hex. The vendor id is not padded, 0xABC giving abc, while the
  // product id is filled to four digits, 0x3C giving 003c.
  headset.vendorId = 0xABC;
  headset.productId = 0x3C;

  // Logged in 4.5 s ago: no wait left.
  listener->LoginStatusChanged(cc::LoggedInStandalone);
  // 4.5 of the 5 seconds have passed. The remaining half second counts as 0 whole seconds, so the
  // event goes out at once.
  clock->Advance(std::chrono::milliseconds(4500));
  listener->HeadsetAvailable(headset);
  EXPECT_NE(phone->WaitFor("EvtHeadsetConnected").find("<HeadsetPath>VID_abc&amp;PID_003c</HeadsetPath>"),
            std::string::npos);
  EXPECT_EQ(log->count("Waiting 0 seconds before sending HeadsetConnected event"), 1u);

  // Logged in 2 s ago: three seconds to wait, ended by the adapter's teardown.
  listener->LoginStatusChanged(cc::LoggedInStandalone);
  clock->Advance(std::chrono::milliseconds(2000));
  // Runs on its own thread because the call blocks for the delay, and the test must be free to
  // shut the factory down meanwhile.
  std::thread waiting([&] { listener->HeadsetConnected(headset); });
  // Makes sure the thread has got as far as the wait before the teardown begins, so that it is the
  // cancelling that is tested.
  ASSERT_TRUE(WaitUntil([&] { return log->count("Waiting 3 seconds before sending HeadsetConnected event") == 1; }));
  factory->DestroyInstance();
  factory.reset();
  // The thread uses locals of this test by reference and has to end before they do; joining also
  // shows that teardown released the wait.
  waiting.join();
  EXPECT_EQ(log->count("Shutdown requested, skipping HeadsetConnected event"), 1u);
  // The softphone must not be told of the headset after a cancelled wait.
  EXPECT_TRUE(phone->WaitFor("EvtHeadsetConnected", std::chrono::milliseconds(100)).empty());
}

}  // namespace
}  // namespace vsf_test
