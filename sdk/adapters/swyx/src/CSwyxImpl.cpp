#include "SwyxBridge/CSwyxImpl.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <sstream>

#include "SwyxBridge/CSwyxConnection.h"

namespace talv_sdk::swyxbridge {
namespace {

using namespace CLMgr;

constexpr const char* kClass = "talv_sdk::swyxbridge::CSwyxImpl::";

// The process's adapter object; creations are serialised, the object is read by tasks.
std::mutex g_createMutex;
std::mutex g_singletonMutex;
std::shared_ptr<CSwyxImpl> g_singleton;

std::shared_ptr<CSwyxImpl> currentSingleton() {
  std::lock_guard lock(g_singletonMutex);
  return g_singleton;
}

BSTR copyOf(BSTR text) { return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr; }

}  // namespace

std::shared_ptr<CSwyxImpl> CSwyxImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                     const std::string& version, const std::string& brand,
                                                     std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  std::lock_guard create(g_createMutex);
  if (auto current = currentSingleton()) return current;
  std::shared_ptr<CSwyxImpl> made(new CSwyxImpl(std::move(logger), name, version, brand, std::move(finder)));
  {
    // Stored before the connection exists, so that the tasks it posts find their adapter.
    std::lock_guard lock(g_singletonMutex);
    g_singleton = made;
  }
  try {
    made->Connect(version, brand);
  } catch (...) {
    made->ReleaseResources();
    throw;
  }
  return made;
}

CSwyxImpl::CSwyxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
                     const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : m_name(name),
      m_logger(logger),
      m_coreLogger(std::make_shared<AdapterCommon::CCallControlLogger>(logger)),
      m_listener(std::make_shared<CSwyxCallControlListener>(static_cast<internal::ISwyxImpl*>(this), logger,
                                                            std::move(finder))),
      m_deviceRoleNames{{0, "Unknown"}, {1, "Headset"},   {2, "SpeakerPhone"},
                        {3, "BusyLight"}, {4, "Camera"},  {5, "Dongle"},
                        {6, "Microphone"}, {7, "DAC"},    {8, "ExtensionCable"}} {
  log(loghub::LOG_INFO, "CSwyxImpl", __LINE__, "Start after varible initialization");
  m_lastDialledNumber = SysAllocString(u"");
  const talv::callcontrol::sdk::SoftphoneInfoSt info{name, brand, version};
  try {
    m_callControl = talv::callcontrol::sdk::CreateCallControlInterfaceWithSequenceHeadsetEvents(info, m_listener,
                                                                                               m_coreLogger, false);
  } catch (...) {
    // No destructor runs for an object whose construction fails.
    SysFreeString(m_lastDialledNumber);
    throw;
  }
  if (m_callControl) {
    m_events = m_callControl->GetSoftphoneEventHandler();
    if (!m_events)
      log(loghub::LOG_INFO, "CSwyxImpl", __LINE__, "Failed to get softphone handler from call control interface");
  } else {
    log(loghub::LOG_INFO, "CSwyxImpl", __LINE__, "Failed to create call control interface object");
  }
}

void CSwyxImpl::Connect(const std::string& version, const std::string& brand) {
  auto made = CSwyxConnection::GetInstance(weak_from_this(), logger());
  auto line = made->GetClientLinePub();
  auto manager = made->GetClientLineMgrPub();
  auto selected = made->GetSelectedLinePub();
  auto table = made->GetGlobalInterfaceTable();
  {
    std::lock_guard lock(m_mutex);
    m_connection = made;
    m_commandLine = std::move(line);
    m_lineManager = std::move(manager);
    m_selectedLine = std::move(selected);
    m_interfaceTable = std::move(table);
  }
  m_listener->SetSoftphoneBrand(brand);
  m_listener->SetSoftphoneVersion(version);
  log(loghub::LOG_INFO, "CSwyxImpl", __LINE__, "End");
}

