#include "UlvorlinkAgent/UlvorlinkAgentFactory.h"

#include <openssl/ssl.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "AgentCore/AgentCoreFactory.h"
#include "CoreUtil/ConfigFileData.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "CallCtlModule/CallCtlModule.h"
#include "DeviceHub/DeviceHubImpl.h"
#include "IpcHub/IIpcSettings.h"
#include "IpcHub/SelfSignedCertificate.h"
#include "UiMsgRouter/AppMessageHandlerFactory.h"
#include "UlvorlinkAgent/CAgentCoreImpl.h"
#include "UlvorlinkAgent/DongleDriverHost.h"
#include "UlvorlinkAgent/WindowsService.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "platform/folders/known_folders.h"
#include "platform/instancelock/instance_lock.h"
#include "platform/savefile/kept_notices.h"
#include "platform/service/signal_service_control.h"

namespace ulvor::ulvorlink {
namespace {

// The word of the program's single-instance mark.
constexpr const char* kInstanceWord = "ulvorlink";
constexpr const char* kProjectName = "Ulvorlink";
constexpr const char* kArgConsole = "--console";
constexpr const char* kArgMakeCertificate = "--make-certificate";

std::shared_ptr<platform::service::IServiceControl> signalControl;

template <class I>
std::shared_ptr<I> resolveOrLoad() {
  const auto resolve = []() -> std::shared_ptr<I> {
    try {
      return IOCCManager::Resolve<I>();
    } catch (const ioc::ResolutionException&) {
      return nullptr;
    }
  };
  if (auto object = resolve()) return object;
  UlvorlinkAgentFactory::ILoadIOCContainerUlvorlinkAgent();
  return resolve();
}

std::string banner() {
  const std::string line(67, '*');
  const std::string half(20, '*');
  return "\n" + line + "\n" + half + " Starting " + kProgramName + " " + half + "\n" + line;
}

bool hasArgument(int argc, const char* const* argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], name) == 0) return true;
  return false;
}

// The configuration keys given on the command line ("-D<key>=<value>", and
// "--config_filepath=<path>" for another config.txt); the program's own switches are
// left out. An unknown key raises std::invalid_argument.
ConfigValues commandLineKeys(IConfigFileData& configData, int argc, const char* const* argv) {
  std::vector<const char*> keys{argc > 0 ? argv[0] : ""};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (argument.starts_with("-D") || argument.starts_with("--config_filepath")) keys.push_back(argv[i]);
  }
  return configData.parseCmdLine(static_cast<int>(keys.size()), keys.data());
}

// The UI server's certificate folder: the configuration store's folder + "../Secure/".
std::filesystem::path secureFolder() {
  return std::filesystem::path(ConfStoreFactory::getConfStore()->getBaseFolder() + kSecureFolder).lexically_normal();
}

}  // namespace

void UlvorlinkAgentFactory::ILoadIOCContainerUlvorlinkAgent() {
  auto builder = IOCCManager::GetIOCBuilder();
  if (!builder) {
    ICoreUtils::ILoadCoreUtils();
    builder = IOCCManager::GetIOCBuilder();
    if (!builder) return;
  }
  AppMessageHandlerFactory::ILoadIoCContainerAppMessageHandler();
  builder->registerType<CAgentCoreImpl>().as<IApplicationInterface>().singleInstance();
  builder->registerType<WindowsService>().as<IService>().singleInstance();
  if (signalControl) builder->registerInstance<platform::service::IServiceControl>(signalControl);
  IOCCManager::SetIOCContainer(builder->build());
}

std::shared_ptr<IApplicationInterface> UlvorlinkAgentFactory::getAgentCoreImpl() {
  return resolveOrLoad<IApplicationInterface>();
}

std::shared_ptr<IService> UlvorlinkAgentFactory::getServiceInstance() { return resolveOrLoad<IService>(); }

