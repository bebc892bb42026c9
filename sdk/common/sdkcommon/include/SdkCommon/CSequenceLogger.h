#pragma once
// Writes sequence-diagram statements ("SEQ ...") into the SDK log at LOG_DEBUG, so that
// a call's course can be drawn from the log. An empty log pointer writes nothing.
#include <memory>
#include <string>

#include "LogHub/CLogHub.h"
#include "SdkDefs/AppDefs.h"

namespace talv_sdk::common_utils {

class CSequenceLogger {
 public:
  using Log = std::shared_ptr<talv_sdk::loghub::CLogHub>;

  CSequenceLogger() = delete;

  static void logAdapterInfoForSeq(Log log, const std::string& information);
  static void logAppStateForSeq(Log log, const std::string& state);
  static void logHSStateForSeq(Log log, const std::string& state);
  static void logCallStateForSeq(Log log, const std::string& callId, talv_sdk::appdefs::CallState state);
  static void logEventForSeq(Log log, const std::string& from, const std::string& to, const std::string& event);
};

}  // namespace talv_sdk::common_utils
