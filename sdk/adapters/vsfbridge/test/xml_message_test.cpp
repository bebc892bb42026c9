/*
 * Checks how a message object turns fields into XML and back, and how the event sender built on it
 * writes documents to a socket. Building is compared as exact text, so field order, indentation
 * and line ends count. Parsing is checked through the getters, with malformed and cut-off input
 * included. The sender tests read the far end of a socket pair and show that one sender keeps its
 * fields from event to event.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "SdkTestSupport/RecordingLogHub.h"
#include "VsfBridge/internal/CVSFXMLMessage.h"
#include "VsfBridge/internal/CXMLMessageObject.h"

namespace talv_sdk::vsfbridge::internal {
namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
// Ends after the opening tag's line break, so callers append the child lines and the closing tag.
std::string RootStart(const std::string& name) {
  return "<" + name +
         " xmlns:xsi=\"https://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"https://www.w3.org/2001/XMLSchema\">\n";
}

// A root without children is printed as one self-closing tag, so it needs its own expected text.
std::string EmptyRoot(const std::string& name) {
  return kDeclaration + "<" + name +
         " xmlns:xsi=\"https://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"https://www.w3.org/2001/XMLSchema\" />\n";
}

std::string Built(CXMLMessageObject& message) {
  std::string out;
  // EXPECT_TRUE does not stop the test, so after a failed build the caller still gets a string to
  // compare.
  EXPECT_TRUE(message.buildXml(out));
  return out;
}

TEST(XmlMessageObject, NameAndSfidPrintAsFourLines) {
  CXMLMessageObject message;
  message.setMessageName("EvtOnHook");
  message.setSFID("7");
  EXPECT_EQ(Built(message), kDeclaration + RootStart("EvtOnHook") + "    <SFID>7</SFID>\n</EvtOnHook>\n");
}

TEST(XmlMessageObject, RootWithoutFieldsIsAnEmptyElementAndNoNameBuildsNothing) {
  CXMLMessageObject message;
  // The filler text shows that a refused build leaves the caller's string untouched.
  std::string out = "kept";
  EXPECT_FALSE(message.buildXml(out));
  EXPECT_EQ(out, "kept");
  message.setMessageName("AckSFLoggedOut");
  EXPECT_EQ(Built(message), EmptyRoot("AckSFLoggedOut"));
}

// The setters run in the reverse of the output order, and each value holds its field's position
// from 1 to 22. A field in the wrong place or with another field's value therefore breaks the
// comparison.
TEST(XmlMessageObject, EveryWrittenFieldAppearsInTableOrderWhateverTheSettingOrder) {
  CXMLMessageObject message;
  message.setMessageName("X");
  message.setFileVersion("v22");
  message.setProductVersion("v21");
  message.setProductName("v20");
  message.setProductId("v19");
  message.setVendorId("v18");
  message.setSPAccount("v17");
  message.setHSStatus("16");
  message.setHeadsetPath("v15");
  message.setHeadsetType("v14");
  message.setHeadsetName("v13");
  message.setReturnCode(12);
  message.setIDForResponse("11");
  message.setCallerName("v10");
  message.setConfID("9");
  message.setCallID("v8");
  message.setMuteSupport("v7");
  message.setOffHookSupport("v6");
  message.setRedialSupport("v5");
  message.setSFIconImage("v4");
  message.setSFName("v3");
  message.setSFID("2");
  message.setReqID("1");
  // Read-only fields are never written.
  message.setSFBrandName("brand");
  message.setSFVersion("version");
  message.setState("state");
  message.setPresentingStatus("1");
  message.setDNDStatus("1");
  const char* names[] = {"ReqID",       "SFID",           "SFName",        "SFIconImage", "RedialSupport",
                         "OffHookSupport", "MuteSupport",  "CallID",        "ConfID",      "CallerName",
                         "IDForResponse", "ReturnCode",    "HeadsetName",   "HeadsetType", "HeadsetPath",
                         "HSSTATUS",    "SPAccount",      "VendorId",      "ProductId",   "ProductName",
                         "ProductVersion", "FileVersion"};
  std::string expected = kDeclaration + RootStart("X");
  int position = 1;
  for (const char* name : names) {
    // These fields hold integers, so the "v" prefix would not survive: ConfID at position 9
    // expects "9", while CallerName at 10 expects "v10".
    const bool integer = std::string(name) == "ReqID" || std::string(name) == "SFID" ||
                         std::string(name) == "ConfID" || std::string(name) == "IDForResponse" ||
                         std::string(name) == "ReturnCode" || std::string(name) == "HSSTATUS";
    const std::string value = (integer ? "" : "v") + std::to_string(position++);
    expected += "    <" + std::string(name) + ">" + value + "</" + name + ">\n";
  }
  expected += "</X>\n";
  EXPECT_EQ(Built(message), expected);
}

struct SetterCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*apply)(CXMLMessageObject&);
  const char* body;  // the child lines between root start and end
};

// For the ids and the return code, -1 means unset and the field is left out, while 0 is a real
// value and is written. Text is converted by its leading digits: "42abc" gives 42 and "x" gives 0.
// Other negative numbers such as -5 are kept.
const SetterCase kSetterCases[] = {
    {"empty call id", [](CXMLMessageObject& m) { m.setCallID(""); }, ""},
    {"call id -1", [](CXMLMessageObject& m) { m.setCallID("-1"); }, ""},
    {"call id cleared after set", [](CXMLMessageObject& m) { m.setCallID("c1"); m.setCallID("-1"); }, ""},
    {"req id -1", [](CXMLMessageObject& m) { m.setReqID("-1"); }, ""},
    {"req id not a number", [](CXMLMessageObject& m) { m.setReqID("x"); }, "    <ReqID>0</ReqID>\n"},
    {"req id leading digits", [](CXMLMessageObject& m) { m.setReqID("42abc"); }, "    <ReqID>42</ReqID>\n"},
    {"negative conf id", [](CXMLMessageObject& m) { m.setConfID("-5"); }, "    <ConfID>-5</ConfID>\n"},
    {"return code -1", [](CXMLMessageObject& m) { m.setReturnCode(-1); }, ""},
    {"return code 0", [](CXMLMessageObject& m) { m.setReturnCode(0); }, "    <ReturnCode>0</ReturnCode>\n"},
    {"escaped text", [](CXMLMessageObject& m) { m.setSFName("a<b&c"); }, "    <SFName>a&lt;b&amp;c</SFName>\n"},
};

TEST(XmlMessageObject, SetterRules) {
  for (const auto& c : kSetterCases) {
    // A new message for each case keeps a field set by one from showing up in the next.
    CXMLMessageObject message;
    message.setMessageName("M");
    c.apply(message);
    // An empty body means that no field was written, so the self-closing root is expected.
    const std::string expected = *c.body ? kDeclaration + RootStart("M") + c.body + "</M>\n" : EmptyRoot("M");
    EXPECT_EQ(Built(message), expected) << c.what;
  }
}

// Clearing only stops the field from being written; the stored text stays, so a getter result does
// not prove that the field will be sent.
TEST(XmlMessageObject, ClearedTextKeepsItsValueForTheGetter) {
  CXMLMessageObject message;
  message.setCallID("call-1");
  message.setCallID("");
  EXPECT_EQ(message.getCallID(), "call-1");
}

TEST(XmlMessageObject, ParsingFillsReadFieldsOnly) {
  CXMLMessageObject message;
  message.parseXml(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ReqEstablishConnection foo=\"bar\">"
      "<ReqID>3</ReqID><SFName>Phone</SFName><SFBrandName>Brand</SFBrandName><SFVersion>1.2</SFVersion>"
      "<RedialSupport>Yes</RedialSupport><MuteSupport>yes</MuteSupport><ConfID>9</ConfID>"
      "<VendorId>2</VendorId><PresentingStatus>1</PresentingStatus><DNDStatus>0</DNDStatus>"
      "</ReqEstablishConnection>");
  EXPECT_EQ(message.getMessageName(), "ReqEstablishConnection");
  EXPECT_EQ(message.getReqID(), "3");
  EXPECT_EQ(message.getSFID(), "0");  // missing integer reads as 0
  EXPECT_EQ(message.getSFName(), "Phone");
  EXPECT_EQ(message.getSFBrandName(), "Brand");
  EXPECT_EQ(message.getSFVersion(), "1.2");
  // Only the exact text "Yes" counts as support, and an absent element counts as no support.
  EXPECT_TRUE(message.isRedialSupported());
  EXPECT_FALSE(message.isMuteSupported());  // case-sensitive
  EXPECT_FALSE(message.isOffHookSupported());
  EXPECT_EQ(message.getConfID(), "9");
  // The document does contain a VendorId of 2, but parsing skips it.
  EXPECT_EQ(message.getVendorId(), "");  // not a read field
  EXPECT_TRUE(message.getPresentingStatus());
  EXPECT_FALSE(message.getDNDStatus());

  // Parsing never names the built root; the missing ReqID is set (0), SFName written.
  message.setMessageName("Echo");
  const std::string built = Built(message);
  // Values taken in by parsing count as set, so they are written again by the next build.
  EXPECT_NE(built.find("<ReqID>3</ReqID>"), std::string::npos);
  EXPECT_NE(built.find("<SFID>0</SFID>"), std::string::npos);
  EXPECT_EQ(built.find("SFBrandName"), std::string::npos);
}

// An absent id becomes 0 and is written out, but an explicit -1 in the document leaves the field
// out, just as the setter does.
TEST(XmlMessageObject, MissingReqIdIsSetToZeroAndMinusOneLeavesItUnset) {
  CXMLMessageObject missing;
  missing.parseXml("<?xml version=\"1.0\"?><ReqSFLoggedIn><SFName>P</SFName></ReqSFLoggedIn>");
  missing.setMessageName("A");
  EXPECT_EQ(missing.getReqID(), "0");
  EXPECT_NE(Built(missing).find("<ReqID>0</ReqID>"), std::string::npos);

  CXMLMessageObject minusOne;
  minusOne.parseXml("<?xml version=\"1.0\"?><ReqSFLoggedIn><ReqID>-1</ReqID></ReqSFLoggedIn>");
  minusOne.setMessageName("A");
  EXPECT_EQ(Built(minusOne).find("ReqID"), std::string::npos);
}

// A field without its own element takes the text directly under the root, here "12" for text and
// integer fields alike. Elements missing from a message with root text therefore do not read as
// empty.
TEST(XmlMessageObject, RootTextStandsForEveryMissingField) {
  CXMLMessageObject message;
  message.parseXml("<?xml version=\"1.0\"?><ReqCallEnded>12</ReqCallEnded>");
  EXPECT_EQ(message.getMessageName(), "ReqCallEnded");
  EXPECT_EQ(message.getReqID(), "12");
  EXPECT_EQ(message.getSFID(), "12");
  EXPECT_EQ(message.getConfID(), "12");
  EXPECT_EQ(message.getReturnCode(), 12);
  EXPECT_EQ(message.getCallID(), "12");
  EXPECT_EQ(message.getSFName(), "12");
  EXPECT_EQ(message.getHeadsetPath(), "12");
  EXPECT_EQ(message.getHSStatus(), "12");
}

TEST(XmlMessageObject, EmptyRootNamesTheMessageAndMalformedTextChangesNothing) {
  CXMLMessageObject empty;
  empty.parseXml("<?xml version=\"1.0\"?><ReqSFLoggedOut/>");
  EXPECT_EQ(empty.getMessageName(), "ReqSFLoggedOut");
  EXPECT_EQ(empty.getReqID(), "0");
  EXPECT_EQ(empty.getSFName(), "");

  CXMLMessageObject broken;
  broken.setCallID("before");
  // The last text holds a ReqID of 1 but never closes its elements. The parse fails as a whole, so
  // not even that id is taken over.
  for (const char* text : {"", "garbage", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\"?><Open><ReqID>1"}) {
    broken.parseXml(text);
    EXPECT_EQ(broken.getMessageName(), "") << text;
    EXPECT_EQ(broken.getCallID(), "before") << text;
    EXPECT_EQ(broken.getReqID(), "0") << text;
  }
  // A null pointer is accepted and leaves the message type at 0.
  broken.parseXml(nullptr);
  EXPECT_EQ(broken.getMessageType(), 0);
}

// A softphone's read may end inside a multi-byte character. What lies beyond the text's
// end in memory (here a document's completion) must not be read.
TEST(XmlMessageObject, TextEndingInsideACharacterIsReadNoFurtherThanItsEnd) {
  // This completes the cut-off document and adds a CallID. A parser that steps over the terminator
  // would find a well-formed message and replace "before" with "leaked".
  const std::string beyond = "AA</SFName><CallID>leaked</CallID></ReqSFLoggedIn>";
  // In UTF-8, 0xe5 starts a three-byte character and 0xf0 a four-byte one, so a step from the last
  // byte of the first two texts passes the terminator. In the third, six such bytes make two full
  // steps that end right on it.
  for (const std::string text : {"<?xml version=\"1.0\"?><ReqSFLoggedIn><SFName>Pho\xe5",
                                 "<?xml version=\"1.0\"?><ReqSFLoggedIn><SFName>Pho\xf0",
                                 "<?xml version=\"1.0\"?><ReqSFLoggedIn><SFName>Pho\xe5\xe5\xe5\xe5\xe5\xe5"}) {
    std::string memory = text;
    // The text ends here for a reader of C strings, although the buffer goes on.
    memory.push_back('\0');
    memory += beyond;
    CXMLMessageObject message;
    message.setCallID("before");
    message.parseXml(memory.c_str());
    EXPECT_EQ(message.getMessageName(), "") << text;
    EXPECT_EQ(message.getCallID(), "before") << text;
  }
}

// TinyXML steps over a multi-byte character by the length its table gives for the first
// byte, without looking for the end. From every byte of a received text, that step must
// end inside what TinyXML is handed (its terminator included), on zeros past the text.
TEST(XmlMessageObject, WhatTinyXmlIsHandedHoldsTheLongestStepPastTheEnd) {
  // In "<a>Pho\xe5" the last byte is at index 6 and its step is 3, which leads to 9. The text has
  // 7 bytes, so at least two zeros must follow it. With 0xf0 the step is 4 and three zeros are
  // needed.
  for (const std::string text : {"<a>Pho\xe5", "<a>Pho\xf0", "<a>\xf0\xf0", "<a>\xfc", "\xf0", "<a>x</a>"}) {
    const std::string handed = CXMLMessageObject::parseInput(text.c_str());
    ASSERT_GE(handed.size(), text.size()) << text;
    EXPECT_EQ(handed.compare(0, text.size(), text), 0) << text;
    // Padding must be all zeros, so that a step past the text lands on a terminator and not on a
    // stray character.
    EXPECT_EQ(handed.find_first_not_of('\0', text.size()), std::string::npos) << text;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
      const auto step = std::max(1, TiXmlBase::utf8ByteTable[static_cast<unsigned char>(text[i])]);
      // A step to exactly size() is allowed, because a std::string holds a terminator there.
      EXPECT_LE(i + static_cast<std::size_t>(step), handed.size()) << text << " at " << i;
    }
  }
}

// A connected pair: the sender's socket and the side the test reads.
struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    // Negative entries are skipped, so a test may close one end itself and mark it with -1.
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  std::string read() const {
    char buffer[4096];
    // One read without waiting; an empty string means that nothing was there. A stream keeps no
    // boundaries, so two events sent before a read would come back joined.
    const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
};

TEST(VsfEventMessage, MuteStateNamesTheEvent) {
  SocketPair pair;
  CVSFXMLMessage sender(pair.fds[0], std::make_shared<sdk_test::RecordingLogHub>());
  sender.SendMuteState("5", "/dev/hs", false);
  EXPECT_EQ(pair.read(), kDeclaration + RootStart("EvtUnmuteSoftphone") +
                             "    <SFID>5</SFID>\n    <HeadsetPath>/dev/hs</HeadsetPath>\n</EvtUnmuteSoftphone>\n");
  sender.SendMuteState("5", "/dev/hs", true);
  // The root must start right behind the declaration, and the space after the name rules out a
  // longer name with the same beginning.
  EXPECT_EQ(pair.read().find("<EvtMuteSoftphone "), kDeclaration.size());
}

// The sender is itself the message, and sending does not reset it. The on-hook event passes only
// an SFID, but the headset fields of the connect event go out again with it.
TEST(VsfEventMessage, LaterEventsCarryTheFieldsOfEarlierOnes) {
  SocketPair pair;
  CVSFXMLMessage sender(pair.fds[0], std::make_shared<sdk_test::RecordingLogHub>());
  talv::callcontrol::sdk::HeadsetInfoSt headset;
  headset.name = "Evolve";
  headset.vendorId = 2830;
  headset.productId = 420;
  // The headset's name fills both HeadsetName and HeadsetType, and the vendor and product ids are
  // written in decimal.
  sender.SendHeadsetConnected(headset, "/dev/hs1");
  EXPECT_EQ(pair.read(), kDeclaration + RootStart("EvtHeadsetConnected") +
                             "    <HeadsetName>Evolve</HeadsetName>\n    <HeadsetType>Evolve</HeadsetType>\n"
                             "    <HeadsetPath>/dev/hs1</HeadsetPath>\n    <VendorId>2830</VendorId>\n"
                             "    <ProductId>420</ProductId>\n</EvtHeadsetConnected>\n");
  sender.SendOnHook("3");
  EXPECT_EQ(pair.read(), kDeclaration + RootStart("EvtOnHook") +
                             "    <SFID>3</SFID>\n    <HeadsetName>Evolve</HeadsetName>\n"
                             "    <HeadsetType>Evolve</HeadsetType>\n    <HeadsetPath>/dev/hs1</HeadsetPath>\n"
                             "    <VendorId>2830</VendorId>\n    <ProductId>420</ProductId>\n</EvtOnHook>\n");
}

TEST(VsfEventMessage, AcceptedOnOffhookTakesPathBeforeCallId) {
  SocketPair pair;
  CVSFXMLMessage sender(pair.fds[0], nullptr);
  // The path comes before the call id in the arguments but after it in the document, where the
  // fixed field order applies. Swapping two string arguments would compile, so this test guards
  // their order.
  sender.SendInCallAcceptedOnOffhook("1", "/p", "c9");
  EXPECT_EQ(pair.read(), kDeclaration + RootStart("EvtInCallAcceptedOnOffhook") +
                             "    <SFID>1</SFID>\n    <CallID>c9</CallID>\n    <HeadsetPath>/p</HeadsetPath>\n"
                             "</EvtInCallAcceptedOnOffhook>\n");
}

TEST(VsfEventMessage, NoSocketBuildsButSendsNothing) {
  CVSFXMLMessage sender(-1, nullptr);
  sender.SendSocketConnected();
  std::string out;
  // The document can still be built afterwards, which shows that the fields were set although
  // there was no socket to write to. ReturnCode 1 comes from the connect event.
  ASSERT_TRUE(sender.buildXml(out));
  EXPECT_NE(out.find("<ReturnCode>1</ReturnCode>"), std::string::npos);
}

TEST(VsfEventMessage, FailedSendIsLoggedWithTheReturnedCount) {
  SocketPair pair;
  ::close(pair.fds[1]);
  // Marks the descriptor as closed, so the destructor does not close a number that may already
  // belong to something else.
  pair.fds[1] = -1;
  auto log = std::make_shared<sdk_test::RecordingLogHub>();
  CVSFXMLMessage sender(pair.fds[0], log);
  sender.SendSocketConnected();
  // Writing to a stream whose peer is closed raises SIGPIPE by default, which would end the
  // process. Reaching this check therefore needs the signal to be held off, so that the send
  // returns -1 instead.
  EXPECT_EQ(log->count("Returned Bytes: -1"), 1u);
}

}  // namespace
}  // namespace talv_sdk::vsfbridge::internal
