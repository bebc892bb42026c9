#include "CallCtlModule/CallCtlModule.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "CallCtlModule/SdkHostTrust.h"
#include "IpcHub/CIPCFactory.h"
#include "RequestRunner/IAmbrClient.h"

namespace ulvor::ulvorlink {
namespace {

using web::json::value;
namespace cc = callctl;

// How long one request waits for the host's answer, and an agent's call for the module's
// thread: the host answers on loopback at once, so only a host that hangs reaches it.
constexpr auto kAnswerWait = std::chrono::seconds(5);
// How long isServiceAvailable waits for the host's port to take a connection.
constexpr int kPortProbeMilliseconds = 500;
// While no connection is up, how often the module probes the host's port, and the longest
// wait between attempts that find the port listening but bring no handshake.
constexpr std::chrono::milliseconds kReconnectProbe{1000};
constexpr std::chrono::milliseconds kReconnectLongestWait{60000};
// The port is probed every kReconnectProbe for a while after the connection drops (a host
// restarting is back within it); otherwise, as from the start (the host is started first),
// the probes go slowly, starting at kSlowProbe and doubling up to kSlowestProbe, so that an
// agent without a host sleeps.
constexpr std::chrono::milliseconds kQuickProbing{10000};
constexpr std::chrono::milliseconds kSlowProbe{5000};
constexpr std::chrono::milliseconds kSlowestProbe{30000};
// After a drop, how long a port that still listens is taken for the host going away.
constexpr std::chrono::milliseconds kReconnectAfterDrop{5000};
// The name and the device id of the agent's own call-control settings record.
constexpr const char* kSettingsRecordId = "AmbrithWindows";
// The agent's reason for features not set: "Unable_To_Set : a,b".
constexpr const char* kUnableToSet = "Unable_To_Set";

// The IPC client's settings: the application settings' address and port of the SDK
// host, and the host's own certificate as the only one to trust (SdkHostTrust), read anew
// at each connection attempt.
class SdkHostSettings : public IIpcSettings {
 public:
  explicit SdkHostSettings(std::shared_ptr<ILogHub> logHub) : logHub_(std::move(logHub)) {}
  void reloadSettingsData() override {
    if (const auto helper = dataHelper()) helper->reloadSettingsData();
  }
  std::string getValue(const std::string& key) override {
    if (key == kSettingClientCaFile) return {};
    if (key == kSettingClientCaText) {
      auto trusted = trust_.certificate();
      if (!trusted.refusal.empty() && logHub_)
        logHub_->log(kLogWarn, "CallCtlModule", "The call-control SDK host of the session's user is not trusted: " +
                                                    trusted.refusal);
      return std::move(trusted.pem);
    }
    const auto helper = dataHelper();
    return helper ? helper->getValue(key) : std::string();
  }
  std::string getBaseFolder() override { return {}; }

 private:
  std::shared_ptr<ILogHub> logHub_;
  SdkHostTrust trust_;

