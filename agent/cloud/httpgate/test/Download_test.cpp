// Package download in its two calls (the GET of the offered URL, then write, validate
// and unzip), and the in-memory package store's lookups.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HttpGateTestSupport.h"
#include "TempDir.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) { return TempDir::read(p); }

class HttpGateDownloadTest : public CloudClientTest {
 protected:
  // A zip holding the given entries, as bytes.
  std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    const auto archive = dir.path() / "made.zip";
    // zipAdd is called once per entry on the same archive, which thus grows with each call. An
    // archive left by an earlier makeZip would keep its entries in the new one.
    fs::remove(archive);
    MinizipHelper zip;
    for (const auto& [name, content] : entries) {
      // One scratch file carries each content in turn. The entry's name is the third argument of
      // zipAdd, so names such as "../../escaped.txt" can be put into an archive without such a
      // file on disk.
      const auto file = dir.path() / "entry.tmp";
      TempDir::write(file, content);
      EXPECT_EQ(zip.zipAdd(archive.c_str(), file.c_str(), name.c_str()), 0);
    }
    return readFile(archive);
  }

  // Only targets that begin with "/pkg/" get the bytes. Another path, such as "/gone/fw.zip", gets
  // a 404 that has a body too, so a test can tell whether an error's body is taken for a package.
  void servePackage(const std::string& bytes) {
    serve([bytes](const HttpRequestSeen& r) {
      ScriptedReply reply;
      reply.status = r.target.rfind("/pkg/", 0) == 0 ? 200 : 404;
      reply.body = reply.status == 200 ? bytes : std::string("not here");
      reply.headers.emplace_back("Content-Type", "application/zip");
      return reply;
    });
  }

  // First of the two calls: the GET goes out here, and the returned text is what DownloadFile
  // expects as its first argument. The URL is pasted into the JSON unescaped, so it must hold no
  // quote or backslash.
  std::string fetch(const std::string& url) { return post(13, R"({"DownloadUrl":")" + url + R"("})"); }

  TempDir dir;
};

// Follows one good package the whole way: fetched, checked against its hash, renamed into place,
// unzipped beside itself and put in the store.
TEST_F(HttpGateDownloadTest, AcceptedPackageIsWrittenValidatedAndUnzipped) {
  const auto zip = makeZip({{"PackageInfo.xml", "<Package><FWVersion><Version>2.1</Version></FWVersion></Package>"},
                            {"fw.dota", "IMAGE"}});
  servePackage(zip);
  // The query must reach the server unchanged, yet its value may appear in no log line, which the
  // loop at the end of the test checks.
  const auto result = fetch(server->url() + "/pkg/fw.zip?sig=very-secret");
  // The result carries the status alone. The body stays with the client until DownloadFile asks
  // for it.
  EXPECT_EQ(result, R"({"StatusCode":200})");
  EXPECT_FALSE(server->requests().at(0).hasHeader("Token"));
  EXPECT_EQ(server->requests().at(0).method, "GET");
  EXPECT_EQ(server->requests().at(0).target, "/pkg/fw.zip?sig=very-secret");

  std::string reason;
  const auto path = (dir.path() / "fw.zip").string();
  auto urls = web::json::value::object();
  // The hash is taken over the archive's bytes as served, not over the files inside it.
  urls["Hash"] = web::json::value::string(Sha256PackageValidator::sha256OfText(zip));
  EXPECT_TRUE(api->DownloadFile(result, path, reason, urls, "Headset"));
  EXPECT_EQ(readFile(path), zip);
  EXPECT_FALSE(fs::exists(path + ".part"));
  EXPECT_EQ(readFile(dir.path() / "fw" / "fw.dota"), "IMAGE");
  // The package is now in the store under the archive's own name.
  EXPECT_EQ(api->GetVersionNumber("FW", "", "fw"), "2.1");
  // Starts at a value no length can have, so the 5 expected below ("IMAGE" has five bytes) must
  // have been written by the call.
  int length = -1;
  EXPECT_EQ(api->GetfileBufferFromFileName("fw", length), "IMAGE");
  EXPECT_EQ(length, 5);
  for (const auto& line : log->lines()) EXPECT_EQ(line.text.find("very-secret"), std::string::npos) << line.text;
}