void CSwyxImpl::AdoptConnection(std::shared_ptr<internal::ISwyxConnection> connection) {
  std::lock_guard lock(m_mutex);
  m_connection = std::move(connection);
}

CSwyxImpl::~CSwyxImpl() {
  // A login task that ran into the release may have handed the listener the handler again.
  m_listener->ReleaseSoftphoneEventHandler();
  m_callControl.reset();
  SysFreeString(m_lastDialledNumber);
}

void CSwyxImpl::Destroy() const {
  const auto connection = this->connection();
  const auto single = currentSingleton();
  // Only the process's object ends its connection; one released before has none.
  if (single.get() != this) return;
  single->ReleaseResources();
  if (connection) connection->DestroySwyxItSPResources();
}

void CSwyxImpl::ReleaseResources() {
  {
    std::lock_guard lock(m_mutex);
    m_headsetDetails.clear();
    m_headsetCount = 0;
  }
  if (IsLive()) {
    if (const auto conn = connection()) conn->InformSwyxPLI(0);
  }
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> callControl;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler;
  {
    std::lock_guard lock(m_mutex);
    SysFreeString(m_lastDialledNumber);
    m_lastDialledNumber = nullptr;
    handler = std::move(m_events);
  }
  handler.reset();
  m_listener->ReleaseSoftphoneEventHandler();
  log(loghub::LOG_INFO, "ReleaseResources", __LINE__, "delete talv call control interface");
  {
    std::lock_guard lock(m_mutex);
    callControl = std::move(m_callControl);
  }
  callControl.reset();
  std::shared_ptr<CSwyxImpl> gone;
  {
    std::lock_guard lock(g_singletonMutex);
    if (g_singleton.get() == this) gone.swap(g_singleton);
  }
  std::shared_ptr<internal::ISwyxConnection> connection;
  std::shared_ptr<internal::ISwyxClientLinePub2> details;
  std::shared_ptr<internal::ISwyxClientLinePub> command, selected;
  std::shared_ptr<internal::ISwyxClientLineMgrPub> manager;
  std::shared_ptr<internal::ISwyxGlobalInterfaceTable> table;
  std::shared_ptr<loghub::ILogHub> logger;
  {
    std::lock_guard lock(m_mutex);
    logger = std::move(m_logger);
    connection = std::move(m_connection);
    details = std::move(m_lineDetailsSource);
    command = std::move(m_commandLine);
    manager = std::move(m_lineManager);
    selected = std::move(m_selectedLine);
    table = std::move(m_interfaceTable);
  }
}

bool CSwyxImpl::IsLive() const { return currentSingleton().get() == this; }

std::shared_ptr<loghub::ILogHub> CSwyxImpl::logger() const {
  std::lock_guard lock(m_mutex);
  return m_logger;
}

void CSwyxImpl::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (const auto l = logger()) l->writeLog(type, std::string(kClass) + method, line, text);
}

void CSwyxImpl::LogFailedResult(bool ok, const char* method, int line) const {
  if (!ok) log(loghub::LOG_DEBUG, method, line, "Result return failure");
}

std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> CSwyxImpl::events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::shared_ptr<internal::ISwyxConnection> CSwyxImpl::connection() const {
  std::lock_guard lock(m_mutex);
  return m_connection;
}

std::shared_ptr<internal::ISwyxClientLineMgrPub> CSwyxImpl::lineManager() const {
  std::lock_guard lock(m_mutex);
  return m_lineManager;
}

std::shared_ptr<internal::ISwyxClientLineMgrPub> CSwyxImpl::refreshLineManager() {
  const auto conn = connection();
  auto fetched = conn ? conn->GetClientLineMgrPub() : nullptr;
  std::lock_guard lock(m_mutex);
  m_lineManager = fetched;
  return fetched;
}

std::string CSwyxImpl::GetHeadsetDetails() const {
  std::lock_guard lock(m_mutex);
  return m_headsetDetails;
}

int CSwyxImpl::GetHeadsetCount() const {
  std::lock_guard lock(m_mutex);
  return m_headsetCount;
}