  static std::shared_ptr<IDataHelper> dataHelper() {
    try {
      return AppSettingsFactory::getDataHelper();
    } catch (const std::exception&) {
      return nullptr;
    }
  }
};

std::shared_ptr<ILogHub> containerLogHub() {
  try {
    return ICoreUtils::getLogHub();
  } catch (const std::exception&) {
    return nullptr;
  }
}

CallDurationStore::Sources containerDurationSources() {
  CallDurationStore::Sources sources;
  sources.folder = []() -> std::filesystem::path {
    try {
      if (const auto store = ConfStoreFactory::getConfStore()) return store->getCallStatisticsFolder();
    } catch (const std::exception&) {
    }
    return {};
  };
  sources.collecting = [] {
    try {
      if (const auto store = ConfStoreFactory::getConfStore()) {
        const auto values = store->readTenantValues();
        const auto it = values.find("CollectCallStats");
        return it != values.end() && it->second == "True";
      }
    } catch (const std::exception&) {
    }
    return false;
  };
  sources.cloud = []() -> std::shared_ptr<IAmbrClient> {
    try {
      return IOCCManager::Resolve<IAmbrClient>();
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  return sources;
}

std::shared_ptr<CHeadsetInfo> makeRecord(const std::string& id, const std::string& name, const std::string& instance) {
  auto device = std::make_shared<DeviceAdapter::AppDeviceInfo>();
  device->deviceId = id;
  device->deviceName = name;
  device->DeviceInstance = instance;
  auto record = std::make_shared<CHeadsetInfo>(device, 0, 0);
  record->displayName = name;
  return record;
}

std::string textOf(const value& object, const char* key) {
  if (!object.is_object() || !object.has_field(key)) return {};
  const auto& v = object.at(key);
  return v.is_string() ? v.as_string() : std::string();
}

// The named features among the records; all of them when no name is given.
std::vector<value> named(const std::vector<value>& features, const std::vector<std::string>& names) {
  if (names.empty()) return features;
  std::vector<value> out;
  for (const auto& f : features)
    for (const auto& n : names)
      if (textOf(f, "FeatureName") == n) out.push_back(f);
  return out;
}

bool isBusylightRecord(const std::shared_ptr<CHeadsetInfo>& headset) {
  return headset && headset->device && headset->device->deviceId != kSettingsRecordId;
}

// Whether something listens on host:port (a TCP connect within a short wait).
bool portListening(const std::string& host, const std::string& port) {
  if (host.empty() || port.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
  bool listening = false;
  for (auto* a = found; a && !listening; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      listening = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      listening = ::poll(&p, 1, kPortProbeMilliseconds) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return listening;
}

}  // namespace

CallCtlModule::CallCtlModule()
    : CallCtlModule(std::make_shared<SdkHostSettings>(containerLogHub()), containerLogHub(),
                    containerDurationSources()) {}

CallCtlModule::CallCtlModule(std::shared_ptr<IIpcSettings> settings, std::shared_ptr<ILogHub> logHub,
                             CallDurationStore::Sources durationSources)
    : settings_(std::move(settings)),
      logHub_(std::move(logHub)),
      durations_(std::move(durationSources)),
      settingsRecord_(makeRecord(kSettingsRecordId, kSettingsRecordId, "")),
      reconnectWait_(kReconnectProbe),
      closedPortWait_(kSlowProbe) {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

CallCtlModule::~CallCtlModule() { release(); }

void CallCtlModule::useAsCallCtlModule() { CallCtlModuleFactory::useModule<CallCtlModule>(); }

void CallCtlModule::log(int level, const char* context, const std::string& text) {
  if (logHub_) logHub_->log(level, context, text);
}

// --- the module's thread ---

void CallCtlModule::post(Task task) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(task));
  }
  queueCv_.notify_one();
}

void CallCtlModule::run(std::stop_token stop) {
  {
    std::lock_guard lock(queueMutex_);
    moduleThreadId_ = std::this_thread::get_id();
  }
  while (true) {
    Task task;
    {
      std::unique_lock lock(queueMutex_);
      // Woken by a task, or by a new time for the next probe of the host's port.
      const auto at = reconnectAt_;
      const auto woken = [&] { return !queue_.empty() || reconnectAt_ != at; };
      const bool wasWoken = at ? queueCv_.wait_until(lock, stop, *at, woken) : queueCv_.wait(lock, stop, woken);
      if (stop.stop_requested()) return;
      if (queue_.empty()) {
        if (!wasWoken && at && reconnectAt_ == at) {
          reconnectAt_.reset();
          lock.unlock();
          try {
            reconnectIfListening();
          } catch (const std::exception& e) {
            log(kLogException, "CallCtlModule::run", e.what());
          }
        }
        continue;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      log(kLogException, "CallCtlModule::run", e.what());
    }
  }
}

template <class Result>
std::optional<Result> CallCtlModule::onModuleThread(std::function<Result()> work) {
  {
    std::lock_guard lock(queueMutex_);
    if (moduleThreadId_ == std::this_thread::get_id()) return work();
  }
  auto done = std::make_shared<std::promise<Result>>();
  auto result = done->get_future();
  post([done, work = std::move(work)] {
    try {
      done->set_value(work());
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  // A request waits up to kAnswerWait; the call waits for it and what is queued before it.
  if (result.wait_for(kAnswerWait * 3) != std::future_status::ready) return std::nullopt;
  try {
    return result.get();
  } catch (const std::exception& e) {
    log(kLogException, "CallCtlModule::onModuleThread", e.what());
    return std::nullopt;
  }
}

std::optional<cc::Frame> CallCtlModule::request(const std::string& command, const value& data) {
  {
    std::lock_guard lock(requestMutex_);
    awaitedCommand_ = command;
    answer_.reset();
    requestAbandoned_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    if (!client_ || !open_) return std::nullopt;
    if (client_->sendDataToServer(cc::requestFrame(command, data)) != 0) return std::nullopt;
  }
  std::unique_lock lock(requestMutex_);
  requestDone_.wait_for(lock, kAnswerWait, [&] { return answer_.has_value() || requestAbandoned_; });
  awaitedCommand_.clear();
  auto answer = std::move(answer_);
  answer_.reset();
  if (!answer) log(kLogError, "CallCtlModule::request", "No answer from the call-control SDK to " + command);
  return answer;
}

void CallCtlModule::OnMessageReceived(const std::string& payload) {
  auto frame = cc::parseFrame(payload);
  if (!frame) return;
  unsigned attempt;
  {
    std::lock_guard lock(mutex_);
    attempt = attempt_;
  }
  if (frame->kind == cc::Frame::Kind::Response) {
    std::lock_guard lock(requestMutex_);
    if (!awaitedCommand_.empty() && frame->command == awaitedCommand_) {
      answer_ = std::move(*frame);
      requestDone_.notify_all();
    }
    return;
  }
  if (frame->kind != cc::Frame::Kind::Notification) return;
  if (cc::isSocketNotification(*frame)) {
    if (!cc::isSocketAccepted(*frame)) return;
    post([this, attempt] { handshake(attempt); });
    return;
  }
  post([this, attempt, f = std::move(*frame)]() mutable {
    {
      std::lock_guard lock(mutex_);
      if (attempt != attempt_ || !ready_) return;
    }
    onNotification(std::move(f));
  });
}

void CallCtlModule::OnConnectionClosed() {
  unsigned attempt;
  {
    std::lock_guard lock(mutex_);
    attempt = attempt_;
    open_ = false;
  }
  {
    std::lock_guard lock(requestMutex_);
    requestAbandoned_ = true;
    requestDone_.notify_all();
  }
  post([this, attempt] { onClosed(attempt); });
}

void CallCtlModule::onClosed(unsigned attempt) {
  bool wasReady = false;
  {
    std::lock_guard lock(mutex_);
    if (attempt != attempt_) return;
    wasReady = ready_;
    ready_ = false;
  }
  log(kLogInfo, "CallCtlModule::onClosed", "The call-control SDK's connection closed");
  if (wasReady) deliver(cc::moduleEvent(cc::kEventTypeConnectionLost));
  // A host that ends closes its clients before its port: the port that still listens is
  // the one going away, and the module connects again once it has seen it closed, or
  // when it still listens a while later (a host restarted between two probes, or one
  // that stays).
  reconnectWait_ = kReconnectProbe;
  awaitPortClosed_ = true;
  droppedAt_ = std::chrono::steady_clock::now();
  quickProbingFrom_ = droppedAt_;
  scheduleReconnect(kReconnectProbe);
}

void CallCtlModule::scheduleReconnect(std::chrono::milliseconds wait) {
  {
    std::lock_guard lock(queueMutex_);
    reconnectAt_ = std::chrono::steady_clock::now() + wait;
  }
  queueCv_.notify_one();
}

std::chrono::milliseconds CallCtlModule::nextClosedPortProbe() {
  if (quickProbingFrom_ && std::chrono::steady_clock::now() - *quickProbingFrom_ < kQuickProbing) {
    closedPortWait_ = kSlowProbe;
    return kReconnectProbe;
  }
  const auto wait = closedPortWait_;
  if (wait == kSlowProbe) {
    log(kLogInfo, "CallCtlModule::reconnectIfListening",
        "The call-control SDK's port stays closed: probing it less often, at most every " +
            std::to_string(kSlowestProbe.count() / 1000) + " s");
  }
  closedPortWait_ = std::min(closedPortWait_ * 2, kSlowestProbe);
  return wait;
}

void CallCtlModule::reconnectIfListening() {
  {
    std::lock_guard lock(mutex_);
    if (released_ || ready_) return;
    // The host took the socket and the handshake runs: it ends up, or the socket closes.
    if (open_) {
      scheduleReconnect(kReconnectProbe);
      return;
    }
  }
  if (!portListening(settings_->getValue(kSettingClientIp), settings_->getValue(kSettingClientPort))) {
    reconnectWait_ = kReconnectProbe;
    awaitPortClosed_ = false;
    scheduleReconnect(nextClosedPortProbe());
    return;
  }
  if (awaitPortClosed_ && std::chrono::steady_clock::now() - droppedAt_ < kReconnectAfterDrop) {
    scheduleReconnect(kReconnectProbe);
    return;
  }
  awaitPortClosed_ = false;
  log(kLogInfo, "CallCtlModule::reconnectIfListening", "The call-control SDK's port listens: connecting");
  if (!attemptConnection()) return;
  scheduleReconnect(reconnectWait_);
  reconnectWait_ = std::min(reconnectWait_ * 2, kReconnectLongestWait);
}

void CallCtlModule::handshake(unsigned attempt) {
  constexpr const char* ctx = "CallCtlModule::handshake";
  {
    std::lock_guard lock(mutex_);
    if (attempt != attempt_ || ready_) return;
    open_ = true;
  }
  const auto registered = request("agentRegisterMsg", value::object());
  if (!registered) return;
  if (registered->major != cc::kProtocolMajor) {
    log(kLogError, ctx, "The call-control SDK speaks another protocol version");
    deliver(cc::moduleEvent(cc::kEventTypeVersionMismatch));
    return;
  }
  const auto version = request("getAppVersion", value::object());
  const auto softphones = request("getAvailableSPDetails", value::object());
  const auto state = request("getAppState", value::object());
  const auto headsets = request("getNamesOfConnectedHS", value::object());
  const auto presence = request("getDefaultSPPresence", value::object());
  if (!version || !softphones) return;
  readSettings();
  readBusylightSettings();
  {
    std::lock_guard lock(mutex_);
    if (attempt != attempt_) return;
    sdkVersion_ = textOf(version->data, "version");
    softphones_ = cc::softphoneNames(softphones->data);
    if (state) appActive_ = cc::appInCall(state->data);
    if (headsets) {
      for (const auto& h : cc::connectedHeadsets(headsets->data)) {
        auto& record = headsets_[h.deviceInstance];
        if (!record) record = makeRecord(h.deviceInstance, h.name, h.deviceInstance);
      }
    }
    if (presence) {
      softphoneInstance_ = textOf(presence->data, "DeviceInstanceID");
      softphoneStatus_ = textOf(presence->data, "SFStatus");
    }
    ready_ = true;
  }
  reconnectWait_ = kReconnectProbe;
  readyChanged_.notify_all();
  log(kLogInfo, ctx, "Connected to the call-control SDK " + textOf(version->data, "version"));
  deliver(cc::moduleEvent(cc::kEventTypeConnected));
}

bool CallCtlModule::readSettings() {
  const auto answer = request("getCCSettings", value::object());
  if (!answer || answer->refused) return false;
  std::lock_guard lock(mutex_);
  ccSettings_ = answer->data;
  for (const auto& f : cc::settingsFeatures(ccSettings_)) {
    if (textOf(f, "FeatureName") == cc::kFeatureDefaultSoftphone) defaultSoftphone_ = textOf(f, "FeatureValue");
  }
  return true;
}

bool CallCtlModule::readBusylightSettings() {
  const auto answer = request("getQuelbSettings", value::object());
  if (!answer || answer->refused) return false;
  std::lock_guard lock(mutex_);
  busylightSettings_ = answer->data;
  return true;
}

void CallCtlModule::onNotification(cc::Frame frame) {
  const auto type = textOf(frame.data, "EventType");
  switch (cc::eventCodeOf(type)) {
    case cc::kEventSoftphoneList: {
      std::lock_guard lock(mutex_);
      softphones_ = cc::softphoneNames(frame.data);
      break;
    }
    case cc::kEventSettingsChanged:
      if (frame.data.has_field("SetQuelbSettings")) {
        readBusylightSettings();
      } else {
        readSettings();
      }
      break;
    case cc::kEventNone:
      // The end of call control: no softphone is in a call any more.
      if (type == "MSG_CC_APP_Terminated") {
        std::lock_guard lock(mutex_);
        appActive_ = false;
      }
      return;
    default: break;
  }
  deliver(cc::eventText(frame.data));
}

void CallCtlModule::deliver(const std::string& eventText) {
  ICallControlListener* listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener->onCallControlEvent(0, eventText);
}

// --- ITalvClientImpl ---

void CallCtlModule::startClient() {
  // A host that listens is given its handshake's time, so that the caller finds the
  // connection up (and the agent needs no retry); a host that is not there is not waited
  // for: the module's thread connects once its port listens (and no client, with its
  // threads, is made before then).
  if (!isServiceAvailable()) {
    scheduleReconnect(kReconnectProbe);
    return;
  }
  if (!attemptConnection()) return;
  bool ready = false;
  {
    std::unique_lock lock(mutex_);
    readyChanged_.wait_for(lock, kAnswerWait, [&] { return ready_; });
    ready = ready_;
  }
  if (!ready) scheduleReconnect(kReconnectProbe);
}

bool CallCtlModule::attemptConnection() {
  std::lock_guard connecting(connectMutex_);
  IIPCClientInterface* client = nullptr;
  bool fresh = false;
  {
    std::lock_guard lock(mutex_);
    if (released_ || open_) return false;
    ++attempt_;
    ready_ = false;
    if (!client_) {
      client_ = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, this, settings_);
      fresh = true;
    }
    client = client_.get();
  }
  if (!client) return false;
  // Outside the module's lock: a new attempt joins the client's previous thread, which
  // may be handing over a frame.
  if (fresh) {
    client->start();
  } else {
    client->ReInitalizeWebSocket();
  }
  return true;
}

// --- ICallControlAdapter ---

void CallCtlModule::setCallControlListener(ICallControlListener* listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

void CallCtlModule::release() {
  {
    std::lock_guard connecting(connectMutex_);
    std::unique_ptr<IIPCClientInterface> client;
    {
      std::lock_guard lock(mutex_);
      listener_ = nullptr;
      released_ = true;
      ++attempt_;
      open_ = ready_ = false;
      client = std::move(client_);
    }
    {
      std::lock_guard lock(requestMutex_);
      requestAbandoned_ = true;
      requestDone_.notify_all();
    }
    // The client's thread ends before the module's, which its frames post to.
    client.reset();
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.request_stop();
    thread_.join();
  }
}

bool CallCtlModule::isConnected() {
  std::lock_guard lock(mutex_);
  return ready_;
}

bool CallCtlModule::isServiceAvailable() {
  settings_->reloadSettingsData();
  return portListening(settings_->getValue(kSettingClientIp), settings_->getValue(kSettingClientPort));
}

std::vector<std::string> CallCtlModule::getSoftphoneNames() {
  std::lock_guard lock(mutex_);
  return softphones_;
}

std::shared_ptr<CallControlSettings> CallCtlModule::getSettings() {
  std::lock_guard lock(mutex_);
  if (!ready_ || ccSettings_.is_null()) return nullptr;
  auto settings = std::make_shared<CallControlSettings>();
  settings->settings = ccSettings_.serialize();
  return settings;
}

bool CallCtlModule::isCallControlAppActive() {
  std::lock_guard lock(mutex_);
  return ready_ && appActive_;
}

void CallCtlModule::getSdkVersion(std::string& version) {
  std::lock_guard lock(mutex_);
  version = ready_ ? sdkVersion_ : std::string();
}

std::string CallCtlModule::getDeviceConfigurations(const std::string& deviceId, const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  if (deviceId != kSettingsRecordId)
    return cc::configurationText(named(cc::busylightFeatures(busylightSettings_), names));
  auto features = cc::settingsFeatures(ccSettings_);
  features.insert(features.end(), moduleFeatures_.begin(), moduleFeatures_.end());
  return cc::configurationText(named(features, names));
}

std::string CallCtlModule::writeCCConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                                const std::string& configurations, int requestKind) {
  constexpr const char* ctx = "CallCtlModule::writeCCConfiguration";
  if (!headset || !headset->device) return {};
  std::vector<value> features;
  try {
    const auto parsed = value::parse(configurations);
    if (!parsed.is_array()) return {};
    // Records that ask for no value leave nothing to write: the answer is the record as it is.
    features = cc::featuresToWrite(parsed);
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
    return {};
  }
  log(kLogInfo, ctx,
      "Writing " + std::to_string(features.size()) + " call-control settings of kind " + std::to_string(requestKind));
  const bool busylight = isBusylightRecord(headset);
  {
    std::lock_guard lock(mutex_);
    if (busylight && busylightUpdating_) return {};
  }
  // The agent's own features that the SDK does not keep stay with the module.
  std::vector<value> sdkFeatures;
  for (const auto& f : features) {
    const auto name = textOf(f, "FeatureName");
    if (!busylight && name != cc::kFeatureDefaultSoftphone && name != cc::kFeatureAlwaysAudio) {
      std::lock_guard lock(mutex_);
      std::erase_if(moduleFeatures_, [&](const value& m) { return textOf(m, "FeatureName") == name; });
      moduleFeatures_.push_back(f);
    } else {
      sdkFeatures.push_back(f);
    }
  }
  bool written = true;
  if (!sdkFeatures.empty()) {
    const auto data = busylight ? cc::busylightSettingsData(sdkFeatures) : cc::setCCSettingsData(sdkFeatures);
    // Records the SDK has no place for are not sent; they are reported as not set.
    const auto done = data.is_null() ? std::optional<bool>(false) : onModuleThread<bool>([this, busylight, data] {
      const auto answer = request(busylight ? "setQuelbSettings" : "setCCSettings", data);
      if (!answer || answer->refused) return false;
      return busylight ? readBusylightSettings() : readSettings();
    });
    written = done.value_or(false);
  }
  IPC_ConfigurationSetInfo out;
  headset->configs = getDeviceConfigurations(headset->device->deviceId, {});
  out.HeadSet = CHeadsetInfo::ConvertHeadsetInfoToString(headset);
  if (!written) {
    std::string names;
    for (const auto& f : sdkFeatures) names += (names.empty() ? "" : ",") + textOf(f, "FeatureName");
    out.Reason = std::string(kUnableToSet) + " : " + names;
  }
  return IPC_ConfigurationSetInfo::ToJsonString(out);
}

std::shared_ptr<CHeadsetInfo> CallCtlModule::getSettingsHeadset() { return settingsRecord_; }

void CallCtlModule::refreshUserDetails() {
  // The SDK keeps no user details; the agent's settings are read anew.
  reloadSettings();
}

void CallCtlModule::setHeadsetStatus(const std::string& deviceInstance, const std::string& status) {
  if (deviceInstance.empty()) return;
  auto data = value::object();
  data["DeviceInstanceID"] = value::string(deviceInstance);
  data["State"] = value::string(status);
  post([this, data] { (void)request("setDeviceState", data); });
}

std::string CallCtlModule::getSoftphoneState(std::string& deviceInstance, std::string& status) {
  std::lock_guard lock(mutex_);
  deviceInstance = softphoneInstance_;
  status = softphoneStatus_;
  auto state = value::object();
  state["DeviceInstanceID"] = value::string(softphoneInstance_);
  state["SFStatus"] = value::string(softphoneStatus_);
  return state.serialize();
}

void CallCtlModule::setSoftphoneState(const value& event) {
  std::lock_guard lock(mutex_);
  if (event.has_field("DeviceInstanceID")) softphoneInstance_ = textOf(event, "DeviceInstanceID");
  if (event.has_field("SFStatus")) softphoneStatus_ = textOf(event, "SFStatus");
}

void CallCtlModule::setDefaultSoftphone(const std::string& name) {
  std::lock_guard lock(mutex_);
  defaultSoftphone_ = name;
}

std::string CallCtlModule::getSoftphoneDisplayName(const std::string& name) { return name; }

void CallCtlModule::reloadSettings() {
  (void)onModuleThread<bool>([this] { return readSettings(); });
  settingsRecord_->configs = getDeviceConfigurations(kSettingsRecordId, {});
}

int CallCtlModule::getEventCode(const std::string& eventType) { return cc::eventCodeOf(eventType); }

void CallCtlModule::handleHeadsetConnectionChange(const value& event) {
  const auto details = event.has_field("HSDetails") ? event.at("HSDetails") : value::object();
  const auto instance = textOf(details, "DeviceInstance");
  if (instance.empty()) return;
  std::lock_guard lock(mutex_);
  if (textOf(event, "HSConnected") == "NO") {
    headsets_.erase(instance);
    return;
  }
  auto& record = headsets_[instance];
  if (!record) record = makeRecord(instance, textOf(details, "HSName"), instance);
}

void CallCtlModule::updateSoftphoneList(const value& event) {
  std::lock_guard lock(mutex_);
  softphones_ = cc::softphoneNames(event);
}

std::shared_ptr<CHeadsetInfo> CallCtlModule::findHeadset(const std::string& deviceInstance) {
  std::lock_guard lock(mutex_);
  const auto it = headsets_.find(deviceInstance);
  return it == headsets_.end() ? nullptr : it->second;
}

void CallCtlModule::onEngineConnected() {
  log(kLogInfo, "CallCtlModule::onEngineConnected", "The agent took the connection");
}

bool CallCtlModule::isFeatureActive(const std::string& featureName) {
  std::lock_guard lock(mutex_);
  auto features = cc::settingsFeatures(ccSettings_);
  features.insert(features.end(), moduleFeatures_.begin(), moduleFeatures_.end());
  for (const auto& f : features)
    if (textOf(f, "FeatureName") == featureName) return cc::isEnabledValue(textOf(f, "FeatureValue"));
  return false;
}

std::string CallCtlModule::buildFeatureConfiguration(const std::string& featureName, bool active) {
  auto f = value::object();
  f["FeatureName"] = value::string(featureName);
  f["FeatureValue"] = value::string(cc::featureValue(featureName, active));
  return f.serialize();
}

void CallCtlModule::SetBusylightUpdateState(int on, int kind) {
  std::lock_guard lock(mutex_);
  busylightUpdating_ = on != 0;
  log(kLogInfo, "CallCtlModule::SetBusylightUpdateState",
      std::string("Busylight update ") + (on ? "starts" : "ends") + ", kind " + std::to_string(kind));
}

// --- ICallDurationReport ---

void CallCtlModule::releaseReport() {}

void CallCtlModule::onCallEvent(const value& callEvent) { addCallDetails(callEvent); }

void CallCtlModule::shutDown() {}

void CallCtlModule::sendReports() {
  const int queued = durations_.sendReports();
  if (queued > 0) log(kLogInfo, "CallCtlModule::sendReports", std::to_string(queued) + " call-duration reports queued");
}

void CallCtlModule::addCallDetails(const value& event) { (void)durations_.addCallDetails(event); }

}  // namespace ulvor::ulvorlink
