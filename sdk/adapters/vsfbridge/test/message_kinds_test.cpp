/*
 * Checks the helpers that cut a read into XML documents, map a message name to a category number
 * and give call requests their event codes. Most checks run over tables of cases, with the input
 * printed on failure. The last test ties two helpers together, since each name in the event table
 * must also fall into the call category.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VsfBridge/internal/VsfMessageKinds.h"

namespace talv_sdk::vsfbridge::internal {
namespace {

const std::string kA = "<?xml version=\"1.0\"?><ReqIncomingCall><ReqID>1</ReqID></ReqIncomingCall>";
const std::string kB = "<?xml version=\"1.0\"?><ReqCallEnded><ReqID>2</ReqID></ReqCallEnded>";
const std::string kC = "<?xml version=\"1.0\"?><ReqSFLoggedOut/>";

struct SplitCase {
  const char* what;
  std::string read;
  std::vector<std::string> pieces;
};

// The number of declarations decides the result. With one, the read comes back whole, so "junk" +
// kA stays a single piece. With two or more, cutting starts at the first declaration and the junk
// is lost. With none there are no pieces, as for the tail of a document split over two reads.
TEST(VsfStreamSplit, PiecesOfOneRead) {
  const SplitCase cases[] = {
      {"one document", kA, {kA}},
      {"two documents", kA + kB, {kA, kB}},
      {"three documents", kA + kB + kC, {kA, kB, kC}},
      {"one with leading bytes keeps them", "junk" + kA, {"junk" + kA}},
      {"two with leading bytes drop them", "junk" + kA + kB, {kA, kB}},
      {"second half of a split document", "</ReqID></ReqIncomingCall>", {}},
      {"first half of a split document", kA.substr(0, 30), {kA.substr(0, 30)}},
      {"declaration inside a value still cuts", kA + "<?xml", {kA, "<?xml"}},
      {"empty read", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitIntoDocuments(c.read), c.pieces) << c.what;
}

TEST(VsfStreamSplit, OccurrencesDoNotOverlap) {
  std::vector<std::size_t> offsets;
  FindAllOccurances(offsets, "aaaa", "aa");
  // After the match at 0 the search resumes at 2, behind the whole match, so offset 1 is not
  // reported.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 2}));
}

// Names must match exactly, including case: "ReqIncomingcall" gets 0, the same as an empty name.
TEST(VsfMessageCategory, NamesMapToTheirCategory) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},
      {"ReqIncomingcall", 0},
      {"AckIncomingCall", 0},
      {"ReqEstablishConnection", 1},
      {"ReqTerminateConnection", 1},
      {"ReqSFLoggedIn", 1},
      {"ReqSFLoggedOut", 1},
      {"ReqIncomingCall", 2},
      {"ReqDNDIncomingCallAccepted", 2},
      {"ReqEndConfCall", 2},
      {"ReqMuteHeadset", 3},
      {"RespSFMuteStatus", 3},
      {"RespOffHook", 3},
      {"ReqEnableLogging", 4},
      {"ReqDisableLogging", 4},
      {"ReqActiveDeviceChanged", 5},
      {"ReqSetPresence", 6},
      {"ReqSystemInformation", 7},
      {"ReqPresentingStatus", 8},
      {"ReqIMNotification", 9},
      {"ReqDNDStatus", 10},
  };
  for (const auto& [name, category] : cases) EXPECT_EQ(GetMessageTypeFromName(name), category) << name;
}

TEST(VsfCallEvents, EveryCallRequestHasItsCodeAndNothingElseDoes) {
  const auto& table = VsfCallEventTable();
  EXPECT_EQ(table.size(), 16u);
  // at() throws for an absent name, so a dropped entry fails the test as surely as a changed code.
  EXPECT_EQ(table.at("ReqFirstIncomingCall"), 1);
  EXPECT_EQ(table.at("ReqOutCallRejected"), 3);
  EXPECT_EQ(table.at("ReqConfCallOnHold"), 6);
  EXPECT_EQ(table.at("ReqStartConfCall"), 10);
  EXPECT_EQ(table.at("ReqCallFailed"), 12);
  EXPECT_EQ(table.at("ReqDNDIncomingCallAccepted"), 14);
  EXPECT_EQ(table.count("ReqIncomingcall"), 0u);
  // Every call request is a call event, and every call event is in the table.
  for (const auto& [name, code] : table) EXPECT_EQ(GetMessageTypeFromName(name), VSF_MSG_CALL_EVENT) << name;
  // These codes are gaps in the numbering, and no name may take one.
  for (int code : {4, 8, 9, 11, 13}) {
    for (const auto& entry : table) EXPECT_NE(entry.second, code);
  }
}

}  // namespace
}  // namespace talv_sdk::vsfbridge::internal
