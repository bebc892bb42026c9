/*
 * Registers with the BroadSoft client over HTTP, opens a WebSocket for the session it is given,
 * and sends call commands as HTTP GET requests. The constructor starts a registration thread; a
 * created session leads to the socket, an accepted registration message to the event subscription,
 * and a capabilities message containing "Call" to the ready state. From then on call messages go
 * to the listener. m_stateMutex guards the ready flag, session id and socket client, while
 * m_lifecycleMutex keeps teardown and restart apart. m_stop ends one registration run and can be
 * reset; m_shutdown is raised once, by the destructor.
 */
#include "BroadSoftBridge/CBroadSoftConnection.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include "BroadSoftBridge/BroadSoftProtocol.h"
#include "BroadSoftBridge/CBroadSoftConnectionManager.h"
#include "BroadSoftBridge/CBroadSoftMessage.h"

namespace talv_sdk::broadsoftbridge {
namespace {

constexpr const char* kClass = "talv_sdk::broadsoftbridge::CBroadSoftConnection::";
// The retry wait is counted in whole steps, so an interval is rounded up: 2500 ms takes three
// steps, about 3000 ms.
constexpr std::chrono::milliseconds kRegistrationStep{1000};
// Four attempts have three pauses between them, so the pauses add at most 1500 ms to the connect
// times.
constexpr int kProbeAttempts = 4;
constexpr std::chrono::milliseconds kProbePause{500};

struct HttpAnswer {
  int status = 0;
  std::string reason;
  std::string body;
};

// One exchange on a session of its own, dropped afterwards.
HttpAnswer exchange(const std::string& url, const std::string& method, const std::string& body,
                    std::chrono::milliseconds timeout, bool readBody) {
  const Poco::URI uri(url);
  Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
  // Poco::Timespan counts microseconds, hence the factor: 5 ms becomes 5000. The same span limits
  // connecting, sending and receiving separately, so a whole exchange can take longer than one
  // timeout.
  const Poco::Timespan span(static_cast<Poco::Timespan::TimeDiff>(timeout.count()) * 1000);
  session.setTimeout(span, span, span);
  Poco::Net::HTTPRequest request(method, uri.getPathAndQuery(), Poco::Net::HTTPMessage::HTTP_1_1);
  // The GET callers pass an empty body, so only a POST has to announce a type and a length. The
  // length is in bytes and must match what is written below.
  if (method == Poco::Net::HTTPRequest::HTTP_POST) {
    request.setContentType(kJsonContentType);
    request.setContentLength(static_cast<std::streamsize>(body.size()));
  }
  session.sendRequest(request) << body;
  Poco::Net::HTTPResponse response;
  // The stream belongs to the session, so the body has to be copied out before this function
  // returns. Network failures leave as Poco exceptions for the callers to handle.
  std::istream& in = session.receiveResponse(response);
  HttpAnswer answer;
  answer.status = static_cast<int>(response.getStatus());
  answer.reason = response.getReason();
  if (readBody) Poco::StreamCopier::copyToString(in, answer.body);
  return answer;
}

}  // namespace

// The settings are copied once, so a later SetBroadSoftSettings does not reach this connection.
// m_clock is chosen from m_settings, which must therefore stay declared ahead of it in the class.
CBroadSoftConnection::CBroadSoftConnection(std::shared_ptr<loghub::ILogHub> logger,
                                           IBroadSoftConnectionListener* listener, int retryIntervalMs)
    : m_settings(GetBroadSoftSettings()),
      m_clock(m_settings.clock ? m_settings.clock : std::make_shared<SteadyWaitClock>()),
      m_logger(std::move(logger)),
      m_listener(listener),
      m_retryIntervalMs(retryIntervalMs) {
  log("CBroadSoftConnection", __LINE__, "Creating Connection");
  // Last step, because the new thread uses the members of this object at once.
  StartRegistration();
}

CBroadSoftConnection::~CBroadSoftConnection() {
  // Raised before waiting for the lifecycle lock, so a ProcessStarted that holds the lock can
  // leave its probe pause early. If it gets past the probe instead, the thread it starts is joined
  // below.
  m_shutdown.Request();
  {
    std::lock_guard lifecycle(m_lifecycleMutex);
    DestroyConnectionLocked(false);
  }
  // The registration thread has ended, so the tracker reference is settled. Waits out a
  // ProcessStarted in progress, which sees the shutdown; none comes afterwards.
  if (m_watching && m_tracker) m_tracker->RemoveObserver(kClientProcessName, this);
  std::shared_ptr<CBroadSoftWebSocketClient> client;
  {
    std::lock_guard lock(m_stateMutex);
    client.swap(m_webSocketClient);
  }
  // Released outside the lock: the client's end waits for its listener calls, which
  // take the lock.
  client.reset();
}

void CBroadSoftConnection::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

bool CBroadSoftConnection::Ready() const {
  std::lock_guard lock(m_stateMutex);
  return m_ready;
}

std::string CBroadSoftConnection::SessionId() const {
  std::lock_guard lock(m_stateMutex);
  return m_sessionId;
}

void CBroadSoftConnection::StartRegistration() {
  // Assigning to a std::thread that is still joinable terminates the process, so an earlier
  // registration thread must have been joined first. ProcessStarted does that through
  // DestroyConnectionLocked.
  m_registrationThread = std::thread([this] { PerformRegistration(); });
}

// Repeats the registration POST until m_stop is raised. An "already connected" reason, a created
// session and any other HTTP status each raise it; an exception does not, so an unreachable client
// or an unreadable answer leads to another attempt after the retry interval.
void CBroadSoftConnection::PerformRegistration() {
  log("PerformRegistration", __LINE__, "Start PerformRegistration");
  const std::string body = RegistrationBody();
  const std::string url = HttpBase(m_settings.port) + kRegistrationPath;
  // Starts as if a full interval had passed, so the first attempt is made without waiting.
  int waited = m_retryIntervalMs;
  for (;;) {
    // The single exit of the loop. The outcomes below raise m_stop and come back here, and so does
    // a teardown from another thread.
    if (m_stop.Requested()) {
      log("PerformRegistration", __LINE__, "End PerformRegistration");
      return;
    }
    if (waited < m_retryIntervalMs) {
      m_clock->WaitFor(kRegistrationStep, m_stop);
      waited += static_cast<int>(kRegistrationStep.count());
      continue;
    }
    // Reset before the attempt, so that an exception is followed by a full interval.
    waited = 0;
    try {
      const HttpAnswer answer = exchange(url, Poco::Net::HTTPRequest::HTTP_POST, body, m_settings.httpTimeout, true);
      // Decided by the reason phrase before the status is looked at, so it applies whatever the
      // status code is.
      if (answer.reason == kAlreadyConnected) {
        log("PerformRegistration", __LINE__, "Already connected");
        m_stop.Request();
      } else if (answer.status == Poco::Net::HTTPResponse::HTTP_CREATED) {
        // For the log line alone: 1 says that Connect returned without throwing, 0 that the answer
        // held no usable object. Both end the registration.
        int channelStatus = 0;
        if (!answer.body.empty()) {
          Poco::JSON::Parser parser;
          const Poco::Dynamic::Var value = parser.parse(answer.body);
          if (!value.isEmpty()) {
            const auto object = value.extract<Poco::JSON::Object::Ptr>();
            if (!object.isNull()) {
              // If session_id is missing, converting the empty value throws and the registration
              // is tried again.
              const std::string sessionId = object->get("session_id").convert<std::string>();
              auto client = CBroadSoftWebSocketClient::Create(m_logger, WebSocketBase(m_settings.port), sessionId);
              // Added before Connect, so that no early message is missed.
              client->AddListener(this);
              std::shared_ptr<CBroadSoftWebSocketClient> previous;
              {
                // The id must be stored before Connect: the registration message that may follow
                // makes SubscribeforEvents read it.
                std::lock_guard lock(m_stateMutex);
                m_sessionId = sessionId;
                previous = std::exchange(m_webSocketClient, client);
              }
              // Closed without the lock, which listener calls from the old client may need.
              if (previous) previous->Close();
              client->Connect();
              channelStatus = 1;
            }
          }
        }
        log("PerformRegistration", __LINE__, "Web Socket Connection Status -> " + std::to_string(channelStatus));
        m_stop.Request();
      } else {
        // The client answered but gave no session. Instead of polling, registration now waits for
        // the process tracker to report a client start, and ProcessStarted begins a new run.
        m_tracker = ProcessTracker::GetInstance(m_logger);
        m_tracker->AddObserver(kClientProcessName, this);
        m_watching = true;
        m_stop.Request();
      }
    } catch (const Poco::Net::ConnectionRefusedException& e) {
      log("PerformRegistration", __LINE__,
          "Recieved connection refused exception with code : " + std::to_string(e.code()), loghub::LOG_DEBUG);
    } catch (const Poco::Exception& e) {
      log("PerformRegistration", __LINE__, "Recieved exception : " + e.displayText(), loghub::LOG_DEBUG);
    } catch (const std::exception& e) {
      log("PerformRegistration", __LINE__, std::string("Recieved exception : ") + e.what(), loghub::LOG_DEBUG);
    }
  }
}

// Runs inside OnMessageReceived, whose handlers catch any network exception from here. A refused
// subscription is logged and not repeated.
void CBroadSoftConnection::SubscribeforEvents() {
  log("SubscribeforEvents", __LINE__, "Start SubscribeforEvents");
  const std::string url = CommandUrl(m_settings.port, SubscriptionQuery(SessionId()));
  log("SubscribeforEvents", __LINE__, "Sending Request");
  const HttpAnswer answer = exchange(url, Poco::Net::HTTPRequest::HTTP_GET, "", m_settings.httpTimeout, false);
  log("SubscribeforEvents", __LINE__, "Received Response");
  if (answer.status == Poco::Net::HTTPResponse::HTTP_OK) log("SubscribeforEvents", __LINE__, "Response : Success");
  else log("SubscribeforEvents", __LINE__, "Response : Failed with reason - " + answer.reason);
  log("SubscribeforEvents", __LINE__, "End SubscribeforEvents");
}

// Parses one socket message and acts on its type. Poco and standard exceptions are caught here and
// logged, so they do not travel back into the socket client that makes the call.
void CBroadSoftConnection::OnMessageReceived(const std::string& message) {
  try {
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var value = parser.parse(message);
    log("OnMessageReceived", __LINE__, "Message : " + message, loghub::LOG_DEBUG);
    if (value.isEmpty()) {
      log("OnMessageReceived", __LINE__, "Parsing message failed");
      return;
    }
    const auto object = value.extract<Poco::JSON::Object::Ptr>();
    if (object.isNull()) {
      log("OnMessageReceived", __LINE__, "Unable to extract poco object");
      return;
    }
    CBroadSoftMessage parsed(m_logger);
    if (!parsed.LoadFromJson(object)) return;
    switch (parsed.GetMessageType()) {
      case kMessageRegistration:
        if (parsed.IsAccepted()) SubscribeforEvents();
        break;
      case kMessageSessionCapabilities: {
        bool becameReady = false;
        {
          std::lock_guard lock(m_stateMutex);
          // A case-sensitive substring test: "IM,Call" makes the connection ready, "IM" does not.
          // Once ready, a repeated message leaves becameReady false and the listener is not told
          // twice.
          if (!m_ready && parsed.GetCapabilities().find("Call") != std::string::npos) becameReady = m_ready = true;
        }
        // Called without the lock, since a listener may send a request from here and
        // SendRESTRequest reads the session id under that same lock.
        if (becameReady && m_listener) m_listener->OnConnectionChanged(true);
        break;
      }
      case kMessageHeartbeat: log("OnMessageReceived", __LINE__, "Recieved HeartBeat", loghub::LOG_DEBUG); break;
      case kMessageSignedOut: {
        bool wasReady = false;
        {
          std::lock_guard lock(m_stateMutex);
          // Reports the change just once if the message repeats. The socket stays open, so a later
          // capabilities message can make the connection ready again.
          wasReady = std::exchange(m_ready, false);
        }
        if (wasReady && m_listener) m_listener->OnConnectionChanged(false);
        break;
      }
      case kMessageNewCall:
      case kMessageCallState:
      case kMessageCallMuteState:
        log("OnMessageReceived", __LINE__, "Sending the message to connection listener", loghub::LOG_DEBUG);
        // Call messages that arrive before the connection is ready are dropped, not queued.
        if (Ready() && m_listener) m_listener->OnMessageReceived(parsed);
        break;
      default:
        log("OnMessageReceived", __LINE__, "Recieved Other Ignored Messages", loghub::LOG_DEBUG);
        break;
    }
  } catch (const Poco::Exception& e) {
    log("OnMessageReceived", __LINE__, "Parser error" + e.displayText(), loghub::LOG_DEBUG);
  } catch (const std::exception& e) {
    log("OnMessageReceived", __LINE__, std::string("Parser error") + e.what(), loghub::LOG_DEBUG);
  }
}

// The flag is not used: the listener learns of the connection from the capabilities and signed-out
// messages, not from the socket state.
void CBroadSoftConnection::OnConnectionChanged(bool) {
  log("OnConnectionChanged", __LINE__, "Socket Connection Established.", loghub::LOG_DEBUG);
}

// Blocks the calling thread for the length of the HTTP exchange. The result is true for status 200
// alone; other statuses and exceptions are logged and give false.
bool CBroadSoftConnection::SendRESTRequest(const std::string& command, const std::string& id, const std::string& value) {
  log("SendRESTRequest", __LINE__, "Start : Sending REST Request");
  bool result = false;
  try {
    const std::string url = CommandUrl(m_settings.port, CommandQuery(command, id, value, SessionId()));
    const HttpAnswer answer = exchange(url, Poco::Net::HTTPRequest::HTTP_GET, "", m_settings.httpTimeout, false);
    if (answer.status == Poco::Net::HTTPResponse::HTTP_OK) {
      log("SendRESTRequest", __LINE__, "Success : Sending Call Event to Broadsoft");
      result = true;
    } else {
      log("SendRESTRequest", __LINE__, "Failure : Sending Call Event from Broadsoft");
    }
  } catch (const Poco::Exception& e) {
    log("SendRESTRequest", __LINE__, "Sending Request to Broadsoft failed" + e.displayText());
  } catch (const std::exception& e) {
    log("SendRESTRequest", __LINE__, std::string("Sending Request to Broadsoft failed") + e.what());
  }
  log("SendRESTRequest", __LINE__, "End");
  return result;
}

// Ends the current run and waits for its thread. m_shutdown is left alone, so ProcessStarted can
// still begin a new run.
void CBroadSoftConnection::DestroyConnection() {
  std::lock_guard lifecycle(m_lifecycleMutex);
  DestroyConnectionLocked(true);
}

// The caller must hold m_lifecycleMutex, which keeps two threads from joining or replacing the
// registration thread at the same time.
void CBroadSoftConnection::DestroyConnectionLocked(bool logIt) {
  if (logIt) log("DestroyConnection", __LINE__, "Destroy Connection");
  std::shared_ptr<CBroadSoftWebSocketClient> client;
  {
    std::lock_guard lock(m_stateMutex);
    m_ready = false;
    client = m_webSocketClient;
  }
  if (client) client->Close();
  // Must come before the join; otherwise the thread could go on retrying and the join would not
  // return.
  m_stop.Request();
  // A thread cannot join itself, so a call made from the registration thread skips the join.
  if (m_registrationThread.joinable() && m_registrationThread.get_id() != std::this_thread::get_id())
    m_registrationThread.join();
}

// Replaces the old session after the client process has started: tear down, wait for its port to
// accept a connection, register again. Registration starts even if all probes fail, as it has
// retries of its own.
void CBroadSoftConnection::ProcessStarted() {
  std::lock_guard lifecycle(m_lifecycleMutex);
  if (m_shutdown.Requested()) return;
  log("ProcessStarted", __LINE__, "Process Started");
  DestroyConnectionLocked(true);
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    try {
      Poco::Net::StreamSocket probe;
      probe.connect(Poco::Net::SocketAddress(kClientHost, static_cast<Poco::UInt16>(m_settings.probePort)),
                    Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(m_settings.httpTimeout.count()) * 1000));
      probe.close();
      break;
    } catch (const Poco::Exception&) {
      // No pause follows the last attempt. A false result from WaitFor is taken as shutdown, and
      // no new thread is started.
      if (attempt + 1 < kProbeAttempts && !m_clock->WaitFor(kProbePause, m_shutdown)) return;
    }
  }
  // The teardown above left m_stop raised, and a new thread would return at its first check.
  // Resetting it is correct only after the old thread has been joined.
  m_stop.Reset();
  StartRegistration();
}

void CBroadSoftConnection::ProcessEnded() { log("ProcessEnded", __LINE__, "Process Ended"); }

}  // namespace talv_sdk::broadsoftbridge
