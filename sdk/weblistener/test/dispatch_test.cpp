/*
 * Tests three stages of serving a request: RestRouter alone with a recording factory,
 * RequestHandler with a substitute router and very short time limits, and the choice of the
 * certificate folder and files. Routes and folders are tables, each row run by one parameterised
 * test. The dispatch tests judge timing by the lines in a recording log, and the certificate tests
 * redirect environment variables to a temporary root before calling the code that reads them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "CertificateFolder.h"
#include "FakeHttp.h"
#include "RecordingFactory.h"
#include "RequestHandler.h"
#include "RestRouter.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "TestExecutor.h"

namespace {

using namespace weblistener_test;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_FATAL;

// One request and its outcome; factoryCalls lists, in order, only the calls the router makes for
// this request.
struct RouteCase {
  const char* name;
  const char* method;
  const char* uri;
  std::optional<int> status;  // nullopt: nothing written
  std::vector<std::string> factoryCalls;
};

class RouterTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouterTable, UriGivesAnswerAndFactoryCalls) {
  auto log = std::make_shared<sdk_test::RecordingLogHub>();
  RecordingFactory factory(log);
  // Softphone abc exists already.
  factory.GetRESTSFHandler(true, "abc");
  WebCallWatcher::RestRouter router(&factory);
  // Every row sends the same body, so rows differ only in method and path; the routes that take a
  // call find its id and direction here.
  FakeRequest request(GetParam().method, R"({"CallID":"1","CallDirection":"Incoming"})");
  request.setURI(GetParam().uri);
  router.Route(request, request.fakeResponse());
  auto calls = factory.calls();
  // The first recorded call is the one made above to create abc, not one of the router's.
  calls.erase(calls.begin());
  EXPECT_EQ(calls, GetParam().factoryCalls);
  if (GetParam().status) {
    EXPECT_EQ(request.fakeResponse().getStatus(), *GetParam().status);
    // A 400 may carry a text, which this table does not check; any other answered row must have an
    // empty body.
    if (*GetParam().status != 400) {
      EXPECT_EQ(request.fakeResponse().body(), "");
    }
  } else {
    EXPECT_FALSE(request.fakeResponse().sent());
  }
}

using V = std::vector<std::string>;
// A path outside the brand gets 503, while one that starts with the brand but leads nowhere gets
// no response at all. Fixed words match in any case, and doubled slashes and the query are
// ignored, but the id must match exactly: ABC does not find abc. Only the login route and POST
// pass true to the factory and so create a softphone. DELETE finds nothing for abc because it was
// created through the factory directly, not through this router.
INSTANTIATE_TEST_SUITE_P(
    Paths, RouterTable,
    ::testing::Values(
        RouteCase{"WrongBrand", "PUT", "/other/callcontroller/abc/call", 503, V{}},
        RouteCase{"SingleSlash", "PUT", "/", 503, V{}},
        RouteCase{"BrandOnly", "PUT", "/drovane", std::nullopt, V{}},
        RouteCase{"NoId", "PUT", "/drovane/callcontroller", std::nullopt, V{}},
        RouteCase{"WrongFixedWord", "PUT", "/drovane/controller/abc/call", std::nullopt, V{}},
        RouteCase{"KnownSoftphoneRoute", "PUT", "/drovane/callcontroller/abc/call", 200,
                  V{"GetRESTSFHandler(false,abc)"}},
        RouteCase{"AnyCaseAndSlashes", "PUT", "//Drovane//CALLCONTROLLER//abc//call?x=1", 200,
                  V{"GetRESTSFHandler(false,abc)"}},
        RouteCase{"IdKeepsItsCase", "PUT", "/drovane/callcontroller/ABC/call", std::nullopt,
                  V{"GetRESTSFHandler(false,ABC)"}},
        RouteCase{"UnknownSoftphoneCreatesNothing", "PUT", "/drovane/callcontroller/zzz/call", std::nullopt,
                  V{"GetRESTSFHandler(false,zzz)"}},
        RouteCase{"LoginRouteCreates", "DELETE", "/drovane/callcontroller/zzz/Login-Logout", 400,
                  V{"GetRESTSFHandler(true,zzz)"}},
        RouteCase{"TrailingSlashAfterId", "PUT", "/drovane/callcontroller/abc/", std::nullopt,
                  V{"GetRESTSFHandler(false,abc)"}},
        RouteCase{"PostOnSoftphonePath", "POST", "/drovane/callcontroller/new", 200, V{"GetRESTSFHandler(true,new)"}},
        RouteCase{"DeleteOfUnrecordedSoftphone", "DELETE", "/drovane/callcontroller/abc", std::nullopt, V{}},
        RouteCase{"OtherMethodOnSoftphonePath", "PUT", "/drovane/callcontroller/abc", std::nullopt, V{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Router, ADeleteEndsEveryHandlerTheRouterGotWithCreation) {
  auto log = std::make_shared<sdk_test::RecordingLogHub>();
  RecordingFactory factory(log);
  WebCallWatcher::RestRouter router(&factory);
  auto route = [&](const char* method, const char* uri) {
    // The request is handed back to the caller because it owns the fake response that the checks
    // read.
    auto request = std::make_unique<FakeRequest>(method);
    request->setURI(uri);
    router.Route(*request, request->fakeResponse());
    return request;
  };
  route("POST", "/drovane/callcontroller/abc");
  auto ended = route("DELETE", "/drovane/callcontroller/abc");
  EXPECT_EQ(ended->fakeResponse().getStatus(), 200);
  // The list holds exactly one call, so the POST itself told the softphone nothing.
  EXPECT_EQ(factory.restAdapter("abc")->calls(), V{"RESTSoftPhoneTerminated(false)"});
  // The event queue outlives the router's entry, so a poll after the DELETE still learns that the
  // listener closed.
  auto poll = route("GET", "/drovane/callcontroller/abc/callevents");
  EXPECT_EQ(poll->fakeResponse().body(), R"({"CallEvents":[{"Event":"ListenerClosed","Reason":"REASON FOR SHUTDOWN"}]})");
  // The entry is gone: a second DELETE finds nothing.
  EXPECT_FALSE(route("DELETE", "/drovane/callcontroller/abc")->fakeResponse().sent());
}

// A router that answers 200 once the log holds `until`, as a slow request would.
class SlowRouter : public Poco::Net::HTTPRequestHandler {
 public:
  // With an empty list the router answers at once.
  SlowRouter(std::shared_ptr<sdk_test::RecordingLogHub> log, std::vector<std::string> until)
      : m_log(std::move(log)), m_until(std::move(until)) {}
  void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override {
    // Waits for the lines one after another, each matched in full or by its beginning. The wait
    // has no time limit, so name only lines that are sure to be logged while the request runs.
    for (const auto& line : m_until) {
      while (m_log->count(line) == 0 && countPrefix(line) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++runs;
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.send().flush();
  }
  // Atomic because the router may run on an executor thread while the test reads the count on its
  // own.
  std::atomic<int> runs{0};

 private:
  std::size_t countPrefix(const std::string& prefix) const {
    std::size_t n = 0;
    // rfind with position 0 can match only at the start of the line, and the comparison adds 1 or
    // 0 to the count.
    for (const auto& line : m_log->lines()) n += line.text.rfind(prefix, 0) == 0;
    return n;
  }
  std::shared_ptr<sdk_test::RecordingLogHub> m_log;
  std::vector<std::string> m_until;
};

TEST(Dispatch, WithoutExecutorARequestIsCancelledUnanswered) {
  auto log = std::make_shared<sdk_test::RecordingLogHub>();
  SlowRouter router(log, {});
  // No executor is installed in this test, so nothing picks the request up. The handler gives up
  // after 20 ms, and the router must not run at all, not even late.
  WebCallWatcher::RequestHandler handler(&router, log, /*timeoutMs=*/20, /*ceilingMs=*/100);
  FakeRequest request("PUT");
  request.setURI("/drovane/callcontroller/abc/call");
  handler.handleRequest(request, request.fakeResponse());
  EXPECT_FALSE(request.fakeResponse().sent());
  EXPECT_EQ(router.runs, 0);
  EXPECT_EQ(log->count("Request handler cancelled: not scheduled within timeout(ms): 20, method: PUT, uri: "
                       "/drovane/callcontroller/abc/call"),
            1u);
}