// A package behind redirects to other paths of the same cloud, each with a body of its own:
// behind 1 to kCloudRedirectLimit it is written whole, the redirects' bodies nowhere, each hop
// fetched once; past them, or to plain http, nothing is fetched from there and the result
// says why.
TEST_F(HttpGateDownloadTest, PackageBehindRedirectsTable) {
  const auto zip = makeZip({{"PackageInfo.xml", "<Package/>"}, {"fw.dota", std::string(300000, 'i')}});
  // One redirect chain: the status each redirect answers with, how many redirects stand before the
  // package, whether they point to plain http, and the text the result's reason must contain.
  struct Case {
    int status;
    int hops;
    bool toHttp;
    const char* why;  // empty: the package is downloaded
  } cases[] = {{301, 1, false, ""},  {302, 1, false, ""}, {307, 1, false, ""}, {308, 1, false, ""},
               {302, 3, false, ""},  {302, 10, false, ""}, {302, 11, false, "past the 10 followed"},
               {302, 1, true, "which is not https"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " x" + std::to_string(c.hops) + (c.toHttp ? " to http" : ""));
    // The case and the archive are captured by value because the handler runs later, on the
    // server's side. The request counts below are for this case alone, so they rely on serve
    // starting with an empty record.
    serve([this, c, zip](const HttpRequestSeen& r) {
      if (r.target.rfind("/hop/", 0) == 0) {
        // The number after the five characters of "/hop/" counts down. For three hops the client
        // asks for /hop/3, /hop/2 and /hop/1, and the last of these points to /pkg/fw.zip.
        const int n = std::stoi(r.target.substr(5));
        ScriptedReply reply;
        reply.status = c.status;
        // A body of its own for each redirect, so that one written into the package's file would
        // show in the comparison with the archive.
        reply.body = "moved along " + std::to_string(n);
        // Same host and port with only the scheme changed, so the refusal is about plain http and
        // not about another server.
        const auto base = c.toHttp ? "http://127.0.0.1:" + std::to_string(server->port()) : server->url();
        reply.headers.emplace_back("Location", base + (n > 1 ? "/hop/" + std::to_string(n - 1) : "/pkg/fw.zip"));
        return reply;
      }
      ScriptedReply reply;
      reply.body = zip;
      reply.headers.emplace_back("Content-Type", "application/zip");
      return reply;
    });
    const auto result = json(fetch(server->url() + "/hop/" + std::to_string(c.hops)));
    const auto path = (dir.path() / "fw.zip").string();
    // The cases share one path. A package left by an earlier case would make a refused one look as
    // if it had been written.
    fs::remove(path);
    std::string reason;
    auto urls = web::json::value::object();
    urls["Hash"] = web::json::value::string(Sha256PackageValidator::sha256OfText(zip));
    if (std::string(c.why).empty()) {
      EXPECT_EQ(result.at("StatusCode").as_integer(), 200) << result.serialize();
      EXPECT_TRUE(api->DownloadFile(result.serialize(), path, reason, urls, "Headset")) << reason;
      const auto written = readFile(path);
      // Compared as a bool so that a failure prints the two sizes instead of the archive's binary
      // bytes.
      EXPECT_TRUE(written == zip) << "the file holds " << written.size() << " bytes of the package's " << zip.size();
      // One request for each hop and one for the package: ten hops, the most that are followed,
      // make eleven requests.
      ASSERT_EQ(server->requests().size(), static_cast<std::size_t>(c.hops + 1));
      EXPECT_EQ(server->requests().back().target, "/pkg/fw.zip");
    } else {
      // A chain that is given up reports the status of the redirect it stopped at, 302 here, and
      // not a status made up by the client. DownloadFile then refuses that result and writes
      // nothing.
      EXPECT_EQ(result.at("StatusCode").as_integer(), c.status) << result.serialize();
      EXPECT_NE(result.at("Reason").as_string().find(c.why), std::string::npos) << result.serialize();
      EXPECT_FALSE(api->DownloadFile(result.serialize(), path, reason, urls, "Headset"));
      EXPECT_FALSE(fs::exists(path));
      for (const auto& r : server->requests()) EXPECT_NE(r.target, "/pkg/fw.zip");
    }
  }
}

