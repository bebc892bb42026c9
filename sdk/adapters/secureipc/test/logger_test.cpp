/*
 * Checks how CSecureIPCLogger passes the server's log lines on to the SDK log, first against a
 * recording double and then through a real log file.
 */
#include "SecureIpcBridge/CSecureIPCLogger.h"

#include <gtest/gtest.h>

#include "Doubles.h"
#include "LogHub/CLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"

namespace {
using talv_sdk::internal::secure_ipc::CSecureIPCLogger;
using namespace talv_sdk::loghub;

TEST(SecureIpcLogger, MapsTheServersLevelsOntoTheSdkLog) {
  auto hub = std::make_shared<secureipc_test::RecordingLogHub>();
  CSecureIPCLogger logger(hub);
  // Levels 0 and 2 swap to types 2 and 0, while 1 and 3 keep their number. Values outside that
  // range, here 7 and -1, become type 1.
  for (int level : {0, 1, 2, 3, 7, -1}) logger.WriteLog(level, "line " + std::to_string(level));
  std::vector<std::string> got;
  for (const auto& l : hub->Lines()) {
    EXPECT_EQ(l.function, "talv_sdk::internal::secure_ipc::CSecureIPCLogger::WriteLog");
    got.push_back(std::to_string(l.type) + " " + l.text);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"2 line 0", "1 line 1", "0 line 2", "3 line 3", "1 line 7", "1 line -1"}));
}

TEST(SecureIpcLogger, AnEmptyTextWritesNoLine) {
  sdk_test::SdkTestEnvironment env;
  auto log = std::make_shared<CLogHub>("SecureIpcLog", true, "Debug");
  CSecureIPCLogger logger(log);
  logger.WriteLog(1, "");
  logger.WriteLog(3, "kept");
  log->resetLogHub();
  const auto lines = sdk_test::logMessages(env.sdkLogFile("SecureIpcLog"));
  // Two writes leave one line, and its LOG_ERROR mark shows that it is the one written with level
  // 3.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("LOG_ERROR:"), std::string::npos);
}

}  // namespace
