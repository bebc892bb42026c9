// The agent core's start-up (message 1), agent registration, the heartbeat, update and
// call-control retry timers, and the shutdown sequence.
#include <cpprest/http_msg.h>

#include <chrono>
#include <future>
#include <system_error>

#include "AgentCore/AgentCore.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/StringUtil.h"
#include "AgentLayers/CallCtlModuleFactory.h"

using namespace ulvor::ulvorlink;

namespace {

// A decimal number at the start of the text; 0 when there is none.
int leadingNumber(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 1'000'000'000) break;
  }
  return static_cast<int>(value);
}

}  // namespace

void AgentCore::startup() {
  constexpr const char* ctx = "AgentCore::startup";
  log(kLogInfo, ctx, " => Entered ");
  try {
    const auto store = confStore();
    const auto hub = deviceHub();
    const auto adapter = callControl();
    if (!store || !hub || !adapter) throw AgentException("the agent's services have been released");
    m_dataLogger = ICoreUtils::getDataLogger();
    store->openEventLog("EventViewerLog.txt");
    store->loadMachineSettings();
    initializeTenantConfigVariables();
    if (m_deviceEnumerationStatus.load() == DeviceEnumeration_Completed) hub->startDeviceHandling();
    CallCtlModuleFactory::getTalvClientImpl()->startClient();
    store->publishAgentDetails();
    if (!adapter->isConnected()) startCallControlRetry();
    (void)store->getConnectionRecord();
    (void)store->getAgentRecord();
    if (const auto updates = agentUpdates()) updates->getUpdateStatus();
    // The outcome of the agent's own update is reported once, now that this agent runs;
    // without a cloud client the stored status waits for the next start.
    if (m_updateFlows && cloudClient()) m_updateFlows->CheckAndSendAgentUpdateStatus();
    HBtimerThreadForUpdate();
  } catch (const AgentException& e) {
    log(kLogException, ctx, e.what());
  } catch (const web::http::http_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

int AgentCore::heartbeatIntervalSeconds() {
  const int seconds = leadingNumber(tenantSetting("TimeInterval"));
  return seconds > 0 ? seconds : kShortestHeartbeatWaitSeconds;
}

void AgentCore::HBtimerThread() {
  if (m_hbThreadStarted.exchange(true)) return;
  try {
    m_hbThread = std::jthread([this](std::stop_token stop) { runTimerForHB(stop); });
  } catch (const std::exception& e) {
    log(kLogException, "AgentCore::HBtimerThread", e.what());
    m_hbThreadStarted.store(false);
  }
}

void AgentCore::runTimerForHB(std::stop_token stop) {
  constexpr const char* ctx = "AgentCore::runTimerForHB";
  log(kLogInfo, ctx, "*** Thread started ***");
  log(kLogInfo, ctx, " => Heart Beat timerValue : " + tenantSetting("TimeInterval") + " Seconds");
  while (!stop.stop_requested()) {
    try {
      const auto deadline = m_clock->now() + std::chrono::seconds(heartbeatIntervalSeconds());
      if (!m_clock->waitUntil(stop, deadline)) break;
      if (m_registrationPending.load()) {
        PerformAgentRegistration();
      } else {
        CreateHBMsg();
      }
    } catch (const std::exception& e) {
      log(kLogException, ctx, e.what());
    } catch (...) {
      log(kLogException, ctx, "unknown exception in the heartbeat timer");
    }
  }
}

void AgentCore::CreateHBMsg() {
  constexpr const char* ctx = "AgentCore::CreateHBMsg";
  log(kLogInfo, ctx, "Agent app HBState is " + std::to_string(m_hbState.load()));
  int idle = 0;
  if (!m_hbState.compare_exchange_strong(idle, 2)) return;  // a heartbeat is still outstanding
  if (const auto client = cloudClient()) client->SendRequest(kRequestHeartbeatTrigger, "2");
  auto msg = Message::create();
  msg->type = MSG_AA_SEND_HEARTBEAT;
  log(kLogInfo, ctx, " => Message Pushed : MSG_AA_SEND_HEARTBEAT ");
  pushMessage(msg);
}

void AgentCore::PushHBMsg() {
  auto msg = Message::create();
  msg->type = MSG_AA_SEND_HEARTBEAT;
  log(kLogInfo, "AgentCore::PushHBMsg", " => Message Pushed : MSG_AA_SEND_HEARTBEAT ");
  pushMessage(msg);
}

void AgentCore::PerformAgentRegistration() {
  std::lock_guard lock(m_agentMutex);
  const auto client = cloudClient();
  if (!client) return;
  if (const auto hub = deviceHub()) client->SendRequest(kRequestRegistration, hub->getRegistrationData());
}

void AgentCore::HBtimerThreadForUpdate() {
  if (m_updateTimerStarted.exchange(true)) return;
  armTimer(m_updateDue, std::chrono::seconds(kUpdateCheckIntervalSeconds));
}

void AgentCore::updateTick() {
  constexpr const char* ctx = "AgentCore::HBtimerThreadForUpdate";
  try {
    if (!m_registrationPending.load() || !cloudClient()) {
      HandleUpdate();
    } else {
      log(kLogInfo, ctx, "Perform Agent Registration");
      PerformAgentRegistration();
    }
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  } catch (...) {
    log(kLogException, ctx, "unknown exception in the update timer");
  }
}

void AgentCore::startCallControlRetry() {
  if (m_ccRetryStarted.exchange(true)) return;
  armTimer(m_ccRetryDue, std::chrono::seconds(kCallControlRetrySeconds));
}

void AgentCore::armTimer(std::optional<std::chrono::steady_clock::time_point>& due, std::chrono::seconds period) {
  std::lock_guard lock(m_timerMutex);
  due = m_clock->now() + period;
  if (m_timerRunning) {
    // The thread waits for the earlier time; it looks again.
    m_timerWake.request_stop();
    return;
  }
  // A thread that ended (nothing was armed) is joined before the next one starts.
  if (m_timerThread.joinable()) m_timerThread.join();
  m_timerRunning = true;
  m_timerThread = std::jthread([this](std::stop_token stop) { runTimers(stop); });
}

void AgentCore::runTimers(std::stop_token stop) {
  using clock = std::chrono::steady_clock;
  while (!stop.stop_requested()) {
    std::stop_source wake;
    clock::time_point due;
    {
      std::lock_guard lock(m_timerMutex);
      if (!m_updateDue && !m_ccRetryDue) {
        m_timerRunning = false;
        return;
      }
      due = m_updateDue && (!m_ccRetryDue || *m_updateDue < *m_ccRetryDue) ? *m_updateDue : *m_ccRetryDue;
      m_timerWake = wake;
    }
    bool reached = false;
    {
      std::stop_callback relay(stop, [&wake] { wake.request_stop(); });
      reached = m_clock->waitUntil(wake.get_token(), due);
    }
    if (stop.stop_requested()) break;
    if (!reached) continue;
    bool update = false;
    bool retry = false;
    {
      // Each job's next time counts from now, after the wait, as the job's own loop did.
      std::lock_guard lock(m_timerMutex);
      const auto now = m_clock->now();
      if (m_updateDue && *m_updateDue <= now) {
        update = true;
        m_updateDue = now + std::chrono::seconds(kUpdateCheckIntervalSeconds);
      }
      if (m_ccRetryDue && *m_ccRetryDue <= now) {
        retry = true;
        m_ccRetryDue = now + std::chrono::seconds(kCallControlRetrySeconds);
      }
    }
    if (update) {
      if (!m_running.load()) {
        std::lock_guard lock(m_timerMutex);
        m_updateDue.reset();
      } else {
        updateTick();
      }
    }
    if (retry && RetryCallControlIPCConnection()) {
      {
        std::lock_guard lock(m_timerMutex);
        m_ccRetryDue.reset();
      }
      m_ccRetryStarted.store(false);
    }
  }
  std::lock_guard lock(m_timerMutex);
  m_timerRunning = false;
}

bool AgentCore::RetryCallControlIPCConnection() {
  constexpr const char* ctx = "AgentCore::RetryCallControlIPCConnection";
  try {
    const auto adapter = callControl();
    if (!adapter || !adapter->isServiceAvailable()) return false;
    if (m_ccConnState.load() != CC_Connected) {
      log(kLogInfo, ctx, "CallControl IPC Connection Retry Attempted");
      CallCtlModuleFactory::getTalvClientImpl()->startClient();
      return false;
    }
    log(kLogInfo, ctx, "CallControl Retry IPC Connection Success");
    return true;
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  } catch (...) {
    log(kLogException, ctx, "unknown exception in the call-control retry");
  }
  return false;
}

void AgentCore::setExitCallBack(const ExitCallback& callback) {
  if (!callback) return;
  std::lock_guard lock(m_callbackMutex);
  m_exitCallback = callback;
}

void AgentCore::pushAgentShutDownMsg() {
  log(kLogInfo, "AgentCore::pushAgentShutDownMsg", "Ending Retries");
  auto msg = Message::create();
  msg->type = MSG_AA_SHUTDOWN_AGENT;
  ChangeState(AgentState_Exit);
  log(kLogInfo, "AgentCore::pushAgentShutDownMsg", " => Message Pushed : MSG_AA_SHUTDOWN_AGENT ");
  pushMessage(msg);
}

void AgentCore::AgentShutDown() {
  constexpr const char* ctx = "AgentCore::AgentShutDown";
  log(kLogInfo, ctx, "\n\n *** Ulvorlink is shutting down in a few seconds *** \n");
  try {
    if (const auto report = callDurationReport()) report->shutDown();
    m_running.store(false);
    if (const auto client = cloudClient()) {
      // The cloud thread is given a bounded time to leave; shutdown goes on without it.
      auto done = std::make_shared<std::promise<void>>();
      auto finished = done->get_future();
      std::thread([client, done] {
        try {
          client->stop();
        } catch (...) {
        }
        done->set_value();
      }).detach();
      if (finished.wait_for(m_cloudStopTimeout.load()) != std::future_status::ready) {
        log(kLogWarn, ctx, "The cloud request thread did not stop in time; shutting down without it");
      }
    }
    log(kLogInfo, ctx, "LogHub Thread shut Down initiated");
  } catch (const std::exception& e) {
    m_running.store(false);
    log(kLogException, ctx, e.what());
  }
}

void AgentCore::ReleaseAllInstances() {
  constexpr const char* ctx = "AgentCore::ReleaseAllInstances";
  try {
    {
      std::lock_guard lock(m_headsetMutex);
      m_headsetBookkeeping.clear();
    }
    joinDisconnectReports();
    log(kLogInfo, ctx, "Releasing Instances");
    if (auto client = cloudClient()) {
      client->releaseInstance();
      setCloudClient(nullptr);
    }
    // A client a session's end let go still reports to this object from its request thread:
    // it stops before the services below go.
    std::shared_ptr<IAmbrClient> listened;
    {
      std::lock_guard lock(m_cloudMutex);
      listened = m_listenedClient;
    }
    if (listened) listened->stop();
    std::shared_ptr<IMsgQueue> q;
    {
      std::lock_guard lock(m_queueMutex);
      q = std::move(m_queue);
      m_queue.reset();
    }
    if (q) q->releaseInstance();
    std::shared_ptr<ICallDurationReport> report;
    std::shared_ptr<ICallControlAdapter> adapter;
    std::shared_ptr<IDeviceHubInterface> hub;
    {
      std::lock_guard lock(m_servicesMutex);
      report = std::move(m_callDurationReport);
      adapter = std::move(m_callControl);
      hub = m_deviceHub;
      m_agentUpdates.reset();
      m_confStore.reset();
      m_userDetails.reset();
    }
    if (report) report->releaseReport();
    if (adapter) adapter->release();
    if (hub) hub->release();
    log(kLogInfo, ctx, "Releasing loghub");
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  }
}