void CSwyxImpl::UpdateHeadsetDetails(const std::vector<talv::callcontrol::sdk::HeadsetInfoSt>& headsets) {
  if (!IsLive()) return;
  std::string text;
  if (!headsets.empty()) {
    Poco::JSON::Array list;
    for (const auto& headset : headsets) {
      const auto role = m_deviceRoleNames.find(headset.role);
      if (role == m_deviceRoleNames.end()) continue;
      Poco::JSON::Object::Ptr entry = new Poco::JSON::Object();
      entry->set("HSName", headset.name);
      entry->set("HSRole", role->second);
      list.add(entry);
    }
    std::ostringstream out;
    list.stringify(out, 2);
    text = out.str();
  }
  {
    std::lock_guard lock(m_mutex);
    m_headsetDetails = std::move(text);
    m_headsetCount = static_cast<int>(headsets.size());
  }
  if (const auto conn = connection()) conn->InformSwyxPLI(2);
}

void CSwyxImpl::InformSwyxUpdateLogIn() {
  log(loghub::LOG_INFO, "InformSwyxUpdateLogIn", __LINE__, "Start");
  const auto handler = events();
  if (IsLive() && handler) {
    const auto manager = refreshLineManager();
    if (!manager) {
      LogFailedResult(false, "InformSwyxUpdateLogIn", __LINE__);
      return;
    }
    long lines = 0;
    {
      std::lock_guard lock(m_mutex);
      lines = m_iNumberOfLines;
    }
    const bool linesOk = manager->GetNumberOfLines(lines);
    LogFailedResult(linesOk, "InformSwyxUpdateLogIn", __LINE__);
    const auto selected = manager->GetSelectedLine();
    long number = 0;
    {
      std::lock_guard lock(m_mutex);
      m_iNumberOfLines = lines;
      m_selectedLine = selected;
      number = m_iSelectedLineNumber;
    }
    const bool numberOk = manager->GetSelectedLineNumber(number);
    LogFailedResult(numberOk, "InformSwyxUpdateLogIn", __LINE__);
    {
      std::lock_guard lock(m_mutex);
      m_iSelectedLineNumber = number;
    }
    m_listener->SetSoftphoneEventHandler(handler);
    m_listener->SetSoftphoneName(m_name);
    handler->SoftphoneLoggedIn();
    log(loghub::LOG_INFO, "InformSwyxUpdateLogIn", __LINE__, "Inform to AM SwyxIt! logged in ");
  }
  log(loghub::LOG_INFO, "InformSwyxUpdateLogIn", __LINE__, "End");
}

void CSwyxImpl::InformSwyxUpdateLogOut() const {
  log(loghub::LOG_INFO, "InformSwyxUpdateLogOut", __LINE__, "Start");
  const auto handler = events();
  if (IsLive() && handler) {
    log(loghub::LOG_INFO, "InformSwyxUpdateLogOut", __LINE__, "Inform to AM SwyxIt! logged Out ");
    handler->SoftphoneLoggedOut();
  }
  log(loghub::LOG_INFO, "InformSwyxUpdateLogOut", __LINE__, "End");
}

void CSwyxImpl::UpdateDNDStatus(bool dnd) {
  if (!IsLive()) return;
  if (const auto handler = events()) handler->DNDStatusChanged(dnd);
}

void CSwyxImpl::OnClientLineManagerSelectionChanged() const {
  if (!IsLive()) return;
  const auto conn = connection();
  const bool loggedIn = conn && conn->IsSwyxLoggedIn();
  log(loghub::LOG_DEBUG, "OnClientLineManagerSelectionChanged", __LINE__,
      std::string("LineSelectionChanged: loggedIn=") + (loggedIn ? "1" : "0"));
  if (conn && conn->IfSwyxRunning() && !loggedIn) {
    log(loghub::LOG_INFO, "OnClientLineManagerSelectionChanged", __LINE__,
        "SwyxIt! re-login detected via PubCLMgrLineSelectionChangedMessage, triggering login");
    conn->InformSwyxLogInStatusChanged(true);
  }
}

