// The adapter's life: construction, start-up and sign-in, the headset list and the
// active headset, teardown.
#include "SfbBridge/CSfbBridge.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "SdkCommon/CTALVTaskExecutor.h"
#include "SfbBridge/CSFBLibLoader.h"
#include "SfbBridge/SfbTimings.h"

namespace talv_sdk::sfbbridge {
namespace {

namespace cc = talv::callcontrol::sdk;
constexpr const char* kClass = "talv_sdk::sfbbridge::CSfbBridge::";

std::mutex g_instanceMutex;
std::shared_ptr<CSfbBridge> g_instance;  // guarded by g_instanceMutex

std::shared_ptr<CSfbBridge> instance() {
  std::lock_guard lock(g_instanceMutex);
  return g_instance;
}

}  // namespace

std::shared_ptr<CSfbBridge> CSfbBridge::GetInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                    const std::string& version, const std::string& brand,
                                                    std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance) g_instance = std::make_shared<CSfbBridge>(std::move(logger), name, version, brand, std::move(finder));
  return g_instance;
}

CSfbBridge::CSfbBridge(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
                       const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_softphoneName(name),
      m_logger(std::move(logger)),
      m_callControlLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_listener(std::make_shared<CSFBCallControlListener>(std::move(finder), m_logger, *this)) {
  log(loghub::LOG_INFO, "CSfbBridge", __LINE__, "SFB Constructor.");
  m_loader = std::make_shared<CSFBLibLoader>(m_logger);
  if (m_loader->LoadBridgeLibrary(BridgeLibraryPath())) {
    m_listener->SetSoftphone(name, brand, version);
    const cc::SoftphoneInfoSt info{name, brand, version};
    m_callControlInterface = cc::CreateTelephonyPageCallControlInterface(info, m_listener, m_callControlLogger, false);
    if (!m_callControlInterface)
      log(loghub::LOG_ERROR, "CSfbBridge", __LINE__,
          "The call-control core gave no call-control object; nothing reaches the core");
  } else {
    log(loghub::LOG_ERROR, "CSfbBridge", __LINE__, "Error in loading Tolvest dll");
  }
  if (m_callControlInterface) m_eventHandler = m_callControlInterface->GetSoftphoneEventHandler();
}

CSfbBridge::~CSfbBridge() {
  m_listener->Detach();
  m_eventHandler.reset();
  m_callControlInterface.reset();
}

void CSfbBridge::SFBRunningAndLyncStarted(bool running) {
  bool initialized;
  {
    std::lock_guard lock(m_mutex);
    m_running = running;
    initialized = m_initialized;
  }
  if (!running) {
    log(loghub::LOG_ERROR, "SFBRunningAndLyncStarted", __LINE__, "SFB is not running");
    return;
  }
  log(loghub::LOG_INFO, "SFBRunningAndLyncStarted", __LINE__, "SFB is running");
  if (initialized) {
    log(loghub::LOG_ERROR, "SFBRunningAndLyncStarted", __LINE__, "SFB is already initialized");
    return;
  }
  // The task may run after the adapter has gone; it then does nothing.
  common_utils::CTALVTaskExecutor::AddTask([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->StartLyncUp();
  });
}

void CSfbBridge::StartLyncUp() {
  try {
    const auto bridge = loader();
    if (!bridge) return;  // destroyed meanwhile
    log(loghub::LOG_INFO, "StartLyncUp", __LINE__, "Getting StartLync method");
    const auto startUpLync = bridge->GetStartLyncMethod();
    if (startUpLync == nullptr) {
      log(loghub::LOG_ERROR, "StartLyncUp", __LINE__, "Error in StartUpLync function Tolvest dll");
      return;
    }
    log(loghub::LOG_INFO, "StartLyncUp", __LINE__, "Executing start Lync started");
    startUpLync(&CSfbBridge::LyncStarted);
    log(loghub::LOG_INFO, "StartLyncUp", __LINE__, "Finished executing start Lync");
  } catch (const std::exception&) {
    log(loghub::LOG_EXP, "StartLyncUp", __LINE__, "Exception in starting lync up");
  }
}

void CSfbBridge::LyncStarted(const char* message) {
  const auto self = instance();
  if (!self) return;
  if (message == nullptr) {
    self->log(loghub::LOG_ERROR, "LyncStarted", __LINE__, "Received null message from call back");
    return;
  }
  self->ProcessLyncStart(message);
}

void CSfbBridge::SFBCallBack(const char* state, const char* device) {
  const auto self = instance();
  if (!self) return;
  if (state == nullptr || device == nullptr) {
    self->log(loghub::LOG_EXP, "SFBCallBack", __LINE__, "Received null message from call back");
    return;
  }
  self->SFBStatusChanged(state, device);
}

void CSfbBridge::ProcessLyncStart(const std::string& message) {
  log(loghub::LOG_INFO, "ProcessLyncStart", __LINE__, "Received Message " + message);
  if (message == "SignedIn") {
    {
      std::lock_guard lock(m_mutex);
      if (m_initialized) return;
    }
    InitializeSFB();
    bool initialized;
    std::shared_ptr<cc::ISoftphoneEventHandler> eventHandler;
    {
      std::lock_guard lock(m_mutex);
      initialized = m_initialized;
      eventHandler = m_eventHandler;
    }
    if (eventHandler && initialized) {
      log(loghub::LOG_INFO, "ProcessLyncStart", __LINE__, "Notifying to Kestrany - SFEVT_LOGGED_IN");
      eventHandler->SoftphoneLoggedIn();
    }
  } else if (message == "SignedOut" || message == "Invalid") {
    std::shared_ptr<cc::ISoftphoneEventHandler> eventHandler;
    {
      std::lock_guard lock(m_mutex);
      m_initialized = false;
      eventHandler = m_eventHandler;
    }
    if (eventHandler) {
      log(loghub::LOG_INFO, "ProcessLyncStart", __LINE__, "Notifying to Kestrany - SFEVT_LOGGED_OUT");
      eventHandler->SoftphoneLoggedOut();
    }
  }
}

void CSfbBridge::InitializeSFB() {
  const auto bridge = loader();
  const auto init = bridge ? bridge->GetInitMethod() : nullptr;
  if (init == nullptr) {
    log(loghub::LOG_ERROR, "InitializeSFB", __LINE__, "Error in init function Tolvest dll");
    return;
  }
  log(loghub::LOG_INFO, "InitializeSFB", __LINE__, "Invoking SFB Init method");
  const bool initialized = init(&CSfbBridge::SFBCallBack) != 0;
  {
    std::lock_guard lock(m_mutex);
    m_initialized = initialized;
  }
  if (initialized) log(loghub::LOG_INFO, "InitializeSFB", __LINE__, "Initialize SFB successfull");
  else log(loghub::LOG_ERROR, "InitializeSFB", __LINE__, "Initialize SFB failed");
}

std::string CSfbBridge::GetSFBState() {
  std::this_thread::sleep_for(GetSfbTimings().stateReadPause);
  const auto bridge = loader();
  const auto current = bridge ? bridge->GetCurrentStateMethod() : nullptr;
  if (current == nullptr) {
    log(loghub::LOG_ERROR, "GetSFBState", __LINE__, "Unable to get the GetCurrentStateMethod from Tolvest dll");
    return {};
  }
  const char* state = current();
  return state != nullptr ? std::string(state) : std::string();
}

void CSfbBridge::PublishSFBState(const std::string& state) {
  const auto bridge = loader();
  const auto publish = bridge ? bridge->GetPublishCurrentStateMethod() : nullptr;
  if (publish == nullptr) {
    log(loghub::LOG_ERROR, "PublishSFBState", __LINE__,
        "Unable to get the PublishCurrentStateMethod from Tolvest dll");
    return;
  }
  if (!state.empty()) publish(state.c_str());
}

void CSfbBridge::AddHeadset(const cc::HeadsetInfoSt& info) {
  std::lock_guard lock(m_mutex);
  const bool listed = std::any_of(m_deviceList.begin(), m_deviceList.end(),
                                  [&](const cc::HeadsetInfoSt& h) { return h.instanceId == info.instanceId; });
  if (!listed) m_deviceList.push_back(info);
}

void CSfbBridge::RemoveHeadset(const cc::HeadsetInfoSt& info) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_deviceList, [&](const cc::HeadsetInfoSt& h) { return h.instanceId == info.instanceId; });
}

