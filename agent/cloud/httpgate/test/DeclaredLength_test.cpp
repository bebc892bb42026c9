// An answer whose Content-Length is past the bound on what the agent reads of a cloud answer
// is refused on that length: the client closes the connection at its first reads of the
// body, long before the bound, and the request fails naming the bound, whatever reads it (a
// post's answer, the device whitelist's download).
#include "HttpGateTestSupport.h"

#include <string>

#include "HttpGate/AnswerLimit.h"

namespace ulvor::ulvorlink::testing {
namespace {

using Framing = ScriptedReply::Framing;

// What the cloud declares and offers to send: four times the bound.
constexpr std::size_t kDeclaredSize = 4 * kCloudAnswerLimit;
// What the client's first reads of a body may have taken in before it closes: a sixteenth of
// the bound, many times what the transport reads at once.
constexpr std::size_t kFirstPart = kCloudAnswerLimit / 16;

// A request that reads an answer: a post of its type and input, or (type 0) the whitelist's
// download from its path; the command of an accepted answer.
struct Reader {
  const char* name;
  unsigned type;
  std::string input;
  const char* accepted;
};

const Reader kReaders[] = {
    {"Heartbeat", 3, R"({"AgentDetails":{}})", "SRV_HB_ACK"},
    {"Whitelist", 0, "/whitelist.json", "SRV_GET_UPDT_ACK"},
};

// For a failure's message.
void PrintTo(const Reader& reader, std::ostream* out) { *out << reader.name; }

class DeclaredLengthTest : public CloudClientTest, public ::testing::WithParamInterface<Reader> {
 protected:
  int boundLines() const {
    int n = 0;
    for (const auto& line : log->lines()) n += line.text.find(std::to_string(kCloudAnswerLimit)) != std::string::npos;
    return n;
  }
};

TEST_P(DeclaredLengthTest, AnAnswerDeclaredPastTheBoundIsClosedBeforeMoreThanItsFirstPartIsRead) {
  const auto& reader = GetParam();
  serve([command = reader.accepted](const HttpRequestSeen&) {
    auto reply = ScriptedReply::endless(command, Framing::ContentLength, kDeclaredSize);
    // What the server counts is then what the client read, not what the kernels held for it.
    reply.paced = true;
    return reply;
  });
  if (reader.type == 0) {
    EXPECT_EQ(api->getDwnldFileResponse(server->url() + reader.input), "");
  } else {
    EXPECT_THROW(post(reader.type, reader.input), web::http::http_exception);
  }
  EXPECT_EQ(boundLines(), 1) << "the failure names the bound once";
  const auto ends = server->endlessAnswersEnded(1, std::chrono::milliseconds(kTimeoutMs));
  ASSERT_EQ(ends.size(), 1u) << "the answer never ended";
  EXPECT_TRUE(ends.front().closedByClient) << "the client read all " << ends.front().bodyBytesSent << " bytes";
  EXPECT_LT(ends.front().bodyBytesSent, kFirstPart) << "the client read on past the declared length's refusal";
}

INSTANTIATE_TEST_SUITE_P(HttpGate, DeclaredLengthTest, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvor::ulvorlink::testing
