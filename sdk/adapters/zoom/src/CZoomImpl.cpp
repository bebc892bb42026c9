#include "ZoomBridge/CZoomImpl.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "SdkCommon/CCommonUtilities.h"
#include "ZoomBridge/ZoomTimings.h"
#include "platform/unicode/unicode.h"
#include "platform/zoomsdk/ZoomClientSdk.h"

namespace talv_sdk::zoombridge {
namespace {

namespace cc = talv::callcontrol::sdk;
namespace unicode = ulvor::platform::unicode;
using common_utils::CCommonUtilities;

constexpr const char* kClass = "talv_sdk::zoombridge::CZoomImpl::";
// Zoom reports no call ids: every call of this adapter is this one.
constexpr const char* kCallId = "1";
constexpr const char* kZoomProcess = "Zoom";
constexpr int kRegisterKind = 3;
constexpr int kAudioEnd = 1;
constexpr int kAudioAccept = 2;
constexpr int kAudioMute = 3;
constexpr int kAudioUnmute = 4;
constexpr std::int32_t kAudioDeviceConnected = 102;
// A message record: bytes of the SDK's own, then the code, then for 102 the device name.
constexpr std::size_t kCodeOffset = 8;
constexpr std::size_t kNameOffset = kCodeOffset + sizeof(std::int32_t);

std::mutex g_instanceMutex;
std::shared_ptr<CZoomImpl> g_instance;  // guarded by g_instanceMutex

std::shared_ptr<CZoomImpl> instance() {
  std::lock_guard lock(g_instanceMutex);
  return g_instance;
}

std::int32_t messageCode(const void* message) {
  std::int32_t code;
  std::memcpy(&code, static_cast<const unsigned char*>(message) + kCodeOffset, sizeof code);
  return code;
}

std::string messageDeviceName(const void* message) {
  std::vector<std::uint16_t> units;
  for (const unsigned char* p = static_cast<const unsigned char*>(message) + kNameOffset;; p += sizeof(std::uint16_t)) {
    std::uint16_t unit;
    std::memcpy(&unit, p, sizeof unit);
    if (unit == 0) break;
    units.push_back(unit);
  }
  return unicode::utf8_from_utf16(units.data(), units.size(), unicode::malformed_e::replace).value_or("");
}

std::vector<std::uint16_t> wide(const std::string& text) {
  auto units = unicode::utf16_from_utf8(CCommonUtilities::ConvertStringToLPCWSTR(text, true),
                                        unicode::malformed_e::replace)
                   .value_or(std::vector<std::uint16_t>{});
  units.push_back(0);
  return units;
}

}  // namespace

std::shared_ptr<CZoomImpl> CZoomImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                     const std::string& version, const std::string& brand,
                                                     std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance) g_instance = std::make_shared<CZoomImpl>(std::move(logger), name, version, brand, std::move(finder));
  return g_instance;
}

CZoomImpl::CZoomImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
                     const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_logger(std::move(logger)),
      m_callControlLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_softphoneName(name) {
  log(loghub::LOG_INFO, "CZoomImpl", __LINE__, "Zoom Adapter Start -> " + name);
  m_connectionThread = std::thread(&CZoomImpl::Connect, this, name, version, brand, std::move(finder));
}

CZoomImpl::~CZoomImpl() {
  // An owner that never ran Destroy: the connection thread still uses this object.
  {
    std::lock_guard lock(m_stateMutex);
    m_keepConnecting = false;
  }
  m_wake.notify_all();
  if (m_connectionThread.joinable()) m_connectionThread.join();
  if (m_listener) m_listener->Detach();
  m_callControlInterface.reset();
}

void CZoomImpl::Connect(std::string name, std::string version, std::string brand,
                        std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  std::unique_lock lock(m_stateMutex);
  while (m_keepConnecting) {
    lock.unlock();
    const bool running =
        CCommonUtilities::checkApplicationRunning(name) || CCommonUtilities::checkApplicationRunning(kZoomProcess);
    if (running && RegisterZoomMessage()) {
      log(loghub::LOG_INFO, "Connect", __LINE__, "Zoom Registration Successfully");
      ProcessLoginEvents(finder, name, version, brand);
      lock.lock();
      m_keepConnecting = false;
      return;
    }
    log(loghub::LOG_DEBUG, "Connect", __LINE__, "Zoom is not running or registration failed, retrying...");
    log(loghub::LOG_DEBUG, "Connect", __LINE__, std::string("Zoom is running status: ") + (running ? "1" : "0"));
    lock.lock();
    // Destroy wakes the wait at once.
    m_wake.wait_for(lock, GetZoomTimings().retryInterval, [this] { return !m_keepConnecting; });
  }
}

