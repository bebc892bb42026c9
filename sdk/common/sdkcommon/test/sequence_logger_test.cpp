#include "SdkCommon/CSequenceLogger.h"

#include <gtest/gtest.h>

#include "SdkTestSupport/SdkTestEnvironment.h"

namespace {

using talv_sdk::appdefs::CallState;
using talv_sdk::common_utils::CSequenceLogger;
using talv_sdk::loghub::CLogHub;

TEST(SequenceLogger, WritesTheDiagramStatementsAsDebugLines) {
  sdk_test::SdkTestEnvironment env;
  auto log = std::make_shared<CLogHub>("Seq", true, "Debug");
  CSequenceLogger::logCallStateForSeq(log, "7", CallState::CALL_HOLD_STATE);
  CSequenceLogger::logCallStateForSeq(log, "8", static_cast<CallState>(9));
  CSequenceLogger::logEventForSeq(log, "HS", "SP", "Accept");
  CSequenceLogger::logAdapterInfoForSeq(log, "");
  CSequenceLogger::logAppStateForSeq(log, "Started");
  CSequenceLogger::logHSStateForSeq(log, "Connected");
  CSequenceLogger::logEventForSeq(nullptr, "HS", "SP", "Lost");
  log->resetLogHub();
  EXPECT_EQ(sdk_test::logMessages(env.sdkLogFile("Seq")),
            (std::vector<std::string>{
                "LOG_DEBUG:SEQ hnote over CS #FFAAAA : CALL_HOLD_STATE 7",
                "LOG_DEBUG:SEQ hnote over CS #FFAAAA : UnKnown 8",
                "LOG_DEBUG:SEQ HS -> SP: Accept",
                "LOG_DEBUG:SEQ hnote over SP #FFAAAA : ",
                "LOG_DEBUG:SEQ hnote over AM #FFAAAA : Started",
                "LOG_DEBUG:SEQ hnote over HS #FFAAAA : Connected",
            }));
}

TEST(SequenceLogger, LinesAreDroppedAboveDebugLevel) {
  sdk_test::SdkTestEnvironment env;
  auto log = std::make_shared<CLogHub>("Seq", true, "Info");
  CSequenceLogger::logEventForSeq(log, "HS", "SP", "Accept");
  log->writeLog(talv_sdk::loghub::LOG_INFO, "marker");
  log->resetLogHub();
  EXPECT_EQ(sdk_test::logMessages(env.sdkLogFile("Seq")), std::vector<std::string>{"LOG_INFO:marker"});
}

}  // namespace
