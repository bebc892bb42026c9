#include "UlvorlinkAgent/WindowsService.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "AgentCore/AgentExports.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "IpcHub/CIPCFactory.h"
#include "UiMsgRouter/AppMessageHandlerFactory.h"
#include "UiMsgRouter/CAppMessageHandler.h"
#include "platform/service/manual_reset_event.h"
#include "platform/service/service_control.h"

namespace ulvor::ulvorlink {
namespace {

namespace svc = platform::service;

// How long the worker waits for a new server to listen before it says where.
constexpr std::chrono::seconds kListenReportWait{5};

// The service's process-wide state.
struct ServiceState {
  std::mutex mutex;  // guards everything below but the events
  ServiceOptions options;
  std::shared_ptr<svc::IServiceControl> control;
  std::shared_ptr<ILogHub> logHub;
  svc::Status status;
  svc::StatusHandle statusHandle = 0;
  std::shared_ptr<IIPCServerInterface> server;
  // Servers that failed: kept until the service ends, because a sender on another
  // thread may still hold the sending interface one of them handed out.
  std::vector<std::shared_ptr<IIPCServerInterface>> failedServers;
  std::shared_ptr<IIPCMessageHandler> handler;
  bool agentDone = false;  // the agent core has shut down (callback 2004)
};

ServiceState& state() {
  static ServiceState s;
  return s;
}

svc::ManualResetEvent g_ServiceStopEvent;
// Wakes the worker: a STOP, or the UI server failing. While the server serves, the worker
// sleeps on it alone.
svc::ManualResetEvent workerWake;
svc::ManualResetEvent agentExited;

void log(const char* context, const std::string& text, int level = kLogInfo) {
  std::shared_ptr<ILogHub> hub;
  {
    std::lock_guard lock(state().mutex);
    hub = state().logHub;
  }
  if (hub) hub->log(level, context, text);
}

// Reports the status record with the given fields (under state().mutex).
void report(svc::State current, std::uint32_t accepted, std::uint32_t exitCode, std::uint32_t checkPoint,
            const char* context) {
  auto& s = state();
  s.status.currentState = current;
  s.status.controlsAccepted = accepted;
  s.status.win32ExitCode = exitCode;
  s.status.serviceSpecificExitCode = 0;
  s.status.checkPoint = checkPoint;
  s.status.waitHint = 0;
  int error = 0;
  if (!s.control->setStatus(s.statusHandle, s.status, error) && s.logHub)
    s.logHub->log(kLogInfo, context, "SetServiceStatus returned error");
}

}  // namespace

void WindowsService::setOptions(const ServiceOptions& options) {
  std::lock_guard lock(state().mutex);
  state().options = options;
}

int WindowsService::ServiceEntry() {
  auto& s = state();
  auto logHub = ICoreUtils::getLogHub();
  auto control = IOCCManager::Resolve<svc::IServiceControl>();
  {
    std::lock_guard lock(s.mutex);
    s.logHub = logHub;
    s.control = control;
  }
  logHub->log(kLogInfo, "WindowsService::ServiceEntry", "Service entry");
  int error = 0;
  if (control->startDispatcher(kServiceName, &WindowsService::ServiceMain, error)) return 0;
  logHub->log(kLogInfo, "WindowsService::ServiceEntry",
              "StartServiceCtrlDispatcher returned error : " + std::to_string(error));
  return error;
}

void WindowsService::ServiceMain() {
  static constexpr const char* kContext = "ServiceMain";
  auto& s = state();
  log(kContext, "ServiceMain:Entry");
  const auto handle = s.control->registerControlHandler(kServiceName, &WindowsService::ServiceCtrlHandler);
  if (handle == 0) log(kContext, "RegisterServiceCtrlHandler returned error");
  {
    std::lock_guard lock(s.mutex);
    s.statusHandle = handle;
    s.status = svc::Status{};
    s.agentDone = false;
  }
  log(kContext, "Performing Service Start Operations");
  g_ServiceStopEvent.reset();
  agentExited.reset();
  // The agent's last callback ends the service the way STOP does, from the agent thread.
  CAppMessageHandler::setShutdownDoneHandler([] {
    {
      std::lock_guard lock(state().mutex);
      state().agentDone = true;
    }
    agentExited.set();
    ServiceCtrlHandler(svc::kControlStop);
  });
  {
    std::lock_guard lock(s.mutex);
    report(svc::State::Running, svc::kAcceptStop, 0, 0, kContext);
  }

  // The worker's loop runs on this thread: ServiceMain has nothing else to do while it runs.
  log(kContext, "Waiting for Worker Thread to complete");
  ServiceWorkerThread();
  log(kContext, "Worker Thread Stop Event signaled");

  // The server goes first (its thread joined), then the hook that could reach it.
  std::shared_ptr<IIPCServerInterface> server;
  std::vector<std::shared_ptr<IIPCServerInterface>> failed;
  std::shared_ptr<IIPCMessageHandler> handler;
  {
    std::lock_guard lock(s.mutex);
    server = std::move(s.server);
    failed.swap(s.failedServers);
    handler = std::move(s.handler);
  }
  if (handler) handler->setCallbackInterface(nullptr);
  server.reset();
  failed.clear();
  CAppMessageHandler::setShutdownDoneHandler(nullptr);
  log(kContext, "Performing Cleanup Operations");
  std::lock_guard lock(s.mutex);
  report(svc::State::Stopped, 0, 0, 3, kContext);
}

void WindowsService::ServiceCtrlHandler(std::uint32_t control) {
  if (control != svc::kControlStop) return;
  auto& s = state();
  log("ServiceCtrlHandler", "SERVICE_CONTROL_STOP Request");
  std::lock_guard lock(s.mutex);
  if (s.server) s.server->stopServer();
  if (s.status.currentState != svc::State::Running) return;
  report(svc::State::StopPending, 0, 0, 4, "ServiceCtrlHandler");
  g_ServiceStopEvent.set();
  workerWake.set();
}

void WindowsService::ServiceWorkerThread() {
  static constexpr const char* kContext = "ServiceWorkerThread";
  auto& s = state();
  log(kContext, "ServiceWorkerThread: Entry");
  ServiceOptions options;
  {
    std::lock_guard lock(s.mutex);
    options = s.options;
  }
  while (!g_ServiceStopEvent.isSet()) {
    workerWake.reset();
    std::shared_ptr<IIPCServerInterface> held;
    bool failed = false;
    {
      std::lock_guard lock(s.mutex);
      if (s.server && s.server->hasFailed()) {
        s.failedServers.push_back(std::move(s.server));
        s.server.reset();
        failed = true;
        if (s.logHub) s.logHub->log(kLogInfo, kContext, "The IPC server stopped serving; making a new one");
      }
      held = s.server;
    }
    // A new server after the pause, so that a port still taken is not tried in a loop.
    if (failed) {
      g_ServiceStopEvent.waitFor(options.workerPause);
      continue;
    }
    if (!held) {
      auto server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
      std::shared_ptr<IIPCMessageHandler> handler;
      {
        std::lock_guard lock(s.mutex);
        if (!s.handler) s.handler = AppMessageHandlerFactory::getAppMessageHandler();
        handler = s.handler;
      }
      if (server && handler) handler->setCallbackInterface(server->getCommInterface());
      if (server) {
        {
          std::lock_guard lock(s.mutex);
          if (g_ServiceStopEvent.isSet()) break;  // a STOP came while it was made
          s.server = server;
        }
        server->setFailureNotice([] { workerWake.set(); });
        log(kContext, "Start  server");
        server->start(handler);
        if (server->waitListening(kListenReportWait)) {
          const auto problem = options.servedPairProblem ? options.servedPairProblem() : std::string();
          if (problem.empty()) {
            log(kContext, "Serving the UI on wss://" + server->listeningEndpoint());
            if (options.console)
              std::cout << "UlvorlinkAgent serves the UI on wss://" << server->listeningEndpoint()
                        << " (Ctrl-C stops it)" << std::endl;
          } else {
            // Said wherever the agent runs: a UI that cannot connect has nothing else to go by.
            const std::string line = "UlvorlinkAgent listens on wss://" + server->listeningEndpoint() +
                                     " but cannot serve the UI: its certificate pair does not load (" + problem +
                                     "); it is read again at each connection";
            log(kContext, line, kLogError);
            // One write, so that no other thread's output splits the line.
            std::cerr << line + "\n" << std::flush;
          }
        }
        held = server;
      }
    }
    if (held) {
      // STOP sets the stop event before the wake, so a wake cleared above is seen here.
      if (!g_ServiceStopEvent.isSet()) workerWake.wait();
    } else {
      g_ServiceStopEvent.waitFor(options.workerPause);
    }
  }

  // The agent gets a bounded time to finish what it is doing before the service ends.
  bool agentStarted = false;
  bool agentDone = false;
  {
    std::lock_guard lock(s.mutex);
    agentStarted = s.handler != nullptr;
    agentDone = s.agentDone;
  }
  if (agentStarted && !agentDone) {
    log(kContext, "Asking the agent core to exit");
    // Its last step lets go of what it holds, the device hub among it, so that the devices'
    // threads end before the container the program tears down next.
    IOnExitAgentAsync([] {
      IReleaseInstance();
      agentExited.set();
    });
    // The core is let go of by its thread before the program ends, so nothing of it is
    // torn down while the process's exit handlers run.
    if (!agentExited.waitFor(options.agentExitWait) || !IWaitForAgentThreadEnd(options.agentExitWait))
      log(kContext, "The agent core did not finish in time; stopping without it");
  }
}

}  // namespace ulvor::ulvorlink