TEST_F(HttpGateDownloadTest, RefusedPackageIsDeleted) {
  const auto zip = makeZip({{"a.txt", "A"}});
  servePackage(zip);
  const auto result = fetch(server->url() + "/pkg/fw.zip");
  std::string reason;
  const auto path = (dir.path() / "fw.zip").string();
  auto urls = web::json::value::object();
  urls["Hash"] = web::json::value::string(std::string(64, '0'));
  EXPECT_FALSE(api->DownloadFile(result, path, reason, urls, "Headset"));
  // The reason is built from the product name passed as the last argument.
  EXPECT_EQ(reason, "hash mismatch for Headset");
  EXPECT_FALSE(fs::exists(path));
  // The check comes before the unzip, so a refused package leaves neither its file nor its folder.
  EXPECT_FALSE(fs::exists(dir.path() / "fw"));
}

TEST_F(HttpGateDownloadTest, MissingValidatorRefusesThePackage) {
  // The store is kept and only the validator is left out, so the refusal below has one possible
  // cause. Without a validator a package is refused, not accepted unchecked.
  makeContainer({.withStore = true, .withValidator = false});
  const auto zip = makeZip({{"a.txt", "A"}});
  servePackage(zip);
  const auto result = fetch(server->url() + "/pkg/fw.zip");
  std::string reason;
  const auto path = (dir.path() / "fw.zip").string();
  EXPECT_FALSE(api->DownloadFile(result, path, reason, web::json::value::object(), "Headset"));
  EXPECT_TRUE(logged("Failed to get  IValidatePackageInterface from GetIOCContainer()"));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(HttpGateDownloadTest, NotFoundKeepsTheStatusAndWritesNothing) {
  servePackage("");
  const auto result = fetch(server->url() + "/gone/fw.zip");
  EXPECT_EQ(result, R"({"StatusCode":404})");
  const auto path = (dir.path() / "fw.zip").string();
  // A file already at the path must outlive a failed download: the status is looked at before
  // anything is written there, and the validator is not called.
  TempDir::write(path, "older package");
  std::string reason;
  EXPECT_FALSE(api->DownloadFile(result, path, reason, web::json::value::object(), "Headset"));
  EXPECT_TRUE(logged(" file is not found in the server."));
  EXPECT_EQ(readFile(path), "older package");
  EXPECT_EQ(validator->calls.load(), 0);
}

TEST_F(HttpGateDownloadTest, BadDownloadTextsSendNothing) {
  servePackage("");
  // Three texts that must fail before a connection is made: a URL that is no string, no URL, and a
  // URL that is plain http. Each gives an empty result.
  EXPECT_EQ(post(13, R"({"DownloadUrl":5})"), "");
  EXPECT_EQ(post(13, "{}"), "");
  EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(server->port()) + "/pkg/fw.zip"), "");
  EXPECT_TRUE(server->requests().empty());
  std::string reason;
  // An empty result object has no status to go by, so it counts as a failure as well. With the
  // three texts above that makes the four lines expected at level 5.
  EXPECT_FALSE(api->DownloadFile("{}", (dir.path() / "x.zip").string(), reason, {}, "p"));
  EXPECT_EQ(linesAt(5), 4);  // the plain-http URL is refused as a failure too
}

