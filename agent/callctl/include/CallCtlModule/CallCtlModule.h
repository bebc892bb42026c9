#pragma once
// The agent's call-control module: one connection to the call-control SDK host's UI
// channel (wss://TALV_IP:TALV_PORT, through the agent's IPC client), the server's
// certificate checked against the one the host wrote (UlvorLocal.crt, found anew at each
// attempt by SdkHostTrust: under the agent's own PROGRAMDATA, else, for the agent as root,
// under the home of the user in front of the machine); no other certificate is accepted.
//
// Registration: the UI adapter sends no notifications to a client that registers with an
// agent name, and the module learns every change from those notifications (softphone list,
// default softphone, presence, messages, call details, headsets, settings). So the module
// registers with an empty "agentRegisterMsg" (answered "registered", the client stays one
// the adapter notifies) and asks nothing periodically: the handshake (the host's socket
// notification, the registration, the version, the softphones, settings, application
// state, headsets and presence) fills what it holds, each notification updates it and
// becomes one call-control event for the agent. A settings notification makes it read the
// settings anew before it tells the agent.
//
// Threads: the IPC client's connection thread reads the frames; the module's own thread
// runs the handshake and every request, and calls the listener, one event at a time in
// arrival order; it sleeps while nothing arrives. The agent's calls may come from any
// thread; those that need the host's answer (writes, reloads) wait for the module's
// thread a bounded time. A connection that drops after its handshake is reported "down"
// once (event code 8); startClient makes a new attempt and, when the host's port takes
// connections, waits for its handshake a bounded time, so that the agent's start-up
// finds the connection up and starts no retry.
//
// Reconnection: the agent retries once a minute, but the module does not wait for it.
// From the first startClient on, while no connection is up, the module's thread probes
// the host's port every second (a TCP connect on loopback) and makes a new attempt as
// soon as the port listens again (after a drop, once it has been seen closed or five
// seconds on: a host that ends closes its clients before its port); the handshake then
// reports the connection up (event code 10) and the agent's retry finds it so. An
// attempt that finds the port listening
// but brings no handshake (another certificate, say) is made again after twice the wait
// of the one before, up to a minute. release() ends it.
//
// One object behind ICallControlAdapter, ITalvClientImpl and ICallDurationReport, made
// by the container; release() (or the destructor) ends the connection and the thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CallCtlModule/CallDurationStore.h"
#include "CallCtlModule/SdkUiMessages.h"
#include "CoreUtil/ILogHub.h"
#include "IpcHub/IIPCClientInterface.h"
#include "IpcHub/IIpcSettings.h"
#include "AgentCallControl/ICallControlAdapter.h"

