// The package download's own files when something no regular file stands in their place: the
// body is fetched from the loopback cloud by the real client, and the package written beside
// its path as "<name>.part" first. A FIFO there is never waited on: that download fails with
// one line naming it, and the next one of the package is written whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "HttpGateTestSupport.h"
#include "TempDir.h"
#include "platform/sim/fifo_release.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;

class HttpGateDownloadPlacesTest : public CloudClientTest {
 protected:
  std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto archive = dir.path() / "made.zip";
    MinizipHelper zip;
    for (const auto& [name, content] : entries) {
      const auto file = dir.path() / "entry.tmp";
      TempDir::write(file, content);
      EXPECT_EQ(zip.zipAdd(archive.c_str(), file.c_str(), name.c_str()), 0);
    }
    return TempDir::read(archive);
  }

  TempDir dir;
};

TEST_F(HttpGateDownloadPlacesTest, AFifoAtThePartFailsThatDownloadAndTheNextIsWrittenWhole) {
  const auto zip = makeZip(
      {{"PackageInfo.xml", "<Package><FWVersion><Version>2.1</Version></FWVersion></Package>"}, {"fw.dota", "IMAGE"}});
  serve([zip](const HttpRequestSeen&) {
    ScriptedReply reply;
    reply.body = zip;
    reply.headers.emplace_back("Content-Type", "application/zip");
    return reply;
  });
  const auto path = (dir.path() / "fw.zip").string();
  const fs::path part = path + ".part";
  auto urls = web::json::value::object();
  urls["Hash"] = web::json::value::string(Sha256PackageValidator::sha256OfText(zip));
  const auto download = [&] {
    std::string reason;
    return api->DownloadFile(post(13, R"({"DownloadUrl":")" + server->url() + R"(/pkg/fw.zip"})"), path, reason, urls,
                             "Headset");
  };

  ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
  bool downloaded = true;
  EXPECT_TRUE(platform::sim::endsWithoutAFifoPeer(part, [&] { downloaded = download(); }))
      << "the part's FIFO was waited on";
  EXPECT_FALSE(downloaded);
  EXPECT_TRUE(logged(part.string() + " is damaged (a FIFO, not a regular file); the download fails"));
  EXPECT_FALSE(fs::exists(path));
  // The FIFO went with the failed download, which wrote into nothing.
  EXPECT_EQ(fs::symlink_status(part).type(), fs::file_type::not_found);

  EXPECT_TRUE(download());
  EXPECT_EQ(TempDir::read(path), zip);
  EXPECT_EQ(TempDir::read(dir.path() / "fw" / "fw.dota"), "IMAGE");
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
