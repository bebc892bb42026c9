#include "SwyxBridge/CSwyxCallControlListener.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <stdexcept>

namespace talv_sdk::swyxbridge {
namespace {

constexpr const char* kClass = "talv_sdk::swyxbridge::CSwyxCallControlListener::";

}  // namespace

std::optional<long> LineOfCallId(const std::string& callId) {
  try {
    const long value = std::stol(callId, nullptr, 10);
    // A long is wider than SwyxIt!'s line numbers here.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return value;
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
}

CSwyxCallControlListener::CSwyxCallControlListener(internal::ISwyxImpl* adapter,
                                                   std::shared_ptr<loghub::ILogHub> logger,
                                                   std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_adapter(adapter), m_logger(std::move(logger)), m_finder(std::move(finder)) {}

CSwyxCallControlListener::~CSwyxCallControlListener() {
  m_events.reset();
  m_finder.reset();
  m_logger.reset();
}

void CSwyxCallControlListener::log(const char* method, int line, const std::string& text,
                                   loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

std::optional<long> CSwyxCallControlListener::line(const char* method, const std::string& callId) const {
  const auto number = LineOfCallId(callId);
  if (!number) log(method, __LINE__, "Call id is not a line number: " + callId, loghub::LOG_ERROR);
  return number;
}

void CSwyxCallControlListener::SetSoftphoneName(const std::string& name) {
  std::lock_guard lock(m_textMutex);
  if (&name != &m_name) m_name = name;
}

void CSwyxCallControlListener::SetSoftphoneBrand(std::string_view brand) {
  std::lock_guard lock(m_textMutex);
  m_brand = brand;
}

void CSwyxCallControlListener::SetSoftphoneVersion(std::string_view version) {
  std::lock_guard lock(m_textMutex);
  m_version = version;
}

void CSwyxCallControlListener::SetSoftphoneEventHandler(
    std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler) {
  std::lock_guard lock(m_textMutex);
  if (handler) m_events = std::move(handler);
}

void CSwyxCallControlListener::ReleaseSoftphoneEventHandler() {
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> gone;
  std::lock_guard lock(m_textMutex);
  gone.swap(m_events);
}

void CSwyxCallControlListener::LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) {
  log("LoginStatusChanged", __LINE__, "LoginStatusChanged from talv");
  std::string name, brand, version;
  {
    std::lock_guard lock(m_textMutex);
    name = m_name;
    brand = m_brand;
    version = m_version;
  }
  if (m_finder) m_finder->UpdateSPLoginStatus(name, brand, version, static_cast<int>(status) == 1);
  switch (static_cast<int>(status)) {
    case 0: log("LoginStatusChanged", __LINE__, "LoggedOut"); break;
    case 1: log("LoginStatusChanged", __LINE__, "LoggedIn"); break;
    default: log("LoginStatusChanged", __LINE__, "Unsupported login status"); break;
  }
}

void CSwyxCallControlListener::HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetAvailable", __LINE__, "Headset " + headset.instanceId + "added");
  std::lock_guard lock(m_headsetMutex);
  const bool listed = std::any_of(m_headsets.begin(), m_headsets.end(),
                                  [&](const auto& h) { return h.instanceId == headset.instanceId; });
  if (listed) return;
  m_headsets.push_back(headset);
  if (m_adapter) m_adapter->UpdateHeadsetDetails(m_headsets);
}

void CSwyxCallControlListener::HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  log("HeadsetRemoved", __LINE__, "Headset " + headset.instanceId + "removed");
  std::lock_guard lock(m_headsetMutex);
  std::erase_if(m_headsets, [&](const auto& h) { return h.instanceId == headset.instanceId; });
  if (m_adapter) m_adapter->UpdateHeadsetDetails(m_headsets);
}

void CSwyxCallControlListener::HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt&) {
  log("HeadsetConnected", __LINE__, "send HeadsetConnected event to SP");
}

void CSwyxCallControlListener::HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt&) {
  log("HeadsetDisconnected", __LINE__, "send Headset disconnected event to SP");
}

void CSwyxCallControlListener::AcceptCall(const std::string& callId) {
  log("AcceptCall", __LINE__, "send call accept event to SP: " + callId);
  if (const auto number = line("AcceptCall", callId); number && m_adapter) m_adapter->AcceptCall(*number);
}

void CSwyxCallControlListener::HoldCall(const std::string& callId) {
  log("HoldCall", __LINE__, "send call hold event to SP: " + callId);
  if (const auto number = line("HoldCall", callId); number && m_adapter) m_adapter->HoldCall(*number);
}

void CSwyxCallControlListener::ResumeCall(const std::string& callId) {
  log("ResumeCall", __LINE__, "send call resume event to SP: " + callId);
  if (const auto number = line("ResumeCall", callId); number && m_adapter) m_adapter->ResumeCall(*number);
}

void CSwyxCallControlListener::EndCall(const std::string& callId) {
  log("EndCall", __LINE__, "send call end event to SP: " + callId);
  if (const auto number = line("EndCall", callId); number && m_adapter) m_adapter->EndCall(*number);
}

void CSwyxCallControlListener::RejectCall(const std::string& callId) {
  log("RejectCall", __LINE__, "send call reject event to SP: " + callId);
  if (const auto number = line("RejectCall", callId); number && m_adapter) m_adapter->RejectCall(*number);
}

void CSwyxCallControlListener::SetMuteStatus(bool mute) {
  log("SetMuteStatus", __LINE__, std::string("SendMuteStatus to talv: ") + (mute ? "1" : "0"));
  if (m_adapter) m_adapter->MuteCall(mute);
}

void CSwyxCallControlListener::OffHook(const std::string& callId) {
  log("OffHook", __LINE__, "Send OffHook to talv for Call ID: " + callId);
  if (m_adapter) m_adapter->OffHook();
}

void CSwyxCallControlListener::Redial(const std::string& text) {
  log("Redial", __LINE__, "Send Redial Status to talv: " + text);
  if (m_adapter) m_adapter->Redial();
}

}  // namespace talv_sdk::swyxbridge