namespace ulvor::ulvorlink {

class CallCtlModule : public ICallControlAdapter,
                      public ITalvClientImpl,
                      public ICallDurationReport,
                      public IIPCClientListener {
 public:
  // The settings the IPC client reads: the application settings' "TALV_IP" and
  // "TALV_PORT" (with their defaults) and the host's certificate as the one to trust
  // ("TALV_CA_PEM", SdkHostTrust).
  CallCtlModule();
  // The module over the settings the IPC client reads (their "TALV_CA_FILE" names the
  // trusted certificate), the log hub and the call-duration records' sources: the
  // constructor above hands in the product's (the host's settings, the container's log
  // hub and sources), a test its own.
  CallCtlModule(std::shared_ptr<IIpcSettings> settings, std::shared_ptr<ILogHub> logHub,
                CallDurationStore::Sources durationSources);
  ~CallCtlModule() override;
  CallCtlModule(const CallCtlModule&) = delete;
  CallCtlModule& operator=(const CallCtlModule&) = delete;

  // Names this module as the agent's call-control module (CallCtlModuleFactory).
  static void useAsCallCtlModule();

  // --- ICallControlAdapter ---
  void setCallControlListener(ICallControlListener* listener) override;
  void release() override;
  bool isConnected() override;
  bool isServiceAvailable() override;
  std::vector<std::string> getSoftphoneNames() override;
  std::shared_ptr<CallControlSettings> getSettings() override;
  bool isCallControlAppActive() override;
  void getSdkVersion(std::string& version) override;
  std::string getDeviceConfigurations(const std::string& deviceId, const std::vector<std::string>& names) override;
  std::string writeCCConfiguration(std::shared_ptr<CHeadsetInfo> headset, const std::string& configurations,
                                   int requestKind) override;
  std::shared_ptr<CHeadsetInfo> getSettingsHeadset() override;
  void refreshUserDetails() override;
  void setHeadsetStatus(const std::string& deviceInstance, const std::string& status) override;
  std::string getSoftphoneState(std::string& deviceInstance, std::string& status) override;
  void setSoftphoneState(const web::json::value& event) override;
  void setDefaultSoftphone(const std::string& name) override;
  std::string getSoftphoneDisplayName(const std::string& name) override;
  void reloadSettings() override;
  int getEventCode(const std::string& eventType) override;
  void handleHeadsetConnectionChange(const web::json::value& event) override;
  void updateSoftphoneList(const web::json::value& event) override;
  std::shared_ptr<CHeadsetInfo> findHeadset(const std::string& deviceInstance) override;
  void onEngineConnected() override;
  bool isFeatureActive(const std::string& featureName) override;
  std::string buildFeatureConfiguration(const std::string& featureName, bool active) override;
  void SetBusylightUpdateState(int on, int kind) override;

  // --- ITalvClientImpl ---
  void startClient() override;

  // --- ICallDurationReport ---
  void releaseReport() override;
  void onCallEvent(const web::json::value& callEvent) override;
  void shutDown() override;
  void sendReports() override;
  void addCallDetails(const web::json::value& event) override;

  // --- IIPCClientListener (the connection thread) ---
  void OnMessageReceived(const std::string& payload) override;
  void OnConnectionClosed() override;

 private:
  using Task = std::function<void()>;
  void post(Task task);
  void run(std::stop_token stop);
  // Runs work on the module's thread and waits for it (a bounded time); runs it at once
  // when already there.
  template <class Result>
  std::optional<Result> onModuleThread(std::function<Result()> work);

  // A new connection attempt, unless one is open or the module is released; answers
  // whether one was made. Any thread but the IPC client's.
  bool attemptConnection();
  // The module's own reconnection (above): the next probe of the host's port after the wait.
  void scheduleReconnect(std::chrono::milliseconds wait);

  // The module's thread only.
  void reconnectIfListening();
  // The wait before the next probe of a port found closed: short for a while after a drop,
  // then growing.
  std::chrono::milliseconds nextClosedPortProbe();
  void handshake(unsigned attempt);
  void onNotification(callctl::Frame frame);
  void onClosed(unsigned attempt);
  std::optional<callctl::Frame> request(const std::string& command, const web::json::value& data);
  bool readSettings();
  bool readBusylightSettings();
  void deliver(const std::string& eventText);
  void log(int level, const char* context, const std::string& text);

  std::shared_ptr<IIpcSettings> settings_;
  std::shared_ptr<ILogHub> logHub_;
  CallDurationStore durations_;

  // The agent's record of its own call-control settings ("AmbrithWindows"); its configs
  // text belongs to the agent's thread.
  const std::shared_ptr<CHeadsetInfo> settingsRecord_;

  // Held while a connection attempt starts and while release() ends the client, so that
  // the client outlives every attempt; never taken on the IPC client's threads.
  std::mutex connectMutex_;

  std::mutex mutex_;
  std::condition_variable readyChanged_;
  bool released_ = false;
  ICallControlListener* listener_ = nullptr;
  std::unique_ptr<IIPCClientInterface> client_;
  unsigned attempt_ = 0;  // the connection attempt the frames belong to
  bool open_ = false;     // the host accepted the socket of the current attempt
  bool ready_ = false;    // its handshake is done
  bool busylightUpdating_ = false;
  std::string sdkVersion_;
  std::vector<std::string> softphones_;
  web::json::value ccSettings_ = web::json::value::null();  // the SDK's settings object
  web::json::value busylightSettings_ = web::json::value::null();
  std::vector<web::json::value> moduleFeatures_;  // the agent's own features (floating menu)
  bool appActive_ = false;
  std::string defaultSoftphone_;
  std::string softphoneInstance_;
  std::string softphoneStatus_;
  std::map<std::string, std::shared_ptr<CHeadsetInfo>> headsets_;  // by device instance

  // One request in flight at a time (answers carry only their command's name).
  std::mutex requestMutex_;
  std::condition_variable requestDone_;
  std::string awaitedCommand_;
  std::optional<callctl::Frame> answer_;
  bool requestAbandoned_ = false;

  std::mutex queueMutex_;
  std::condition_variable_any queueCv_;
  std::deque<Task> queue_;
  std::optional<std::chrono::steady_clock::time_point> reconnectAt_;  // the next probe
  std::chrono::milliseconds reconnectWait_;  // after an attempt that finds the port listening; the module's thread
  // The connection dropped (when) and the port has not been seen closed since; the module's thread.
  bool awaitPortClosed_ = false;
  std::chrono::steady_clock::time_point droppedAt_;
  // Since when the closed port is probed quickly (the last drop), and the next slow wait;
  // the module's thread.
  std::optional<std::chrono::steady_clock::time_point> quickProbingFrom_;
  std::chrono::milliseconds closedPortWait_;
  std::thread::id moduleThreadId_;
  std::jthread thread_;
};

}  // namespace ulvor::ulvorlink
