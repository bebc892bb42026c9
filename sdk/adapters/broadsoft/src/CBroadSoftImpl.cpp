/*
 * Joins a headset-side listener to the connection manager that talks to the BroadSoft client.
 * Headset requests come in from the listener through IBroadSoftHSEvents and are passed to the
 * manager; client events come back through IBroadSoftSPEvents. One shared instance is kept in
 * g_instance and handed out by CreateInstance. The order of setup matters: the manager is created
 * last and removed first, because its connection thread calls into this object.
 */
#include "BroadSoftBridge/CBroadSoftImpl.h"

#include "AdapterCommon/DirectAdapterFrame.h"
#include "BroadSoftBridge/CBroadSoftConnectionManager.h"

namespace talv_sdk::broadsoftbridge {
namespace {

constexpr const char* kClass = "talv_sdk::broadsoftbridge::CBroadSoftImpl::";

// The entries are matched by position, so their order must follow the members of
// SoftphoneReportLines. In each pair the spaces at the inner ends leave room for a call id between
// the two texts.
constexpr AdapterCommon::SoftphoneReportLines kReportLines{
    "BroadSoft adpater requesting login event",
    {"Creating Broadsoft Incoming Call ", ""},
    {"Creating BroadSoft Outgoing Call ", ""},
    {"Incoming/Outgoing BroadSoft Call ", " Accepted"},
    {"BroadSoft Active Call with Id ", " Ended"},
    {"BroadSoft Active Call with Id ", " held"},
    {"BroadSoft Held Call with Id ", " Resumed"},
};

AdapterCommon::AdapterInstance<CBroadSoftImpl> g_instance;

}  // namespace

std::shared_ptr<CBroadSoftImpl> CBroadSoftImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                               const std::string& name, const std::string& version,
                                                               const std::string& brand,
                                                               std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                                                               int retryIntervalMs) {
  // The lambda captures by reference and moves the logger and finder away, so it must run at most
  // once and before CreateInstance returns.
  return g_instance.Obtain([&] {
    return std::make_shared<CBroadSoftImpl>(std::move(logger), name, version, brand, std::move(finder),
                                            retryIntervalMs);
  });
}

void CBroadSoftImpl::Destroy() {
  log("Destroy", __LINE__, "Start Destroying Broadsoft Impl");
  // Other holders of the shared pointer can keep this object alive after the release, so the
  // connection is ended explicitly and not left to the destructor.
  g_instance.Release([this] {
    if (m_connectionManager) m_connectionManager->DestroyConnectionManager();
  });
}

// The logger parameter is moved into the base class first and is empty afterwards. Later steps
// therefore fetch it through this->logger().
CBroadSoftImpl::CBroadSoftImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                               const std::string& version, const std::string& brand,
                               std::shared_ptr<softphone_hub::IInstalledSPFinder> finder, int retryIntervalMs)
    : TDirectAdapter(std::move(logger), name, kClass, kReportLines),
      m_listener(std::make_shared<CBroadSoftCallControlListener>(this->logger(), name, brand,
                                                                 static_cast<IBroadSoftHSEvents*>(this),
                                                                 std::move(finder))) {
  log("CBroadSoftImpl", __LINE__, "Creating Broadsoft Adapter");
  // Set before the listener is handed to the call control, so the version is in place when it is
  // first used there.
  m_listener->SetSoftphoneVersion(version);
  CreateCallControl({name, brand, version}, m_listener, "CBroadSoftImpl");
  // Last, because this starts the registration thread, whose events can arrive at once and need
  // the listener and call control in place.
  m_connectionManager = std::make_shared<CBroadSoftConnectionManager>(
      this->logger(), static_cast<IBroadSoftSPEvents*>(this), retryIntervalMs);
  log("CBroadSoftImpl", __LINE__, "End");
}

CBroadSoftImpl::~CBroadSoftImpl() {
  // First, while the rest of this object still stands: the manager ends its connection,
  // whose threads report into this object.
  m_connectionManager.reset();
  // By now the manager has joined its registration thread and closed its socket client, so the
  // call control is taken down after the client side.
  EndCallControl();
}

void CBroadSoftImpl::ProcessEndCall(const std::string_view& callId) { ReportEnded(callId, false); }

void CBroadSoftImpl::AcceptBroadSoftCall(const std::string_view& callId) {
  log("AcceptBroadSoftCall", __LINE__, "Start Accept");
  // The manager is null until the end of the constructor and again once the destructor has reset
  // it, so a headset request arriving at those times does nothing. The same test guards the other
  // requests below.
  if (m_connectionManager) m_connectionManager->RequestAcceptCall(callId);
}

void CBroadSoftImpl::EndBroadSoftCall(const std::string_view& callId) {
  log("EndBroadSoftCall", __LINE__, "Start End Call");
  if (m_connectionManager) m_connectionManager->RequestEndCall(callId);
}

void CBroadSoftImpl::HoldBroadSoftCall(const std::string_view& callId) {
  log("HoldBroadSoftCall", __LINE__, "Start Hold");
  if (m_connectionManager) m_connectionManager->RequestHoldCall(callId);
}

void CBroadSoftImpl::ResumeBroadSoftCall(const std::string_view& callId) {
  log("ResumeBroadSoftCall", __LINE__, "Start Resume");
  if (m_connectionManager) m_connectionManager->RequestResumeCall(callId);
}

void CBroadSoftImpl::RejectBroadSoftCall(const std::string_view& callId) {
  log("RejectBroadSoftCall", __LINE__, "Start Reject");
  if (m_connectionManager) m_connectionManager->RequestRejectCall(callId);
}

void CBroadSoftImpl::MuteBroadSoftCall(bool mute) {
  log("MuteBroadSoftCall", __LINE__, "Start Mute");
  if (m_connectionManager) m_connectionManager->RequestMute(mute);
}

// The argument is ignored, as the manager redials from the last outgoing call it recorded. The
// request is passed as a callback to RedialIfPreferred and not run directly.
void CBroadSoftImpl::RedialLastUser(const std::string_view&) {
  RedialIfPreferred("RedialLastUser", [this] {
    if (m_connectionManager) m_connectionManager->RequestRedialLastUser();
  });
}

// Goes to LogOffhook and not to the manager, so lifting the handset sends no command to the client
// from here.
void CBroadSoftImpl::OffhookEvent(const std::string_view& device) { LogOffhook("OffhookEvent", device); }

}  // namespace talv_sdk::broadsoftbridge
