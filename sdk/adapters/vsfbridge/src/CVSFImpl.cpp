/*
 * Serves one softphone over one TCP socket: it reads XML requests, acts on them and sends
 * acknowledgements. A receive thread splits each read into documents and, apart from termination,
 * which it handles itself, posts the recognised ones to the SDK task executor, where a handler
 * informs the event handler, updates m_listener and answers. A successful login creates the
 * call-control object and its event handler, so requests handled before that find a null handler.
 * m_memberMutex guards the name, the preference and these objects, while m_gate keeps queued tasks
 * away from a destroyed adapter.
 */
#include "VsfBridge/CVSFImpl.h"

#include <cctype>
#include <vector>

#include "SdkCommon/CTALVTaskExecutor.h"
#include "VsfBridge/VsfClock.h"
#include "VsfBridge/internal/CVSFXMLMessage.h"
#include "VsfBridge/internal/VsfMessageKinds.h"
#include "platform/tcp/LoopbackTcp.h"

namespace talv_sdk::vsfbridge {
namespace {

constexpr const char* kClass = "talv_sdk::vsfbridge::CVSFImpl::";
// Counts across all connections of the process, so that two softphones without a usable name still
// get different placeholder names.
std::atomic<int> g_namelessSoftphones{0};

}  // namespace

// Builds the helpers and starts serving before it returns. The initialisers of m_callControlLogger
// and m_listener read the members m_logger and m_services, because the parameters of those names
// have already been moved from; members are initialised in declaration order, so the header must
// declare those two first.
CVSFImpl::CVSFImpl(std::shared_ptr<loghub::ILogHub> logger, softphone_hub::ISPAdapterListener& hubListener,
                   int socketId, const std::function<void(int)>& removeCallback, int headsetConnectedDelaySeconds,
                   std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> trayIcons, VsfServices services)
    : m_socketId(socketId),
      m_removeCallback(removeCallback),
      m_logger(std::move(logger)),
      m_trayIcons(std::move(trayIcons)),
      m_services(std::move(services)),
      m_running(true),
      m_callControlLogger(std::make_shared<AdapterCommon::CCallControlLogger>(m_logger)),
      m_listener(std::make_shared<CCallControlListener>(m_logger, hubListener, socketId, headsetConnectedDelaySeconds,
                                                        m_services.clock)),
      m_gate(std::make_shared<TaskGate>()) {
  // Must come before connect(): the receive thread started there can post a task at once, and a
  // task that finds a null adapter drops its message.
  m_gate->adapter = this;
  log(loghub::LOG_INFO, "CVSFImpl", __LINE__, "CVSFImpl constructor called");
  log(loghub::LOG_INFO, "CVSFImpl", __LINE__, "start");
  connect();
  log(loghub::LOG_INFO, "CVSFImpl", __LINE__, "End");
}

// Stops the connection from the outside in: tasks first, then the listener, the receive thread,
// the socket and finally the SDK objects. It must run neither on the receive thread, which it
// joins, nor inside a posted task, which holds the gate shared while this waits for it
// exclusively.
CVSFImpl::~CVSFImpl() {
  // Queued tasks find the gate closed; one running now is waited for first.
  {
    std::unique_lock lock(m_gate->mutex);
    m_gate->adapter = nullptr;
  }
  std::lock_guard lock(m_adapterMutex);
  log(loghub::LOG_INFO, "~CVSFImpl", __LINE__, "Destroying instances and sending loggedout event");
  m_listener->Shutdown();
  // Cleared before the socket is shut down, so the woken receive thread leaves its loop without
  // reporting a lost connection. If a termination request has already cleared the flag, the
  // exchange changes nothing.
  bool expected = true;
  m_running.compare_exchange_strong(expected, false);
  // Copied first because closeConnection() sets m_socketId to 0, while the number is still needed
  // for the final close. Closing before the join could let the system give the same number to a
  // new socket while the old thread still reads from it.
  const int socketId = m_socketId;
  closeConnection();
  if (m_receiveThread.joinable()) {
    log(loghub::LOG_INFO, "~CVSFImpl", __LINE__, "Joining receive thread");
    m_receiveThread.join();
    log(loghub::LOG_INFO, "~CVSFImpl", __LINE__, "Receive thread joined");
  }
  // Closed only once the receive thread no longer reads it.
  if (socketId != 0) platform::tcp::Close(socketId);
  std::shared_ptr<cj_presence_finder::ICJPresenceFinder> finder;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> handler;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> callControl;
  {
    // The objects are taken out under the lock and used after it is released, so their methods and
    // destructors do not run while m_memberMutex is held; softphoneName() and eventHandler() need
    // the same mutex.
    std::lock_guard members(m_memberMutex);
    finder.swap(m_presenceFinder);
    handler = m_eventHandler;
    callControl.swap(m_callControl);
  }
  if (finder) {
    finder->SetLoginState(false);
    finder.reset();
  }
  if (handler) {
    log(loghub::LOG_INFO, "~CVSFImpl", __LINE__, "Sending logout event");
    // Reported while callControl still holds the object this handler came from; that object is
    // destroyed just below.
    handler->SoftphoneLoggedOut();
  }
  log(loghub::LOG_INFO, "~CVSFImpl", __LINE__, "Deleting Talv sdk instance");
  callControl.reset();
  m_listener->ResetSoftphoneEventHandler();
  log(loghub::LOG_INFO, "~CVSFImpl", __LINE__, "Destructor end");
}

void CVSFImpl::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CVSFImpl::SetPreferredSPStatus(bool preferred) {
  {
    // The lock covers only the member; the listener is called without it.
    std::lock_guard lock(m_memberMutex);
    m_preferred = preferred;
  }
  m_listener->SetPreferred(preferred);
}

void CVSFImpl::NotifyDeviceState(const std::string&, const std::string&) {}

std::string CVSFImpl::GetSoftphoneName() { return softphoneName(); }

int CVSFImpl::GetSocketId() { return m_socketId; }

std::string CVSFImpl::softphoneName() const {
  std::lock_guard lock(m_memberMutex);
  return m_softphoneName;
}

// Returns a counted copy, so the handler stays alive for the caller after the lock is gone. It is
// null until a login has stored one, and callers have to check.
std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> CVSFImpl::eventHandler() const {
  std::lock_guard lock(m_memberMutex);
  return m_eventHandler;
}

// Sends the greeting before the receive thread exists, so no answer to a request can go out ahead
// of it. The greeting uses a short-lived message object of its own rather than the listener.
void CVSFImpl::connect() {
  log(loghub::LOG_INFO, "connect", __LINE__, "sending connection request to softphone");
  {
    internal::CVSFXMLMessage greeting(m_socketId, m_logger);
    greeting.SendSocketConnected();
  }
  StartReceivingDataFromVSF(m_socketId);
}

// Makes the connection unusable without releasing the socket number. The atomic exchange hands the
// number to one caller only; a second call gets 0 and skips the shutdown.
void CVSFImpl::closeConnection() {
  const int socketId = m_socketId.exchange(0);
  log(loghub::LOG_INFO, "closeConnection", __LINE__, "Closing socket connection with socketID: " + std::to_string(socketId));
  // No send may reach the socket any more; shutting it down wakes the receive thread's
  // recv, and the destructor closes it after joining that thread.
  m_listener->ForgetSocket();
  if (socketId != 0) platform::tcp::Shutdown(socketId);
}

void CVSFImpl::StartReceivingDataFromVSF(int socketId) {
  log(loghub::LOG_INFO, "StartReceivingDataFromVSF", __LINE__, "Starting data recieve from VSF adapter");
  // The id is captured by value, so the thread keeps reading its own socket after m_socketId has
  // been set to 0.
  m_receiveThread = std::thread([this, socketId] { StartReceive(socketId); });
}

// Runs on the receive thread until the peer closes, a read fails or m_running is cleared. Parsing
// happens here, but handlers run on the executor, so a slow one such as the login does not hold up
// reading.
void CVSFImpl::StartReceive(int socketId) {
  std::vector<char> buffer(kReceiveBufferSize);
  while (m_running) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    const long received = platform::tcp::Receive(socketId, buffer.data(), buffer.size());
    // Covers both an orderly close, reported as 0, and a failed read, reported as a negative
    // number.
    if (received < 1) {
      log(loghub::LOG_INFO, "StartReceive", __LINE__, "No Receive data from client");
      break;
    }
    log(loghub::LOG_INFO, "StartReceive", __LINE__, "calling function to receive data from client");
    ReceiveDataFromClient(std::string(buffer.data(), static_cast<std::size_t>(received)));
    if (!m_running) break;
  }
  // Still true only when the connection ended by itself. After a termination request or during
  // destruction the flag is already false, so the removal is not requested a second time.
  if (m_running) NotifyConnectionClosed();
}

