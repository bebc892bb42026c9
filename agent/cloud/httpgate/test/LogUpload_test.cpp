// Log upload end to end: a real zip is uploaded whole, acknowledged, and only a
// successful upload gives a result.
#include "HttpGateTestSupport.h"
#include "TempDir.h"

namespace ulvor::ulvorlink::testing {
namespace {

class HttpGateLogUploadTest : public CloudClientTest {
 protected:
  void SetUp() override {
    CloudClientTest::SetUp();
    const auto logFile = dir.path() / "agent.log";
    TempDir::write(logFile, "2026-12-21 line one\n");
    const auto zip = dir.path() / "logs.zip";
    MinizipHelper helper;
    ASSERT_EQ(helper.zipAdd(zip.c_str(), logFile.c_str(), "agent.log"), 0);
    confStore->zipPath = zip.string();
    zipBytes = TempDir::read(zip);
  }
  void answerUpload(int status, const std::string& command) {
    serve([status, command](const HttpRequestSeen& r) {
      if (r.target.find("/acknowledgement") != std::string::npos)
        return ScriptedReply::json(200, R"({"Command":"SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK"})");
      return ScriptedReply::json(status, R"({"Command":")" + command + R"("})");
    });
  }

  TempDir dir;
  std::string zipBytes;
};

TEST_F(HttpGateLogUploadTest, UploadsTheZipWholeAndAcknowledgesIt) {
  answerUpload(200, "SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK");
  const auto result = json(post(29, ""));
  EXPECT_TRUE(result.at("validateResponseStatus").as_bool());
  EXPECT_TRUE(result.at("validateResponse").as_bool());
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/api/v1/AgentLog/tok-123/log");
  EXPECT_EQ(seen[0].body, zipBytes);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(seen[0].hasHeader("Token"));
  EXPECT_EQ(seen[1].target, "/api/v1/AgentLog/tok-123/acknowledgement");
  EXPECT_FALSE(seen[1].hasHeader("Token"));
  const auto ack = json(seen[1].body);
  EXPECT_EQ(ack.at("status").as_string(), "Success");
  EXPECT_NE(ack.at("reason").as_string().find("200"), std::string::npos);
  EXPECT_EQ(seen[1].body.rfind(R"({"reason":)", 0), 0u);
  EXPECT_EQ(confStore->foldersDeleted, 1);
  for (const auto& line : log->lines()) EXPECT_EQ(line.text.find("tok-123"), std::string::npos) << line.text;
  EXPECT_TRUE(logged("/api/v1/AgentLog/***/log"));
}

TEST_F(HttpGateLogUploadTest, FailedUploadIsNeverReportedAsUploaded) {
  struct Case {
    int status;
    const char* command;
  } cases[] = {{500, "SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK"}, {200, "SRV_AGENT_LOG_UPLOAD_ACK_FAILED_ACK"}, {200, "NOTKNOWN"}};
  for (const auto& c : cases) {
    server.reset();
    answerUpload(c.status, c.command);
    EXPECT_EQ(post(29, ""), "") << c.status << " " << c.command;
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    const auto ack = json(seen[1].body);
    EXPECT_EQ(ack.at("status").as_string(), c.status == 200 ? "Success" : "Failed");
    if (c.status != 200) {
      EXPECT_EQ(ack.at("reason").as_string(), "");
    }
  }
}

TEST_F(HttpGateLogUploadTest, MissingArchiveUploadsNothing) {
  answerUpload(200, "SRV_AGENT_LOG_UPLOAD_SUCCESS_ACK");
  confStore->zipPath = (dir.path() / "none.zip").string();
  EXPECT_EQ(post(29, ""), "");
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(confStore->foldersDeleted, 1);
}

TEST_F(HttpGateLogUploadTest, NetworkFailureOfTheUploadReachesTheCaller) {
  makeClient(kShortTimeout);
  serve([](const HttpRequestSeen&) { return ScriptedReply::silent(); });
  EXPECT_THROW(post(29, ""), web::http::http_exception);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