bool CZoomImpl::RegisterZoomMessage() {
  const std::uint64_t features = GetSDKAvailableFeatures();
  if ((features & ZOOM_FEATURE_AUDIO_CALLBACK) == 0) {
    log(loghub::LOG_INFO, "RegisterZoomMessage", __LINE__, "Zoom sdk is not supporting Audio callback feature");
    return false;
  }
  if ((features & ZOOM_FEATURE_PRESENCE_CALLBACK) == 0) {
    log(loghub::LOG_INFO, "RegisterZoomMessage", __LINE__, "Zoom SDK is not supporting Presence callback feature");
    return false;
  }
  if (RegisterMsg(kRegisterKind, 0) == 0) {
    log(loghub::LOG_INFO, "RegisterZoomMessage", __LINE__, "Register msg fail!");
    return false;
  }
  if (SetAudioCallBack(&CZoomImpl::ZoomAudioCallBack) != 0) {
    log(loghub::LOG_INFO, "RegisterZoomMessage", __LINE__, "AudioCallBack failed");
    return false;
  }
  if (SetIMPresenceCallBack(&CZoomImpl::ZoomPresenceCallBack) != 0) {
    log(loghub::LOG_INFO, "RegisterZoomMessage", __LINE__, "PresenceCallBack failed");
    return false;
  }
  return true;
}

void CZoomImpl::ProcessLoginEvents(const std::shared_ptr<softphone_hub::IInstalledSPFinder>& finder,
                                   const std::string& name, const std::string& version, const std::string& brand) {
  std::shared_ptr<CZoomCallControlListener> listener;
  {
    std::lock_guard lock(m_stateMutex);
    if (m_loggedIn) return;
    if (!m_listener) m_listener = std::make_shared<CZoomCallControlListener>(m_logger, finder, *this);
    listener = m_listener;
  }
  const cc::SoftphoneInfoSt info{name, brand, version};
  auto callControl = cc::CreateCallControlInstance(info, listener, m_callControlLogger, false);
  if (!callControl) {
    // Without a call-control object there is nobody to report to: the adapter stays inert.
    log(loghub::LOG_ERROR, "ProcessLoginEvents", __LINE__,
        "The call-control core gave no call-control object; the Zoom adapter stays inactive");
    return;
  }
  auto eventHandler = callControl->GetSoftphoneEventHandler();
  listener->SetSoftphone(name, version);
  std::unique_ptr<cc::ICallControlInterface> previous;
  {
    std::lock_guard lock(m_stateMutex);
    previous = std::exchange(m_callControlInterface, std::move(callControl));
    m_eventHandler = eventHandler;
  }
  previous.reset();
  if (eventHandler) {
    eventHandler->SoftphoneLoggedIn();
    log(loghub::LOG_INFO, "ProcessLoginEvents", __LINE__, "Notifying Zoom login");
  } else {
    log(loghub::LOG_ERROR, "ProcessLoginEvents", __LINE__, "Softphone Event Handler is null");
  }
  std::lock_guard lock(m_stateMutex);
  m_loggedIn = true;
}

void CZoomImpl::AcceptCall(const std::string& callId) {
  if (SetAudioCmd(kAudioAccept) != 0) return;
  std::lock_guard lock(m_stateMutex);
  m_currentCall = callId;
}

void CZoomImpl::CallEnded() {
  log(loghub::LOG_INFO, "CallEnded", __LINE__, "Start");
  SetAudioCmd(kAudioEnd);
  {
    std::lock_guard lock(m_stateMutex);
    m_endedFromHeadset = true;
    m_currentCall.clear();
    if (m_activeCallCount > 0) --m_activeCallCount;
  }
  log(loghub::LOG_INFO, "CallEnded", __LINE__, "End");
}

bool CZoomImpl::MuteCall(bool mute) {
  log(loghub::LOG_INFO, "MuteCall", __LINE__, "Start");
  const int result = SetAudioCmd(mute ? kAudioMute : kAudioUnmute);
  log(loghub::LOG_INFO, "MuteCall", __LINE__, "End");
  return result == 0;
}

void CZoomImpl::AddHeadset(const cc::HeadsetInfoSt& info) {
  std::lock_guard lock(m_mutex);
  const bool listed = std::any_of(m_deviceList.begin(), m_deviceList.end(),
                                  [&](const cc::HeadsetInfoSt& h) { return h.instanceId == info.instanceId; });
  if (!listed) m_deviceList.push_back(info);
  DeviceListUpdated();
}