void CVSFImpl::NotifyConnectionClosed() {
  // Detached with its own copies: the callback destroys this adapter, whose destructor
  // joins the receive thread.
  if (!m_removeCallback) return;
  // The socket number is read here, while the adapter still exists. It has to be the number the
  // adapter was created with, because the factory finds the adapter by comparing it with
  // GetSocketId().
  std::thread([callback = m_removeCallback, socketId = m_socketId.load()] { callback(socketId); }).detach();
}

// Turns one document into a message object. The type is derived from the parsed name, so parsing
// has to come first; ReceiveDataFromClient() then picks the handler by that type.
CVSFImpl::Message CVSFImpl::GetMessageObject(const std::string& piece) {
  auto message = std::make_shared<internal::CXMLMessageObject>();
  log(loghub::LOG_INFO, "GetMessageObject", __LINE__,
      "XML message after separation with XML header delimiter >>>> " + piece);
  message->parseXml(piece.c_str());
  message->setMessageType(internal::GetMessageTypeFromName(message->getMessageName()));
  return message;
}

// Queues a handler for the executor. The task holds the gate only weakly and reaches the adapter
// through it, so it may outlive the adapter. The shared lock is kept for the whole handler call,
// which makes the destructor wait for a running handler, while several tasks could hold it
// together. The handler's return value is not used.
void CVSFImpl::PostTask(bool (CVSFImpl::*handler)(const Message&), const Message& message) {
  std::weak_ptr<TaskGate> gate = m_gate;
  common_utils::CTALVTaskExecutor::AddTask([gate, handler, message] {
    auto open = gate.lock();
    if (!open) return;
    std::shared_lock lock(open->mutex);
    if (open->adapter != nullptr) (open->adapter->*handler)(message);
  });
}

