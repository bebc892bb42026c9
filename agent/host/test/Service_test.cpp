/*
 * Runs the agent's service inside the test process and checks what it reports, logs and answers
 * over a real loopback connection. The ServiceTest cases build an IoC container holding a
 * recording log, a manual clock and a fake service control. They run ServiceEntry on a thread,
 * drive it with controls or UI messages, and compare the recorded statuses once that thread has
 * ended. The ProgramTest cases call runUlvorlinkAgent itself with a signal-based control, so
 * command line, certificate, instance mark and log files take part too.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/IAgentClock.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcTestSupport.h"
#include "RouterTestSupport.h"
#include "UiMsgRouter/AppMessageHandlerFactory.h"
#include "UiMsgRouter/CAppMessageHandler.h"
#include "UlvorlinkAgent/CAgentCoreImpl.h"
#include "UlvorlinkAgent/UlvorlinkAgentFactory.h"
#include "UlvorlinkAgent/WindowsService.h"
#include "AgentCallControl/NoCallControl.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/instancelock/instance_lock.h"
#include "platform/service/fake_service_control.h"
#include "platform/service/manual_reset_event.h"
#include "platform/service/signal_service_control.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace svc = platform::service;

// A data root whose application settings name a free loopback port for the UI server
// (and its client), with the server's certificate beside the configuration store's
// folder, wherever the store keeps it.
struct DataRoot {
  DataRoot() : root(true) {
    base = FileConfigStore().getBaseFolder();
    secure = (base / kSecureFolder).lexically_normal();
    ipc::writeSelfSignedCertificate(secure);
    // Chosen before the settings are written because the server's and the client's entries must
    // name the same port: "50123" would appear under both SRV_AGENTCORESERVICE_PORT and TALV_PORT.
    port = freePort();
    const std::string ca = (secure / kCertificateFileName).string();
    TempDir::write(base / "appsettings.json",
                   R"({"values":{"SRV_AGENTCORESERVICE_PORT":")" + port + R"(","TALV_PORT":")" + port +
                       R"(","TALV_CA_FILE":")" + ca + R"("}})");
  }
  TempDir root;
  std::filesystem::path base, secure;
  std::string port;
};

// The service run as the program runs it, with a service control the test drives.
class ServiceTest : public ::testing::Test {
 protected:
  // The modules register their own types first and the test's log, clock and control follow. The
  // container is built last, so what is registered after that needs another build to take effect.
  void SetUp() override {
    ICoreUtils::ILoadCoreUtils();
    CallCtlModuleFactory::useModule<NoCallControl>();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    AppMessageHandlerFactory::ILoadIoCContainerAppMessageHandler();
    UlvorlinkAgentFactory::ILoadIOCContainerUlvorlinkAgent();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance<ILogHub>(logHub);
    builder->registerInstance<IAgentClock>(std::make_shared<ManualAgentClock>());
    builder->registerInstance<svc::IServiceControl>(control);
    IOCCManager::SetIOCContainer(builder->build());
    ServiceOptions options;
    options.workerPause = std::chrono::milliseconds(10);
    WindowsService::setOptions(options);
  }
  // Also ends what a test left running, either by design or because a failed ASSERT returned
  // early. The client goes first, while the service still runs.
  void TearDown() override {
    client.reset();
    // Joinable means that the test did not join the thread itself. Destroying a std::thread in
    // that state would terminate the whole test program.
    if (service.joinable()) {
      control->sendControl(svc::kControlStop);
      service.join();
    }
    // Comes after the join, so the service thread never runs without a container.
    IOCCManager::SetIOCContainer(nullptr);
    if (HasFailure())
      for (const auto& line : logHub->lines())
        if (line.level >= kLogInfo && line.context.find("websocketpp") == std::string::npos)
          std::cerr << line.level << " " << line.context << ": " << line.text << "\n";
  }

  void startService() {
    service = std::thread([] { UlvorlinkAgentFactory::getServiceInstance()->ServiceEntry(); });
    // ServiceEntry blocks its thread until the service ends, so readiness is read from the first
    // reported status. That one is Running, as expectStoppedInOrder checks, so a control sent from
    // here on meets a running service.
    ASSERT_TRUE(control->waitStatuses(1, std::chrono::seconds(20)));
  }
  // A failed ASSERT in here returns from this helper alone, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to end the test as well.
  void connectUi() {
    ASSERT_TRUE(eventually([&] { return hasLineContaining(*logHub, kLogInfo, "Serving the UI on wss://127.0.0.1:"); }));
    client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &ui);
    client->start();
    ASSERT_TRUE(eventually([&] { return client->IsConnectionReady(); }));
    // The client's readiness describes its own end of the connection; the agent's log line shows
    // that its side has got there too.
    ASSERT_TRUE(eventually([&] { return countLines(*logHub, "Did entry") >= 1; }));
    // A frame with the same id coming back proves that messages travel in both directions before
    // the test proper begins.
    ASSERT_EQ(client->sendDataToServer(R"({"MessageID":2049})"), 0);
    ASSERT_TRUE(waitFrame(ui, 2049, 1));
  }
  // Call it after the service thread is joined, when no further status can arrive. The check
  // points are expected as 0, 4, 3 and so do not rise from one status to the next.
  void expectStoppedInOrder() {
    const auto statuses = control->statuses();
    // Fatal because indexes 0 to 2 are read below. The count is exact: one extra report, say for a
    // pause, would make four and fail here.
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0].currentState, svc::State::Running);
    EXPECT_EQ(statuses[0].controlsAccepted, svc::kAcceptStop);
    EXPECT_EQ(statuses[0].checkPoint, 0u);
    EXPECT_EQ(statuses[1].currentState, svc::State::StopPending);
    EXPECT_EQ(statuses[1].controlsAccepted, 0u);
    EXPECT_EQ(statuses[1].checkPoint, 4u);
    EXPECT_EQ(statuses[2].currentState, svc::State::Stopped);
    EXPECT_EQ(statuses[2].checkPoint, 3u);
    for (const auto& s : statuses) {
      EXPECT_EQ(s.serviceType, svc::kServiceWin32OwnProcess);
      EXPECT_EQ(s.win32ExitCode, 0u);
      EXPECT_EQ(s.waitHint, 0u);
    }
  }

  // Members are constructed before SetUp runs, so the settings file and certificate are on disk
  // before the modules are loaded.
  DataRoot data;
  std::shared_ptr<RecordingLogHub> logHub = std::make_shared<RecordingLogHub>();
  std::shared_ptr<svc::FakeServiceControl> control = std::make_shared<svc::FakeServiceControl>();
  std::thread service;
  RecordingListener ui;
  // Declared after ui, whose address it is given, so that it is destroyed before the listener.
  std::unique_ptr<IIPCClientInterface> client;
};

TEST_F(ServiceTest, StopAsksTheAgentToExitAndEndsTheServiceInOrder) {
  startService();
  ASSERT_NO_FATAL_FAILURE(connectUi());
  // Neither this control nor the pause may add a status, because the service accepts stop alone;
  // expectStoppedInOrder would count a fourth.
  control->sendControl(svc::kControlInterrogate);
  control->sendControl(svc::kControlPause);
  control->sendControl(svc::kControlStop);
  service.join();
  expectStoppedInOrder();
  EXPECT_TRUE(hasLineContaining(*logHub, kLogInfo, "Asking the agent core to exit"));
  EXPECT_TRUE(hasLineContaining(*logHub, kLogInfo, "The agent has shut down"));
  EXPECT_FALSE(hasLineContaining(*logHub, kLogInfo, "did not finish in time"));
  EXPECT_EQ(countLines(*logHub, "Worker Thread Stop Event signaled"), 1u);
  // The test still holds its client here, so the closing must have come from the agent's end.
  EXPECT_TRUE(ui.waitClosed());
}

TEST_F(ServiceTest, TheUisExitMessageEndsTheAgentThenTheService) {
  startService();
  ASSERT_NO_FATAL_FAILURE(connectUi());
  ASSERT_EQ(client->sendDataToServer(R"({"MessageID":2072})"), 0);
  // No control was sent, so this join returns only if the agent's own shutdown also ends the
  // service. The missing "Asking" line below tells this path from that of a stop.
  service.join();
  expectStoppedInOrder();
  EXPECT_TRUE(hasLineContaining(*logHub, kLogInfo, "The agent has shut down"));
  EXPECT_FALSE(hasLineContaining(*logHub, kLogInfo, "Asking the agent core to exit"));
}

TEST_F(ServiceTest, StopBeforeTheUiConnectsStillEndsInOrder) {
  startService();
  // Sent as soon as Running is reported, without waiting for the line that says the UI is served.
  control->sendControl(svc::kControlStop);
  service.join();
  expectStoppedInOrder();
}

TEST_F(ServiceTest, NotStartedAsAServiceTheProgramEndsAtOnce) {
  // The fixture's pointer is replaced too, so the last check reads the statuses of the control the
  // service really used. The new registration takes effect through the rebuilt container.
  control = std::make_shared<svc::FakeServiceControl>(false);
  IOCCManager::GetIOCBuilder()->registerInstance<svc::IServiceControl>(control);
  IOCCManager::SetIOCContainer(IOCCManager::GetIOCBuilder()->build());
  // Called on the test's own thread, since it returns at once; the service thread is never started
  // and TearDown has nothing to join.
  EXPECT_EQ(UlvorlinkAgentFactory::getServiceInstance()->ServiceEntry(), svc::kErrorFailedServiceControllerConnect);
  EXPECT_EQ(countLines(*logHub, "StartServiceCtrlDispatcher returned error : 1063"), 1u);
  EXPECT_TRUE(control->statuses().empty());
}

TEST_F(ServiceTest, AServerThatCannotListenIsMadeAgainUntilItServes) {
  // Another listener holds the port until the first server has failed.
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(data.port)));
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  startService();
  // The port is released only after this line, which proves that the first server failed. A later
  // connection can then only come from a server made afterwards.
  ASSERT_TRUE(eventually([&] { return hasLineContaining(*logHub, kLogInfo, "stopped serving; making a new one"); }));
  ::close(blocker);
  ASSERT_NO_FATAL_FAILURE(connectUi());
}

TEST_F(ServiceTest, OnExitKeepsTheCodeAndTheAgentShutsDown) {
  svc::ManualResetEvent done;
  // Set before the agent starts, so its shutdown cannot come before the handler is there.
  CAppMessageHandler::setShutdownDoneHandler([&] { done.set(); });
  ASSERT_TRUE(AppMessageHandlerFactory::getAppMessageHandler());  // starts the agent
  auto application = std::dynamic_pointer_cast<CAgentCoreImpl>(UlvorlinkAgentFactory::getAgentCoreImpl());
  ASSERT_TRUE(application);
  application->OnExit(7);
  EXPECT_TRUE(done.waitFor(std::chrono::seconds(20)));
  // The handler refers to the local event, so it is taken back while that still exists. The wait
  // above is an EXPECT, so a timeout still reaches this line.
  CAppMessageHandler::setShutdownDoneHandler(nullptr);
  EXPECT_EQ(application->exitCode(), 7);
  EXPECT_TRUE(hasLineContaining(*logHub, kLogInfo, "Exiting Agent"));
}

TEST_F(ServiceTest, TheGettersGiveOneObjectEach) {
  // Both returned pointers live until the comparison is done, so a getter that made a new object
  // per call would yield two different addresses.
  EXPECT_EQ(UlvorlinkAgentFactory::getAgentCoreImpl(), UlvorlinkAgentFactory::getAgentCoreImpl());
  EXPECT_EQ(UlvorlinkAgentFactory::getServiceInstance(), UlvorlinkAgentFactory::getServiceInstance());
}

// The whole program, from main's start-up to SIGTERM, on a fresh data root.
TEST(ProgramTest, RunsInTheForegroundServesTheUiAndEndsOnSigterm) {
  DataRoot data;
  // The program's call-control module looks for an SDK host on a port where none listens.
  TempDir::write(data.base / "appsettings.json",
                 R"({"values":{"SRV_AGENTCORESERVICE_PORT":")" + data.port + R"(","TALV_PORT":")" + freePort() + R"("}})");
  TempDir locks;
  // DataRoot has already written a pair here. Left in place, it would satisfy the check for the
  // key below without the program having made one.
  std::filesystem::remove_all(data.secure);
  // A configuration key on the command line: the log goes where it says.
  const auto logFolder = data.root.path() / "CommandLineLogs";
  const std::string logFolderArgument = "-Dlog_filepath=" + logFolder.string() + "/";
  auto control = std::make_shared<svc::SignalServiceControl>(true);
  pthread_t programThread{};
  std::atomic<bool> started{false};
  int result = -1;
  std::thread program([&] {
    programThread = pthread_self();
    // Set after programThread is stored, so a test that has seen the flag may read the thread id.
    started = true;
    const char* argv[] = {"UlvorlinkAgent", "--console", "--make-certificate", logFolderArgument.c_str()};
    result = runUlvorlinkAgent(4, argv, {locks.path(), {}}, control);
  });
  // On a failed check the program is stopped and joined all the same.
  struct Joiner {
    std::thread& thread;
    svc::SignalServiceControl& control;
    // Declared after the variables the thread refers to, joiner is destroyed before them, so the
    // thread has ended by then. After the normal join further down it does nothing.
    ~Joiner() {
      if (!thread.joinable()) return;
      control.sendControl(svc::kControlStop);
      thread.join();
    }
  } joiner{program, *control};
  ASSERT_TRUE(eventually([&] {
    const auto s = control->reportedStatuses();
    return started && !s.empty() && s.back().currentState == svc::State::Running;
  }));
  // The certificate was made, its key for the owner only; a second copy would see the mark.
  const auto key = data.secure / kPrivateKeyFileName;
  ASSERT_TRUE(std::filesystem::exists(key));
  struct stat st{};
  ::stat(key.c_str(), &st);
  // The mask drops the file type bits: a regular file's mode 0100600 leaves 0600, while a
  // group-readable key would leave 0640 and fail.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(platform::instancelock::is_application_running("ulvorlink", false, locks.path()));

  RecordingListener ui;
  // Given in code because TALV_PORT in the settings file now names a different port from the one
  // the agent serves.
  auto settings = std::make_shared<MapIpcSettings>(
      std::map<std::string, std::string>{{kSettingClientIp, "127.0.0.1"},
                                         {kSettingClientPort, data.port},
                                         {kSettingClientCaFile, (data.secure / kCertificateFileName).string()}},
      "");
  auto client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &ui, settings);
  // Running does not yet mean that the port is served, so connecting is retried about every 50 ms.
  // Readiness is tested first, so that a connection already made is not started over.
  ASSERT_TRUE(eventually([&] {
    if (client->IsConnectionReady()) return true;
    client->ReInitalizeWebSocket();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return false;
  }));
  ASSERT_TRUE(eventually([&] {
    client->sendDataToServer(R"({"MessageID":2064})");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return findFrame(ui, 2064, 1).has_value();
  }));

  // Aimed at the thread that runs the program; a signal sent to the process could be delivered to
  // another thread that does not block it.
  pthread_kill(programThread, SIGTERM);
  // The result is a plain int written by that thread, so it is read only after the join.
  program.join();
  EXPECT_EQ(result, 0);
  const auto statuses = control->reportedStatuses();
  // Unlike the fake control's exact three, more reports are allowed here and the last two are
  // compared: with four, indexes 2 and 3.
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[statuses.size() - 2].currentState, svc::State::StopPending);
  EXPECT_EQ(statuses.back().currentState, svc::State::Stopped);

  // The log starts with the banner, then the application init line.
  std::string log;
  ASSERT_TRUE(std::filesystem::is_directory(logFolder));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(logFolder))
    if (entry.is_regular_file() && entry.path().extension() == ".log") log += TempDir::read(entry.path());
  const auto banner = log.find("******************** Starting UlvorlinkAgent ********************");
  ASSERT_NE(banner, std::string::npos) << log.substr(0, 2000);
  // The search starts at the banner, so an init line that stood before it would not count.
  EXPECT_NE(log.find("************ application init*************", banner), std::string::npos);
}

TEST(ProgramTest, AnUnknownCommandLineKeyEndsTheProgramBeforeItStarts) {
  DataRoot data;
  TempDir locks;
  auto control = std::make_shared<svc::SignalServiceControl>(true);
  // The first argument has a value but a key that is refused; the second has no "=value" part at
  // all. Both must return 2.
  for (const char* wrong : {"-Dproject_name=x", "-Dlog_level"}) {
    const char* argv[] = {"UlvorlinkAgent", "--console", wrong};
    EXPECT_EQ(runUlvorlinkAgent(3, argv, {locks.path(), {}}, control), 2) << wrong;
  }
  // Both runs share this control and lock folder, so one check covers the two: neither reported a
  // status or left an instance mark.
  EXPECT_TRUE(control->reportedStatuses().empty());
  EXPECT_FALSE(platform::instancelock::is_application_running("ulvorlink", false, locks.path()));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