TEST(Dispatch, AnEventPollIsServedOnTheConnectionThreadWithoutExecutor) {
  auto log = std::make_shared<sdk_test::RecordingLogHub>();
  SlowRouter router(log, {});
  WebCallWatcher::RequestHandler handler(&router, log, 20, 100);
  FakeRequest request("GET");
  // The capitals and the query string are deliberate: the request must be recognised as an event
  // poll despite both.
  request.setURI("/drovane/callcontroller/abc/CallEvents?since=1");
  handler.handleRequest(request, request.fakeResponse());
  // The router ran although no executor exists, where the PUT in the test above was cancelled. The
  // empty log shows that no time limit was reported either.
  EXPECT_EQ(router.runs, 1);
  EXPECT_TRUE(log->lines().empty());
}

TEST(Dispatch, ASlowRequestIsReportedOnceRunningAndOnceStuckAndStillAnswered) {
  auto log = std::make_shared<sdk_test::RecordingLogHub>();
  // Created before the request is handled, so that a process-wide executor is there to take it.
  TestExecutor executor;
  // The router answers only after the ceiling line is logged, so the request outlasts both limits
  // without relying on a fixed sleep. The error comes after 20 ms, the fatal line after 60 ms,
  // then the router sends 200 and handleRequest returns.
  SlowRouter router(log, {"Request handler stuck beyond ceiling(ms): 60"});
  WebCallWatcher::RequestHandler handler(&router, log, 20, 60);
  FakeRequest request("PUT");
  request.setURI("/drovane/callcontroller/abc/mute");
  handler.handleRequest(request, request.fakeResponse());
  EXPECT_EQ(request.fakeResponse().getStatus(), Poco::Net::HTTPResponse::HTTP_OK);
  // Exactly one line per limit: the handler goes on waiting without repeating its report.
  EXPECT_EQ(log->count(LOG_ERROR, "Request handler still running after timeout(ms): 20, method: PUT"), 1u);
  EXPECT_EQ(log->count(LOG_FATAL, "Request handler stuck beyond ceiling(ms): 60 - still waiting to avoid "
                                  "use-after-free, method: PUT, uri: /drovane/callcontroller/abc/mute"),
            1u);
  // Passing the limits must not start the request a second time.
  EXPECT_EQ(router.runs, 1);
}

