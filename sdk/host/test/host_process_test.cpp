// talv-sdk-host as its own process on the real UI port, as run.sh starts it: its own
// PROGRAMDATA and registry, a UI client over TLS 1.2 on 127.0.0.1:41090.
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "HostProcess.h"
#include "PeerProcess.h"
#include "RawTlsClient.h"
#include "SdkCommon/LocalCertificate.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "UiTestSupport.h"
#include "WsTestClient.h"
#include "platform/folders/known_folders.h"
#include "platform/localcert/local_certificate.h"
#include "platform/peercred/other_user_probe.h"
#include "platform/registry/registry.h"
#include "platform/sim/child_program.h"
#include "platform/sim/process_status.h"
#include "platform/sim/reachable_build.h"
#include "platform/sim/temp_folder.h"
#include "platform/tolvest/Tolvest.h"

namespace {

namespace fs = std::filesystem;
namespace reg = ulvor::platform::registry;
using namespace uibridge_test;
using sdk_host_test::HostProcess;

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kMadeLine = "Made a self-signed certificate and key for the UI clients in ";
constexpr const char* kTeamsPackages =
    "SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The DER bytes of the PEM certificate in the file.
std::string certificateDer(const fs::path& file) {
  std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "r"), &std::fclose);
  if (!in) return "";
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_X509(in.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!cert) return "";
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  std::string out(reinterpret_cast<const char*>(der), length > 0 ? static_cast<std::size_t>(length) : 0);
  OPENSSL_free(der);
  return out;
}

std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class HostProcessTest : public ::testing::Test {
 protected:
  HostProcessTest() {
    env.setVariable("ULVOR_REGISTRY_ROOT", env.root() / "Registry");
    auto key = reg::Key::create(reg::Hive::LocalMachine, std::string(kUninstall) + "\\zoom", reg::View::Bits64);
    key.setString("DisplayName", "Zoom Workplace");
    key.setString("DisplayVersion", "6.0.2");
  }

  fs::path certificateFolder() const { return env.programData() / "TALVSDK" / "WCW"; }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  sdk_test::SdkTestEnvironment env;
  const std::uint16_t port = talv_sdk::uibridge::kUiListenPort;
};