// Handles the documents of one read in the order they arrived. Termination is answered directly on
// this thread; the other known types are queued, and an unknown type is only logged, without an
// answer.
void CVSFImpl::ReceiveDataFromClient(const std::string& text) {
  log(loghub::LOG_INFO, "ReceiveDataFromClient", __LINE__,
      "Raw XML message before separation with XML header delimiter: ");
  log(loghub::LOG_INFO, "ReceiveDataFromClient", __LINE__, text);
  // The receiver hands the read on as a zero-terminated text.
  const std::string read(text.c_str());
  const std::vector<std::string> pieces = internal::SplitIntoDocuments(read);
  if (pieces.empty()) {
    log(loghub::LOG_INFO, "ReceiveDataFromClient", __LINE__, "XML header delimiter not found in the raw XML message");
    return;
  }
  for (const auto& piece : pieces) {
    const Message message = GetMessageObject(piece);
    const std::string name = message->getMessageName();
    if (name == "ReqTerminateConnection") {
      log(loghub::LOG_INFO, "ReceiveDataFromClient", __LINE__, "Request to connect terminate");
      SendConnectionAckToSoftPhone("AckTerminateConnection", softphoneName(), message->getReqID(), RETURNCODE_SUCCESS);
      // Cleared before the removal is requested, so StartReceive() does not request it again.
      // Documents after the termination request in the same read are not looked at.
      m_running.exchange(false);
      NotifyConnectionClosed();
      return;
    }
    const int category = message->getMessageType();
    log(loghub::LOG_INFO, "ReceiveDataFromClient", __LINE__, "l_hMsgObj->getMessageType():" + std::to_string(category));
    switch (category) {
      case internal::VSF_MSG_UNKNOWN:
        log(loghub::LOG_INFO, "ReceiveDataFromClient", __LINE__, "Unknown message received: " + name);
        break;
      case internal::VSF_MSG_CONNECTION:
        log(loghub::LOG_INFO, "ReceiveDataFromClient", __LINE__, "Handle connection request called");
        PostTask(&CVSFImpl::HandleConnectionRequest, message);
        break;
      case internal::VSF_MSG_CALL_EVENT:
        log(loghub::LOG_INFO, "ReceiveDataFromClient", __LINE__, "Handle call events");
        PostTask(&CVSFImpl::HandleCallEvents, message);
        break;
      case internal::VSF_MSG_HEADSET_EVENT_ANSWER: PostTask(&CVSFImpl::HandleHSEventsToSoftPhone, message); break;
      case internal::VSF_MSG_LOGGING: PostTask(&CVSFImpl::HandleLoggingEvents, message); break;
      case internal::VSF_MSG_ACTIVE_DEVICE: PostTask(&CVSFImpl::HandleActiveDeviceChanged, message); break;
      case internal::VSF_MSG_PRESENCE: PostTask(&CVSFImpl::HandlePresenceEvent, message); break;
      case internal::VSF_MSG_SYSTEM_INFORMATION: PostTask(&CVSFImpl::HandleSystemInformation, message); break;
      case internal::VSF_MSG_PRESENTING: PostTask(&CVSFImpl::HandleSPPresentingStatus, message); break;
      case internal::VSF_MSG_IM_NOTIFICATION: PostTask(&CVSFImpl::HandleIMNotification, message); break;
      case internal::VSF_MSG_DND: PostTask(&CVSFImpl::HandleDNDStatus, message); break;
      default: break;
    }
  }
}