// One state of the disk and the environment with the folder expected from it. The field fixed says
// what lies at the fixed path, and line is the logged text in front of that path.
struct FolderCase {
  const char* name;
  enum Fixed { Directory, File, Absent } fixed;
  const char* variable;  // nullptr: neither spelling set
  bool usesFixed;
  const char* line;
};

class CertificateFolderTable : public ::testing::TestWithParam<FolderCase> {};

TEST_P(CertificateFolderTable, TheFolderFollowsTheFixedPathAndTheProfileVariables) {
  sdk_test::SdkTestEnvironment env;
  env.setVariable("XDG_DATA_HOME", env.root() / "xdg");
  // Clears both spellings, so a value from the machine running the test cannot decide the result;
  // a row then sets at most one of them.
  env.unsetVariable("allusersprofile");
  env.unsetVariable("ALLUSERSPROFILE");
  const auto fixed = WebCallWatcher::detail::FixedCertificateFolder();
  // Stops the test here if the path is not under the temporary root, since the next steps create
  // directories and files from it.
  ASSERT_EQ(fixed, (env.root() / "xdg" / "ulvorlink" / "ProgramData").string() + "/Ulvor/WCW/");
  if (GetParam().fixed == FolderCase::Directory) std::filesystem::create_directories(fixed);
  if (GetParam().fixed == FolderCase::File) {
    // The path ends in a slash, so the first parent_path() only strips that and gives
    // ".../Ulvor/WCW"; the second gives ".../Ulvor". That directory is created, and WCW is then
    // written inside it as a plain file.
    std::filesystem::create_directories(std::filesystem::path(fixed).parent_path().parent_path());
    std::ofstream(std::filesystem::path(fixed).parent_path()) << "x";
  }
  const auto profile = env.root() / "profile";
  if (GetParam().variable != nullptr) env.setVariable(GetParam().variable, profile);
  std::vector<std::string> lines;
  const auto paths = WebCallWatcher::detail::ChooseCertificatePaths([&](const std::string& l) { lines.push_back(l); });
  ASSERT_EQ(lines.size(), 1u);
  // The line names the fixed folder even when another one is chosen.
  EXPECT_EQ(lines[0], std::string(GetParam().line) + fixed);
  std::string expected = fixed;
  if (!GetParam().usesFixed) {
    // Without the variable the base is the ProgramData folder under the redirected data home, but
    // with TALVSDK/WCW below it instead of Ulvor/WCW.
    const std::string base = GetParam().variable != nullptr
                                 ? profile.string()
                                 : (env.root() / "xdg" / "ulvorlink" / "ProgramData").string();
    expected = base + "/TALVSDK/WCW/";
  }
  EXPECT_EQ(paths.folder, expected);
  // No certificate files exist in this test, so the paths carry the default spelling of the names.
  EXPECT_EQ(paths.certificateFile, expected + "UlvorLocal.crt");
  EXPECT_EQ(paths.privateKeyFile, expected + "UlvorLocal.key");
}