void CZoomImpl::RemoveHeadset(const cc::HeadsetInfoSt& info) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_deviceList, [&](const cc::HeadsetInfoSt& h) { return h.instanceId == info.instanceId; });
  DeviceListUpdated();
}

void CZoomImpl::InformHeadsetConnected(const cc::HeadsetInfoSt& info) {
  std::string deviceName = info.friendlyName;
  const auto open = info.friendlyName.find('(');
  const auto close = info.friendlyName.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close >= open + 2) {
    deviceName = info.friendlyName.substr(open + 1, close - open - 1);
  }
  const auto name = wide(deviceName);
  const auto first = wide(std::to_string(info.vendorId));
  const auto second = wide(std::to_string(info.productId));
  const int status = SetAudioDevice(name.data(), first.data(), second.data());
  log(loghub::LOG_INFO, "InformHeadsetConnected", __LINE__,
      "Zoom Audio device " + deviceName + " registration status -> " + std::to_string(status));
}

void CZoomImpl::Destroy() {
  log(loghub::LOG_INFO, "Destroy", __LINE__, "Start");
  Disconnect();
  log(loghub::LOG_INFO, "Destroy", __LINE__, "End");
}

void CZoomImpl::Disconnect() {
  {
    std::lock_guard lock(m_stateMutex);
    m_keepConnecting = false;
  }
  m_wake.notify_all();
  if (m_connectionThread.joinable()) m_connectionThread.join();
  // No headset request reaches this object once it is ending.
  if (m_listener) m_listener->Detach();
  bool loggedIn;
  std::shared_ptr<cc::ISoftphoneEventHandler> eventHandler;
  std::unique_ptr<cc::ICallControlInterface> callControl;
  {
    std::lock_guard lock(m_stateMutex);
    loggedIn = std::exchange(m_loggedIn, false);
    eventHandler = std::move(m_eventHandler);
    m_eventHandler.reset();
    callControl = std::move(m_callControlInterface);
  }
  if (loggedIn && eventHandler) {
    log(loghub::LOG_INFO, "Disconnect", __LINE__, "Notifying Zoom logout");
    eventHandler->SoftphoneLoggedOut();
  }
  eventHandler.reset();
  log(loghub::LOG_INFO, "Disconnect", __LINE__, "delete talv call control interface");
  callControl.reset();
  std::shared_ptr<CZoomImpl> released;
  {
    std::lock_guard lock(g_instanceMutex);
    // The caller's own reference keeps this object alive until Destroy returns.
    if (g_instance.get() == this) released = std::move(g_instance);
  }
  released.reset();
  DestroySdkChannel();
}

std::shared_ptr<cc::ISoftphoneEventHandler> CZoomImpl::handler() {
  std::lock_guard lock(m_stateMutex);
  return m_eventHandler;
}

void CZoomImpl::ZoomAudioCallBack(const void* message) {
  const auto self = instance();
  if (!self || !message) return;
  const std::int32_t code = messageCode(message);
  self->OnAudio(code, code == kAudioDeviceConnected ? messageDeviceName(message) : std::string());
}

void CZoomImpl::ZoomPresenceCallBack(const void* message) {
  const auto self = instance();
  if (!self || !message) return;
  self->OnPresence(messageCode(message));
}

