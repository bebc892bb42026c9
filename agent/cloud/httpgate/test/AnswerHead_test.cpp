// An answer's head is bounded, whatever reads the answer (a post's answer, the device
// whitelist's download, a package download): a head at the bound is read whole and its answer
// taken; one a byte past it, or one whose header line keeps coming, fails the request as a
// broken transfer does, with one line naming the bound, and the one that keeps coming is cut
// off as it comes, the cloud seeing its connection closed while it still sends.
#include "HttpGateTestSupport.h"

#include <string>

#include "HttpGate/AnswerLimit.h"

namespace ulvor::ulvorlink::testing {
namespace {

// A request that reads an answer: a post of its type, or (type 0) the whitelist's download
// from its path, or (type 13) a package's download from its path; the answer it takes.
struct Reader {
  const char* name;
  unsigned type;
  std::string input;
  std::string answer;
};

const Reader kReaders[] = {
    {"Heartbeat", 3, R"({"AgentDetails":{}})", R"({"Command":"SRV_HB_ACK","TimeInterval":60})"},
    {"Whitelist", 0, "/whitelist.json", R"({"Command":"SRV_GET_UPDT_ACK"})"},
    {"Package", 13, "/pkg/fw.zip", "PK package bytes"},
};

// For a failure's message.
void PrintTo(const Reader& reader, std::ostream* out) { *out << reader.name; }

// The head the loopback server sends for the reply: its status line, its header lines, its
// Content-Length and the empty line.
std::size_t headSizeOf(const ScriptedReply& reply) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
  return head.size();
}

// The reader's answer with a header line that makes its head `size` bytes.
ScriptedReply answerWithHeadOf(const Reader& reader, std::size_t size) {
  auto reply = ScriptedReply::json(200, reader.answer);
  reply.headers.emplace_back("X-Filler", "");
  reply.headers.back().second.assign(size - headSizeOf(reply), 'h');
  EXPECT_EQ(headSizeOf(reply), size);
  return reply;
}

class AnswerHeadTest : public CloudClientTest, public ::testing::WithParamInterface<Reader> {
 protected:
  // Reads the answer the way the reader does; whether it was taken.
  bool read(const Reader& reader) {
    if (reader.type == 0) return api->getDwnldFileResponse(server->url() + reader.input) == reader.answer;
    try {
      const auto input = reader.type == 13 ? R"({"DownloadUrl":")" + server->url() + reader.input + R"("})" : reader.input;
      const auto result = json(post(reader.type, input));
      return reader.type == 13 ? result.at("StatusCode").as_integer() == 200
                               : result.at("TimerValue").as_integer() == 60;
    } catch (const web::http::http_exception&) {
      return false;
    }
  }

  // Lines that name the bound.
  int boundLines() const {
    int n = 0;
    for (const auto& line : log->lines()) n += line.text.find(std::to_string(kCloudHeadLimit)) != std::string::npos;
    return n;
  }
};

TEST_P(AnswerHeadTest, AHeadAtTheBoundIsReadWholeAndOneAByteLongerFailsTheRequest) {
  const auto& reader = GetParam();
  for (const std::size_t size : {kCloudHeadLimit, kCloudHeadLimit + 1}) {
    SCOPED_TRACE("a head of " + std::to_string(size) + " bytes");
    log->clear();
    serve([&reader, size](const HttpRequestSeen&) { return answerWithHeadOf(reader, size); });
    const bool within = size <= kCloudHeadLimit;
    EXPECT_EQ(read(reader), within);
    EXPECT_EQ(boundLines(), within ? 0 : 1) << "the failure names the bound once";
  }
}

TEST_P(AnswerHeadTest, AHeadThatKeepsComingIsCutOffAsItComes) {
  const auto& reader = GetParam();
  // Four times what the client may take before the body begins: a client that reads it all
  // holds all four.
  constexpr std::size_t kHeld = kCloudHeadLimit + kCloudAnswerLimit;
  serve([&reader](const HttpRequestSeen&) {
    auto reply = ScriptedReply::endlessHeadOf("SRV_HB_ACK", 4 * kHeld);
    // What the server counts is then what the client read, not what the kernels held for it.
    reply.paced = true;
    return reply;
  });
  EXPECT_FALSE(read(reader));
  EXPECT_EQ(boundLines(), 1) << "the failure names the bound once";
  const auto ends = server->endlessAnswersEnded(1, std::chrono::milliseconds(kTimeoutMs));
  ASSERT_EQ(ends.size(), 1u) << "the answer never ended";
  EXPECT_TRUE(ends.front().closedByClient) << "the client read all " << ends.front().bodyBytesSent << " bytes";
  EXPECT_LT(ends.front().bodyBytesSent, 2 * kHeld);
}

INSTANTIATE_TEST_SUITE_P(HttpGate, AnswerHeadTest, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<Reader>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvor::ulvorlink::testing