// Handles the three steps of a softphone's session: establish, log in, log out. Establishing comes
// first because it stores the name that the login uses for the call-control object and the
// acknowledgements.
bool CVSFImpl::HandleConnectionRequest(const Message& message) {
  const std::string name = message->getMessageName();
  const std::string reqId = message->getReqID();
  if (name == "ReqEstablishConnection") {
    log(loghub::LOG_INFO, "HandleConnectionRequest", __LINE__, "Request to connect");
    log(loghub::LOG_INFO, "HandleConnectionRequest", __LINE__, "Setting vendor softphone name");
    SetVendorSoftphoneName(message->getSFName());
    m_listener->SetSoftphoneBrand(message->getSFBrandName());
    m_listener->SetSoftphoneVersion(message->getSFVersion());
    if (message->isRedialSupported()) m_listener->SetRedialSupported(true);
    SendConnectionAckToSoftPhone("AckEstablishConnection", softphoneName(), reqId, RETURNCODE_SUCCESS);
    return true;
  }
  if (name == "ReqSFLoggedIn") {
    log(loghub::LOG_INFO, "HandleConnectionRequest", __LINE__, "Request for SF logged in");
    ReturnCode code = RETURNCODE_SUCCESS;
    bool result = true;
    // m_socketId becomes 0 once closeConnection() has run, so a value below 1 means that there is
    // no connection to register.
    if (m_socketId < 1) {
      code = RETURNCODE_CLIENT_NOTREGISTERED;
      log(loghub::LOG_ERROR, "HandleConnectionRequest", __LINE__, "RETURNCODE_CLIENT_NOTREGISTERED");
      result = false;
    }
    // From here to the end of this block, name is the softphone's name and hides the request name
    // above.
    const std::string name = softphoneName();
    // At most two attempts: a result of 1 or more means that bytes went out and ends the loop,
    // while 0 or a negative result leads to the second attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
      log(loghub::LOG_INFO, "HandleConnectionRequest", __LINE__, "Sending connection acknowledgement to softphone");
      if (SendConnectionAckToSoftPhone("AckSFLoggedIn", name, reqId, code) >= 1) break;
    }
    // Waits on the executor's thread with the task gate held, so a destructor that starts
    // meanwhile waits as well. m_memberMutex is not held, so name and handler stay readable.
    m_services.clock->Pause(kLoginWait);
    {
      std::lock_guard lock(m_memberMutex);
      // A repeated login is acknowledged above but keeps the existing object and reports no new
      // login.
      if (m_callControl) return result;
    }
    // The listener knows its softphone before the call-control object is made: from then on
    // the object may call it (a login report names the softphone by the listener's name).
    m_listener->SetSoftphoneName(name);
    const talv::callcontrol::sdk::SoftphoneInfoSt info{name, "", ""};
    auto callControl = talv::callcontrol::sdk::CreateCallControlInstance(info, m_listener, m_callControlLogger, false);
    if (!callControl) {
      log(loghub::LOG_ERROR, "HandleConnectionRequest", __LINE__, "No call control object for " + name);
      return false;
    }
    auto handler = callControl->GetSoftphoneEventHandler();
    if (!handler) {
      // Without a handler the object cannot serve; the connection stays without one.
      log(loghub::LOG_ERROR, "HandleConnectionRequest", __LINE__, "No softphone event handler for " + name);
      return false;
    }
    {
      // Both are stored together, and only after both exist, so a handler returned by
      // eventHandler() comes from the stored call-control object.
      std::lock_guard lock(m_memberMutex);
      m_callControl = std::move(callControl);
      m_eventHandler = handler;
    }
    // The listener gets the handler before the login is reported, so it already has it for
    // whatever the report sets off.
    m_listener->SetSoftphoneEventHandler(handler);
    log(loghub::LOG_INFO, "HandleConnectionRequest", __LINE__, "Notifying to Kestrany - SFEVT_LOGGED_IN");
    handler->SoftphoneLoggedIn();
    // Comes after the handler has been stored, because the presence finder is built with the
    // result of eventHandler().
    StartJabberPresenceFinder();
    return result;
  }
  if (name == "ReqSFLoggedOut") {
    log(loghub::LOG_INFO, "HandleConnectionRequest", __LINE__, "Request to log out");
    const ReturnCode code = m_socketId < 1 ? RETURNCODE_CLIENT_NOTREGISTERED : RETURNCODE_SUCCESS;
    if (auto handler = eventHandler()) handler->SoftphoneLoggedOut();
    SendConnectionAckToSoftPhone("AckSFLoggedOut", softphoneName(), reqId, code);
    log(loghub::LOG_INFO, "HandleConnectionRequest", __LINE__, "Notifying Kestrany - SFEVT_LOGGED_OUT");
    return true;
  }
  return false;
}