std::string CSfbBridge::ExtractHeadsetName(const std::string& device) {
  const auto open = device.find('(');
  const auto close = device.find(')');
  if (open == std::string::npos || close == std::string::npos) return {};
  // A ")" before the "(" leaves the name running to the end.
  const std::string name = close > open ? device.substr(open + 1, close - open - 1) : device.substr(open + 1);
  if (!name.empty()) {
    std::lock_guard lock(m_mutex);
    m_currentHeadsetName = name;
  }
  return name;
}

void CSfbBridge::SetSFBMatchingDevice() {
  std::shared_ptr<cc::ISoftphoneEventHandler> eventHandler;
  bool found = false;
  cc::HeadsetInfoSt matched;
  {
    std::lock_guard lock(m_mutex);
    eventHandler = m_eventHandler;
    // Case-sensitive, and the first match wins.
    const auto it = std::find_if(m_deviceList.begin(), m_deviceList.end(), [&](const cc::HeadsetInfoSt& h) {
      return h.friendlyName.find(m_currentHeadsetName) != std::string::npos;
    });
    if (it != m_deviceList.end()) {
      found = true;
      matched = *it;
    }
  }
  if (!eventHandler) {
    log(loghub::LOG_WARN, "SetSFBMatchingDevice", __LINE__, "SoftphoneEventHandler is null, skipping device change.");
    return;
  }
  if (found) {
    log(loghub::LOG_INFO, "SetSFBMatchingDevice", __LINE__, "headset made active :" + matched.friendlyName);
    eventHandler->ActiveDeviceChanged(true, matched.instanceId);
  } else {
    log(loghub::LOG_INFO, "SetSFBMatchingDevice", __LINE__, "Unsupported active headset");
    eventHandler->ActiveDeviceChanged(false, "");
  }
}

