/*
 * Classifies softphone requests by name and cuts received text into single XML documents. One
 * table gives the broad category of a message, and a second gives the code of a call event.
 * Splitting relies on the XML declaration alone to find where a document begins, with no parsing.
 */
#include "VsfBridge/internal/VsfMessageKinds.h"

#include <string_view>

namespace talv_sdk::vsfbridge::internal {
namespace {

struct CategoryRow {
  std::string_view name;
  int category;
};

constexpr CategoryRow kCategories[] = {
    {"ReqEstablishConnection", VSF_MSG_CONNECTION},
    {"ReqTerminateConnection", VSF_MSG_CONNECTION},
    {"ReqSFLoggedIn", VSF_MSG_CONNECTION},
    {"ReqSFLoggedOut", VSF_MSG_CONNECTION},
    {"ReqIncomingCall", VSF_MSG_CALL_EVENT},
    {"ReqFirstIncomingCall", VSF_MSG_CALL_EVENT},
    {"ReqInCallAccepted", VSF_MSG_CALL_EVENT},
    {"ReqInCallRejected", VSF_MSG_CALL_EVENT},
    {"ReqOutgoingCall", VSF_MSG_CALL_EVENT},
    {"ReqOutCallAccepted", VSF_MSG_CALL_EVENT},
    {"ReqOutCallRejected", VSF_MSG_CALL_EVENT},
    {"ReqCallHeld", VSF_MSG_CALL_EVENT},
    {"ReqHeldCallResumed", VSF_MSG_CALL_EVENT},
    {"ReqCallEnded", VSF_MSG_CALL_EVENT},
    {"ReqCallFailed", VSF_MSG_CALL_EVENT},
    {"ReqStartConfCall", VSF_MSG_CALL_EVENT},
    {"ReqConfCallOnHold", VSF_MSG_CALL_EVENT},
    {"ReqHeldConfCallResumed", VSF_MSG_CALL_EVENT},
    {"ReqEndConfCall", VSF_MSG_CALL_EVENT},
    {"ReqDNDIncomingCallAccepted", VSF_MSG_CALL_EVENT},
    {"ReqMuteHeadset", VSF_MSG_HEADSET_EVENT_ANSWER},
    {"ReqUnmuteHeadset", VSF_MSG_HEADSET_EVENT_ANSWER},
    {"RespOffHook", VSF_MSG_HEADSET_EVENT_ANSWER},
    {"RespRedialLastUser", VSF_MSG_HEADSET_EVENT_ANSWER},
    {"RespSFMuteStatus", VSF_MSG_HEADSET_EVENT_ANSWER},
    {"ReqEnableLogging", VSF_MSG_LOGGING},
    {"ReqDisableLogging", VSF_MSG_LOGGING},
    {"ReqActiveDeviceChanged", VSF_MSG_ACTIVE_DEVICE},
    {"ReqSetPresence", VSF_MSG_PRESENCE},
    {"ReqSystemInformation", VSF_MSG_SYSTEM_INFORMATION},
    {"ReqPresentingStatus", VSF_MSG_PRESENTING},
    {"ReqIMNotification", VSF_MSG_IM_NOTIFICATION},
    {"ReqDNDStatus", VSF_MSG_DND},
};

// Covers the same names that kCategories files under VSF_MSG_CALL_EVENT, so a new call event needs
// a row in both tables. Related requests share a code: ReqCallEnded and ReqEndConfCall both give
// 5.
const std::map<std::string, int> g_callEvents = {
    {"ReqIncomingCall", 1},     {"ReqFirstIncomingCall", 1},     {"ReqInCallAccepted", 2},
    {"ReqOutCallAccepted", 2},  {"ReqInCallRejected", 3},        {"ReqOutCallRejected", 3},
    {"ReqCallEnded", 5},        {"ReqEndConfCall", 5},           {"ReqCallHeld", 6},
    {"ReqConfCallOnHold", 6},   {"ReqHeldCallResumed", 7},       {"ReqHeldConfCallResumed", 7},
    {"ReqOutgoingCall", 10},    {"ReqStartConfCall", 10},        {"ReqCallFailed", 12},
    {"ReqDNDIncomingCallAccepted", 14},
};

}  // namespace

// Compares whole names, case included; a name without a row gives VSF_MSG_UNKNOWN.
int GetMessageTypeFromName(const std::string& name) {
  for (const auto& row : kCategories) {
    if (row.name == name) return row.category;
  }
  return VSF_MSG_UNKNOWN;
}

const std::map<std::string, int>& VsfCallEventTable() { return g_callEvents; }

void FindAllOccurances(std::vector<std::size_t>& offsets, const std::string& text, const std::string& pattern) {
  // An empty pattern matches everywhere and would advance the search by zero, so the loop would
  // never end.
  if (pattern.empty()) return;
  // Resumes behind each match, so matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
  // Offsets are appended in rising order to what the caller's vector holds.
  for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + pattern.size())) {
    offsets.push_back(at);
  }
}

std::vector<std::string> SplitIntoDocuments(const std::string& read) {
  std::vector<std::size_t> offsets;
  FindAllOccurances(offsets, read, kXmlDeclarationStart);
  std::vector<std::string> pieces;
  // With a single declaration the whole text is kept, including anything in front of it. With
  // several, text before the first is dropped, and with none the result is empty.
  if (offsets.size() == 1) {
    pieces.push_back(read);
    return pieces;
  }
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    // Each piece runs up to the next declaration and the last to the end: offsets 0 and 120 in 300
    // characters give 0 to 119 and 120 to 299.
    const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : read.size();
    pieces.push_back(read.substr(offsets[i], end - offsets[i]));
  }
  return pieces;
}

}  // namespace talv_sdk::vsfbridge::internal