// Keeps the given name if it has at least one letter and otherwise makes up a numbered one. For
// example, "1234" or an empty name becomes "Unknown Softphone1" for the first such connection,
// since fetch_add returns the old count 0, and "Unknown Softphone2" for the next.
void CVSFImpl::SetVendorSoftphoneName(const std::string& sfName) {
  bool hasLetter = false;
  // The unsigned type matters: std::isalpha is undefined for negative values, which a plain char
  // can hold for non-ASCII bytes.
  for (unsigned char c : sfName) hasLetter = hasLetter || std::isalpha(c);
  const std::string name =
      hasLetter ? sfName : "Unknown Softphone" + std::to_string(g_namelessSoftphones.fetch_add(1) + 1);
  std::lock_guard lock(m_memberMutex);
  m_softphoneName = name;
}

// Does nothing unless the softphone's name matches exactly. An earlier finder is swapped out under
// the lock and set to logged out before the new one is set to logged in.
void CVSFImpl::StartJabberPresenceFinder() {
  if (softphoneName() != "Cisco Jabber") return;
  auto finder = std::make_shared<cj_presence_finder::CJPresenceFinder>(m_logger, eventHandler(), m_trayIcons);
  std::shared_ptr<cj_presence_finder::ICJPresenceFinder> old;
  {
    std::lock_guard lock(m_memberMutex);
    old = m_presenceFinder;
    m_presenceFinder = finder;
  }
  if (old) old->SetLoginState(false);
  finder->SetLoginState(true);
}