TEST_F(HttpGateDownloadTest, BodyWaitsInTheChosenFolderUntilDownloadFile) {
  servePackage("PKG");
  const auto waiting = dir.path() / "waiting";
  fs::create_directories(waiting);
  // The folder has to exist and be set before the fetch, since the body is put there as it
  // arrives.
  api->setDownloadFolder(waiting.string());
  const auto result = fetch(server->url() + "/pkg/x.zip");
  EXPECT_EQ(std::distance(fs::directory_iterator(waiting), fs::directory_iterator()), 1);
  std::string reason;
  // The return value is left unchecked because "PKG" is no archive. What matters is that the
  // waiting file is gone afterwards, whatever came of the package.
  api->DownloadFile(result, (dir.path() / "x.zip").string(), reason, web::json::value::object(), "p");
  EXPECT_EQ(std::distance(fs::directory_iterator(waiting), fs::directory_iterator()), 0);
}

// Two fetches on one thread before a single DownloadFile. The result text does not say which body
// it belongs to, so the later fetch has to win.
TEST_F(HttpGateDownloadTest, SecondDownloadReplacesTheFirstBody) {
  serve([](const HttpRequestSeen& r) {
    ScriptedReply reply;
    reply.body = r.target == "/pkg/one" ? "first" : "second";
    return reply;
  });
  fetch(server->url() + "/pkg/one");
  const auto result = fetch(server->url() + "/pkg/two");
  std::string reason;
  const auto path = (dir.path() / "b.zip").string();
  auto urls = web::json::value::object();
  // The hash is that of "second", so the first body would be refused and its file deleted. That
  // the file is still there shows which body was used.
  urls["Hash"] = web::json::value::string(Sha256PackageValidator::sha256OfText("second"));
  EXPECT_FALSE(api->DownloadFile(result, path, reason, urls, "p"));  // validated, but not a zip
  // Failing to unzip is not the same as being refused: the call returns false, but the validated
  // file stays at its path.
  EXPECT_EQ(readFile(path), "second");
  EXPECT_TRUE(logged("Unzip " + (dir.path() / "b").string() + " failed"));
}

