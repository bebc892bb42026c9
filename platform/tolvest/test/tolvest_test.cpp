// Our bridge library as the adapter sees it: loaded by path, its procedures looked up
// by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/tolvest/Tolvest.h"

namespace {

namespace tolvest = ulvor::platform::tolvest;

std::vector<std::string> g_reports;
bool g_otherThread = true;
std::thread::id g_caller;

void onStart(const char* message) {
  g_otherThread = g_otherThread && std::this_thread::get_id() != g_caller;
  g_reports.emplace_back(message != nullptr ? message : "(null)");
}
void onStatus(const char*, const char*) { g_reports.emplace_back("status"); }

// No client runs here: the bridge attaches to nothing, cannot tell the sign-in state,
// has no state, and offers nothing but the four procedures.
TEST(TolvestTest, WithoutAClientTheBridgeAttachesToNothingAndCannotTellTheSignIn) {
  void* handle = ::dlopen(TOLVEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  const auto init = reinterpret_cast<tolvest::InitProcedure>(::dlsym(handle, tolvest::kInit));
  const auto start = reinterpret_cast<tolvest::StartUpLyncProcedure>(::dlsym(handle, tolvest::kStartUpLync));
  const auto current =
      reinterpret_cast<tolvest::GetClientCurrentStateProcedure>(::dlsym(handle, tolvest::kGetClientCurrentState));
  const auto publish = reinterpret_cast<tolvest::PublishStatusChangeRequestProcedure>(
      ::dlsym(handle, tolvest::kPublishStatusChangeRequest));
  ASSERT_TRUE(init && start && current && publish);
  EXPECT_EQ(::dlsym(handle, "TolvestControl"), nullptr);

  g_caller = std::this_thread::get_id();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(init(onStatus), 0);
    start(onStart);
    start(nullptr);
    ASSERT_NE(current(), nullptr);
    EXPECT_STREQ(current(), "");
    publish("Busy");
    publish(nullptr);
  }
  EXPECT_EQ(g_reports, (std::vector<std::string>{"Invalid", "Invalid"}));
  EXPECT_TRUE(g_otherThread);
}

}  // namespace
