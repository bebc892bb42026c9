// Answers that keep coming, in pieces or in one chunk declared at their whole size: whatever
// the request, the client stops reading an answer at its bound and the request fails as a
// broken transfer does, with its log line; the cloud sees the connection closed while it is
// still sending. Package downloads are not bounded.
#include "HttpGateTestSupport.h"

#include <filesystem>
#include <string>
#include <tuple>

#include "HttpGate/AnswerLimit.h"
#include "TempDir.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using Framing = ScriptedReply::Framing;

// What the cloud offers to send of an answer that never ends: a client that reads it all
// holds four times the bound.
constexpr std::size_t kEndlessSize = 4 * kCloudAnswerLimit;

const std::string kDevice =
    R"({"IDVendor":"0b0e","DeviceID":"d1","IProduct":"Headset","BtName":"bt","IDProduct":"24c8","FWVersion":"1.2",)"
    R"("ISerialNo":"S1","BaseDeviceID":"b","DeviceAddress":"a","VpLanguage":"en","VpVersion":"3","SupportStatus":2,)"
    R"("ConfigSettings":{"x":1}})";

// A request kind: its type (0 for the device whitelist's download), its input and the
// command of an accepted answer (the endpoints that give the answer's text read none).
struct RequestKind {
  unsigned type;
  std::string input;
  const char* accepted;
};

const RequestKind kKinds[] = {
    {2, R"({"TenantID":"T1","AgentDetails":{},"UserDetails":{},"MachineDetails":{}})", "SRV_AGT_REGD_ACK"},
    {3, R"({"AgentDetails":{}})", "SRV_HB_ACK"},
    {4, R"({"DeviceInfo":)" + kDevice + R"(,"IPAddress":"10.0.0.5"})", "SRV_DVC_CON_ACK"},
    {5, R"({"DeviceInfo":)" + kDevice + "}", "SRV_DVC_DSCON_ACK"},
    {6, R"({"a":1})", "SRV_DVC_CONTYPE_ACK"},
    {7, R"({"ADUpdates":[{"UploadId":"5","UserStatus":"in","UpdateSchedulerId":"9"}]})", "SRV_ADQUERY_ACK"},
    {8, R"({"UploadID":1,"DeviceID":"d","Updatestatus":"Success","Reason":"r","UpdateSchedularID":2})",
     "SRV_UPDT_SUCCESS_ACK"},
    {9, R"({"DeviceInfo":[],"IPAddress":"10.0.0.5"})", "SRV_DVC_SYNC_ACK"},
    {10, "", "SRV_GET_UPDT_ACK"},
    {11, "", "SRV_ADQUERY_ACK"},
    {12, R"([{"UploadID":5,"UpdateSchedulerId":9,"Status":"Success"}])", "SRV_DOWNLOAD_SUCCESS_ACK"},
    {14, "", "SRV_GET_CANCEL_UPDT_ACK"},
    {15, R"([{"UploadID":5,"UpdateSchedulerId":9,"Status":"Success"}])", "SRV_CONFIG_CANCEL_SUCCESS_ACK"},
    {16, R"({"DeviceID":"d","UploadID":4,"UpdateSchedulerID":3,"Status":"Success","Reason":"none"})",
     "SRV_CONFIG_UPDT_SUCCESS_ACK"},
    {18, R"({"Teams":{"Enabled":true}})", "SRV_CC_CONFIG_UPDATE_SUCCESS_ACK"},
    {20, R"(["Teams"])", "SRV_SOFTPHONE_UPDATE_SUCCESS_ACK"},
    {21, R"({"Calls":1})", "SRV_CALLDURATION_UPDATE_SUCCESS_ACK"},
    {22, R"({"AgentDetails":{},"UserDetails":{"Email":"e"},"uniqueMachineID":"m"})", "SRV_USER_UPDATE_SUCCESS_ACK"},
    {23,
     R"({"URL":"/api/ManageAgent/ConfigurationCancelAck/","RequestType":"APP_CONFIG_CANCEL_ACK_REQ",)"
     R"("RequestData":"CancelledDetails","ConfigData":[{"Status":true,"UpdateSchedularID":3,"UploadID":4}]})",
     "SRV_CONFIG_CANCEL_SUCCESS_ACK"},
    {24, R"({"DeviceName":"H","RequiredVP":"en"})", "SRV_GET_VPFILENAME_SUCCESS_ACK"},
    {25, "", "SRV_GET_ALL_UPDT_ACK"},
    {29, "", "SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK"},
    {0, "/whitelist.json", "SRV_GET_UPDT_ACK"},
};

// For a failure's message.
void PrintTo(const RequestKind& kind, std::ostream* out) { *out << "request type " << kind.type; }

const char* framingName(Framing framing) {
  switch (framing) {
    case Framing::ContentLength: return "ContentLength";
    case Framing::Chunked: return "Chunked";
    case Framing::OneChunk: return "OneChunk";
    case Framing::UntilClose: return "UntilClose";
  }
  return "";
}

}  // namespace

// Where a failure's message looks for it: beside the framing's type.
void PrintTo(ScriptedReply::Framing framing, std::ostream* out) { *out << framingName(framing); }

namespace {

class AnswerLimitFixture : public CloudClientTest {
 protected:
  void SetUp() override {
    CloudClientTest::SetUp();
    // The log upload's archive.
    const auto logFile = dir.path() / "agent.log";
    TempDir::write(logFile, "2026-12-21 line one\n");
    const auto zip = dir.path() / "logs.zip";
    MinizipHelper helper;
    ASSERT_EQ(helper.zipAdd(zip.c_str(), logFile.c_str(), "agent.log"), 0);
    confStore->zipPath = zip.string();
  }