int runUlvorlinkAgent(int argc, const char* const* argv, const platform::instancelock::MarkPlace& marks,
                      std::shared_ptr<platform::service::IServiceControl> control) {
  // Before any thread exists, so that every thread leaves the controls to the dispatcher.
  platform::service::blockControlSignals();
  // A console that went away (the reader of a pipe ended) fails the write, not the program.
  ::signal(SIGPIPE, SIG_IGN);
  const bool console = hasArgument(argc, argv, kArgConsole);
  try {
    // A command line with a key the agent does not know ends the program before it starts.
    ConfigFileData probe;
    (void)commandLineKeys(probe, argc, argv);
  } catch (const std::invalid_argument& e) {
    std::cerr << kProgramName << ": " << e.what() << std::endl;
    return 2;
  }

  OPENSSL_init_ssl(0, nullptr);
  // Without a data root of its own, a default would have to lie where another user could
  // make its folders first.
  if (const auto missing = platform::folders::missingKnownFolder("ALLUSERSPROFILE")) {
    std::cerr << kProgramName << " has no data root (" << *missing << "); it does not start." << std::endl;
    return 1;
  }
  // A copy that cannot hold the single-instance mark would run beside another unseen: it
  // does not start.
  namespace lock = platform::instancelock;
  const auto mark = lock::take_instance_mark(kInstanceWord, marks);
  // Said at once, and in the log once it is set up.
  std::string unseen;
  if (!mark.unseen.empty()) {
    unseen = std::string(kProgramName) + " cannot tell whether the machine's agent (root's) runs (" + mark.unseen +
             "); this copy runs.";
    std::cerr << unseen << std::endl;
  }
  if (mark.outcome == lock::MarkOutcome::Held) {
    std::cerr << kProgramName << " is running already" << (mark.machines ? " as the machine's agent (root's)" : "")
              << "; this copy ends." << std::endl;
    return 1;
  }
  if (mark.outcome == lock::MarkOutcome::Failed) {
    std::cerr << kProgramName << " cannot take its single-instance lock (" << mark.reason << "); it does not start."
              << std::endl;
    return 1;
  }

  signalControl = control ? control : std::make_shared<platform::service::SignalServiceControl>(console);
  ICoreUtils::ILoadCoreUtils();
  ConfStoreFactory::ILoadIoCContainerConfStore();
  if (const auto unreadable = ConfStoreFactory::openStore()) {
    std::cerr << kProgramName << ": " << *unreadable << "; it does not start." << std::endl;
    signalControl.reset();
    IOCCManager::SetIOCContainer(nullptr);
    return 1;
  }
  AppSettingsFactory::ILoadIoCContainerAppSettings();
  // The agent runs on the device hub over the device library and on the call-control
  // module over the SDK host's UI channel.
  DeviceHubImpl::useAsDeviceHub();
  CallCtlModule::useAsCallCtlModule();
  AgentCoreFactory::ILoadIoCContainerAgentCore();
  AppMessageHandlerFactory::ILoadIoCContainerAppMessageHandler();
  UlvorlinkAgentFactory::ILoadIOCContainerUlvorlinkAgent();

  auto logHub = ICoreUtils::getLogHub();
  auto configData = ICoreUtils::getConfigFileData();
  ConfigValues logSettings = {
      {"log_filepath", (platform::folders::agentDataFolder() / "Logs" / "").string()},
      {"project_name", kProjectName},
  };
  // The command line's keys win over the file's and the program's own.
  for (auto& [key, value] : commandLineKeys(*configData, argc, argv)) logSettings[key] = value;
  try {
    configData->readConfigFile(logSettings);
  } catch (const std::invalid_argument& e) {
    std::cerr << kProgramName << ": " << e.what() << std::endl;
  }
  logHub->configure();
  logHub->log(kLogInfo, "main", banner());
  if (!unseen.empty()) logHub->log(kLogWarn, "main", unseen);
  // What the kept files' readers found wrong (a damaged file set aside, one the agent may
  // not read), said at once and in the log, from now on and what they found before.
  const auto sayAndLog = [log = std::weak_ptr<ILogHub>(logHub)](const std::string& text) {
    const std::string line = std::string(kProgramName) + ": " + text;
    // One write: a reload on another thread may say it while others print.
    std::cerr << line + "\n" << std::flush;
    if (const auto hub = log.lock()) hub->log(kLogWarn, "main", line);
  };
  platform::savefile::setKeptFileNoticeSink(sayAndLog);

  if (hasArgument(argc, argv, kArgMakeCertificate)) {
    const auto folder = secureFolder();
    try {
      // A pair that does not load counts as missing; its files are kept aside.
      const auto made = ipc::makeCertificateWhenMissing(folder);
      if (!made.setAside.empty()) {
        std::string aside;
        for (const auto& file : made.setAside) aside += (aside.empty() ? "" : ", ") + file.string();
        const std::string line = std::string(kProgramName) + ": the UI server's certificate and key did not load (" +
                                 made.problem + "); set aside as " + aside;
        std::cerr << line << std::endl;
        logHub->log(kLogWarn, "main", line);
      }
      if (made.made)
        std::cout << "Made a self-signed certificate and key for the UI server in " << folder.string() << std::endl;
    } catch (const std::runtime_error& e) {
      const std::string line = std::string(kProgramName) + ": " + e.what() + "; it does not start.";
      std::cerr << line << std::endl;
      logHub->log(kLogError, "main", line);
      configData.reset();
      signalControl.reset();
      IOCCManager::SetIOCContainer(nullptr);
      logHub.reset();
      return 1;
    }
  }

  ServiceOptions options;
  options.console = console;
  // Checked once the server listens, so that the agent says why it cannot serve instead of
  // claiming it does; the server reads the pair again at each handshake.
  options.servedPairProblem = [folder = secureFolder()] { return ipc::servedPairProblem(folder); };
  WindowsService::setOptions(options);

  // The USB dongle driver on the listed dongles, before the device library looks for
  // devices, so that a dongle's firmware update finds the driver's link.
  auto dongleDriver = std::make_shared<DongleDriverHost>(logHub);
  dongleDriver->start();
  DongleDriverHost::useForFirmwareUpdates(dongleDriver);

  auto application = UlvorlinkAgentFactory::getAgentCoreImpl();
  logHub->log(kLogInfo, "main", "************ application init*************");
  const int dispatcherError = application->IApplicationInit();
  if (dispatcherError != 0) {
    // Its log says so too, but a user who started it from a shell reads the terminal.
    std::cerr << kProgramName << " cannot run as a service (the dispatcher's error " << dispatcherError
              << (dispatcherError == platform::service::kErrorFailedServiceControllerConnect
                      ? ": no service manager started it"
                      : "")
              << "); it ends. Started from a shell, it runs with " << kArgConsole << "." << std::endl;
  }

  application.reset();
  configData.reset();
  signalControl.reset();
  // The container goes while the program still runs, so its objects end in order (the
  // log hub writing out what it holds) rather than during the process's exit.
  IOCCManager::SetIOCContainer(nullptr);
  // The driver's dongles go after the devices that used them.
  DongleDriverHost::useForFirmwareUpdates(nullptr);
  dongleDriver->stop();
  dongleDriver.reset();
  logHub.reset();
  return dispatcherError == 0 ? 0 : 1;
}

}  // namespace ulvor::ulvorlink