// Only an existing directory at the fixed path is used. A plain file there, or nothing, leads to
// the profile folder, and each of the three states logs its own text.
INSTANTIATE_TEST_SUITE_P(
    Folders, CertificateFolderTable,
    ::testing::Values(
        FolderCase{"FixedDirectory", FolderCase::Directory, "ALLUSERSPROFILE", true, "directory present  : "},
        FolderCase{"FixedIsAFile", FolderCase::File, "ALLUSERSPROFILE", false, "directory  not present  : "},
        FolderCase{"FixedAbsentUpperCase", FolderCase::Absent, "ALLUSERSPROFILE", false, "cannot access : "},
        FolderCase{"FixedAbsentLowerCase", FolderCase::Absent, "allusersprofile", false, "cannot access : "},
        FolderCase{"FixedAbsentNoVariable", FolderCase::Absent, nullptr, false, "cannot access : "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CertificateFiles, AreFoundInEitherSpelling) {
  sdk_test::SdkTestEnvironment env;
  env.setVariable("XDG_DATA_HOME", env.root() / "xdg");
  env.unsetVariable("allusersprofile");
  // Nothing is created at the fixed path, so the search moves on to this profile folder.
  env.setVariable("ALLUSERSPROFILE", env.root() / "profile");
  const auto folder = env.root() / "profile" / "TALVSDK" / "WCW";
  std::filesystem::create_directories(folder);
  // One name is all lower case and the other all upper case apart from its extension's match, so
  // each file must be found on its own and returned as it is spelled on disk. The content does not
  // matter here, only the names.
  std::ofstream(folder / "ulvorlocal.crt") << "x";
  std::ofstream(folder / "ULVORLOCAL.KEY") << "x";
  const auto paths = WebCallWatcher::detail::ChooseCertificatePaths([](const std::string&) {});
  EXPECT_EQ(paths.certificateFile, (folder / "ulvorlocal.crt").string());
  EXPECT_EQ(paths.privateKeyFile, (folder / "ULVORLOCAL.KEY").string());
}

}  // namespace