void CSwyxImpl::OnClientLineManagerShutDownRequest() {
  const auto conn = connection();
  if (!conn || !IsLive()) return;
  {
    std::lock_guard lock(m_mutex);
    m_headsetDetails.clear();
  }
  log(loghub::LOG_DEBUG, "OnClientLineManagerShutDownRequest", __LINE__, "from case PubCLMgrClientShutDownRequest");
  conn->InformSwyxLogInStatusChanged(false);
  if (!conn->IfSwyxRunning()) {
    log(loghub::LOG_INFO, "OnClientLineManagerShutDownRequest", __LINE__,
        "SwyxIt! process terminated, releasing COM resources for upgrade");
    conn->ReleaseResources();
    std::shared_ptr<internal::ISwyxClientLineMgrPub> manager;
    std::shared_ptr<internal::ISwyxGlobalInterfaceTable> table;
    std::shared_ptr<internal::ISwyxClientLinePub> selected, command;
    std::shared_ptr<internal::ISwyxClientLinePub2> details;
    std::lock_guard lock(m_mutex);
    manager = std::move(m_lineManager);
    table = std::move(m_interfaceTable);
    selected = std::move(m_selectedLine);
    command = std::move(m_commandLine);
    details = std::move(m_lineDetailsSource);
  } else {
    log(loghub::LOG_INFO, "OnClientLineManagerShutDownRequest", __LINE__,
        "SwyxIt! still running (logout), keeping COM alive for re-login detection");
  }
}

void CSwyxImpl::RunLineCommand(const char* method, long line, LineCommand command) {
  const auto manager = refreshLineManager();
  if (!manager) {
    log(loghub::LOG_ERROR, method, __LINE__, "Client line manager is invalid");
    return;
  }
  const auto target = manager->GetLine(line);
  {
    std::lock_guard lock(m_mutex);
    m_commandLine = target;
  }
  if (!target) return;
  struct Texts {
    const char* success;
    const char* failure;
  };
  bool ok = false;
  Texts texts{};
  switch (command) {
    case LineCommand::Accept:
      ok = target->HookOff();
      texts = {"Call Accepted", "Accept Call failed"};
      if (ok) {
        if (const auto handler = events()) handler->MuteStatusChanged(false);
      }
      break;
    case LineCommand::End:
      ok = target->HookOn();
      texts = {"Call ended", "Call end fail"};
      break;
    case LineCommand::Hold:
      ok = target->Hold();
      texts = {"Call on hold", "Call hold failed"};
      break;
    case LineCommand::Resume:
      ok = target->Activate();
      texts = {"Call Resumed", "Call Resume fail"};
      break;
    case LineCommand::Reject:
      ok = target->HookOn();
      texts = {"Call Rejected", "Call Reject failed"};
      break;
  }
  if (ok) log(loghub::LOG_INFO, method, __LINE__, texts.success + std::to_string(line));
  else log(loghub::LOG_ERROR, method, __LINE__, texts.failure);
}

void CSwyxImpl::AcceptCall(long line) { RunLineCommand("AcceptCall", line, LineCommand::Accept); }
void CSwyxImpl::EndCall(long line) { RunLineCommand("EndCall", line, LineCommand::End); }
void CSwyxImpl::HoldCall(long line) { RunLineCommand("HoldCall", line, LineCommand::Hold); }
void CSwyxImpl::ResumeCall(long line) { RunLineCommand("ResumeCall", line, LineCommand::Resume); }
void CSwyxImpl::RejectCall(long line) { RunLineCommand("RejectCall", line, LineCommand::Reject); }