  // Lines that name the bound.
  int boundLines() const {
    int n = 0;
    for (const auto& line : log->lines()) n += line.text.find(std::to_string(kCloudAnswerLimit)) != std::string::npos;
    return n;
  }

  // The one endless answer's end, once the server has seen it end.
  EndlessAnswerEnd endlessEnd() const {
    const auto ends = server->endlessAnswersEnded(1, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_EQ(ends.size(), 1u) << "the endless answer never ended";
    return ends.empty() ? EndlessAnswerEnd{} : ends.front();
  }

  TempDir dir;
};

class AnswerLimitTest : public AnswerLimitFixture,
                        public ::testing::WithParamInterface<std::tuple<RequestKind, Framing>> {};

TEST_P(AnswerLimitTest, AnAnswerThatKeepsComingFailsTheRequestAndIsCutOff) {
  const auto& [kind, framing] = GetParam();
  serve([command = kind.accepted, framing = framing](const HttpRequestSeen&) {
    auto reply = ScriptedReply::endless(command, framing, kEndlessSize);
    // What the server counts is then what the client read, not what the kernels held for it.
    reply.paced = true;
    return reply;
  });
  if (kind.type == 0) {
    EXPECT_EQ(api->getDwnldFileResponse(server->url() + kind.input), "");
  } else {
    EXPECT_THROW(post(kind.type, kind.input), web::http::http_exception);
  }
  EXPECT_EQ(boundLines(), 1) << "the failure names the bound once";
  const auto end = endlessEnd();
  EXPECT_TRUE(end.closedByClient) << "the client read all " << end.bodyBytesSent << " bytes";
  EXPECT_LT(end.bodyBytesSent, 2 * kCloudAnswerLimit);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<RequestKind, Framing>>& info) {
  const auto& kind = std::get<0>(info.param);
  return (kind.type == 0 ? std::string("Whitelist") : "Type" + std::to_string(kind.type)) +
         framingName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(HttpGate, AnswerLimitTest,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::Values(Framing::ContentLength, Framing::Chunked,
                                                              Framing::OneChunk, Framing::UntilClose)),
                         caseName);

class AnswerLimitAfterwardsTest : public AnswerLimitFixture {};

// The bound fails the answer that passes it and nothing else: the same client's next
// request is answered, and a package larger than the bound still downloads whole.
TEST_F(AnswerLimitAfterwardsTest, TheClientGoesOnAndPackagesAreNotBounded) {
  // Incompressible, so that the archive is larger than the bound too.
  std::string image(kCloudAnswerLimit + 1024 * 1024, '\0');
  std::uint32_t state = 7;
  for (auto& c : image) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  const auto imageFile = dir.path() / "image.tmp";
  TempDir::write(imageFile, image);
  const auto archive = dir.path() / "made.zip";
  MinizipHelper zip;
  ASSERT_EQ(zip.zipAdd(archive.c_str(), imageFile.c_str(), "fw.dota"), 0);
  const auto package = TempDir::read(archive);
  ASSERT_GT(package.size(), kCloudAnswerLimit);

  serve([&package](const HttpRequestSeen& r) {
    if (r.target == "/api/agent") return ScriptedReply::endless("SRV_AGT_REGD_ACK", Framing::Chunked, kEndlessSize);
    if (r.target == "/pkg/fw.zip") {
      ScriptedReply reply;
      reply.body = package;
      reply.headers.emplace_back("Content-Type", "application/zip");
      return reply;
    }
    return ScriptedReply::json(200, R"({"Command":"SRV_HB_ACK","TimeInterval":60})");
  });
  EXPECT_THROW(post(2, kKinds[0].input), web::http::http_exception);
  EXPECT_TRUE(endlessEnd().closedByClient);

  EXPECT_EQ(json(post(3, R"({"AgentDetails":{}})")).at("TimerValue").as_integer(), 60);

  const auto result = post(13, R"({"DownloadUrl":")" + server->url() + R"(/pkg/fw.zip"})");
  EXPECT_EQ(result, R"({"StatusCode":200})");
  std::string reason;
  const auto path = (dir.path() / "fw.zip").string();
  auto urls = web::json::value::object();
  urls["Hash"] = web::json::value::string(Sha256PackageValidator::sha256OfText(package));
  EXPECT_TRUE(api->DownloadFile(result, path, reason, urls, "Headset")) << reason;
  EXPECT_EQ(fs::file_size(path), package.size());
  EXPECT_EQ(fs::file_size(dir.path() / "fw" / "fw.dota"), image.size());
}

// A package download holds no more than an answer's bounds before its body's first piece is
// written: one chunk declared past them fails the download, cut off as it comes.
TEST_F(AnswerLimitAfterwardsTest, APackageWhoseFirstChunkIsPastTheBoundFailsCutOff) {
  serve([](const HttpRequestSeen&) {
    auto reply = ScriptedReply::endless("SRV_GET_UPDT_ACK", Framing::OneChunk, kEndlessSize);
    reply.paced = true;
    return reply;
  });
  EXPECT_THROW(post(13, R"({"DownloadUrl":")" + server->url() + R"(/pkg/fw.zip"})"), web::http::http_exception);
  const auto end = endlessEnd();
  EXPECT_TRUE(end.closedByClient) << "the client read all " << end.bodyBytesSent << " bytes";
  EXPECT_LT(end.bodyBytesSent, 2 * kCloudAnswerLimit);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
