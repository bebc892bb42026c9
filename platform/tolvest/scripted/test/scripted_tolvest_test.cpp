// Our bridge library as the adapter sees it: loaded by path, its procedures looked up
// by name, the reports arriving on the library's own thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/tolvest/Tolvest.h"
#include "platform/tolvest/TolvestLibrary.h"

namespace {

namespace tolvest = ulvor::platform::tolvest;

struct Seen {
  std::vector<std::string> reports;
  bool nullSeen = false;
  bool otherThread = true;
  std::thread::id caller;
};
Seen g_seen;

void onStart(const char* message) {
  g_seen.otherThread = g_seen.otherThread && std::this_thread::get_id() != g_seen.caller;
  if (message == nullptr) g_seen.nullSeen = true;
  else g_seen.reports.emplace_back(message);
}

void onStatus(const char* state, const char* device) {
  g_seen.otherThread = g_seen.otherThread && std::this_thread::get_id() != g_seen.caller;
  if (state == nullptr || device == nullptr) g_seen.nullSeen = true;
  else g_seen.reports.push_back(std::string(state) + "|" + device);
}

void* procedure(const char* library, const char* name) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  return handle == nullptr ? nullptr : ::dlsym(handle, name);
}

class ScriptedTolvestTest : public ::testing::Test {
 protected:
  ScriptedTolvestTest() {
    g_seen = Seen{};
    g_seen.caller = std::this_thread::get_id();
  }
  ~ScriptedTolvestTest() override { control.Reset(); }

  tolvest::ITolvestControl& control = tolvest::ControlOf(TOLVEST_LIBRARY);
  const tolvest::InitProcedure init = reinterpret_cast<tolvest::InitProcedure>(procedure(TOLVEST_LIBRARY, tolvest::kInit));
  const tolvest::StartUpLyncProcedure start =
      reinterpret_cast<tolvest::StartUpLyncProcedure>(procedure(TOLVEST_LIBRARY, tolvest::kStartUpLync));
  const tolvest::GetClientCurrentStateProcedure current = reinterpret_cast<tolvest::GetClientCurrentStateProcedure>(
      procedure(TOLVEST_LIBRARY, tolvest::kGetClientCurrentState));
  const tolvest::PublishStatusChangeRequestProcedure publish =
      reinterpret_cast<tolvest::PublishStatusChangeRequestProcedure>(
          procedure(TOLVEST_LIBRARY, tolvest::kPublishStatusChangeRequest));
};

TEST_F(ScriptedTolvestTest, WithoutAClientTheBridgeAttachesToNothingAndCannotTellTheSignIn) {
  ASSERT_TRUE(init && start && current && publish);
  EXPECT_EQ(init(onStatus), 0);
  start(onStart);
  EXPECT_EQ(g_seen.reports, std::vector<std::string>{"Invalid"});
  ASSERT_NE(current(), nullptr);
  EXPECT_STREQ(current(), "");
  publish("Busy");
  EXPECT_EQ(control.PublishedStates(), std::vector<std::string>{"Busy"});
  EXPECT_EQ(control.Calls(tolvest::Procedure::GetClientCurrentState), 2);
  EXPECT_TRUE(g_seen.otherThread);
}

TEST_F(ScriptedTolvestTest, ReportsReachTheCallbacksFromTheLibrarysThread) {
  EXPECT_FALSE(control.FireStatus("Away", "dev"));
  EXPECT_FALSE(control.FireStart("SignedIn"));
  control.SetAnswers({1, std::nullopt, "In a call"});
  EXPECT_EQ(init(onStatus), 1);
  start(onStart);
  EXPECT_TRUE(g_seen.reports.empty());
  EXPECT_STREQ(current(), "In a call");
  ASSERT_TRUE(control.FireStart("SignedIn"));
  ASSERT_TRUE(control.FireStatus("Incoming call", "Headset (Kovra 75)"));
  ASSERT_TRUE(control.FireStatus(nullptr, "x"));
  EXPECT_EQ(g_seen.reports, (std::vector<std::string>{"SignedIn", "Incoming call|Headset (Kovra 75)"}));
  EXPECT_TRUE(g_seen.nullSeen);
  EXPECT_TRUE(g_seen.otherThread);
}

TEST(TolvestBuilds, TheLackingBuildHasEveryProcedureButOne) {
  EXPECT_EQ(procedure(TOLVEST_WITHOUT_INIT, tolvest::kInit), nullptr);
  for (const char* name : {tolvest::kStartUpLync, tolvest::kGetClientCurrentState, tolvest::kPublishStatusChangeRequest,
                           tolvest::kControlEntry})
    EXPECT_NE(procedure(TOLVEST_WITHOUT_INIT, name), nullptr) << name;
}

}  // namespace