bool CSwyxImpl::MuteCall(bool mute) {
  log(loghub::LOG_INFO, "MuteCall", __LINE__, "Start");
  const auto manager = refreshLineManager();
  if (!manager) {
    log(loghub::LOG_ERROR, "MuteCall", __LINE__, "Client line manager is invalid");
    return false;
  }
  const bool ok = manager->SetMicrophoneState(mute ? 0 : 1);
  log(loghub::LOG_INFO, "MuteCall", __LINE__, mute ? "Mute the call" : "Unmute the call");
  // The plug-in hears the headset's wish also when SwyxIt! refused it.
  if (const auto conn = connection()) conn->InformSwyxHeadsetMute(mute);
  if (ok) m_muted = mute;
  return ok;
}

bool CSwyxImpl::OffHook() {
  if (!m_preferred) {
    log(loghub::LOG_ERROR, "OffHook", __LINE__, "Softphone not set as Preferred SP.");
    return false;
  }
  const auto conn = connection();
  if (!conn || !conn->IfSwyxRunning()) return false;
  const auto manager = lineManager();
  if (!manager) {
    log(loghub::LOG_ERROR, "OffHook", __LINE__, "Client line manager is invalid");
    return false;
  }
  const auto selected = manager->GetSelectedLine();
  long number = 0;
  {
    std::lock_guard lock(m_mutex);
    m_selectedLine = selected;
    number = m_iSelectedLineNumber;
  }
  manager->GetSelectedLineNumber(number);
  {
    std::lock_guard lock(m_mutex);
    m_iSelectedLineNumber = number;
  }
  if (!selected) return false;
  selected->HookOff();
  conn->InformSwyxHeadsetOffhook();
  return true;
}

void CSwyxImpl::Redial() {
  log(loghub::LOG_INFO, "Redial", __LINE__, "Start");
  if (!m_preferred) {
    log(loghub::LOG_ERROR, "Redial", __LINE__, "Softphone not set as Preferred SP.");
    return;
  }
  const auto manager = lineManager();
  BSTR number = nullptr;
  {
    std::lock_guard lock(m_mutex);
    number = copyOf(m_lastDialledNumber);
  }
  struct Free {
    BSTR text;
    ~Free() { SysFreeString(text); }
  } freeNumber{number};
  if (!manager || SysStringLen(number) == 0) return;
  const auto selected = manager->GetSelectedLine();
  long line = 0;
  {
    std::lock_guard lock(m_mutex);
    m_selectedLine = selected;
    line = m_iSelectedLineNumber;
  }
  const bool lineOk = manager->GetSelectedLineNumber(line);
  {
    std::lock_guard lock(m_mutex);
    m_iSelectedLineNumber = line;
  }
  if (!lineOk || !selected) return;
  if (!selected->HookOff()) return;
  if (selected->Dial(number)) log(loghub::LOG_INFO, "Redial", __LINE__, "Redial Succeded");
}

bool CSwyxImpl::GetMuteStatus() {
  const auto manager = lineManager();
  if (!manager) {
    log(loghub::LOG_DEBUG, "GetMuteStatus", __LINE__, "ClientLineManager is empty");
    return m_muted;
  }
  long state = 1;
  if (!manager->GetMicrophoneState(state)) {
    log(loghub::LOG_DEBUG, "GetMuteStatus", __LINE__, "Result return failure");
    return m_muted;
  }
  m_muted = state == 0;
  return m_muted;
}

void CSwyxImpl::OnClientLineManagerWaveDeviceChanged() {
  if (const auto conn = connection()) {
    if (!IsLive() || !conn->IsSwyxLoggedIn()) return;
    bool needTable = false;
    {
      std::lock_guard lock(m_mutex);
      needTable = !m_interfaceTable;
    }
    if (needTable) {
      auto table = conn->GetGlobalInterfaceTable();
      std::lock_guard lock(m_mutex);
      if (!m_interfaceTable) m_interfaceTable = std::move(table);
    }
    const auto manager = lineManager();
    if (!manager) {
      LogFailedResult(false, "OnClientLineManagerWaveDeviceChanged", __LINE__);
      return;
    }
    long state = 1;
    if (manager->GetMicrophoneState(state)) m_muted = state == 0;
    else LogFailedResult(false, "OnClientLineManagerWaveDeviceChanged", __LINE__);
  }
  if (!IsLive()) return;
  if (const auto handler = events()) handler->MuteStatusChanged(m_muted);
}