void CZoomImpl::OnAudio(std::int32_t code, const std::string& deviceName) {
  const char* method = "ZoomAudioCallBack";
  log(loghub::LOG_INFO, method, __LINE__, "Received audio cmd=" + std::to_string(code));
  const auto eventHandler = handler();
  if (!eventHandler) {
    log(loghub::LOG_INFO, method, __LINE__, "Softphone Event Handler is null");
    return;
  }
  switch (code) {
    case 0:
      log(loghub::LOG_INFO, method, __LINE__, "Unknown state");
      break;
    case 1: {
      {
        std::lock_guard lock(m_stateMutex);
        m_currentCall.clear();
        if (m_activeCallCount > 0) --m_activeCallCount;
      }
      eventHandler->CallEnded(kCallId);
      log(loghub::LOG_INFO, method, __LINE__, std::string("MSG_SP_ENDED = ") + kCallId);
      break;
    }
    case 2: {
      bool endFirst = false;
      {
        std::lock_guard lock(m_stateMutex);
        if (m_endedFromHeadset && m_activeCallCount > 1) {
          endFirst = true;
          m_endedFromHeadset = false;
          --m_activeCallCount;
        }
        m_currentCall = kCallId;
        ++m_activeCallCount;
      }
      if (endFirst) {
        eventHandler->CallEnded(kCallId);
        log(loghub::LOG_INFO, method, __LINE__, std::string("MSG_SP_ENDED = ") + kCallId);
      }
      eventHandler->CallActive(kCallId);
      log(loghub::LOG_INFO, method, __LINE__, std::string("MSG_SP_ACCEPTED = ") + kCallId);
      break;
    }
    case 3:
      eventHandler->MuteStatusChanged(true);
      log(loghub::LOG_INFO, method, __LINE__, "MSG_SP_MUTE");
      break;
    case 4:
      eventHandler->MuteStatusChanged(false);
      log(loghub::LOG_INFO, method, __LINE__, "MSG_SP_UNMUTE");
      break;
    case 5:
      eventHandler->IncomingCall(kCallId);
      log(loghub::LOG_INFO, method, __LINE__, std::string("MSG_SP_INCOMING = ") + kCallId);
      break;
    case 6: {
      bool noCall;
      {
        std::lock_guard lock(m_stateMutex);
        noCall = m_currentCall.empty();
      }
      if (noCall) {
        eventHandler->OutgoingCall(kCallId);
        log(loghub::LOG_INFO, method, __LINE__, std::string("MSG_SP_OUTGOING") + kCallId);
      }
      break;
    }
    case 9:
      log(loghub::LOG_INFO, method, __LINE__, "ZoomAudio_HOOK_ON_FAILED");
      break;
    case kAudioDeviceConnected: {
      std::lock_guard lock(m_mutex);
      m_connectedHeadsetName = CCommonUtilities::ConvertWstringtoString(deviceName);
      DeviceListUpdated();
      log(loghub::LOG_INFO, method, __LINE__, "Connected Headset = " + m_connectedHeadsetName);
      break;
    }
    default:
      break;
  }
}

void CZoomImpl::OnPresence(std::int32_t code) {
  const char* method = "ZoomPresenceCallBack";
  log(loghub::LOG_INFO, method, __LINE__, "Received presence cmd=" + std::to_string(code));
  const auto eventHandler = handler();
  if (!eventHandler) {
    log(loghub::LOG_INFO, method, __LINE__, "Softphone handler is nullptr");
    return;
  }
  switch (code) {
    case 0: break;
    case 1: eventHandler->PresenceChanged("Available"); break;
    case 2: log(loghub::LOG_INFO, method, __LINE__, "IncomingCall Presence"); break;
    case 3: eventHandler->PresenceChanged("Busy"); break;
    case 4: eventHandler->PresenceChanged("DoNotDisturb"); break;
    case 5: eventHandler->PresenceChanged("Offline"); break;
    case 6: eventHandler->PresenceChanged("Away"); break;
    default: log(loghub::LOG_INFO, method, __LINE__, "No presence callback received from the Zoom"); break;
  }
}

void CZoomImpl::DeviceListUpdated() {
  if (m_connectedHeadsetName.empty()) {
    log(loghub::LOG_INFO, "DeviceListUpdated", __LINE__, "Nothing to process");
    return;
  }
  cc::HeadsetInfoSt matched;
  const bool found = ZoomMatchingDevice(matched);
  const auto eventHandler = handler();
  if (!eventHandler) {
    log(loghub::LOG_ERROR, "DeviceListUpdated", __LINE__, "SoftphoneEventHandler is null");
    return;
  }
  if (found) {
    log(loghub::LOG_INFO, "DeviceListUpdated", __LINE__, "headset made active :" + matched.friendlyName);
    eventHandler->ActiveDeviceChanged(true, matched.instanceId);
  } else {
    log(loghub::LOG_INFO, "DeviceListUpdated", __LINE__, "Unsupported active headset");
    eventHandler->ActiveDeviceChanged(false, "");
  }
}

bool CZoomImpl::ZoomMatchingDevice(cc::HeadsetInfoSt& info) {
  const std::string wanted = unicode::ascii_lower(m_connectedHeadsetName);
  bool found = false;
  for (const auto& record : m_deviceList) {
    const std::string display = unicode::ascii_lower(record.friendlyName);
    if (display.size() >= wanted.size() && display.find(wanted) != std::string::npos) {
      log(loghub::LOG_INFO, "ZoomMatchingDevice", __LINE__, "Device Name Matching Logic Satisfied");
      info = record;  // the last match wins
      found = true;
    }
  }
  return found;
}

void CZoomImpl::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

}  // namespace talv_sdk::zoombridge
