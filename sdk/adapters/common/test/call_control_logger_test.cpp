#include "AdapterCommon/CCallControlLogger.h"

#include <gtest/gtest.h>

#include "LogHub/CLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"

namespace {

TEST(CallControlLogger, WritesTheCoreLinesAtTheMappedType) {
  sdk_test::SdkTestEnvironment env;
  auto log = std::make_shared<talv_sdk::loghub::CLogHub>("Adapter", true, "Debug");
  AdapterCommon::CCallControlLogger logger(log);
  for (int level : {0, 1, 2, 3, 7, -1}) logger.WriteLog(level, "core " + std::to_string(level));
  log->resetLogHub();
  std::vector<std::string> types;
  for (const auto& m : sdk_test::logMessages(env.sdkLogFile("Adapter"))) {
    const auto stripped = sdk_test::withoutThreadId(m);
    EXPECT_NE(stripped.find(":TID:AdapterCommon::CCallControlLogger::WriteLog:line "), std::string::npos) << stripped;
    types.push_back(stripped.substr(0, stripped.find(':')) + " " + stripped.substr(stripped.rfind(':') + 1));
  }
  EXPECT_EQ(types, (std::vector<std::string>{"LOG_WARN core 0", "LOG_INFO core 1", "LOG_DEBUG core 2",
                                             "LOG_ERROR core 3", "LOG_ERROR core 7", "LOG_ERROR core -1"}));
}

}  // namespace