void CSwyxImpl::OnLineDetailsChanged(long line) {
  log(loghub::LOG_INFO, "OnLineDetailsChanged", __LINE__, "OnLineDetailsChanged Starts");
  log(loghub::LOG_INFO, "OnLineDetailsChanged", __LINE__, "f_iLine = " + std::to_string(line));
  const auto conn = connection();
  if (!conn || !IsLive()) return;
  if (!conn->IsSwyxLoggedIn()) {
    log(loghub::LOG_DEBUG, "OnLineDetailsChanged", __LINE__, "SwyxIt! not logged in, skipping");
    return;
  }
  bool needTable = false;
  {
    std::lock_guard lock(m_mutex);
    needTable = !m_interfaceTable;
  }
  if (needTable) {
    auto table = conn->GetGlobalInterfaceTable();
    std::lock_guard lock(m_mutex);
    if (!m_interfaceTable) m_interfaceTable = std::move(table);
  }
  const auto manager = lineManager();
  if (!manager) {
    LogFailedResult(false, "OnLineDetailsChanged", __LINE__);
    return;
  }
  long lines = 0, selectedNumber = 0, state = 0;
  {
    std::lock_guard lock(m_mutex);
    lines = m_iNumberOfLines;
    selectedNumber = m_iSelectedLineNumber;
    state = m_iSelectedLineState;
  }
  LogFailedResult(manager->GetNumberOfLines(lines), "OnLineDetailsChanged", __LINE__);
  {
    std::lock_guard lock(m_mutex);
    m_iNumberOfLines = lines;
  }
  log(loghub::LOG_INFO, "OnLineDetailsChanged", __LINE__, "m_iNumberOfLines = " + std::to_string(lines));
  const auto selected = manager->GetLine(line);
  {
    std::lock_guard lock(m_mutex);
    m_selectedLine = selected;
  }
  const bool selectedOk = manager->GetSelectedLineNumber(selectedNumber);
  LogFailedResult(selectedOk, "OnLineDetailsChanged", __LINE__);
  {
    std::lock_guard lock(m_mutex);
    m_iSelectedLineNumber = selectedNumber;
  }
  log(loghub::LOG_INFO, "OnLineDetailsChanged", __LINE__, "m_iSelectedLineNumber = " + std::to_string(selectedNumber));
  if (line < 0 || line >= lines) {
    log(loghub::LOG_ERROR, "OnLineDetailsChanged", __LINE__, "Invalid line received from SP Line: " + std::to_string(line));
    return;
  }
  if (!selected) {
    log(loghub::LOG_ERROR, "OnLineDetailsChanged", __LINE__,
        "Invalid line details received from SP Line: " + std::to_string(line));
    return;
  }
  selected->GetState(state);
  log(loghub::LOG_INFO, "OnLineDetailsChanged", __LINE__, "m_iSelectedLineState = " + std::to_string(state));
  const auto source = selected->GetLinePub2();
  {
    std::lock_guard lock(m_mutex);
    m_iSelectedLineState = state;
    m_lineDetailsSource = source;
  }
  if (selectedOk && source) {
    // The record belongs to this task; the number SwyxIt! put in it is freed with it.
    SwyxLineDetailsRecord details;
    if (source->GetLineDetails(&details)) ProcessCallEvents(line, &details);
    SysFreeString(details.peerNumber);
  }
  log(loghub::LOG_INFO, "OnLineDetailsChanged", __LINE__, "OnLineDetailsChanged Ends");
}