TEST_F(HostProcessTest, MakesItsCertificateAndServesUiClientsUntilSigterm) {
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  EXPECT_EQ(host.linesBeforeReady(), std::vector<std::string>{kMadeLine + (certificateFolder() / "").string()});
  EXPECT_EQ(entries(certificateFolder()), (std::set<std::string>{"UlvorLocal.crt", "UlvorLocal.key"}));
  EXPECT_EQ(modeOf(certificateFolder()), 0700u);
  EXPECT_EQ(modeOf(certificateFolder() / "UlvorLocal.key"), 0600u);
  EXPECT_EQ(modeOf(certificateFolder() / "UlvorLocal.crt"), 0644u);

  TestClient client(port);
  ASSERT_TRUE(client.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(client.message(0)), kConnected);
  EXPECT_EQ(withoutTimestamp(client.request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
  // The hub's first scan of the installed applications runs beside the start.
  const std::string withZoom = response(
      "getAvailableSPDetails", R"({"ConnSP":[{"SPName":"Zoom Workplace","SPVendor":"Zoom Video Communications","SPVersion":"6.0.2"}]})");
  std::string answer;
  EXPECT_TRUE(eventually([&] { return (answer = withoutTimestamp(client.request(request("getAvailableSPDetails")))) == withZoom; }))
      << answer;

  const auto before = client.messageCount();
  EXPECT_EQ(host.stop(SIGTERM), 0);
  EXPECT_EQ(withoutTimestamp(client.message(before)), notification(R"({"EventType":"MSG_CC_APP_Terminated"})"));
  ASSERT_TRUE(client.waitState(TestClient::State::closed));
  EXPECT_EQ(client.closeCode(), websocketpp::close::status::going_away);
  // Its standard output held none of the websocket library's lines, the stop included.
  EXPECT_EQ(host.websocketLibraryLines(), std::vector<std::string>{});
}

TEST(HostStartTest, AHostOfAUserWithoutAHomeOrADataRootDoesNotStart) {
  // A user the user database does not know, with no HOME, no data home and no data root,
  // whose temporary folder holds a `.local` another user made first.
  constexpr uid_t kUnknownUser = 4242;
  constexpr uid_t kOtherUser = 65534;
  ASSERT_EQ(ulvor::platform::folders::homeFolderOf(kUnknownUser), std::nullopt);
  ulvor::platform::sim::TempFolder temp{"host-no-home"};
  fs::permissions(temp.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  const auto tmp = temp / "tmp";
  fs::create_directories(tmp / ".local");
  ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
  ASSERT_EQ(::chown((tmp / ".local").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chmod((tmp / ".local").c_str(), 0777), 0);
  const ulvor::platform::sim::ReachableBuild build(TALV_SDK_HOST_PATH, kUnknownUser, temp / "build");
  auto variables = build.variables();
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "ALLUSERSPROFILE", "PROGRAMDATA", "LOCALAPPDATA",
                           "APPDATA", "PROGRAMFILES"})
    variables[name] = "";
  variables["TMPDIR"] = tmp.string();
  const std::string refusal =
      "talv-sdk-host has no data root (PROGRAMDATA is unset and the user (uid 4242) has no home: HOME is unset and the "
      "user database names none); it does not start.";
  // With a certificate to make and without: the refusal itself ends the host, before it
  // makes or serves anything.
  for (const auto& arguments : {std::vector<std::string>{"--make-certificate"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(arguments.empty() ? "without arguments" : arguments.front());
    // Its standard error among the lines read.
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", build.program().string()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    using ulvor::platform::sim::ChildProgram;
    ChildProgram host("/bin/sh", shell, variables, ChildProgram::user_t{kUnknownUser, kUnknownUser});
    EXPECT_TRUE(host.wait_for_line_holding(refusal, kWaitLimit));
    // False once its output has ended: it never says it is ready.
    EXPECT_FALSE(host.wait_for_line_ending("ready", kWaitLimit));
    EXPECT_EQ(host.lines(), std::vector<std::string>{refusal});
    // Signal 0 sends nothing: the host's own exit.
    EXPECT_EQ(host.stop(0), 1);
    EXPECT_TRUE(fs::is_empty(tmp / ".local"));
  }
}

TEST_F(HostProcessTest, StartedWithItsStandardOutputAndErrorClosedItWritesNothingIntoItsLog) {
  // Its certificate made by an earlier start.
  {
    HostProcess first({"--make-certificate"});
    ASSERT_TRUE(first.waitReady());
    ASSERT_EQ(first.stop(SIGTERM), 0);
  }
  // As `talv-sdk-host >&- 2>&-` starts it: what it prints ("ready") goes nowhere, not into
  // the first file it opens.
  using ulvor::platform::sim::ChildProgram;
  ChildProgram host("/bin/sh", {"-c", "exec \"$0\" \"$@\" >&- 2>&-", TALV_SDK_HOST_PATH});
  // Without "ready" to wait for: the UI port listens.
  const auto listens = [&] {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
  };
  ASSERT_TRUE(eventually(listens));
  TestClient client(port);
  ASSERT_TRUE(client.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(client.message(0)), kConnected);
  EXPECT_EQ(host.stop(SIGTERM), 0);
  std::istringstream log(fileText(env.sdkLogFile("TalvCallControlSdk")));
  for (std::string line; std::getline(log, line);) EXPECT_NE(line, "ready");
}

TEST_F(HostProcessTest, ASecondHostFindsThePortTakenAndStillStopsCleanly) {
  HostProcess first({"--make-certificate"});
  ASSERT_TRUE(first.waitReady());
  const auto secondData = env.root() / "Second";
  HostProcess second({}, {{"PROGRAMDATA", secondData.string()}});
  ASSERT_TRUE(second.waitReady());
  EXPECT_EQ(second.stop(SIGTERM), 0);
  std::size_t errors = 0;
  for (const auto& line : sdk_test::logMessages(secondData / "TALVSDK" / "SDKCore" / "Logs" / "TalvCallControlSdk.log"))
    errors += line.rfind("LOG_ERROR:", 0) == 0 &&
              line.find("CCallControlSdkCore::Start:") != std::string::npos &&
              line.find(":UI listener not started, running without UI clients: ") != std::string::npos;
  EXPECT_EQ(errors, 1u);

  // The first host still serves.
  TestClient client(port);
  ASSERT_TRUE(client.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(client.message(0)), kConnected);
  EXPECT_EQ(first.stop(SIGTERM), 0);
}

struct Logged {
  const char* function;
  std::string text;
};

// Whether the SDK log holds a line of that function with that text.
bool hasLine(const fs::path& log, const Logged& wanted) {
  for (const auto& line : sdk_test::logMessages(log)) {
    const auto at = line.find(std::string(":") + wanted.function + ":line ");
    const std::string end = ":" + wanted.text;
    if (at != std::string::npos && line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
      return true;
  }
  return false;
}

// Waits, beyond the hub's scan period, until the log holds every line; the first one
// missing when it does not.
std::string awaitLines(const fs::path& log, const std::vector<Logged>& lines) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (const auto& wanted : lines) {
    while (!hasLine(log, wanted)) {
      if (std::chrono::steady_clock::now() > end) return std::string(wanted.function) + ": " + wanted.text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  return "";
}

TEST_F(HostProcessTest, RunsTheTeamsZoomAndSkypeForBusinessAdaptersUntilTheirSoftphonesGo) {
  // Zoom is installed (the fixture), so are Teams and Skype for Business, and they run;
  // the bridge library sits in the SDK folder, as the installation puts it there.
  auto sfb = reg::Key::create(reg::Hive::LocalMachine, std::string(kUninstall) + "\\sfb", reg::View::Bits64);
  sfb.setString("DisplayName", "Skype for Business");
  sfb.setString("DisplayVersion", "16.0");
  const std::string teamsPackage = std::string(kTeamsPackages) + "\\MSTeams_24004.1.1.1_x64__8wekyb3d8bbwe";
  reg::Key::create(reg::Hive::CurrentUser, teamsPackage, reg::View::Bits64);
  env.startProcess(501, "Skype for Business");
  env.startProcess(502, "ms-teams.exe");
  env.startProcess(503, "Zoom");
  const auto sdkFolder = env.root() / "ProgramFiles" / "TALV" / "TALVSDK";
  fs::create_directories(sdkFolder);
  fs::copy_file(TOLVEST_LIBRARY, sdkFolder / ulvor::platform::tolvest::kLibraryFileName);

  HostProcess host({}, {{"ULVOR_PROC_ROOT", (env.root() / "proc").string()}});
  ASSERT_TRUE(host.waitReady());
  const auto log = env.sdkLogFile("TalvCallControlSdk");
  EXPECT_EQ(awaitLines(log, {{"talv_sdk::softphone_hub::InstalledSPFinder::HandleTeams",
                              "Creating MSTeams Adapter for Microsoft Teams version 24004.1.1.1 from vendor Microsoft"},
                             {"talv_sdk::zoombridge::CZoomImpl::CZoomImpl", "Zoom Adapter Start -> Zoom Workplace"},
                             {"talv_sdk::sfbbridge::CSfbBridge::CSfbBridge", "SFB Constructor."},
                             {"talv_sdk::sfbbridge::CSfbBridge::SFBRunningAndLyncStarted", "SFB is running"},
                             // Our bridge finds no client behind the running process.
                             {"talv_sdk::sfbbridge::CSfbBridge::ProcessLyncStart", "Received Message Invalid"},
                             {"talv_sdk::sfbbridge::CSfbBridge::ProcessLyncStart",
                              "Notifying to Kestrany - SFEVT_LOGGED_OUT"}}),
            "");
  EXPECT_FALSE(hasLine(log, {"talv_sdk::sfbbridge::CSfbBridge::CSfbBridge", "Error in loading Tolvest dll"}));

  // The softphones go: all three stop, Teams and Zoom are uninstalled.
  env.stopProcess(501);
  env.stopProcess(502);
  env.stopProcess(503);
  reg::Key::remove(reg::Hive::CurrentUser, teamsPackage, reg::View::Bits64);
  reg::Key::remove(reg::Hive::LocalMachine, std::string(kUninstall) + "\\zoom", reg::View::Bits64);
  EXPECT_EQ(awaitLines(log, {{"talv_sdk::softphone_hub::InstalledSPFinder::RemoveUninstalledSoftphone",
                              "Destroyed MSTeams Adapter for Microsoft Teams"},
                             {"talv_sdk::zoombridge::CZoomImpl::Destroy", "End"},
                             {"talv_sdk::softphone_hub::InstalledSPFinder::CreateOrDestroySfbBridge",
                              "Destroyed Skype for Business Adapter for Skype for Business"}}),
            "");
  EXPECT_EQ(host.stop(SIGTERM), 0);
}

// One HTTP/1.1 request on loopback with its body; the whole answer, "" when none came.
std::string httpExchange(std::uint16_t port, const std::string& method, const std::string& path,
                         const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return answer;
}

TEST_F(HostProcessTest, ServesRestAndWebsocketSoftphonesWhoseEventsReachTheCore) {
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  const auto log = env.sdkLogFile("TalvCallControlSdk");

  // A REST softphone logs in and reports a call.
  const std::string rest = "/drovane/callcontroller/HostRest/";
  EXPECT_EQ(httpExchange(41085, "POST", rest + "login-logout", R"({"SPName":"HostRest","MuteSupport":"Yes"})")
                .rfind("HTTP/1.1 200", 0),
            0u);
  EXPECT_EQ(httpExchange(41085, "POST", rest + "call", R"({"CallID":"r1","CallDirection":"Incoming"})")
                .rfind("HTTP/1.1 200", 0),
            0u);

  // A websocket softphone registers, logs in, reports a call and closes.
  using WsClient = weblistener_test::WsTestClient<false>;
  const std::string ws = "talv_sdk::websocketsfadapter::CWebSocketSF<struct websocketpp::config::asio>::";
  {
    WsClient client(41083);
    ASSERT_TRUE(client.waitState(WsClient::State::open));
    EXPECT_NE(client.message(0).find("SocketConnected"), std::string::npos);
    EXPECT_NE(client.request(R"({"Event":"EstablishConnection","EventType":"Request","SPName":"HostWs"})")
                  .find(R"("ReturnCode":0)"),
              std::string::npos);
    EXPECT_NE(client.request(R"({"Event":"SPLoggedIn","EventType":"Request"})").find(R"("ReturnCode":0)"),
              std::string::npos);
    // Answered 0 only when the core's event sink took the call.
    EXPECT_NE(client.request(R"({"Event":"IncomingCall","EventType":"Request","CallID":"w1"})")
                  .find(R"("ReturnCode":0)"),
              std::string::npos);
    client.close();
    ASSERT_TRUE(client.waitState(WsClient::State::closed));
  }
  const std::string wsCallCreated = ws + "CallCreated", wsLogout = ws + "SendLogoutEvent";
  EXPECT_EQ(awaitLines(log, {{"AdapterCommon::CCallControlLogger::WriteLog", "Call control created for HostRest"},
                             {"talv_sdk::restsfadapter::CRESTSoftPhone::CallCreated", "SendIncomingCallEvent: r1"},
                             {"AdapterCommon::CCallControlLogger::WriteLog", "Call control created for HostWs"},
                             {wsCallCreated.c_str(), "SendIncomingCallEvent: w1"},
                             {wsLogout.c_str(), "Send logout event"}}),
            "");
  EXPECT_EQ(host.stop(SIGTERM), 0);
  // The websocket softphones' connections and the stop left none of the websocket library's
  // lines on its standard output.
  EXPECT_EQ(host.websocketLibraryLines(), std::vector<std::string>{});
}

// A REST and a websocket softphone log in and out while a UI client watches: each is listed
// once, with the version and vendor it logged in with, under the name it logged in by (a
// REST softphone's login name, not its id), and each log-out takes it off the list again,
// in the answers and in the list the client is pushed.
TEST_F(HostProcessTest, EachLoggedInWebSoftphoneIsListedOnceUntilItLogsOut) {
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  TestClient ui(port);
  ASSERT_TRUE(ui.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(ui.message(0)), kConnected);

  const std::string zoom = R"({"SPName":"Zoom Workplace","SPVendor":"Zoom Video Communications","SPVersion":"6.0.2"})";
  const std::string rest = R"({"SPName":"Rest Phone","SPVendor":"Maker","SPVersion":"2.1"})";
  const std::string ws = R"({"SPName":"Ws Phone","SPVendor":"Wsco","SPVersion":"3.0"})";
  const auto listOf = [](const std::vector<std::string>& softphones) {
    std::string list;
    for (const auto& softphone : softphones) list += (list.empty() ? "" : ",") + softphone;
    return R"({"ConnSP":[)" + list + "]}";
  };
  // The list in the last push to the client, or null.
  const auto lastPushed = [&] {
    nlohmann::json last;
    for (std::size_t i = 0, n = ui.messageCount(); i < n; ++i) {
      const auto message = nlohmann::json::parse(ui.message(i));
      if (message["data"].value("EventType", "") == "MSG_CC_SF_List_Changed") last = message["data"]["ConnSP"];
    }
    return last;
  };
  std::string answer, pushed;
  // Both the answer and the last push show `softphones`, in that order.
  const auto shows = [&](const std::vector<std::string>& softphones) {
    const auto wanted = nlohmann::json::parse(listOf(softphones));
    return eventually([&] {
      answer = withoutTimestamp(ui.request(request("getAvailableSPDetails")));
      const auto list = lastPushed();
      pushed = list.dump();
      return answer == response("getAvailableSPDetails", listOf(softphones)) && list == wanted["ConnSP"];
    });
  };
  // The hub's first scan lists the installed softphone before any log-in.
  ASSERT_TRUE(eventually([&] {
    return withoutTimestamp(ui.request(request("getAvailableSPDetails"))) ==
           response("getAvailableSPDetails", listOf({zoom}));
  }));

  // The REST softphone under the id "HostRest" logs in by another name.
  const std::string restPath = "/drovane/callcontroller/HostRest/login-logout";
  ASSERT_EQ(httpExchange(41085, "POST", restPath, R"({"SPName":"Rest Phone","SPBrandName":"Maker","SPVersion":"2.1"})")
                .rfind("HTTP/1.1 200", 0),
            0u);
  EXPECT_TRUE(shows({zoom, rest})) << answer << "\n" << pushed;

  using WsClient = weblistener_test::WsTestClient<false>;
  WsClient client(41083);
  ASSERT_TRUE(client.waitState(WsClient::State::open));
  EXPECT_NE(client.request(R"({"Event":"EstablishConnection","EventType":"Request","SPName":"Ws Phone",)"
                           R"("SPBrandName":"Wsco","SPVersion":"3.0"})")
                .find(R"("ReturnCode":0)"),
            std::string::npos);
  EXPECT_NE(client.request(R"({"Event":"SPLoggedIn","EventType":"Request"})").find(R"("ReturnCode":0)"),
            std::string::npos);
  EXPECT_TRUE(shows({zoom, rest, ws})) << answer << "\n" << pushed;

  ASSERT_EQ(httpExchange(41085, "DELETE", restPath, "").rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_TRUE(shows({zoom, ws})) << answer << "\n" << pushed;
  EXPECT_NE(client.request(R"({"Event":"SPLoggedOut","EventType":"Request"})").find(R"("ReturnCode":0)"),
            std::string::npos);
  EXPECT_TRUE(shows({zoom})) << answer << "\n" << pushed;

  client.close();
  ASSERT_TRUE(client.waitState(WsClient::State::closed));
  EXPECT_EQ(host.stop(SIGTERM), 0);
}

struct PairCase {
  const char* name;
  std::string certificate;  // "" when absent
  std::string key;
  bool kept;
};

class PresentPairTest : public HostProcessTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PresentPairTest, StaysAndIsServed) {
  const auto& c = GetParam();
  const auto folder = certificateFolder();
  ulvor::platform::localcert::writeSelfSignedCertificate(folder / (c.certificate.empty() ? "old.crt" : c.certificate),
                                                         folder / (c.key.empty() ? "old.key" : c.key));
  if (c.certificate.empty()) fs::remove(folder / "old.crt");
  if (c.key.empty()) fs::remove(folder / "old.key");
  const auto namesBefore = entries(folder);
  const std::string oldDer = c.certificate.empty() ? "" : certificateDer(folder / c.certificate);
  const std::string oldKey = c.key.empty() ? "" : fileText(folder / c.key);

  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  RawTlsClient client(port);
  const std::string served = client.peerCertificate();
  ASSERT_FALSE(served.empty());
  if (c.kept) {
    EXPECT_TRUE(host.linesBeforeReady().empty());
    EXPECT_EQ(entries(folder), namesBefore);
    EXPECT_EQ(certificateDer(folder / c.certificate), oldDer);
    EXPECT_EQ(fileText(folder / c.key), oldKey);
    EXPECT_EQ(served, oldDer);
  } else {
    EXPECT_EQ(host.linesBeforeReady(), std::vector<std::string>{kMadeLine + (folder / "").string()});
    const auto files = talv_sdk::common_utils::findLocalCertificateFiles(folder);
    EXPECT_TRUE(ulvor::platform::localcert::certificateFilesExist(files.certificate, files.privateKey));
    EXPECT_NE(certificateDer(files.certificate), oldDer);
    EXPECT_EQ(served, certificateDer(files.certificate));
  }
  client.shutdown();
  EXPECT_EQ(host.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SdkHost, PresentPairTest,
    ::testing::Values(PairCase{"ExactNames", "UlvorLocal.crt", "UlvorLocal.key", true},
                      PairCase{"OtherCase", "ulvorlocal.crt", "ULVORLOCAL.KEY", true},
                      PairCase{"OnlyTheCertificate", "ulvorlocal.crt", "", false},
                      PairCase{"OnlyTheKey", "", "UlvorLocal.key", false}),
    [](const auto& info) { return std::string(info.param.name); });


TEST_F(HostProcessTest, OnlyTheUsersOwnClientsReachItsPortsAndNoMessageExhaustsIt) {
  namespace probe = ulvor::platform::peercred::testing;
  HostProcess host({"--make-certificate"}, ulvor::platform::sim::heldMemoryOnly());
  ASSERT_TRUE(host.waitReady());
  const auto log = env.sdkLogFile("TalvCallControlSdk");

  if (probe::canProbeAsOtherUser()) {
    // A plain server would answer this, a TLS one would answer it with an alert.
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The host's listening ports (its REST listeners over TLS, 41082 and 41086, are checked
    // by the listener's own suite).
    for (const std::uint16_t other : {std::uint16_t(port), std::uint16_t(41081), std::uint16_t(41083),
                                      std::uint16_t(41084), std::uint16_t(41085), std::uint16_t(41087),
                                      std::uint16_t(41088)}) {
      const auto seen = probe::probeAsOtherUser(other, request, std::chrono::seconds(3));
      EXPECT_TRUE(seen.connected) << other;
      EXPECT_TRUE(seen.closed) << other;
      EXPECT_EQ(seen.reply, "") << other;
    }
  }

  // A message in small numbers: parsed whole, such a message would take some 40 times its
  // size.
  const auto message = [](std::size_t size) {
    std::string text = R"({"CallID":"1","Data":[0)";
    while (text.size() < size) text += ",0";
    return text + "]}";
  };
  // The same message to each of the host's servers: its UI port, a web softphone's
  // websocket and its REST listener; each refuses it.
  const auto sendToEach = [&](const std::string& text) {
    {
      TestClient big(port);
      ASSERT_TRUE(big.waitState(TestClient::State::open));
      big.send(text);
      ASSERT_TRUE(big.waitState(TestClient::State::closed));
    }
    {
      using WsClient = weblistener_test::WsTestClient<false>;
      WsClient big(41087);
      ASSERT_TRUE(big.waitState(WsClient::State::open));
      big.send(text);
      ASSERT_TRUE(big.waitState(WsClient::State::closed));
    }
    (void)httpExchange(41085, "POST", "/drovane/callcontroller/HostRest/call", text);
  };
  TestClient ui(port);
  ASSERT_TRUE(ui.waitState(TestClient::State::open));
  EXPECT_EQ(withoutTimestamp(ui.message(0)), kConnected);
  EXPECT_EQ(withoutTimestamp(ui.request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
  // A first refusal on each server, of a message twice the largest any of them takes
  // (64 KiB), brings every path a refused message goes through to its full use (its threads,
  // its buffers, whatever a sanitizer keeps beside them), so that the peak's rise after it
  // measures the large message alone, in every build.
  ASSERT_NO_FATAL_FAILURE(sendToEach(message(128 * 1024)));
  const std::string huge = message(16 * 1024 * 1024);
  const long before = static_cast<long>(ulvor::platform::sim::peakResidentBytes(host.pid()) / 1024);
  ASSERT_GT(before, 0);
  ASSERT_NO_FATAL_FAILURE(sendToEach(huge));
  // Each was refused as it came, never kept whole: a frame buffered would raise the peak by
  // at least its own size, so the rise stays far below that, under a quarter of it.
  const long frameKiB = static_cast<long>(huge.size() / 1024);
  const long rise = static_cast<long>(ulvor::platform::sim::peakResidentBytes(host.pid()) / 1024) - before;
  EXPECT_LT(rise, frameKiB / 4) << "the peak rose by " << rise << " KiB for frames of " << frameKiB << " KiB";
  // And every server answers on.
  EXPECT_EQ(withoutTimestamp(ui.request(request("heartBeatMsg"))), response("heartBeatMsg", R"({"status":"alive"})"));
  EXPECT_EQ(httpExchange(41085, "POST", "/drovane/callcontroller/HostRest/login-logout",
                         R"({"SPName":"HostRest","MuteSupport":"Yes"})")
                .rfind("HTTP/1.1 200", 0),
            0u);
  EXPECT_EQ(host.stop(SIGTERM), 0);

  // The log holds softphones' input as it came: the user's alone.
  EXPECT_EQ(modeOf(log), 0600u);
  EXPECT_EQ(modeOf(log.parent_path()), 0700u);
}

// A secure IPC softphone logs in to the running host and out again: the host's call-control
// core reports each, and the client hears its login status, true and then false.
TEST_F(HostProcessTest, ASecureIpcClientHearsItsLoginStatus) {
  // Test constants only; real ones are provisioned with the SDK.
  env.writeSecureIpcSettings(
      "KeyConstantA = 0123456789abcdef0123456789ABCDEF\n"
      "KeyConstantB = fedcba9876543210FEDCBA9876543210\n");
  HostProcess host({"--make-certificate"});
  ASSERT_TRUE(host.waitReady());
  const fs::path conf = env.programData() / "TALVSDK" / "SDKCore" / "secureipc.conf";
  secureipc_test::PeerProcess client(
      env.secureIpcSharedMemoryName(), env.secureIpcMutexName(), conf.string(), 4,
      "connect 4\n"
      "send {\"MessageId\":\"MSG_SP_LOGIN\",\"SoftphoneName\":\"Ipc Phone\",\"SoftphoneBrandName\":\"Brand\","
      "\"SoftphoneVersion\":\"1\"}\n"
      "expect MSG_SP_LOGIN_STATUS\n"
      "send {\"MessageId\":\"MSG_SP_LOG_OUT\"}\n"
      "expect MSG_SP_LOGIN_STATUS\ndisconnect\n");
  ASSERT_EQ(client.Wait(), 0) << client.Output();
  std::vector<std::string> statuses;
  std::istringstream lines(client.Output());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("MSG_SP_LOGIN_STATUS") == std::string::npos) continue;
    line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
    for (const char* status : {"true", "false"})
      if (line.find(std::string("\"Status\":\"") + status + "\"") != std::string::npos) statuses.push_back(status);
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"true", "false"})) << client.Output();
  EXPECT_EQ(host.stop(), 0);
}

// Whether the process has one of the named shared-memory objects mapped.
bool mapsSharedMemory(pid_t pid, const std::vector<std::string>& names) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const auto& name : names) {
      const std::string path = "/dev/shm/" + name;
      if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
    }
  }
  return false;
}

// A host the secure IPC channel's key constants are not given to (no settings file, one it
// ignores, one without them or with only one of the two) makes none of the channel's
// shared-memory objects, whose names every unconfigured host on the machine would share,
// and says so once in its log.
TEST_F(HostProcessTest, WithoutKeyConstantsTheSecureIpcChannelMakesNothing) {
  const fs::path conf = env.programData() / "TALVSDK" / "SDKCore" / "secureipc.conf";
  const auto log = env.sdkLogFile("TalvCallControlSdk");
  const std::string names = "SharedMemoryName = " + env.secureIpcSharedMemoryName() +
                            "\nMutexName = " + env.secureIpcMutexName() + "\n";
  // Test constants only; real ones are provisioned with the SDK.
  const std::string keyA = "KeyConstantA = 0123456789abcdef0123456789ABCDEF\n";
  const std::string keyB = "KeyConstantB = fedcba9876543210FEDCBA9876543210\n";
  const std::string keys = keyA + keyB;
  const std::vector<std::string> objects = {"TALVSDKSharedMemIPC", "TALVSDKSharedMemIPCMutex",
                                            env.secureIpcSharedMemoryName(), env.secureIpcMutexName()};
  const Logged notServed{"talv_sdk::secureipcbridgefactory::CSecureIpcBridgeFactory::CSecureIpcBridgeFactory",
                         "Secure IPC softphones are not served: " + conf.string() +
                             " holds no key constants (KeyConstantA, KeyConstantB)"};
  struct Case {
    const char* name;
    std::string content;  // empty: no file
    fs::perms perms;
  };
  using P = fs::perms;
  const Case cases[] = {
      {"NoFile", "", P::none},
      {"OthersMayRead", names + keys, P::owner_read | P::owner_write | P::group_read | P::others_read},
      {"NoConstants", names, P::owner_read | P::owner_write},
      {"OnlyKeyConstantA", names + keyA, P::owner_read | P::owner_write},
      {"OnlyKeyConstantB", names + keyB, P::owner_read | P::owner_write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(conf);
    fs::remove(log);
    if (!c.content.empty()) {
      fs::create_directories(conf.parent_path());
      std::ofstream(conf) << c.content;
      fs::permissions(conf, c.perms);
    }
    HostProcess host({"--make-certificate"});
    ASSERT_TRUE(host.waitReady());
    EXPECT_EQ(awaitLines(log, {notServed}), "");
    EXPECT_FALSE(mapsSharedMemory(host.pid(), objects));
    EXPECT_EQ(host.stop(SIGTERM), 0);
    int said = 0;
    for (const auto& line : sdk_test::logMessages(log)) said += line.find(notServed.text) != std::string::npos;
    EXPECT_EQ(said, 1);
    // The default names are the machine's: another host may hold them.
    for (const auto& name : {env.secureIpcSharedMemoryName(), env.secureIpcMutexName()})
      EXPECT_FALSE(fs::exists("/dev/shm/" + name)) << name;
  }
}

}  // namespace