void CSfbBridge::DestroySfbBridge() {
  // Alive until this returns, even when the singleton held the only other reference.
  const auto self = shared_from_this();
  log(loghub::LOG_DEBUG, "DestroySfbBridge", __LINE__, "Start");
  // No headset reaches this object any more.
  m_listener->Detach();
  std::shared_ptr<ISFBLibLoader> bridge;
  std::shared_ptr<cc::ISoftphoneEventHandler> eventHandler;
  {
    std::lock_guard lock(m_mutex);
    bridge = std::move(m_loader);
    m_loader.reset();
    eventHandler = std::move(m_eventHandler);
    m_eventHandler.reset();
    m_activeCalls = 0;
    m_savedPresence.clear();
    m_currentState.clear();
    m_override = false;
    m_running = false;
    m_initialized = false;
    m_presenting = false;
  }
  if (bridge) bridge->FreeBridgeLibrary();
  bridge.reset();
  eventHandler.reset();
  std::shared_ptr<CSfbBridge> released;
  {
    std::lock_guard lock(g_instanceMutex);
    if (g_instance.get() == this) released = std::move(g_instance);
  }
  released.reset();
  log(loghub::LOG_DEBUG, "DestroySfbBridge", __LINE__, "End");
}

std::shared_ptr<ISFBLibLoader> CSfbBridge::loader() {
  std::lock_guard lock(m_mutex);
  return m_loader;
}

std::shared_ptr<cc::ISoftphoneEventHandler> CSfbBridge::handler() {
  std::lock_guard lock(m_mutex);
  return m_eventHandler;
}

void CSfbBridge::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

}  // namespace talv_sdk::sfbbridge