void CSwyxImpl::ProcessCallEvents(long line, SwyxLineDetailsRecord* details) {
  log(loghub::LOG_INFO, "ProcessCallEvents", __LINE__, "ProcessCallEvents starts");
  if (!details) {
    log(loghub::LOG_ERROR, "ProcessCallEvents", __LINE__, "Pub details not available for the Line: " + std::to_string(line));
    return;
  }
  if (!IsLive()) return;
  long state = 0;
  {
    std::lock_guard lock(m_mutex);
    state = m_iSelectedLineState;
  }
  const std::string id = std::to_string(line);
  log(loghub::LOG_INFO, "ProcessCallEvents", __LINE__,
      "f_nLine :" + id + " | m_iSelectedLineState :" + std::to_string(state));
  const bool outgoing = details->outgoing != 0;
  const auto handler = events();
  const auto say = [&](const std::string& text) { log(loghub::LOG_INFO, "ProcessCallEvents", __LINE__, text); };
  switch (state) {
    case PubLSInactive:
      say("case PubLSInactive" + id);
      if (handler) {
        handler->MuteStatusChanged(false);
        handler->CallEnded(id);
      }
      break;
    case PubLSHookOffInternal:
      say("case PubLSHookOffInternal");
      if (handler) handler->OutgoingCall(id);
      break;
    case PubLSRinging:
      say("case PubLSRinging" + id);
      if (handler) handler->IncomingCall(id);
      break;
    case PubLSDialing:
    case PubLSAlerting:
    case PubLSKnocking:
    case PubLSBusy: {
      static const char* const kTexts[] = {"case PubLSDialing", "case PubLSAlerting", "case PubLSKnocking",
                                           "case PubLSBusy"};
      say(kTexts[state - PubLSDialing]);
      ProcessOutgoingCall(line, outgoing, details->peerNumber);
      break;
    }
    case PubLSActive:
      say("case PubLSActive" + id);
      if (handler) {
        handler->MuteStatusChanged(GetMuteStatus());
        handler->CallActive(id);
      }
      break;
    case PubLSOnHold:
    case PubLSConferenceOnHold:
      say("case PubLSOnHold, PubLSConferenceOnHold");
      if (handler) {
        handler->MuteStatusChanged(false);
        handler->CallHeld(id);
      }
      break;
    case PubLSConferenceActive:
      say("case PubLSConferenceActive");
      if (details->conferenceMembers > 0 && details->conferenceState == 0) ProcessSPConferenceCall(line);
      say("case PubLSConferenceActive Ends");
      break;
    case PubLSTerminated:
    case PubLSDisabled:
      say("case PubLSDisabled, PubLSTerminated" + id);
      if (handler) {
        handler->MuteStatusChanged(false);
        handler->CallEnded(id);
      }
      break;
    case PubLSTransferring:
      say("case PubLSTransferring");
      if (handler) handler->CallHeld(id);
      break;
    default:
      log(loghub::LOG_ERROR, "ProcessCallEvents", __LINE__, "Received Invalid call event");
      break;
  }
  say("ProcessCallEvents ends");
}

void CSwyxImpl::ProcessOutgoingCall(long line, bool outgoing, BSTR number) {
  const auto handler = events();
  if (!handler || !outgoing) return;
  {
    std::lock_guard lock(m_mutex);
    SysFreeString(m_lastDialledNumber);
    m_lastDialledNumber = copyOf(number);
  }
  handler->OutgoingCall(std::to_string(line));
}

void CSwyxImpl::ProcessSPConferenceCall(long line) {
  const auto handler = events();
  if (!handler) return;
  handler->CallActive(std::to_string(line));
  log(loghub::LOG_INFO, "ProcessSPConferenceCall", __LINE__, "conference call initiated");
  const auto manager = refreshLineManager();
  if (!manager) {
    log(loghub::LOG_ERROR, "ProcessSPConferenceCall", __LINE__, "Client line manager is invalid");
    return;
  }
  long state = 1;
  if (manager->GetMicrophoneState(state)) {
    m_muted = state == 0;
    handler->MuteStatusChanged(m_muted);
  }
}

}  // namespace talv_sdk::swyxbridge
