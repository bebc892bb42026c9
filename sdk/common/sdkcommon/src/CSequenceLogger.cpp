#include "SdkCommon/CSequenceLogger.h"

#include <map>

namespace talv_sdk::common_utils {
namespace {

using talv_sdk::loghub::LOG_DEBUG;

const std::map<int, std::string>& callStateNames() {
  static const std::map<int, std::string> names = {
      {0, "CALL_RINGING_STATE"}, {1, "CALL_ACTIVE_STATE"},   {2, "CALL_HOLD_STATE"},
      {3, "CALL_FAILED_STATE"},  {4, "CALL_REJECTED_STATE"}, {5, "CALL_ENDED_STATE"},
      {6, "CALL_UNKNOWN_STATE"},
  };
  return names;
}

void write(const CSequenceLogger::Log& log, const std::string& line) {
  if (log) log->writeLog(LOG_DEBUG, line);
}

}  // namespace

void CSequenceLogger::logAdapterInfoForSeq(Log log, const std::string& information) {
  write(log, "SEQ hnote over SP #FFAAAA : " + information);
}

void CSequenceLogger::logAppStateForSeq(Log log, const std::string& state) {
  write(log, "SEQ hnote over AM #FFAAAA : " + state);
}

void CSequenceLogger::logHSStateForSeq(Log log, const std::string& state) {
  write(log, "SEQ hnote over HS #FFAAAA : " + state);
}

void CSequenceLogger::logCallStateForSeq(Log log, const std::string& callId, talv_sdk::appdefs::CallState state) {
  const auto& names = callStateNames();
  const auto it = names.find(static_cast<int>(state));
  const std::string stateText = it == names.end() ? "UnKnown" : it->second;
  write(log, "SEQ hnote over CS #FFAAAA : " + stateText + " " + callId);
}

void CSequenceLogger::logEventForSeq(Log log, const std::string& from, const std::string& to,
                                     const std::string& event) {
  write(log, "SEQ " + from + " -> " + to + ": " + event);
}

}  // namespace talv_sdk::common_utils
