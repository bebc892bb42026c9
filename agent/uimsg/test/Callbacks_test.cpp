/*
 * Raises callbacks by id, two integers and a text, and checks the JSON frames that a connected UI
 * client receives. Frames leave through the shared uimsg::sender(), set before each test and
 * cleared after it, and lists asked for by callback 2002 can be held back by the shared
 * deviceListRefreshes(). Tests therefore close a callback's output with a marker frame or wait for
 * the frame they need. The later ones cover the list frame's text, its place ahead of later
 * frames, shutdown and calls from several threads.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AgentCore/AgentExports.h"
#include "RefreshCoalescer.h"
#include "RouterState.h"
#include "RouterTestSupport.h"
#include "UiMsgRouter/CAppMessageHandler.h"

namespace ulvor::ulvorlink::testing {
namespace {

// The agent's callbacks raised straight into the router (no agent thread runs), with the
// frames going out through the real server to a UI client, in the order raised.
class CallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.serve(std::make_shared<RecordingHandler>());
    uimsg::sender().store(env.server->getCommInterface());
  }
  // A refresh still waiting for its window would reach the next test's client.
  void TearDown() override {
    // Comes before the sender is cleared: cancel() drops the waiting list but still runs, on this
    // thread, the sends queued behind it.
    uimsg::deviceListRefreshes().cancel();
    uimsg::sender().store(nullptr);
  }

  // The frames one callback sends, closed off by a marker callback (2011).
  std::vector<std::string> framesOf(int id, int value1, int value2, const std::string& data) {
    const auto before = env.ui.messages().size();
    CAppMessageHandler::uiCallback(id, value1, value2, data);
    CAppMessageHandler::uiCallback(2011, 0, 0, "");
    const bool marked = eventually([&] {
      const auto all = env.ui.messages();
      // The size check keeps a marker left by an earlier call from ending the wait too soon.
      return all.size() > before && all.back() == kMarker;
    });
    EXPECT_TRUE(marked);
    auto all = env.ui.messages();
    if (!marked || all.size() <= before) return all;
    // With 3 frames before, one frame sent and the marker, the record holds 5: the range takes
    // index 3 and leaves out the marker at 4.
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end() - 1);
  }

  static constexpr const char* kMarker = R"({"Data":{},"MessageID":2011,"MessageType":2})";
  RouterEnvironment env{false};
};

struct CallbackCase {
  int id;
  int value1;
  int value2;
  const char* data;
  const char* frame;  // "" when nothing is sent
};

class CallbackTableTest : public CallbacksTest, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(CallbackTableTest, EachCallbackBecomesItsFrame) {
  const auto& c = GetParam();
  const auto frames = framesOf(c.id, c.value1, c.value2, c.data);
  if (*c.frame) {
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], c.frame);
  } else {
    // frames[0] is evaluated only when the expectation fails, and then there is at least one frame
    // to show.
    EXPECT_TRUE(frames.empty()) << frames[0];
  }
}

// Some ids change on the way: 0 goes out as 2043, 2 as 2044, 5 and 2106 as 2045, 6 as 23 and 7 as
// 24. For 0, zero values leave CurrentStep and Percentage out, while 2 and 50 put them in. Empty
// data gives "Data":{} for 7 and no Data at all for 2067, but text that does not parse gives no
// frame for 2 and 2115. 2035 splits "a,b" into an array, and 2044 without a DeviceID sends null.
INSTANTIATE_TEST_SUITE_P(
    Callbacks, CallbackTableTest,
    ::testing::Values(
        CallbackCase{0, 0, 0, "d1", R"({"Data":{"DeviceID":"d1","UpdateSuccessType":1},"MessageID":2043,"MessageType":2})"},
        CallbackCase{0, 2, 50, "d1",
                     R"({"Data":{"CurrentStep":2,"DeviceID":"d1","Percentage":50,"UpdateSuccessType":1},"MessageID":2043,"MessageType":2})"},
        CallbackCase{5, 3, 40, "d1",
                     R"({"Data":{"CurrentStep":3,"DeviceID":"d1","Percentage":40,"UpdateFailureType":11},"MessageID":2045,"MessageType":2})"},
        CallbackCase{2106, 0, 0, "d1", R"({"Data":{"DeviceID":"d1","UpdateFailureType":0},"MessageID":2045,"MessageType":2})"},
        CallbackCase{2, 1, 10, R"({"DisplayText":"Step","DeviceID":"d1"})",
                     R"({"Data":{"CurrentStep":1,"DeviceID":"d1","DisplayText":"Step","Percentage":10,"UpdateProgressEvent":19},"MessageID":2044,"MessageType":2})"},
        CallbackCase{2044, 0, 0, R"({"DisplayText":"Step","DeviceID":"d1"})",
                     R"({"Data":{"DeviceID":"d1","UpdateProgressEvent":1},"MessageID":2044,"MessageType":2})"},
        CallbackCase{2044, 0, 0, R"({"DisplayText":"Step"})",
                     R"({"Data":{"DeviceID":null,"UpdateProgressEvent":1},"MessageID":2044,"MessageType":2})"},
        CallbackCase{2, 1, 1, "not json", ""},
        CallbackCase{6, 0, 0, R"({"a":1})", R"({"Data":{"a":1},"MessageID":23,"MessageType":2})"},
        CallbackCase{7, 0, 0, "", R"({"Data":{},"MessageID":24,"MessageType":2})"},
        CallbackCase{2010, 0, 0, "d1", R"({"Data":{"DeviceID":"d1"},"MessageID":2010,"MessageType":2})"},
        CallbackCase{2012, 9, 9, "x", R"({"Data":{},"MessageID":2012,"MessageType":2})"},
        CallbackCase{2028, 1, 0, "", R"({"Data":{"State":1},"MessageID":2028,"MessageType":2})"},
        CallbackCase{2031, 1, 0, "d1", R"({"Data":{"DeviceID":"d1","UserSet":1},"MessageID":2031,"MessageType":2})"},
        CallbackCase{2032, 4, 0, "", R"({"Data":{"Status":4},"MessageID":2032,"MessageType":2})"},
        CallbackCase{2035, 1, 0, "a,b", R"({"Data":{"DeviceID":["a","b"],"Status":1},"MessageID":2035,"MessageType":2})"},
        CallbackCase{2116, 0, 0, "", R"({"Data":{"Status":0},"MessageID":2116,"MessageType":2})"},
        CallbackCase{2067, 0, 0, "", R"({"MessageID":2067,"MessageType":2})"},
        CallbackCase{2114, 0, 0, R"({"Level":5})", R"({"Data":{"Level":5},"MessageID":2114,"MessageType":2})"},
        CallbackCase{2115, 0, 0, "{bad", ""},
        CallbackCase{2111, 0, 0, "", R"({"Data":{},"MessageID":2111,"MessageType":0})"},
        CallbackCase{2112, 0, 0, "x", R"({"Data":{},"MessageID":2112,"MessageType":0})"},
        CallbackCase{3, 0, 0, "", ""}, CallbackCase{2003, 0, 0, "", ""}, CallbackCase{2082, 0, 0, "", ""},
        CallbackCase{-1, 0, 0, "", ""}, CallbackCase{500, 0, 0, "", ""}, CallbackCase{2117, 0, 0, "", ""}));

// The list frame goes out at the end of its window.
TEST_F(CallbacksTest, DeviceDetailsWithNoHeadsetAndNoCallControlSendAnEmptyList) {
  CAppMessageHandler::uiCallback(2002, 0, 0, "");
  const auto frame = waitFrame(env.ui, 2002, 2);
  ASSERT_TRUE(frame.has_value());
  // DeviceDetails is a string that holds JSON text, hence "[]" and not []; with no call-control
  // settings the CCSettings key is left out.
  EXPECT_EQ(*frame, R"({"Data":{"DeviceDetails":"[]"},"MessageID":2002,"MessageType":2})");
}

// The list frame is written as text: it must be what its json::value would serialise to,
// with the list and the call-control settings as the agent gives them, whatever they hold.
TEST_F(CallbacksTest, TheListFrameIsTheSerialisedFrameOfTheListAndTheSettings) {
  struct Case {
    const char* name;
    std::vector<std::string> softphones;
    std::shared_ptr<CallControlSettings> settings;
  };
  // The last settings text is a raw literal, so it already holds JSON escapes such as a backslash
  // followed by n. In the frame that backslash is escaped once more, and each quote gets a
  // backslash too.
  const std::vector<Case> cases = {
      {"no settings", {"Teams"}, nullptr},
      {"empty settings", {}, std::make_shared<CallControlSettings>(CallControlSettings{""})},
      {"settings to escape",
       {"Soft \"phone\" \\ one", "Zoom"},
       std::make_shared<CallControlSettings>(CallControlSettings{R"({"Ring":"Tone\n2","Path":"C:\\x","Tab":"\t"})"})},
  };
  for (const auto& c : cases) {
    ScriptedCallControl::Answers answers;
    answers.softphones = c.softphones;
    answers.settings = c.settings;
    env.callControl->setAnswers(answers);
    const auto before = env.ui.messages().size();
    CAppMessageHandler::SendDeviceDetails();
    ASSERT_TRUE(eventually([&] { return env.ui.messages().size() > before; })) << c.name;
    const auto text = env.ui.messages()[before];
    const auto frame = web::json::value::parse(text);
    // Parsing and serialising again gives the same text only if the key order, spacing and escapes
    // are the serialiser's own.
    EXPECT_EQ(frame.serialize(), text) << c.name;
    EXPECT_EQ(frame.at("MessageID").as_integer(), 2002) << c.name;
    EXPECT_EQ(frame.at("Data").at("DeviceDetails").as_string(), IExposeDatatoUI()) << c.name;
    const auto settings = IExposeCCSettingstoUI();
    // Empty settings text must leave the key out altogether, not send it as an empty string.
    EXPECT_EQ(frame.at("Data").has_field("CCSettings"), !settings.empty()) << c.name;
    if (!settings.empty()) {
      EXPECT_EQ(frame.at("Data").at("CCSettings").as_string(), settings) << c.name;
    }
  }
}

// A frame raised after a list was asked for reaches the UI after a list that shows what was
// asked for, also when that list waits for the end of its window (a list went out just
// before). Each round asks for the list twice, the call-control settings changed in
// between, and then raises the frame: the second list must come first.
TEST_F(CallbacksTest, AFrameRaisedAfterAListWasAskedForFollowsThatList) {
  struct Case {
    int id;
    const char* data;
  };
  const std::vector<Case> cases = {{2091, R"({"DeviceID":"dev-1","NewVersion":"2.1.0"})"}, {2011, ""}, {2032, ""}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto settingsOf = [](const std::string& text) {
      ScriptedCallControl::Answers answers;
      answers.settings = std::make_shared<CallControlSettings>(CallControlSettings{text});
      return answers;
    };
    env.callControl->setAnswers(settingsOf(R"({"Round":0})"));
    const auto before = env.ui.messages().size();
    CAppMessageHandler::uiCallback(2002, 0, 0, "");
    // The first pass builds {"Round":1}, the next {"Round":2}, so a list from an earlier pass
    // cannot be taken for this one's.
    env.callControl->setAnswers(settingsOf(R"({"Round":)" + std::to_string(++round) + "}"));
    const auto shown = IExposeCCSettingstoUI();
    CAppMessageHandler::uiCallback(2002, 0, 0, "");
    CAppMessageHandler::uiCallback(c.id, 0, 0, c.data);
    // The comma closes the number, so 2011 does not match a longer id that begins with the same
    // digits.
    const auto mark = R"("MessageID":)" + std::to_string(c.id) + ",";
    // Keeps the first match across the repeated polls; the search starts at `before`, so frames of
    // earlier rounds are skipped.
    std::optional<std::size_t> at;
    ASSERT_TRUE(eventually([&] {
      const auto all = env.ui.messages();
      for (auto i = before; i < all.size() && !at; ++i)
        if (all[i].find(mark) != std::string::npos) at = i;
      return at.has_value();
    }));
    const auto all = env.ui.messages();
    bool listedFirst = false;
    for (auto i = before; i < *at; ++i) {
      const auto frame = web::json::value::parse(all[i]);
      // Either list may satisfy this, since the first refresh runs on a thread of its own and may
      // read the settings after the change. The id is tested first, so CCSettings is read from
      // list frames only.
      listedFirst = listedFirst || (frame.at("MessageID").as_integer() == 2002 &&
                                    frame.at("Data").at("CCSettings").as_string() == shown);
    }
    EXPECT_TRUE(listedFirst) << "the frame came before the list asked for ahead of it";
  }
}

TEST_F(CallbacksTest, ForcedUpdateDetailsAreSentUnderTheirId) {
  const auto frames = framesOf(2008, 0, 0, "");
  ASSERT_EQ(frames.size(), 1u);
  const auto data = web::json::value::parse(frames[0]).at("Data");
  EXPECT_TRUE(data.at("deviceId").is_string());
  EXPECT_TRUE(data.at("postponeAttempts").is_integer());
  EXPECT_TRUE(data.at("message").is_string());
  EXPECT_EQ(CAppMessageHandler::GetForceUpdateDetails(2008, 1), data.serialize());
}

TEST_F(CallbacksTest, ShutdownDoneStopsSendingAndRunsTheHook) {
  bool ran = false;
  // The hook captures a local by reference, so it is taken off again before the test returns.
  CAppMessageHandler::setShutdownDoneHandler([&] { ran = true; });
  CAppMessageHandler::uiCallback(2004, 0, 0, "");
  CAppMessageHandler::setShutdownDoneHandler(nullptr);
  EXPECT_TRUE(ran);
  EXPECT_EQ(uimsg::sender().load(), nullptr);
  // Waiting at the client cannot prove that a frame will never come, so the log is counted
  // instead: an unchanged number means that the second callback did not get as far as a successful
  // send.
  const auto before = countLines(*env.logHub, "SendCallbackfunction Success");
  CAppMessageHandler::uiCallback(2011, 0, 0, "");
  EXPECT_EQ(countLines(*env.logHub, "SendCallbackfunction Success"), before);
}

TEST_F(CallbacksTest, CallbacksFromSeveralThreadsAllArrive) {
  constexpr int kThreads = 4, kEach = 25;
  const auto before = env.ui.messages().size();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) CAppMessageHandler::uiCallback(2028, i, 0, "");
    });
  for (auto& t : threads) t.join();
  // 4 threads with 25 callbacks each make 100 frames on top of those already there. Only the
  // number is checked, as the threads may interleave in any order.
  EXPECT_TRUE(env.ui.waitCount(before + kThreads * kEach));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