// Returns what the send returned, so the login can repeat a failed acknowledgement. A document
// that cannot be built counts as 0, just like a missing socket.
int CVSFImpl::SendConnectionAckToSoftPhone(const std::string& ackName, const std::string& softphoneName,
                                           const std::string& reqId, ReturnCode code) {
  log(loghub::LOG_INFO, "SendConnectionAckToSoftPhone", __LINE__, "Send Ack to softphone");
  internal::CXMLMessageObject ack;
  ack.setMessageName(ackName);
  ack.setSFID(softphoneName);
  ack.setReqID(reqId);
  ack.setReturnCode(code);
  std::string text;
  if (!ack.buildXml(text)) return 0;
  return SendDataToSoftPhone(text);
}

// Answers a request by looking up the acknowledgement's name. A table is needed because the names
// do not follow one pattern: "ReqFirstIncomingCall" shares "AckIncomingCall", and
// "ReqPresentingStatus" is answered by "AckPresenting". A request without a row would leave the
// message name unset, so a new request needs a row here or an acknowledgement of its own.
void CVSFImpl::SendAckToSoftPhone(const std::string& reqId, const std::string& requestName, ReturnCode code,
                                  const std::string& confId, const std::string& callId) {
  static const std::pair<const char*, const char*> kAcks[] = {
      {"ReqIncomingCall", "AckIncomingCall"},
      {"ReqFirstIncomingCall", "AckIncomingCall"},
      {"ReqInCallAccepted", "AckInCallAccepted"},
      {"ReqInCallRejected", "AckInCallRejected"},
      {"ReqOutgoingCall", "AckOutgoingCall"},
      {"ReqOutCallAccepted", "AckOutCallAccepted"},
      {"ReqOutCallRejected", "AckOutCallRejected"},
      {"ReqCallHeld", "AckCallHeld"},
      {"ReqHeldCallResumed", "AckHeldCallResumed"},
      {"ReqCallEnded", "AckCallEnded"},
      {"ReqCallFailed", "AckCallFailed"},
      {"ReqStartConfCall", "AckStartConfCall"},
      {"ReqConfCallOnHold", "AckConfCallOnHold"},
      {"ReqHeldConfCallResumed", "AckHeldConfCallResumed"},
      {"ReqEndConfCall", "AckEndConfCall"},
      {"ReqDNDIncomingCallAccepted", "AckDNDIncomingCallAccepted"},
      {"ReqEnableLogging", "AckEnableLogging"},
      {"ReqDisableLogging", "AckDisableLogging"},
      {"ReqSetPresence", "AckSetPresence"},
      {"ReqIMNotification", "AckIMNotification"},
      {"ReqPresentingStatus", "AckPresenting"},
  };
  internal::CXMLMessageObject ack;
  for (const auto& [request, answer] : kAcks) {
    if (requestName == request) ack.setMessageName(answer);
  }
  ack.setSFID(softphoneName());
  ack.setReqID(reqId);
  ack.setReturnCode(code);
  // The answer carries one id. A conference id such as "7" is sent as the conference id and callId
  // is left out; with an empty id or "0" the call id is sent instead.
  if (!confId.empty() && confId != "0") {
    ack.setConfID(confId);
  } else {
    ack.setCallID(callId);
  }
  std::string text;
  if (ack.buildXml(text)) SendDataToSoftPhone(text);
}

// Returns the number of bytes sent, or 0 when the connection has been closed. Acknowledgements go
// through the listener, which closeConnection() tells to forget the socket before shutting it
// down.
int CVSFImpl::SendDataToSoftPhone(const std::string& text) {
  if (m_socketId == 0) return 0;
  return static_cast<int>(m_listener->SendDocument(text));
}

}  // namespace talv_sdk::vsfbridge
