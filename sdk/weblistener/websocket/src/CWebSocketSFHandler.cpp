/*
 * Runs one web softphone's websocket connection, for plain and TLS transports alike. A frame that
 * arrives on the network loop is put into the handler's inbox, and executor tasks take the frames
 * out one at a time, in order, and parse them. HandleMessage then picks a handler by event id,
 * which checks the login state and calls a hook of the base interfaces; a message of type
 * "Request" is answered with the resulting code. In the other direction the Send methods build a
 * JSON object and pass it to the connection's bound. Both directions share the login, feature and
 * redial state under _mutex, which is released before a hook or a send runs.
 */
#include "WebCallWatcher/CWebSocketSFHandler.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <shared_mutex>
#include <sstream>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include "OpenWait.h"
#include "SecondJsonParser.h"
#include "TaskPost.h"
#include "platform/wsclientbound/client_bound.h"

namespace talv_sdk::wsadapter {

using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;

// Static members of a template exist once per Config, so plain and TLS softphones are numbered
// apart and number 1 can be held on both transports at the same time. Where this mutex and a
// handler's _mutex are both needed, this one is taken first.
template <class Config>
std::mutex CWebSocketSFHandler<Config>::m_unnamedMutex;
// The numbers now held by unnamed softphones of this transport, guarded by m_unnamedMutex. The
// set's ascending order is what lets _TakeUnnamedNumber find the lowest gap in one walk.
template <class Config>
std::set<int> CWebSocketSFHandler<Config>::m_unnamedNumbers;

namespace {

// Refusal texts that several handlers share; _RunEvent copies them into the caller's errorText.
constexpr const char* kNotConnected = "softphone connection is not established.";
constexpr const char* kNoLoginOrConnection = "Either connection is not established or softphone is not logged in.";
constexpr const char* kWsNotLoggedIn = "WS SF is not logged in.";

// The search is case-sensitive and matches at any position, so a caller that wants to ignore case
// lowers the text first, as Is3CXWebClientSF does.
bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Base-10 digits after optional blanks and a sign; 0 without digits; clamped to int.
int StringToInt(const std::string& text) {
  errno = 0;
  // strtol stops at the first character that is no digit, so "12ab" gives 12 and "ab" gives 0.
  // With a 64-bit long, "3000000000" is read in full and then clamped to 2147483647; with a 32-bit
  // long, strtol itself stops at that limit and the comparisons below never apply.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Stringifies with Poco's default indent of none, so the message goes out as one line of JSON.
std::string Compact(const Poco::JSON::Object& object) {
  std::ostringstream out;
  object.stringify(out);
  return out.str();
}

}  // namespace

// A macro rather than a function, so that __LINE__ is the line of the logging call and not one
// fixed line inside _Log.
#define WCW_WS_LOG(type, method, text) _Log(type, method, __LINE__, text)

// What a handler shares with its queued tasks. Tasks hold it strongly, so it may outlive the
// handler; the connection's callbacks hold it weakly. `mutex` guards the queue, the flags and
// `keeper`, while `life` guards `owner`. The two locks are never held together here: keep it so,
// since a handling holds `life` for as long as a hook runs, and the network loop needs `mutex` for
// each frame it queues.
template <class Config>
struct CWebSocketSFHandler<Config>::Inbox {
  // Set once in the handler's constructor, before a callback can see the inbox, and read without a
  // lock afterwards. Null when the handler was made without a server.
  std::shared_ptr<Bound> bound;
  std::mutex mutex;
  std::deque<MessagePtr> waiting;
  // True from the moment a task is posted until a task finds the queue empty. It keeps at most one
  // task per inbox under way, which is what keeps a softphone's frames in order and its handlers
  // from overlapping.
  bool taskQueued = false;
  // The maker's pointer to the handler, once given; under `mutex`.
  std::weak_ptr<CWebSocketSFHandler> keeper;
  // Tells a keeper that was never given from one that has expired, as locking either yields null.
  // In the first case the message is still handled through `owner`; in the second it is dropped.
  bool kept = false;
  // The handler while it lives: a handling holds `life` shared, the handler's end alone.
  std::shared_mutex life;
  // Cleared by the handler's destructor. A task that runs later sees null and leaves the message
  // unhandled, also for a handler that was never given to KeepWhileHandling.
  CWebSocketSFHandler* owner = nullptr;
};

namespace {

// Gives null instead of throwing when the server is gone or the handle no longer leads to a
// connection, as the overload with an error code reports the failure through `ec`. The callbacks
// depend on that: they may run while either is being torn down.
template <class Server>
typename Server::connection_ptr ConnectionOf(const std::weak_ptr<Server>& weak, const websocketpp::connection_hdl& hdl) {
  const auto server = weak.lock();
  websocketpp::lib::error_code ec;
  return server ? server->get_con_from_hdl(hdl, ec) : nullptr;
}

}  // namespace

// Without a log hub this does nothing, so callers need no check of their own. The context names
// the class with its configuration, which tells plain lines from TLS lines in the log.
template <class Config>
void CWebSocketSFHandler<Config>::_Log(talv_sdk::loghub::LogTypes type, const char* method, int line,
                                       const std::string& text) const {
  if (!_pLogHub) return;
  _pLogHub->writeLog(type,
                     std::string("talv_sdk::wsadapter::CWebSocketSFHandler<") + ConfigName<Config>::value +
                         ">::" + method,
                     line, text);
}

// Makes the object through which the connection's sends go. The notices capture the log hub by
// value and not the handler, because the bound is shared and can still report something after the
// handler has ended. The server is passed weakly, so this pointer does not prolong its life.
template <class Config>
std::shared_ptr<typename CWebSocketSFHandler<Config>::Bound> CWebSocketSFHandler<Config>::MakeBound(
    const ServerPtr& server, std::weak_ptr<void> hdl, const std::shared_ptr<talv_sdk::loghub::ILogHub>& logHub) {
  typename Bound::Notices notices;
  // Called for a softphone that was closed because more than kMaxUnsentBytes of answers lay
  // unread; the line is logged under the name closeUnread.
  notices.closedUnread = [logHub](const typename Server::connection_ptr&) {
    if (logHub)
      logHub->writeLog(LOG_ERROR,
                       std::string("talv_sdk::wsadapter::CWebSocketSFHandler<") + ConfigName<Config>::value +
                           ">::closeUnread",
                       __LINE__,
                       "Closed a websocket softphone that left more than " +
                           std::to_string(ulvor::platform::wsclientbound::kMaxUnsentBytes) +
                           " bytes of answers unread");
  };
  notices.sendFailed = [logHub](const std::error_code& ec) {
    if (logHub)
      logHub->writeLog(LOG_ERROR,
                       std::string("talv_sdk::wsadapter::CWebSocketSFHandler<") + ConfigName<Config>::value +
                           ">::Send",
                       __LINE__, "Sending message failed because: " + ec.message());
  };
  return std::make_shared<Bound>(std::weak_ptr<Server>(server), std::move(hdl), std::move(notices));
}

// Sets the inbox up completely before _InstallMessageHandler makes it known to the connection, as
// a frame may arrive on the loop from then on. Without a server there is no bound and no callback
// is installed: the handler then receives nothing and its sends report failure.
template <class Config>
CWebSocketSFHandler<Config>::CWebSocketSFHandler(ServerPtr server, std::weak_ptr<void> hdl, const std::string& id,
                                                 std::shared_ptr<talv_sdk::loghub::ILogHub> logHub)
    : _strSoftphoneID(id),
      _pServer(std::move(server)),
      _pLogHub(std::move(logHub)),
      _hdlConnection(std::move(hdl)),
      _pInbox(std::make_shared<Inbox>()) {
  WCW_WS_LOG(LOG_INFO, "CWebSocketSFHandler", "Construct CWebSocketSFHandler");
  if (_pServer) {
    // A bound that OpenWait already has for this connection is taken over; a new one is made only
    // when it returns none.
    _pBound = WebCallWatcher::detail::OpenWait::BoundOf<Bound>(_hdlConnection);
    if (!_pBound) _pBound = MakeBound(_pServer, _hdlConnection, _pLogHub);
  }
  _pInbox->bound = _pBound;
  _pInbox->owner = this;
  _InstallMessageHandler();
}

// The maker calls this once a shared pointer owns the handler, which is not yet so inside the
// constructor. From then on a handling holds a strong pointer while it runs, so a hook that drops
// the last outside pointer does not destroy the handler under its own feet. The inbox keeps only a
// weak pointer, since handler and inbox would otherwise keep each other alive.
template <class Config>
void CWebSocketSFHandler<Config>::KeepWhileHandling(const std::shared_ptr<CWebSocketSFHandler>& self) {
  std::lock_guard lock(_pInbox->mutex);
  _pInbox->keeper = self;
  _pInbox->kept = true;
}

// The bound pointer itself is not reset, so handler and inbox still refer to the same object after
// its release. A handler made without a server has none, and nothing happens.
template <class Config>
void CWebSocketSFHandler<Config>::ConnectionEnded() {
  if (_pBound) _pBound->release();
}

// Sends the text as it is, with no login check and no log line. The result is false when there is
// no bound or when the bound does not take the text.
template <class Config>
bool CWebSocketSFHandler<Config>::SendText(const std::string& text) {
  return _pBound && _pBound->send(text);
}

// Handles exactly one message per task and posts itself again while more wait, so a softphone that
// sends many frames cannot hold the executor for all of them. With three frames waiting, three
// tasks run one after another, and other tasks can run between them. It takes the inbox and not
// the handler, because the handler may have ended since the task was posted.
template <class Config>
void CWebSocketSFHandler<Config>::_HandleNext(const std::shared_ptr<Inbox>& inbox) {
  MessagePtr next;
  // Declared outside the locked blocks on purpose. If this turns out to be the last pointer, the
  // handler's destructor runs when the function returns, and that destructor takes both `life` and
  // `mutex`; run under either lock, it would block on itself.
  std::shared_ptr<CWebSocketSFHandler> kept;
  bool gone = false;
  {
    std::lock_guard lock(inbox->mutex);
    // The queue can be empty here although a task was posted, as the handler's destructor takes
    // out whatever still waits. The flag is cleared under the same lock, so a later frame posts a
    // new task.
    if (inbox->waiting.empty()) {
      inbox->taskQueued = false;
      return;
    }
    next = std::move(inbox->waiting.front());
    inbox->waiting.pop_front();
    kept = inbox->keeper.lock();
    // The maker gave a pointer and the handler's last owner has since let go: its destructor may
    // be running or done, so this message must not reach it.
    gone = inbox->kept && !kept;
  }
  // Reported for each message taken out, also for one that is dropped below, so that it pairs with
  // requestTaken in the message callback. A message left out of the count would still look as if
  // it were waiting.
  if (inbox->bound) inbox->bound->requestHandled();
  if (!gone) {
    // Declared after `kept`: the handler's last pointer, if this is it, goes after the lock.
    std::shared_lock alive(inbox->life);
    // `owner` is read under the shared lock, and the destructor clears it under the exclusive one.
    // A non-null pointer therefore stays valid until the handling is over.
    if (inbox->owner) inbox->owner->_OnWSMessage(next);
  }
  {
    // Seeing the queue empty and clearing the flag happen under one lock. A frame that arrives
    // just before is seen here and gets the next task; one that arrives just after finds the flag
    // false and posts its own. In two separate steps, a frame could fall between them and stay
    // unhandled.
    std::lock_guard lock(inbox->mutex);
    if (inbox->waiting.empty()) {
      inbox->taskQueued = false;
      return;
    }
  }
  // Behind what the other softphones and the core queued meanwhile.
  WebCallWatcher::detail::PostTask([inbox] { _HandleNext(inbox); });
}

// Puts the message and ping callbacks on the connection. They are set on the network loop, because
// that is where the library calls them; setting them from another thread could collide with a read
// under way.
template <class Config>
void CWebSocketSFHandler<Config>::_InstallMessageHandler() {
  if (!_pServer) return;
  // This overload throws when the handle's connection is already gone, and the exception then
  // leaves the constructor, so no handler comes into being for a dead connection.
  auto connection = _pServer->get_con_from_hdl(_hdlConnection);
  std::weak_ptr<Server> weakServer = _pServer;
  // The connection's callbacks hold the inbox and the bound weakly: the bound may hold the
  // connection while it reads no further.
  std::weak_ptr<Inbox> weakInbox = _pInbox;
  std::weak_ptr<Bound> weakBound = _pBound;
  // The installing function holds the connection strongly, so it still exists when the loop gets
  // to run it. The two callbacks inside must not capture it: the connection stores them and would
  // then keep itself alive. They look it up from the handle they are given instead.
  auto install = [connection, weakServer, weakInbox, weakBound] {
    // On the loop: the frame waits for the executor, and past the bounds of what waits the
    // connection is read no further.
    connection->set_message_handler([weakServer, weakInbox](websocketpp::connection_hdl hdl, MessagePtr msg) {
      // The inbox is gone once neither the handler nor a queued task holds it; the frame is then
      // dropped.
      const auto inbox = weakInbox.lock();
      if (!inbox || !msg) return;
      bool post = false;
      {
        std::lock_guard lock(inbox->mutex);
        inbox->waiting.push_back(std::move(msg));
        // exchange sets the flag and returns its former value, so only the frame that finds no
        // task under way posts one. Of two frames that arrive back to back, the first sees false
        // and posts, and the second sees true and just waits in the queue.
        post = !std::exchange(inbox->taskQueued, true);
      }
      if (const auto taken = ConnectionOf(weakServer, hdl); taken && inbox->bound) inbox->bound->requestTaken(taken);
      if (post) WebCallWatcher::detail::PostTask([inbox] { _HandleNext(inbox); });
    });
    // A softphone that pings and never reads would pile the pongs up: one with answers
    // waiting is read no further, as after a request, and gets none.
    connection->set_ping_handler([weakServer, weakBound](websocketpp::connection_hdl hdl, std::string) {
      const auto bound = weakBound.lock();
      const auto pinged = bound ? ConnectionOf(weakServer, hdl) : nullptr;
      // The library sends a pong only when this returns true. With the bound or the connection
      // gone it returns false, and no pong is sent.
      return pinged && bound->answerPing(pinged);
    });
  };
  // While its connection is held unread for the open work, the callback is set on the
  // loop just before the connection reads again; otherwise on the loop as soon as it can.
  if (WebCallWatcher::detail::OpenWait::RunOnRelease(_hdlConnection, install)) return;
  asio::post(_pServer->get_io_service(), install);
}

// The copy gets an inbox of its own, which has no owner and no bound, and it installs no callback.
// Frames of the connection therefore still go to the handler they went to before, while the copy
// can send through the shared bound.
template <class Config>
CWebSocketSFHandler<Config>::CWebSocketSFHandler(const CWebSocketSFHandler& other)
    : IWSHSHandler(other), IWSSPHandler(other), _pInbox(std::make_shared<Inbox>()) {
  *this = other;
}

// Copies the softphone's state and its connection but leaves this handler's own inbox as it is.
// The unnamed number is not copied either: it stands in m_unnamedNumbers once, for one holder, and
// two holders would each erase it.
template <class Config>
CWebSocketSFHandler<Config>& CWebSocketSFHandler<Config>::operator=(const CWebSocketSFHandler& other) {
  if (this == &other) return *this;
  // scoped_lock takes both mutexes without risk of deadlock, even if another thread assigns the
  // same two handlers the other way round. The self-assignment test above must come first, as the
  // same mutex would otherwise be locked twice.
  std::scoped_lock lock(_mutex, other._mutex);
  _strSoftphoneID = other._strSoftphoneID;
  _strSoftphoneBrandName = other._strSoftphoneBrandName;
  _strSoftphoneVersion = other._strSoftphoneVersion;
  _strRedialTarget = other._strRedialTarget;
  _bRedialPending = other._bRedialPending;
  // An atomic cannot be assigned from another atomic, so the value is read first and then stored.
  _iResponseID = other._iResponseID.load();
  _strSoftphoneIcon = other._strSoftphoneIcon;
  _strProtocolVersion = other._strProtocolVersion;
  _bRedialSupported = other._bRedialSupported;
  _bOffHookSupported = other._bOffHookSupported;
  _bMuteSupported = other._bMuteSupported;
  _bDNDSupported = other._bDNDSupported;
  _bConnectionEstablished = other._bConnectionEstablished;
  _bLoggedIn = other._bLoggedIn;
  _bSoftphoneMuted = other._bSoftphoneMuted;
  _pServer = other._pServer;
  _pLogHub = other._pLogHub;
  _hdlConnection = other._hdlConnection;
  _pBound = other._pBound;
  _vecCallIDs = other._vecCallIDs;
  return *this;
}

// Waits for a handling under way, then cuts the inbox off from the handler. Queued tasks may still
// run afterwards, as they hold the inbox themselves, but they find no owner. `dropped` is declared
// before the lock, so the frames are freed only after `mutex` is released.
template <class Config>
CWebSocketSFHandler<Config>::~CWebSocketSFHandler() {
  // A handling under way ends first; what still waits is dropped.
  std::deque<MessagePtr> dropped;
  {
    // The exclusive lock is granted only when no handling holds `life`. For that reason the
    // destructor must not run from inside a handling, which the pointer taken in _HandleNext sees
    // to for handlers given to KeepWhileHandling.
    std::unique_lock alive(_pInbox->life);
    _pInbox->owner = nullptr;
  }
  std::lock_guard lock(_pInbox->mutex);
  dropped.swap(_pInbox->waiting);
}

// Gives the softphone's unnamed number back, so that the next unnamed one can have it. The other
// state stays untouched. A second call does nothing more, as 0 means that no number is held.
template <class Config>
void CWebSocketSFHandler<Config>::ResetWebSocketHandler() const {
  WCW_WS_LOG(LOG_INFO, "ResetWebSocketHandler", "Reset CWebSocketSFHandler");
  std::lock_guard numbers(m_unnamedMutex);
  std::lock_guard lock(_mutex);
  if (_iUnnamedNumber != 0) m_unnamedNumbers.erase(_iUnnamedNumber);
  _iUnnamedNumber = 0;
}

// Takes the lowest free number from 1 up. A number this handler already holds is given back first,
// so a softphone that tries to connect again does not use up two. The caller must not hold _mutex,
// which is taken here after m_unnamedMutex.
template <class Config>
int CWebSocketSFHandler<Config>::_TakeUnnamedNumber() {
  std::lock_guard numbers(m_unnamedMutex);
  std::lock_guard lock(_mutex);
  if (_iUnnamedNumber != 0) m_unnamedNumbers.erase(_iUnnamedNumber);
  int number = 1;
  // Walks the held numbers in ascending order and stops at the first gap. With 1, 2 and 4 held,
  // `number` goes from 1 to 2 to 3, then 4 is greater than 3 and the walk ends with 3. With
  // nothing held the result is 1.
  for (const int held : m_unnamedNumbers) {
    if (held > number) break;
    if (held == number) ++number;
  }
  m_unnamedNumbers.insert(number);
  _iUnnamedNumber = number;
  return number;
}

// Hands out the atomic itself and not a copy, so the caller can read and change the expected id
// without _mutex. The reference is valid only as long as the handler lives.
template <class Config>
std::atomic<int>& CWebSocketSFHandler<Config>::GetResponseID() {
  return _iResponseID;
}

template <class Config>
void CWebSocketSFHandler<Config>::SetSoftphoneBrandName(const std::string_view& name) {
  std::lock_guard lock(_mutex);
  _strSoftphoneBrandName = name;
}

template <class Config>
void CWebSocketSFHandler<Config>::SetSoftphoneVersion(const std::string_view& version) {
  std::lock_guard lock(_mutex);
  _strSoftphoneVersion = version;
}

// Each getter returns a copy made under _mutex, so the caller never holds a reference into state
// that another thread may change. They lock by themselves and so are called here only where _mutex
// is not held.
#define WCW_WS_GETTER(Type, Name, Field)                  \
  template <class Config>                                 \
  Type CWebSocketSFHandler<Config>::Name() const {        \
    std::lock_guard lock(_mutex);                         \
    return Field;                                         \
  }
WCW_WS_GETTER(std::string, GetProtocolVersion, _strProtocolVersion)
WCW_WS_GETTER(bool, IsSoftphoneMuted, _bSoftphoneMuted)
WCW_WS_GETTER(bool, IsSoftphoneLoggedIn, _bLoggedIn)
WCW_WS_GETTER(bool, IsMuteSupported, _bMuteSupported)
WCW_WS_GETTER(bool, IsRedialSupported, _bRedialSupported)
WCW_WS_GETTER(std::string, GetSoftphoneID, _strSoftphoneID)
WCW_WS_GETTER(std::string, GetSoftphoneBrandName, _strSoftphoneBrandName)
WCW_WS_GETTER(std::string, GetSoftphoneVersion, _strSoftphoneVersion)
#undef WCW_WS_GETTER

template <class Config>
bool CWebSocketSFHandler<Config>::Is3CXWebClientSF() {
  // Works on a copy of the id, lowered by ASCII range, so that the locale has no say in it. The
  // answer decides in _SetCallIdMember whether call ids are sent as numbers or as strings.
  std::string id = GetSoftphoneID();
  for (char& c : id) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return id == "3cx webclient" || Contains(id, "3cx");
}

// Receiving.

template <class Config>
bool CWebSocketSFHandler<Config>::IsProtocolVersionValid(const std::string& version) const {
  // The versions are compared as whole strings, so a different spelling of the same number, such
  // as "1.0" for "1", does not match.
  for (const auto& supported : s_vecSupportedProtocolVersions) {
    if (supported == version) return true;
  }
  return false;
}

// Echoes the event and the ids of the message, so that the softphone can match the answer to its
// request. The fields are read after the handler ran, which is how values that a handler writes
// into the message get into the answer. The acknowledgement carries the return code but not the
// errorText.
template <class Config>
void CWebSocketSFHandler<Config>::_SendAcknowledgement(const MessagePtr& msg, const WebSFMessage& message, int code,
                                                       bool withHeadset) {
  WebSFAcknowledgement ack;
  ack.SetReturnCode(code);
  ack.SetEvent(message.GetEvent());
  ack.SetCallID(message.GetCallID());
  ack.SetConfID(message.GetConfID());
  if (withHeadset) {
    ack.SetHSStatus(message.GetHSStatus());
    ack.SetHeadsetPath(message.GetHeadsetPath());
  }
  ack.SetProductVersion(message.GetProductVersion());
  ack.SetProductName(message.GetProductName());
  // The answer is sent with the opcode of the request, so a text frame is answered with text and a
  // binary frame with binary.
  if (!_pBound || !_pBound->send(ack.ToJSON(), msg->get_opcode())) {
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", "Sending message failed because: the connection is closed");
    return;
  }
  WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", "Sent Acknowledgement");
}

// Runs on the executor with `life` held shared, so the handler cannot be destroyed meanwhile.
// Every exception derived from std::exception ends here, so a malformed frame does not break the
// task that goes on to the softphone's next message.
template <class Config>
void CWebSocketSFHandler<Config>::_OnWSMessage(const MessagePtr& msg) {
  WCW_WS_LOG(LOG_INFO, "_OnWSMessage", "Received WebSocket Message");
  const std::string& payload = msg->get_payload();
  // A Poco exception ends the first pass, whether the first parser could not build the
  // message or a handler operation raised it: the second parser then handles the frame
  // again, and a handler that ran keeps what it did and runs once more.
  try {
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var parsed = parser.parse(payload);
    if (parsed.isEmpty()) return;
    // extract throws a Poco exception when the root is not an object, for example for "[1]", and
    // the frame then goes to the second parser.
    const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
    WebSFMessage message(object);
    std::string errorText;
    const int code = HandleMessage(&message, errorText);
    // Only messages of type "Request" are answered, whatever the code is. A notification that is
    // refused leaves its trace in the log at most.
    if (message.GetEventType() == "Request") _SendAcknowledgement(msg, message, code, true);
    return;
  } catch (const websocketpp::exception& e) {
    // The order of the catch blocks matters: the library's exception and Poco's both derive from
    // std::exception, so the general block must come last or it would also take the Poco errors
    // that are meant to reach the second parser.
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", "Sending message failed because: " + e.code().message());
    return;
  } catch (const Poco::Exception&) {
    // Handled again below.
  } catch (const std::exception& e) {
    // Not the softphone's fault and not the first parser's: nothing to parse again.
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", std::string("Exception during _OnWSMessage: ") + e.what());
    return;
  }

  try {
    // The last attempt: what fails from here on is logged and the softphone gets no
    // acknowledgement. An answer from this pass leaves the headset fields out.
    const nlohmann::json parsed = WebCallWatcher::detail::ParseSecond(payload);
    WebSFMessage message(parsed);
    std::string errorText;
    const int code = HandleMessage(&message, errorText);
    if (message.GetEventType() == "Request") _SendAcknowledgement(msg, message, code, false);
  } catch (const nlohmann::json::exception& e) {
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", e.what());
  } catch (const websocketpp::exception& e) {
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", "Sending message failed because: " + e.code().message());
  } catch (const std::exception& e) {
    WCW_WS_LOG(LOG_ERROR, "_OnWSMessage", std::string("Exception during _OnWSMessage: ") + e.what());
  }
}

// Chooses the handler by event id; its code becomes the return code of the acknowledgement. An
// event id without a case gives WCW_INVALID_MESSAGE, so an unknown request is still answered. The
// message is passed as a pointer to non-const because a handler may write values for the answer
// into it.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleMessage(WebSFMessage* message, std::string& errorText) {
  switch (message->GetEventID()) {
    case WCW::EV_SF_LOGIN: return HandleSFLogin(message, errorText);
    case WCW::EV_SF_LOGOUT: return HandleSFLogout(message, errorText);
    case WCW::EV_CALL_CREATION: return HandleCallCreationEvent(message, errorText);
    case WCW::EV_CALL_UPDATION: return _HandleCallUpdationEvent(message, errorText);
    case WCW::EV_CALL_DELETE: return _HandleCallDeleteEvent(message, errorText);
    case WCW::EV_CONF_CALL_START: return _HandleConferenceCallStartEvent(message, errorText);
    case WCW::EV_CONF_CALL_END: return _HandleConferenceCallEndEvent(message, errorText);
    case WCW::EV_CONF_CALL_HOLD: return _HandleConferenceCallOnHoldEvent(message, errorText);
    case WCW::EV_CONF_CALL_RESUME: return _HandleHeldConfCallResumedEvent(message, errorText);
    case WCW::EV_CALL_HOLD: return HandleCallHoldEvent(message, errorText);
    case WCW::EV_CALL_RESUME: return HandleCallResumeEvent(message, errorText);
    case WCW::EV_CALL_REJECTED: return HandleCallRejectedEvent(message, errorText);
    case WCW::EV_MUTE: return _HandleMuteHSEvent(message, errorText);
    case WCW::EV_CALL_FAILED: return _HandleCallFailedEvent(message, errorText);
    case WCW::EV_REDIAL: return _HandleRedialEvent(message, errorText);
    case WCW::EV_ESTABLISH_CONNECTION: return HandleEstablishConnection(message, errorText);
    case WCW::EV_TERMINATE_CONNECTION: return HandleTerminateConnection(message, errorText);
    case WCW::EV_UNMUTE: return _HandleUnmuteHSEvent(message, errorText);
    case WCW::EV_OFFHOOK: return _HandleOffHookEvent(message, errorText);
    case WCW::EV_ENABLE_LOGGING: return _HandleEnableLoggingEvent(message, errorText);
    case WCW::EV_DISABLE_LOGGING: return _HandleDisableLoggingEvent(message, errorText);
    case WCW::EV_DND_INCOMING_CALL_ACCEPT: return _HandleDNDIncomingCallAccept(message, errorText);
    case WCW::EV_ACTIVE_DEVICE_CHANGED: return _HandleActiveDeviceChangedEvent(message, errorText);
    case WCW::EV_SYSTEM_INFORMATION: return _HandleSystemInformationEvent(message, errorText);
    case WCW::EV_SET_PRESENCE: return _HandleSetPresenceRequest(message, errorText);
    case WCW::EV_IM_NOTIFICATION: return HandleSetIMNotificationReq(message, errorText);
    case WCW::EV_PRESENTING: return HandleSetPresentingStatusReq(message, errorText);
    case WCW::EV_DND_STATUS: return HandleSetDNDStatusReq(message, errorText);
    default: return WCW::WCW_INVALID_MESSAGE;
  }
}

// Connection, login and status requests.

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleEstablishConnection(WebSFMessage* message,
                                                                          std::string& errorText) {
  const char* m = "HandleEstablishConnection";
  WCW_WS_LOG(LOG_INFO, m, "Establish Connection");
  std::string id, icon;
  bool redial = false, offHook = false, mute = false;
  {
    // The lock covers just this test and is released before the rest, as _TakeUnnamedNumber and
    // the registration below need _mutex free.
    std::lock_guard lock(_mutex);
    if (_bConnectionEstablished) {
      WCW_WS_LOG(LOG_INFO, m, "Softphone already connected.");
      errorText = "softphone connection is already established.";
      return WCW::WCW_ALREADY_CONNECTED;
    }
  }
  if (message == nullptr) {
    errorText = "Invalid message for Establish Connection event.";
    return WCW::WCW_INVALID_MESSAGE;
  }
  const std::string version = message->GetProtocolVersion();
  if (!IsProtocolVersionValid(version)) {
    WCW_WS_LOG(LOG_INFO, m, "Invalid Protocol Version : " + version);
    errorText = "The Protocol Version entered is invalid";
    return WCW::WCW_INVALID_PROTOCOL_VERSION;
  }
  WCW_WS_LOG(LOG_INFO, m, "WebSocket Protocol Version : " + version);
  static const std::string kPrefix = "Softphone::";
  const std::string& name = message->GetSPName();
  // The prefix is 11 characters long, so "Softphone::Desk" becomes "Desk". A name that contains it
  // has at least that length, so substr cannot throw.
  id = Contains(name, "Softphone::") ? name.substr(kPrefix.size()) : name;
  // Softphones that give no name of their own would all share one id; the number sets them apart,
  // so that the first free one gets " 1" added and the next " 2".
  if (id == kUnnamedSoftphone) id += " " + std::to_string(_TakeUnnamedNumber());
  {
    // The softphone's details are stored before it registers, so that the registration hook
    // already finds them through the getters. The feature flags are true only for the exact text
    // "Yes"; another spelling or a missing value counts as not supported.
    std::lock_guard lock(_mutex);
    _strProtocolVersion = version;
    _strSoftphoneID = id;
    _strSoftphoneIcon = message->GetSPIconImage();
    _strSoftphoneBrandName = message->GetSPBrandName();
    _strSoftphoneVersion = message->GetSPVersion();
    _bRedialSupported = message->GetRedialSupport() == "Yes";
    _bOffHookSupported = message->GetOffHookSupport() == "Yes";
    _bMuteSupported = message->GetMuteSupport() == "Yes";
    _bDNDSupported = message->GetDNDOption() == "Yes";
    icon = _strSoftphoneIcon;
    redial = _bRedialSupported;
    offHook = _bOffHookSupported;
    mute = _bMuteSupported;
  }
  WCW_WS_LOG(LOG_INFO, m, "WebSocket Softphone Registering");
  const auto result = WSSoftPhoneRegister(id, icon, redial, offHook, mute, errorText);
  // Only a successful registration marks the connection as established. After a failure the flag
  // stays false, so the softphone may send the request again and is not refused as already
  // connected.
  if (result == WCW::WCW_SUCCESS) {
    WCW_WS_LOG(LOG_INFO, m, "WebSocket Softphone Registration is successful");
    std::lock_guard lock(_mutex);
    _bConnectionEstablished = true;
  }
  return result;
}

// The common frame of the event handlers: a start line, then either the first refusal that applies
// or the step, then an end line. The conditions are worked out by the caller before this runs, so
// all of them are evaluated even if the first one applies; one that reads the message must
// therefore check it for null itself. A step may rely on none of its refusals being true.
template <class Config>
template <class Step>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_RunEvent(const char* m, const std::string& what,
                                                          std::initializer_list<Refusal> refusals,
                                                          std::string& errorText, Step step) {
  WCW_WS_LOG(LOG_INFO, m, "Start " + what);
  WCW::WCWErrorCodes result = WCW::WCW_SUCCESS;
  const Refusal* refusal = nullptr;
  // The order of the list decides which reason is reported. A login sent before the connection is
  // established, for instance, gets WCW_NOT_CONNECTED even if its message is null as well.
  for (const Refusal& r : refusals) {
    if (r.applies) {
      refusal = &r;
      break;
    }
  }
  if (refusal) {
    errorText = refusal->text;
    // Handlers that pass false as a refusal's last value keep the text out of the log; errorText
    // and the code are set all the same.
    if (refusal->logged) WCW_WS_LOG(LOG_INFO, m, errorText);
    result = refusal->code;
  } else {
    result = step();
  }
  WCW_WS_LOG(LOG_INFO, m, "End " + what);
  return result;
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleTerminateConnection(WebSFMessage* message,
                                                                          std::string& errorText) {
  const char* m = "HandleTerminateConnection";
  bool established = false;
  {
    std::lock_guard lock(_mutex);
    established = _bConnectionEstablished;
  }
  return _RunEvent(m, "Terminate Connection",
                   {{!established, kNotConnected, WCW::WCW_NOT_CONNECTED},
                    {message == nullptr, "Invalid message for Terminate Connection event.", WCW::WCW_INVALID_MESSAGE}},
                   errorText, [&] {
                     // The softphone is reported as disconnected before it is unregistered, and
                     // its flags are cleared only after both hooks. The result of the first hook
                     // is not used, and the flags are cleared whatever the second returns.
                     WSSoftPhoneConnectionChanged(false, errorText);
                     const auto result = WSSoftPhoneUnRegister(errorText);
                     {
                       std::lock_guard lock(_mutex);
                       _bConnectionEstablished = false;
                       _bLoggedIn = false;
                     }
                     WCW_WS_LOG(LOG_INFO, m, "Successfully terminated connection");
                     return result;
                   });
}

// Needs an established connection and no login yet. The flag is set before
// WSSoftPhoneConnectionChanged is called, so code that the hook runs, such as a headset
// notification that checks the login, already sees the softphone as logged in. It stays set even
// if the hook returns a failure.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSFLogin(WebSFMessage* message, std::string& errorText) {
  const char* m = "HandleSFLogin";
  bool established = false, loggedIn = false;
  {
    std::lock_guard lock(_mutex);
    established = _bConnectionEstablished;
    loggedIn = _bLoggedIn;
  }
  return _RunEvent(m, "Login",
                   {{!established, kNotConnected, WCW::WCW_NOT_CONNECTED},
                    {loggedIn, "softphone is already logged in", WCW::WCW_ALREADY_CONNECTED},
                    {message == nullptr, "Invalid message for SPLoggedin event", WCW::WCW_INVALID_MESSAGE}},
                   errorText, [&] {
                     WCW_WS_LOG(LOG_INFO, m, "Softphone login successful");
                     {
                       std::lock_guard lock(_mutex);
                       _bLoggedIn = true;
                     }
                     return WSSoftPhoneConnectionChanged(true, errorText);
                   });
}

// Forgets the listed calls first, so ids from before the logout can be used again after the next
// login. The login flag falls only after the hook, so while the hook runs the softphone still
// counts as logged in and can be sent messages that need a login.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSFLogout(WebSFMessage* message, std::string& errorText) {
  const char* m = "HandleSFLogout";
  bool established = false, loggedIn = false;
  {
    std::lock_guard lock(_mutex);
    established = _bConnectionEstablished;
    loggedIn = _bLoggedIn;
  }
  return _RunEvent(
      m, "Logout",
      {{!established, kNotConnected, WCW::WCW_NOT_CONNECTED},
       {!loggedIn, "softphone is already logged out or softphone has not logged in ever", WCW::WCW_NOT_LOGGED_IN},
       {message == nullptr, "Invalid message for SPLoggedOut event", WCW::WCW_INVALID_MESSAGE}},
      errorText, [&] {
        {
          std::lock_guard lock(_mutex);
          _vecCallIDs.clear();
        }
        const auto result = WSSoftPhoneConnectionChanged(false, errorText);
        {
          std::lock_guard lock(_mutex);
          _bLoggedIn = false;
        }
        WCW_WS_LOG(LOG_INFO, m, "Logout successful");
        return result;
      });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleSetPresenceRequest(WebSFMessage* message,
                                                                          std::string& errorText) {
  const char* m = "_HandleSetPresenceRequest";
  return _RunEvent(m, "Presence Request",
                   {{!IsSoftphoneLoggedIn(), "softphone is not logged In", WCW::WCW_NOT_LOGGED_IN},
                    {message == nullptr, "Invalid Json Message. Json Message dosen't contain 'State' field.",
                     WCW::WCW_INVALID_MESSAGE}},
                   errorText, [&] {
                     std::string id = GetSoftphoneID();
                     std::string state = message->GetPresenceState();
                     // Whether the state is a known one is for the hook to tell: WCW_NO_JSON_DATA
                     // means that the value was not accepted, and only then is errorText replaced.
                     const auto result = SetPresenceRequest(id, state);
                     if (result == WCW::WCW_NO_JSON_DATA) {
                       errorText =
                           "Invalid Json Message. Json Message dosen't contain the right Presence State value.";
                       WCW_WS_LOG(LOG_INFO, m, errorText);
                     }
                     return result;
                   });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSetIMNotificationReq(WebSFMessage* message,
                                                                           std::string& errorText) {
  const char* m = "HandleSetIMNotificationReq";
  return _RunEvent(m, "IMNotification Request",
                   {{!IsSoftphoneLoggedIn(), "Softphone is not Logged In.", WCW::WCW_NOT_LOGGED_IN},
                    {message == nullptr, "Invalid Json Message. Json Message dosen't contain 'IMNotification' field.",
                     WCW::WCW_INVALID_MESSAGE}},
                   errorText, [&] {
                     // The hook takes nothing from the message; the message is only checked for
                     // null.
                     const auto result = SetIMNotification();
                     WCW_WS_LOG(LOG_INFO, m, "Setting IMNotification");
                     if (result == WCW::WCW_NO_JSON_DATA) {
                       errorText =
                           "Invalid Json Message. Json Message dosen't contain the right IMNotification value.";
                       WCW_WS_LOG(LOG_INFO, m, errorText);
                     }
                     return result;
                   });
}

// Both refusals pass false as their last value, so a softphone that is not logged in gets its code
// without a log line. The hook's WCW_NO_JSON_DATA is turned into a text about the value, and other
// results are passed on as they are.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSetPresentingStatusReq(WebSFMessage* message,
                                                                             std::string& errorText) {
  const char* m = "HandleSetPresentingStatusReq";
  return _RunEvent(m, "Presenting Status",
                   {{!IsSoftphoneLoggedIn(), "Softphone is not Logged In.", WCW::WCW_NOT_LOGGED_IN, false},
                    {message == nullptr, "Invalid Json Message. Json Message dosen't contain 'Presenting Status' field.",
                     WCW::WCW_INVALID_MESSAGE, false}},
                   errorText, [&] {
                     const auto result = SetPresentingStatus(message->IsPresenting());
                     if (result == WCW::WCW_NO_JSON_DATA) {
                       WCW_WS_LOG(LOG_INFO, m, "Invalid Presenting data");
                       errorText =
                           "Invalid Json Message. Json Message dosen't contain the right Presenting Status value.";
                     } else {
                       WCW_WS_LOG(LOG_INFO, m, "Set Presenting status");
                     }
                     return result;
                   });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleSetDNDStatusReq(WebSFMessage* message,
                                                                      std::string& errorText) {
  // One text for two cases: a null message, and a state that the hook does not accept.
  constexpr const char* kNoState = "Invalid Json Message. Json Message dosen't contain the right DND State value.";
  return _RunEvent("HandleSetDNDStatusReq", "DND Status",
                   {{!IsSoftphoneLoggedIn(), "Softphone is not Logged In.", WCW::WCW_NOT_LOGGED_IN, false},
                    {message == nullptr, kNoState, WCW::WCW_INVALID_MESSAGE, false}},
                   errorText, [&] {
                     const auto result = SetDNDStatus(message->GetDNDStatus());
                     if (result == WCW::WCW_NO_JSON_DATA) errorText = kNoState;
                     return result;
                   });
}

// The one handler here that writes to the message: name and version are put into it, and
// _SendAcknowledgement copies them into the answer. No login is needed. If the hook fails, its
// code and text are replaced by WCW_FAILURE and a general text.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleSystemInformationEvent(WebSFMessage* message,
                                                                              std::string& errorText) {
  const char* m = "_HandleSystemInformationEvent";
  return _RunEvent(m, "System Information", {{message == nullptr, "InvalidMessage", WCW::WCW_NO_JSON_DATA}},
                   errorText, [&] {
                     std::string name, version, third;
                     if (GetSystemInformation(name, version, third, errorText) != WCW::WCW_SUCCESS) {
                       errorText = "Unable to receive system information";
                       WCW_WS_LOG(LOG_INFO, m, errorText);
                       return WCW::WCW_FAILURE;
                     }
                     message->SetProductName(name);
                     message->SetProductVersion(version);
                     WCW_WS_LOG(LOG_INFO, m, "Received System Information");
                     return WCW::WCW_SUCCESS;
                   });
}

// The null test stands in front of the file name test in one condition, because refusals are
// evaluated before _RunEvent looks at them. A missing name and an empty one are refused alike.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleEnableLoggingEvent(WebSFMessage* message,
                                                                          std::string& errorText) {
  const char* m = "_HandleEnableLoggingEvent";
  return _RunEvent(
      m, "Enable Logging",
      {{!IsSoftphoneLoggedIn(), kNoLoginOrConnection, WCW::WCW_NOT_LOGGED_IN},
       {message == nullptr || message->GetLogFileName().empty(),
        "Invalid EnableLogging message. The LogFileName is empty or there is no LogFileName in the message.",
        WCW::WCW_INVALID_MESSAGE}},
      errorText, [&] {
        const auto result = EnableLogging(message->GetLogFileName(), errorText);
        WCW_WS_LOG(LOG_INFO, m, "Eabled Logging");
        return result;
      });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleDisableLoggingEvent(WebSFMessage*, std::string& errorText) {
  const char* m = "_HandleDisableLoggingEvent";
  return _RunEvent(m, "Disable Logging", {{!IsSoftphoneLoggedIn(), kNoLoginOrConnection, WCW::WCW_NOT_LOGGED_IN}},
                   errorText, [&] {
                     const auto result = DisableLogging(errorText);
                     WCW_WS_LOG(LOG_INFO, m, "Disable Logging");
                     return result;
                   });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleActiveDeviceChangedEvent(WebSFMessage* message,
                                                                                std::string& errorText) {
  return _RunEvent("_HandleActiveDeviceChangedEvent", "Active Device Change",
                   {{!IsSoftphoneLoggedIn(), kNoLoginOrConnection, WCW::WCW_NOT_LOGGED_IN}}, errorText, [&] {
                     return ActiveDeviceChanged(message->GetHSStatus(), message->GetHeadsetPath(), errorText);
                   });
}

// Call events.

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleCallCreationEvent(WebSFMessage* message,
                                                                        std::string& errorText) {
  const char* m = "HandleCallCreationEvent";
  const std::string id = message->GetCallID();
  bool loggedIn = false, listed = false;
  {
    // Looking the id up and listing it happen under one lock, so the same id cannot be listed
    // twice. If "17" comes twice, the first message lists it and goes on to CallCreated, and the
    // second gets WCW_CALL_EXISTS and reaches no hook. An id is listed only for a logged-in
    // softphone and only if it is not empty.
    std::lock_guard lock(_mutex);
    loggedIn = _bLoggedIn;
    if (loggedIn && !id.empty()) {
      for (const auto& known : _vecCallIDs) listed = listed || known == id;
      if (!listed) _vecCallIDs.push_back(id);
    }
  }
  if (listed) {
    // Refused at once: no last line.
    WCW_WS_LOG(LOG_INFO, m, "Start Call Create");
    WCW_WS_LOG(LOG_INFO, m, "Ignore DuplicateCallID");
    return WCW::WCW_CALL_EXISTS;
  }
  return _RunEvent(
      m, "Call Create",
      {{!loggedIn, kNoLoginOrConnection, WCW::WCW_NOT_LOGGED_IN},
       {id.empty(), "Invalid Call creation message. The CallID is invalid or there is no CallID in the message.",
        WCW::WCW_INVALID_MESSAGE}},
      errorText, [&] {
        // Only the event "IncomingCall" makes an incoming call; every other event name that leads
        // here counts as outgoing.
        const auto direction =
            message->GetEvent() == "IncomingCall" ? WCW::CALL_DIRECTION_INCOMING : WCW::CALL_DIRECTION_OUTGOING;
        const auto result = CallCreated(direction, id, errorText);
        WCW_WS_LOG(LOG_INFO, m, "Call Created");
        return result;
      });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleCallUpdationEvent(WebSFMessage* message,
                                                                         std::string& errorText) {
  const char* m = "_HandleCallUpdationEvent";
  // The empty refusal list means that the step always runs, without a login check. Here the
  // default is the opposite of call creation: only "OutCallAccepted" is outgoing, and all else is
  // incoming.
  return _RunEvent(m, "Call Update", {}, errorText, [&] {
    const auto direction =
        message->GetEvent() == "OutCallAccepted" ? WCW::CALL_DIRECTION_OUTGOING : WCW::CALL_DIRECTION_INCOMING;
    const auto result = CallAccepted(message->GetCallID(), direction, errorText);
    WCW_WS_LOG(LOG_INFO, m, "Call Accepted");
    return result;
  });
}

namespace {
// Removes the first match and returns at once, as erase makes the iterator invalid. One match is
// enough, because call creation lists an id at most once. An id that is not in the list changes
// nothing. The caller holds _mutex.
void RemoveId(std::vector<std::string>& ids, const std::string& id) {
  for (auto it = ids.begin(); it != ids.end(); ++it) {
    if (*it == id) {
      ids.erase(it);
      return;
    }
  }
}
}  // namespace

// Reports the end of a call whether or not the softphone is logged in or the id is listed. The id
// is taken off the list before the hook runs, so a new call with the same id is accepted again.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleCallDeleteEvent(WebSFMessage* message,
                                                                       std::string& errorText) {
  const char* m = "_HandleCallDeleteEvent";
  return _RunEvent(m, "Call Delete", {}, errorText, [&] {
    const std::string id = message->GetCallID();
    {
      std::lock_guard lock(_mutex);
      RemoveId(_vecCallIDs, id);
    }
    const auto result = CallEnded(id, errorText);
    WCW_WS_LOG(LOG_INFO, m, "Call Ended");
    return result;
  });
}

// Follows the same path as a deleted call, with the id removed first, but ends in the hook
// CallFailed.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleCallFailedEvent(WebSFMessage* message,
                                                                       std::string& errorText) {
  const char* m = "_HandleCallFailedEvent";
  return _RunEvent(m, "Call Failed", {}, errorText, [&] {
    const std::string id = message->GetCallID();
    {
      std::lock_guard lock(_mutex);
      RemoveId(_vecCallIDs, id);
    }
    const auto result = CallFailed(id, errorText);
    WCW_WS_LOG(LOG_INFO, m, "Call failed");
    return result;
  });
}

// The shared path of hold, resume and reject, which differ in their texts, the hook and whether
// the call is forgotten. Only a rejected call is taken off the list; a held or resumed one goes
// on, so a repeated creation with its id is still refused as a duplicate.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleCallIdEvent(
    WebSFMessage* message, std::string& errorText, const char* m, const char* what, const char* missingText,
    bool removeFromList, WCW::WCWErrorCodes (IWSSPHandler::*hook)(const std::string&, std::string&)) {
  const std::string id = message->GetCallID();
  return _RunEvent(m, what,
                   {{!IsSoftphoneLoggedIn(), kNoLoginOrConnection, WCW::WCW_NOT_LOGGED_IN},
                    {id.empty(), missingText, WCW::WCW_INVALID_MESSAGE}},
                   errorText, [&] {
                     if (removeFromList) {
                       std::lock_guard lock(_mutex);
                       RemoveId(_vecCallIDs, id);
                     }
                     return (this->*hook)(id, errorText);
                   });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleCallHoldEvent(WebSFMessage* message, std::string& errorText) {
  return _HandleCallIdEvent(message, errorText, "HandleCallHoldEvent", "Call Hold",
                            "Invalid Call Held message. The CallID is invalid or there is no CallID in the message.",
                            false, &IWSSPHandler::CallHeld);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleCallResumeEvent(WebSFMessage* message,
                                                                      std::string& errorText) {
  return _HandleCallIdEvent(
      message, errorText, "HandleCallResumeEvent", "Call Resume",
      "Invalid Call Resumed message. The CallID is invalid or there is no CallID in the message.", false,
      &IWSSPHandler::CallResumed);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::HandleCallRejectedEvent(WebSFMessage* message,
                                                                        std::string& errorText) {
  return _HandleCallIdEvent(
      message, errorText, "HandleCallRejectedEvent", "Call Rejected",
      "Invalid Call Rejected message. The CallID is invalid or there is no CallID in the message.", true,
      &IWSSPHandler::CallRejected);
}

// The conference counterpart of _HandleCallIdEvent. It goes by ConfID, leaves the list of call ids
// alone and does not log its refusals.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleConferenceEvent(
    WebSFMessage* message, std::string& errorText, const char* m, const char* what, const char* missingText,
    WCW::WCWErrorCodes (IWSSPHandler::*hook)(const std::string&, std::string&)) {
  const std::string id = message->GetConfID();
  return _RunEvent(m, what,
                   {{!IsSoftphoneLoggedIn(), kNoLoginOrConnection, WCW::WCW_NOT_LOGGED_IN, false},
                    {id.empty(), missingText, WCW::WCW_INVALID_MESSAGE, false}},
                   errorText, [&] { return (this->*hook)(id, errorText); });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleConferenceCallStartEvent(WebSFMessage* message,
                                                                                std::string& errorText) {
  return _HandleConferenceEvent(
      message, errorText, "_HandleConferenceCallStartEvent", "Conference Call Start",
      "Invalid Conference Call creation message. The ConfID is invalid or there is no ConfID in the message.",
      &IWSSPHandler::ConfCallCreated);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleConferenceCallEndEvent(WebSFMessage* message,
                                                                              std::string& errorText) {
  return _HandleConferenceEvent(
      message, errorText, "_HandleConferenceCallEndEvent", "Conf Call Ended",
      "Invalid Conference Call End message. The ConfID is invalid or there is no ConfID in the message.",
      &IWSSPHandler::ConfCallEnded);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleConferenceCallOnHoldEvent(WebSFMessage* message,
                                                                                 std::string& errorText) {
  return _HandleConferenceEvent(
      message, errorText, "_HandleConferenceCallOnHoldEvent", "Conf Call on Hold",
      "Invalid Conference Call hold message. The ConfID is invalid or there is no ConfID in the message.",
      &IWSSPHandler::ConfCallOnHold);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleHeldConfCallResumedEvent(WebSFMessage* message,
                                                                                std::string& errorText) {
  return _HandleConferenceEvent(
      message, errorText, "_HandleHeldConfCallResumedEvent", "Resume Held Conf Call",
      "Invalid Held Conference Call Resumed message. The ConfID is invalid or there is no ConfID in the message.",
      &IWSSPHandler::ConfCallResumed);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleMuteEvent(bool mute, std::string& errorText) {
  const char* m = mute ? "_HandleMuteHSEvent" : "_HandleUnmuteHSEvent";
  bool allowed = false;
  {
    // Testing and setting under one lock keeps the login state from changing in between. The
    // softphone has already changed its own state, so the flag follows it before the hook runs and
    // whatever the hook returns. A softphone without mute support is refused with the same text as
    // one that is not logged in.
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bMuteSupported;
    if (allowed) _bSoftphoneMuted = mute;
  }
  return _RunEvent(m, mute ? "Mute" : "Unmute", {{!allowed, kWsNotLoggedIn, WCW::WCW_NOT_LOGGED_IN}}, errorText,
                   [&] {
                     const auto result = CallMuted(mute, errorText);
                     WCW_WS_LOG(LOG_INFO, m, mute ? "Call muted " : "Call unmuted");
                     return result;
                   });
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleMuteHSEvent(WebSFMessage*, std::string& errorText) {
  return _HandleMuteEvent(true, errorText);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleUnmuteHSEvent(WebSFMessage*, std::string& errorText) {
  return _HandleMuteEvent(false, errorText);
}

template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleOffHookEvent(WebSFMessage* message, std::string& errorText) {
  const char* m = "_HandleOffHookEvent";
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bOffHookSupported;
  }
  // Read once, so that the id checked against the message is the same one that is passed to the
  // hook, even if another request changes it meanwhile. After SendOffHookMessage with 7, an answer
  // with 7 is accepted and one with 6 is refused.
  const int responseId = _iResponseID.load();
  return _RunEvent(m, "OffHook",
                   {{!allowed, kWsNotLoggedIn, WCW::WCW_NOT_LOGGED_IN},
                    {message->GetIDForResponse() != responseId, "OffHook Failed.", WCW::WCW_INVALID_MESSAGE}},
                   errorText, [&] {
                     const auto result = OffHookResponse(responseId, errorText);
                     WCW_WS_LOG(LOG_INFO, m, "Offhook Reponse");
                     return result;
                   });
}

// Takes the softphone's answer to SendRedialMessage, and only while a redial is pending. Return
// code 0 stores the number that was called, ends the pending state and calls
// RedialLastUserResponse. Another code, say 1, leaves the redial pending: the refusal sets
// errorText, and then CallFailed is called with an empty id and its result replaces the refusal's
// code.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleRedialEvent(WebSFMessage* message, std::string& errorText) {
  const char* m = "_HandleRedialEvent";
  bool allowed = false, answered = false;
  std::string target;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bRedialPending;
    if (allowed && message->GetReturnCode() == 0) {
      _strRedialTarget = message->GetCallPlacedTo();
      _bRedialPending = false;
      // A copy for use outside the lock, as the field can be cleared by a new redial while the
      // hook runs.
      target = _strRedialTarget;
      answered = true;
    }
  }
  auto result = _RunEvent(
      m, "Redial",
      {{!allowed, kWsNotLoggedIn, WCW::WCW_NOT_LOGGED_IN, false},
       {!answered, "Invalid Message. CallPlacedTo field is empty which shouldn't be.", WCW::WCW_INVALID_MESSAGE, false}},
      errorText, [&] {
        const auto answer = RedialLastUserResponse(_iResponseID.load(), target.c_str(), errorText);
        WCW_WS_LOG(LOG_INFO, m, "Redial Last User " + target);
        return answer;
      });
  bool stillPending = false;
  {
    std::lock_guard lock(_mutex);
    stillPending = _bRedialPending;
  }
  // A redial the softphone could not place is reported as a failed call.
  if (stillPending) result = CallFailed("", errorText);
  return result;
}

// An incoming call taken despite do-not-disturb. It needs the login and the option announced when
// the connection was established; lacking either gives WCW_DND_NOT_AVAILABLE.
template <class Config>
WCW::WCWErrorCodes CWebSocketSFHandler<Config>::_HandleDNDIncomingCallAccept(WebSFMessage* message,
                                                                             std::string& errorText) {
  const char* m = "_HandleDNDIncomingCallAccept";
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bDNDSupported;
  }
  return _RunEvent(m, "DNDIncomingCallAccept",
                   {{!allowed, "Softphone is not logged in or DND feature is not supported.",
                     WCW::WCW_DND_NOT_AVAILABLE}},
                   errorText, [&] {
                     const auto result = DNDCallAccepted(message->GetCallID(), WCW::CALL_DIRECTION_INCOMING, errorText);
                     WCW_WS_LOG(LOG_INFO, m, "DND Call Accepted");
                     return result;
                   });
}

// Headset messages.

template <class Config>
bool CWebSocketSFHandler<Config>::_SendObject(const char* m, const std::string& errorPrefix,
                                              const Poco::JSON::Object& object) {
  // Building the text can throw as well as sending it, so both stand inside the try and the caller
  // gets false in either case. The prefix names the Send method in the log line.
  try {
    if (!_pBound || !_pBound->send(Compact(object))) {
      WCW_WS_LOG(LOG_ERROR, m, errorPrefix + "the connection is closed");
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    WCW_WS_LOG(LOG_ERROR, m, errorPrefix + e.what());
    return false;
  }
}

// The common frame of the Send methods. If `allowed` is false, nothing is sent and no reason is
// logged, but the start and the last line still appear. The result is true only if the bound took
// the message, so false may mean either not allowed or failed.
template <class Config>
bool CWebSocketSFHandler<Config>::_SendEvent(const char* m, const std::string& what, bool allowed,
                                             const Poco::JSON::Object& object, const std::string& errorPrefix,
                                             const char* sentLine, const char* lastLine) {
  WCW_WS_LOG(LOG_INFO, m, "Start " + what);
  const bool sent = allowed && _SendObject(m, errorPrefix, object);
  if (sent) WCW_WS_LOG(LOG_INFO, m, sentLine);
  WCW_WS_LOG(LOG_INFO, m, lastLine ? std::string(lastLine) : "End " + what);
  return sent;
}

// Softphones recognised by Is3CXWebClientSF get the id as a JSON number, the others as the string
// it is: "12" is sent as 12 or as "12". For the number form an id without leading digits becomes
// 0, as StringToInt describes.
template <class Config>
void CWebSocketSFHandler<Config>::_SetCallIdMember(Poco::JSON::Object& object, const char* key,
                                                   const std::string& callId) {
  if (Is3CXWebClientSF()) object.set(key, StringToInt(callId));
  else object.set(key, callId);
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendOffHookMessage(int responseId, const std::string& headsetPath) {
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bOffHookSupported;
  }
  // Stored before the message goes out, as the answer may be handled on the executor before this
  // method returns. The field is shared with SendRedialMessage, so the id of the later request is
  // the one that counts. If sending is not allowed, the id of an earlier request stays.
  if (allowed) _iResponseID = responseId;
  Poco::JSON::Object object;
  object.set("Event", "OffHook");
  object.set("EventType", "Request");
  object.set("HeadsetPath", headsetPath);
  object.set("IDForResponse", responseId);
  return _SendEvent("SendOffHookMessage", "OffHook", allowed, object, "Exception during SendOffHookMessage: ",
                    "Sent off hook message");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendOnHookMessage() {
  // Needs the same off-hook support as SendOffHookMessage. This is a notification, so it carries
  // no id and leaves the expected one unchanged.
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bOffHookSupported;
  }
  Poco::JSON::Object object;
  object.set("Event", "OnHook");
  object.set("EventType", "Notification");
  object.set("Reason", "Headset event failed");
  return _SendEvent("SendOnHookMessage", "Onhook message", allowed, object, "Exception during SendOnHookMessage: ",
                    "Sent on hook message");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallAcceptEvent(const std::string& callId) {
  Poco::JSON::Object object;
  _SetCallIdMember(object, "CallID", callId);
  object.set("Event", "InCallAccepted");
  object.set("EventType", "Notification");
  // Passing true means that no login is checked here; the same holds for the other call
  // notifications.
  return _SendEvent("SendCallAcceptEvent", "Call Accept", true, object, "Exception during SendCallAcceptEvent: ",
                    "Send call accept event");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallEvent(const std::string& callId, std::string eventName) {
  Poco::JSON::Object object;
  _SetCallIdMember(object, "CallID", callId);
  object.set("Event", eventName);
  object.set("EventType", "Notification");
  return _SendEvent("SendCallEvent", "Call", true, object, "Exception during SendCallEvent: ", "Sent Call Event");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallEndEvent(const std::string& callId, bool rejected, bool conference) {
  Poco::JSON::Object object;
  // For a conference the id goes out under both ConfID and CallID. For a single call both lines
  // set the same key to the same value, so the message has one CallID.
  _SetCallIdMember(object, conference ? "ConfID" : "CallID", callId);
  _SetCallIdMember(object, "CallID", callId);
  object.set("Event", rejected ? "InCallRejected" : "CallEnded");
  object.set("EventType", "Notification");
  // The extra last argument makes the closing log line plain "End" instead of "End Call End".
  return _SendEvent("SendCallEndEvent", "Call End", true, object, "Exception during SendCallEndEvent: ",
                    "Sent Call End Event", "End");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallHoldEvent(const std::string& callId) {
  return SendCallEvent(callId, "CallHold");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendCallResumeEvent(const std::string& callId) {
  return SendCallEvent(callId, "HeldCallResumed");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendMuteEvent(bool mute) {
  bool allowed = false;
  {
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bMuteSupported;
  }
  Poco::JSON::Object object;
  object.set("Event", mute ? "MuteSoftphone" : "UnmuteSoftphone");
  object.set("EventType", "Notification");
  const bool sent =
      _SendEvent("SendMuteEvent", "Mute", allowed, object, "Exception during SendMuteEvent: ", "Send Mute Status");
  // The flag changes only once the message has been sent, so after a failed send IsSoftphoneMuted
  // still gives the earlier state. When the softphone mutes by itself, _HandleMuteEvent sets the
  // flag at once.
  if (sent) {
    std::lock_guard lock(_mutex);
    _bSoftphoneMuted = mute;
  }
  return sent;
}

template <class Config>
bool CWebSocketSFHandler<Config>::_SendHeadsetNotification(const char* m, const char* what, const char* event,
                                                           const std::string& name, const std::string& type,
                                                           const std::string& path) {
  Poco::JSON::Object object;
  object.set("Event", event);
  object.set("EventType", "Notification");
  object.set("HeadsetName", name);
  object.set("HeadsetType", type);
  object.set("HeadsetPath", path);
  // Kept in a named variable because _SendEvent takes a plain pointer to the text, which must stay
  // valid throughout the call.
  const std::string sentLine = std::string("Sent ") + what;
  return _SendEvent(m, what, IsSoftphoneLoggedIn(), object, std::string("Exception during ") + m + ": ",
                    sentLine.c_str());
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendHeadsetConnectionMessage(const std::string& name, const std::string& type,
                                                               const std::string& path, bool connected) {
  return _SendHeadsetNotification("SendHeadsetConnectionMessage", "Headset Connection Message",
                                  connected ? "HeadsetConnected" : "HeadsetDisconnected", name, type, path);
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendHeadsetAvailableMessage(const std::string& name, const std::string& type,
                                                              const std::string& path, bool available) {
  return _SendHeadsetNotification("SendHeadsetAvailableMessage", "Headset Available Message",
                                  available ? "HeadsetAvailable" : "HeadsetRemoved", name, type, path);
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendRedialMessage(int responseId, const std::string& headsetPath) {
  bool allowed = false;
  {
    // The id, the pending flag and the emptied target are set together with the test and before
    // the send. _HandleRedialEvent refuses an answer unless the flag is set, so setting it after
    // the send could lose a quick answer.
    std::lock_guard lock(_mutex);
    allowed = _bLoggedIn && _bRedialSupported;
    if (allowed) {
      _iResponseID = responseId;
      _bRedialPending = true;
      _strRedialTarget.clear();
    }
  }
  Poco::JSON::Object object;
  object.set("Event", "RedialLastUser");
  object.set("EventType", "Request");
  object.set("HeadsetPath", headsetPath);
  object.set("IDForResponse", responseId);
  return _SendEvent("SendRedialMessage", "Redial", allowed, object, "Exception during SendRedialMessage: ",
                    "Sent redial message");
}

template <class Config>
bool CWebSocketSFHandler<Config>::SendInCallAcceptOffHookMessage(const std::string& callId,
                                                                 const std::string& headsetPath) {
  Poco::JSON::Object object;
  _SetCallIdMember(object, "CallID", callId);
  object.set("Event", "InCallAcceptedOnOffhook");
  object.set("EventType", "Notification");
  object.set("HeadsetPath", headsetPath);
  // With an empty prefix, an error line of this message holds only the reason itself.
  return _SendEvent("SendInCallAcceptOffHookMessage", "Call Accept on Offhook", true, object, "", "Sent Call Accept");
}

// True means that the notification was built and handed on; what the bound's send returns is not
// looked at. A Poco exception while building gives false, and an exception of another kind goes on
// to the caller. No login is needed, and ReturnCode is 0 for connected and 1 otherwise.
template <class Config>
bool CWebSocketSFHandler<Config>::SendSocketConnectionNotification(bool connected) {
  const char* m = "SendSocketConnectionNotification";
  WCW_WS_LOG(LOG_INFO, m, "Start Socket Connection Notification");
  bool result = false;
  try {
    Poco::JSON::Object object;
    object.set("Event", "SocketConnected");
    object.set("EventType", "Notification");
    object.set("ReturnCode", connected ? 0 : 1);
    if (_pBound) _pBound->send(Compact(object));
    WCW_WS_LOG(LOG_INFO, m, "Send Socket Connection");
    result = true;
  } catch (const Poco::Exception& e) {
    if (_pLogHub) WCW_WS_LOG(LOG_ERROR, m, "Exception during SendSocketConnectionNotification: " + e.displayText());
  }
  WCW_WS_LOG(LOG_INFO, m, "End Socket Connection Notification");
  return result;
}

// Sent without a login check, so that softphones which are connected but not logged in are told as
// well.
template <class Config>
bool CWebSocketSFHandler<Config>::SendListenerClosingEvent() {
  Poco::JSON::Object object;
  object.set("Event", "ListenerClosed");
  object.set("EventType", "Notification");
  object.set("Reason", "Shutting down core");
  return _SendEvent("SendListenerClosingEvent", "Listener Closed", true, object,
                    "Exception during SendListenerClosingEvent: ", "Send listener closing event");
}

// The member functions are defined in this source file and not in the header, so other code can
// link only against the configurations instantiated here. A further one would need its own line
// here and its own ConfigName, which _Log uses.
template class CWebSocketSFHandler<PlainConfig>;
template class CWebSocketSFHandler<TlsConfig>;

}  // namespace talv_sdk::wsadapter