// Both results read alike, so each body must be kept for the thread that fetched it. The server
// answers with the request's own path, which makes a swapped body visible in the file.
TEST_F(HttpGateDownloadTest, DownloadsOnTwoThreadsKeepTheirOwnBodies) {
  serve([](const HttpRequestSeen& r) {
    ScriptedReply reply;
    reply.body = r.target;
    return reply;
  });
  // Each thread writes only its own flag, and the flags are read after both joins, so they need no
  // lock. DownloadFile's return is ignored because a path is no zip archive.
  auto run = [this](const std::string& name, bool& ok) {
    const auto result = fetch(server->url() + "/pkg/" + name);
    std::string reason;
    auto urls = web::json::value::object();
    urls["Hash"] = web::json::value::string(Sha256PackageValidator::sha256OfText("/pkg/" + name));
    api->DownloadFile(result, (dir.path() / (name + ".zip")).string(), reason, urls, "p");
    ok = readFile(dir.path() / (name + ".zip")) == "/pkg/" + name;
  };
  bool a = false, b = false;
  std::thread first([&] { run("a", a); });
  std::thread second([&] { run("b", b); });
  first.join();
  second.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

TEST_F(HttpGateDownloadTest, UnzipWritesNothingOutsideItsFolder) {
  // The archive unpacks into "v1.2/pkg", so "../../" would land in the test's directory itself.
  // The checks below look there and also one level lower, in "v1.2". One such entry fails the
  // whole unzip, although "ok.txt" is harmless.
  const auto zip = makeZip({{"ok.txt", "fine"}, {"../../escaped.txt", "bad"}});
  const auto nested = dir.path() / "v1.2" / "pkg.zip";
  TempDir::write(nested, zip);
  EXPECT_FALSE(store->unzipFile(nested.string()));
  EXPECT_FALSE(fs::exists(dir.path() / "v1.2" / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "escaped.txt"));
  // The folder is the archive's own name: the dot of "v1.2" decides nothing.
  EXPECT_FALSE(fs::exists(dir.path() / "v1"));
}

TEST_F(HttpGateDownloadTest, UnzipIntoTheArchivesOwnNameEmptiesTheFolderFirst) {
  const auto zip = makeZip({{"new.txt", "new"}});
  const auto archive = dir.path() / "v1.2" / "pkg.zip";
  TempDir::write(archive, zip);
  // A file from an earlier unzip into the same folder must not be mixed with the new package's
  // files.
  TempDir::write(dir.path() / "v1.2" / "pkg" / "stale.txt", "old");
  // Cutting the path at its first dot instead of the one in the file's name would give "v1". This
  // file proves that folder is left alone.
  TempDir::write(dir.path() / "v1" / "keep.txt", "keep");
  EXPECT_TRUE(store->unzipFile(archive.string()));
  EXPECT_EQ(readFile(dir.path() / "v1.2" / "pkg" / "new.txt"), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "v1.2" / "pkg" / "stale.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "v1" / "keep.txt"));
  // With no extension to drop, the folder would have the archive's own name, so the call fails.
  EXPECT_FALSE(store->unzipFile((dir.path() / "noextension").string()));
}

// The text is cut at its last dot, wherever that stands, and stays whole if it has none. A dot in
// a directory's name counts too, so "/tmp/a.b/pkg" becomes "/tmp/a". The unzip above does not
// follow this rule: there the dot of "v1.2" is passed over.
TEST_F(HttpGateDownloadTest, FileNameRule) {
  EXPECT_EQ(api->GetFileName("fw.1.2.zip"), "fw.1.2");
  EXPECT_EQ(api->GetFileName("readme"), "readme");
  EXPECT_EQ(api->GetFileName("/tmp/a.b/pkg"), "/tmp/a");
}

class HttpGatePackageStoreTest : public CloudClientTest {};

TEST_F(HttpGatePackageStoreTest, DescriptionChoiceAndLookups) {
  // The description starts with a byte order mark, a declaration and a comment and has text after
  // its root element. The lookups must cope with all of these.
  const std::string info =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><Pkg><Firmware><Image>fw.dota</Image></Firmware>"
      "<FWVersion><BaseStationVersion>9.9</BaseStationVersion></FWVersion><VPFileName>vp.bin</VPFileName></Pkg>trailer";
  // "B.xml" comes before "PackageInfo.xml" in name order and names another image, so getting "FW!"
  // shows that PackageInfo.xml is preferred wherever it sorts.
  store->storePackage("H", {{"PackageInfo.xml", info},
                            {"B.xml", "<Other><Firmware><Image>b.dota</Image></Firmware></Other>"},
                            {"a.xml", "<A/>"},
                            {"fw.dota", "FW!"},
                            {"b.dota", "BB"},
                            {"vp.bin", "VOICE"}});
  int length = -1;
  EXPECT_EQ(api->GetfileBuffer("Firmware", "Image", "H", length), "FW!");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(api->GetFWUpdateFileName("Firmware", "Image", "H"), "fw");
  EXPECT_TRUE(api->CheckXMLNodeExist("Firmware", "Image", "H"));
  EXPECT_FALSE(api->CheckXMLNodeExist("Firmware", "Nope", "H"));
  // With an empty second name the first one is looked up by itself.
  EXPECT_TRUE(api->CheckXMLNodeExist("VPFileName", "", "H"));
  length = -1;
  EXPECT_EQ(api->GetfileBufferFromFileName("H", length), "BB");  // first ".dota" in name order
  EXPECT_EQ(length, 2);

  // Without a PackageInfo.xml the first description in name order is used. Names compare by byte,
  // and 'B' (0x42) is below 'a' (0x61).
  store->storePackage("N", {{"B.xml", "<R><Firmware><Image>b.dota</Image></Firmware></R>"},
                            {"a.xml", "<R><Firmware><Image>a.dota</Image></Firmware></R>"}});
  EXPECT_EQ(api->GetFWUpdateFileName("Firmware", "Image", "N"), "b");  // upper case sorts first
}

TEST_F(HttpGatePackageStoreTest, VersionLookups) {
  // "pkg.xml" sorts before the two voice prompt files because '.' (0x2E) is below '_' (0x5F), so
  // it is the package's main description.
  store->storePackage("P", {{"pkg.xml", "<R><FWVersion><Version>1.0</Version></FWVersion></R>"},
                            {"pkg_VP_EN.xml", "<R><VoicePrompts><VPVersion>7</VPVersion></VoicePrompts></R>"},
                            {"pkg_VP_DE.xml", "<R><VPVersion>8</VPVersion></R>"}});
  // For voice prompts the language picks the file whose name ends in "_VP_EN" or "_VP_DE". The
  // version is found inside a VoicePrompts element as well as directly under the root, and a
  // language without a file gives an empty text.
  EXPECT_EQ(api->GetVersionNumber("VoicePrompts", "EN", "P"), "7");
  EXPECT_EQ(api->GetVersionNumber("VPFileName", "DE", "P"), "8");
  EXPECT_EQ(api->GetVersionNumber("Firmware", "", "P"), "1.0");
  EXPECT_EQ(api->GetVersionNumber("VoicePrompts", "FR", "P"), "");
  // With no Version element, the base station's version is given instead.
  store->storePackage("Q", {{"q.xml", "<R><FWVersion><BaseStationVersion>5</BaseStationVersion></FWVersion></R>"}});
  EXPECT_EQ(api->GetVersionNumber("Firmware", "", "Q"), "5");
}

TEST_F(HttpGatePackageStoreTest, MissingPackageAndClearing) {
  // Set to a value that must survive: a lookup that finds no package leaves the caller's length
  // alone, so callers cannot read it as zero.
  int length = 42;
  EXPECT_EQ(api->GetfileBuffer("Firmware", "Image", "absent", length), "");
  EXPECT_EQ(api->GetfileBufferFromFileName("absent", length), "");
  EXPECT_EQ(length, 42);
  EXPECT_FALSE(api->CheckXMLNodeExist("Firmware", "Image", "absent"));
  EXPECT_EQ(api->GetVersionNumber("Firmware", "", "absent"), "");
  int missing = 0;
  // The package's name and the message are joined without a space. Four lookups of "absent" were
  // made, and each logs this line once.
  for (const auto& line : log->lines()) missing += line.text == "absentPackage is not available in memory";
  EXPECT_EQ(missing, 4);
  store->storePackage("P", {{"p.xml", "<R><FWVersion><Version>1</Version></FWVersion></R>"}});
  api->deleteFWMemory();
  EXPECT_TRUE(logged("Map has been cleared after all update"));
  EXPECT_EQ(api->GetVersionNumber("Firmware", "", "P"), "");
}

TEST_F(HttpGatePackageStoreTest, BrokenDescriptionGivesNothing) {
  // The Version element is not closed, so the whole description fails to parse. The lookup gives
  // an empty text and logs one line; nothing is thrown to the caller.
  store->storePackage("P", {{"p.xml", "<R><FWVersion><Version>1</FWVersion>"}});
  EXPECT_EQ(api->GetVersionNumber("Firmware", "", "P"), "");
  EXPECT_EQ(linesAt(5), 1);
}

TEST_F(HttpGatePackageStoreTest, ReadersAndClearingRaceSafely) {
  const auto description = [](int version) {
    return "<R><FWVersion><Version>" + std::to_string(version) + "</Version></FWVersion></R>";
  };
  store->storePackage("P", {{"p.xml", description(1)}});
  // Each read sees a whole package (either version) or none, never a half-replaced one.
  std::vector<std::string> seen;
  // Only this thread touches the vector until the join, so the results are checked after it.
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) seen.push_back(api->GetVersionNumber("Firmware", "", "P"));
  });
  for (int i = 0; i < 200; ++i) {
    // Versions 1 and 2 take turns, and the store is cleared after each 2. The reader may thus meet
    // a first package, a replaced one or none.
    store->storePackage("P", {{"p.xml", description(1 + i % 2)}});
    if (i % 2) api->deleteFWMemory();
  }
  reader.join();
  for (const auto& version : seen) EXPECT_TRUE(version.empty() || version == "1" || version == "2") << version;
  // After the race the store must still take a package and give it back.
  store->storePackage("P", {{"p.xml", description(7)}});
  EXPECT_EQ(api->GetVersionNumber("Firmware", "", "P"), "7");
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
