#pragma once
// What a received VSF document is: its category, the call event a call request stands
// for, and how one read of the stream is cut into documents. Documents travel back to
// back with no length or terminator; each starts with its XML declaration. Every read is
// cut on its own, as softphones expect: a document over two reads is not joined again.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace talv_sdk::vsfbridge::internal {

enum VsfMessageCategory : int {
  VSF_MSG_UNKNOWN = 0,
  VSF_MSG_CONNECTION = 1,
  VSF_MSG_CALL_EVENT = 2,
  VSF_MSG_HEADSET_EVENT_ANSWER = 3,
  VSF_MSG_LOGGING = 4,
  VSF_MSG_ACTIVE_DEVICE = 5,
  VSF_MSG_PRESENCE = 6,
  VSF_MSG_SYSTEM_INFORMATION = 7,
  VSF_MSG_PRESENTING = 8,
  VSF_MSG_IM_NOTIFICATION = 9,
  VSF_MSG_DND = 10,
};

// The category of a message name (exact, case-sensitive); 0 for an empty or unlisted name.
int GetMessageTypeFromName(const std::string& name);

// Call request name to call-event code, built when the library loads, read-only after.
const std::map<std::string, int>& VsfCallEventTable();

inline constexpr const char* kXmlDeclarationStart = "<?xml";

// Offsets of every occurrence of pattern in text, each search starting just behind the
// previous match.
void FindAllOccurances(std::vector<std::size_t>& offsets, const std::string& text, const std::string& pattern);

// The documents of one read: the whole read when it holds one declaration (leading bytes
// kept), else from each declaration to the next (bytes before the first dropped); none
// when it holds no declaration.
std::vector<std::string> SplitIntoDocuments(const std::string& read);

}  // namespace talv_sdk::vsfbridge::internal
