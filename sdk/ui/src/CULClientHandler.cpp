/*
 * Takes the requests of one UI connection from raw frame to reply. The event loop's thread only
 * queues frames; posted tasks take them out one per task, so a busy client shares the executor
 * with the others and its own requests keep their order. Each request is parsed, validated and
 * looked up in the kHandlers table, whose handler replies itself, while a failure is answered with
 * an error text. Separate mutexes guard the queue, the name and agent flag, and the running
 * request.
 */
#include "UiBridge/CULClientHandler.h"

#include <utility>

#include "JsonText.h"
#include "SdkCommon/CCommonUtilities.h"
#include "TaskPost.h"
#include "UiBridge/CUiBridgeFactory.h"
#include "UiLog.h"

namespace talv_sdk::uibridge {

using loghub::LOG_DEBUG;
using loghub::LOG_ERROR;
using loghub::LOG_INFO;
using namespace UiBridge;

// If the server no longer knows the handle, m_connection stays empty and AttachToConnection does
// nothing. Attaching is a separate step because shared_from_this does not work inside a
// constructor.
template <typename Config>
CULClientHandler<Config>::CULClientHandler(websocketpp::connection_hdl hdl, const std::string& clientName,
                                           std::shared_ptr<loghub::ILogHub> logger)
    : m_logger(std::move(logger)), m_clientName(clientName) {
  log(LOG_INFO, __LINE__, "CULClientHandler", "UL Client" + clientName);
  if (const auto factory = CUiBridgeFactory::GetInstance()) {
    m_uiInterface = factory->GetUIInterfaceInstance();
    m_webSocketServer = factory->GetWebSocketInstance();
  }
  if (m_webSocketServer && m_webSocketServer->DoesConnectionHandleExist(hdl)) m_connection = hdl;
}

template <typename Config>
CULClientHandler<Config>::~CULClientHandler() = default;

// Call it once a shared_ptr owns the client. The message handler holds the client weakly, so the
// connection does not keep it alive, and a frame that comes after the client is gone is ignored.
template <typename Config>
void CULClientHandler<Config>::AttachToConnection() {
  if (m_connection.expired() || !m_webSocketServer) return;
  const auto server = m_webSocketServer->GetServer();
  if (!server) return;
  websocketpp::lib::error_code ec;
  const auto connection = server->get_con_from_hdl(m_connection, ec);
  if (ec || !connection) return;  // gone since the check: its frames reach no one
  std::weak_ptr<CULClientHandler> self = this->shared_from_this();
  // The connection's handlers belong to the event loop's thread: the message handler
  // is set there, ahead of the connection's first frame.
  asio::post(server->get_io_service(), [connection, self] {
    connection->set_message_handler([self](websocketpp::connection_hdl hdl, message_ptr message) {
      if (const auto client = self.lock()) client->OnWSMessage(hdl, message);
    });
  });
}

template <typename Config>
void CULClientHandler<Config>::log(loghub::LogTypes type, int line, const char* method, const std::string& text) const {
  detail::writeLog(m_logger, type, "CULClientHandler", method, line, text);
}

template <typename Config>
std::string CULClientHandler<Config>::getClientName() {
  std::lock_guard lock(m_stateMutex);
  return m_clientName;
}

template <typename Config>
void CULClientHandler<Config>::setClientName(const std::string& name) {
  std::lock_guard lock(m_stateMutex);
  m_clientName = name;
}

template <typename Config>
websocketpp::connection_hdl CULClientHandler<Config>::GetConnectionHandle() {
  return m_connection;
}

// Uses m_stateMutex rather than m_requestMutex, so SendULNotifications can read the flag while a
// request is being handled.
template <typename Config>
bool CULClientHandler<Config>::getAgentFlag() {
  std::lock_guard lock(m_stateMutex);
  return m_agentFlag;
}

template <typename Config>
void CULClientHandler<Config>::setAgentFlag(bool agent) {
  std::lock_guard lock(m_stateMutex);
  m_agentFlag = agent;
}

// Queues the frame and posts a task only if none is pending. With three frames in quick succession
// the first posts, the other two just wait, and HandleNextRequest posts again for each of them.
template <typename Config>
void CULClientHandler<Config>::OnWSMessage(websocketpp::connection_hdl hdl, message_ptr message) {
  if (!message) return;
  bool post = false;
  {
    // The frame, which websocketpp hands over and never reuses, waits whole: its text is not
    // copied.
    std::lock_guard lock(m_waitingMutex);
    if (m_dropped) return;
    m_waiting.push_back(std::move(message));
    post = !std::exchange(m_taskQueued, true);
  }
  // Comes before the post, so a task queued for this frame cannot report the request handled
  // before it is reported read.
  if (m_webSocketServer) m_webSocketServer->RequestRead(hdl);
  // The task holds the client until it has run, also when the close sweep drops it.
  if (post) detail::PostTask([self = this->shared_from_this()] { self->HandleNextRequest(); });
}

// m_taskQueued stays true from the post until a check finds the queue empty or dropped. It is
// cleared under the same lock as that check: otherwise a frame arriving in between would see a
// pending task, post none, and be left waiting.
template <typename Config>
void CULClientHandler<Config>::HandleNextRequest() {
  message_ptr next;
  {
    std::lock_guard lock(m_waitingMutex);
    if (m_waiting.empty() || m_dropped) {
      m_taskQueued = false;
      return;
    }
    next = std::move(m_waiting.front());
    m_waiting.pop_front();
  }
  // Reported before the work starts, as the request no longer waits in the queue.
  if (m_webSocketServer) m_webSocketServer->RequestHandled(m_connection);
  // The text is passed by reference to the frame's own payload, so next must be kept until the
  // call returns.
  HandleJsonMessage(next->get_payload());
  next.reset();
  {
    std::lock_guard lock(m_waitingMutex);
    if (m_waiting.empty() || m_dropped) {
      m_taskQueued = false;
      return;
    }
  }
  // Behind what the other clients and the core queued meanwhile.
  detail::PostTask([self = this->shared_from_this()] { self->HandleNextRequest(); });
}

// A request already taken out still runs to its end. The swap lets the waiting frames be freed
// after the lock is released, and m_dropped turns later frames away.
template <typename Config>
void CULClientHandler<Config>::DropRequests() {
  std::deque<message_ptr> dropped;
  {
    std::lock_guard lock(m_waitingMutex);
    m_dropped = true;
    dropped.swap(m_waiting);
  }
}

// Text that does not parse is logged and gets no reply, as there is no request to answer. A failed
// validation or handler gets an error reply; on success the handler has already replied.
template <typename Config>
void CULClientHandler<Config>::HandleJsonMessage(const std::string& text) {
  if (detail::isLogged(m_logger, LOG_DEBUG))
    log(LOG_DEBUG, __LINE__, "HandleJsonMessage", "From: " + getClientName() + " Request: " + text);
  try {
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var value = parser.parse(text);
    if (value.isEmpty()) return;
    // Valid JSON that is no object is answered as a request without its members.
    Poco::JSON::Object::Ptr object;
    if (value.type() == typeid(Poco::JSON::Object::Ptr)) object = value.extract<Poco::JSON::Object::Ptr>();
    Message message(object);
    std::string errorText;
    std::string sendError;
    UIErrorCodes code = message.Validate(errorText);
    if (code != UI_SUCCESS) {
      SendErrorMessage(message, errorText, sendError);
      return;
    }
    code = HandleULMessage(message, errorText);
    if (code != UI_SUCCESS) {
      log(LOG_ERROR, __LINE__, "HandleJsonMessage", errorText);
      SendErrorMessage(message, errorText, sendError);
    }
  } catch (const Poco::Exception& e) {
    log(LOG_ERROR, __LINE__, "HandleJsonMessage", "Exception: " + e.displayText());
  }
}

template <typename Config>
UIErrorCodes CULClientHandler<Config>::HandleULMessage(Message& message, std::string& errorText) {
  const bool logged = detail::isLogged(m_logger, LOG_DEBUG);
  const std::string code = logged ? std::to_string(message.getCommandCode()) : std::string();
  if (logged) log(LOG_DEBUG, __LINE__, "HandleULMessage", "From Client: " + getClientName() + " Event Received: " + code);
  // Stands when no table entry has the command's code.
  UIErrorCodes result = UI_UNHANDLED_COMMAND;
  {
    std::lock_guard lock(m_requestMutex);
    for (const auto& entry : kHandlers) {
      if (entry.code != message.getCommandCode()) continue;
      if (entry.needsUiInterface && !m_uiInterface) {
        errorText = "UI Listerner pointer is null";
        result = UI_LISTENER_NULL;
        break;
      }
      try {
        // A handler that has sent its reply must return UI_SUCCESS, because HandleJsonMessage
        // sends an error reply for any other result and the client would get two answers.
        result = (this->*entry.handler)(message, errorText);
      } catch (const Poco::Exception& e) {
        // Invalid JSON from the UI or from the core; nothing has been sent.
        errorText = "Exception in " + message.getCmd() + " :" + e.displayText();
        if (message.getCmd() == "getAvailableSPDetails") log(LOG_ERROR, __LINE__, "HandleULMessage", errorText);
        result = UI_EXCEPTION;
      }
      break;
    }
  }
  if (logged) log(LOG_DEBUG, __LINE__, "HandleULMessage", "From Client: " + getClientName() + " Event Processed: " + code);
  return result;
}

// cmd repeats the request's command so the client can match the reply; version is fixed and not
// taken from the request.
template <typename Config>
void CULClientHandler<Config>::GetCommonResponseFormatJson(Poco::JSON::Object& out, const Message& message) const {
  out.set("cmd", message.getCmd());
  out.set("type", std::string("response"));
  out.set("version", std::string("2.0"));
  out.set("timestamp", common_utils::CCommonUtilities::getCurrentTimeInEpochFormat());
}

template <typename Config>
void CULClientHandler<Config>::GetCommonFormatJson(Poco::JSON::Object& out, const Message& message,
                                                   const Poco::JSON::Object& data) const {
  GetCommonResponseFormatJson(out, message);
  out.set("data", data);
}

// A null pointer becomes an empty object, so the reply carries "data":{} rather than null.
template <typename Config>
void CULClientHandler<Config>::GetCommonFormatJson(Poco::JSON::Object& out, const Message& message,
                                                   const Poco::JSON::Object::Ptr& data) const {
  GetCommonResponseFormatJson(out, message);
  out.set("data", data.isNull() ? Poco::JSON::Object::Ptr(new Poco::JSON::Object()) : data);
}

template <typename Config>
void CULClientHandler<Config>::respond(const Message& message, const Poco::JSON::Object& data) {
  Poco::JSON::Object out;
  GetCommonFormatJson(out, message, data);
  if (m_webSocketServer) m_webSocketServer->Send(m_connection, detail::compactText(out));
}

// The text is made into an object before Send, so if that throws a Poco exception nothing has gone
// out and HandleULMessage turns it into an error result.
template <typename Config>
void CULClientHandler<Config>::respondWithText(const Message& message, const std::string& text) {
  Poco::JSON::Object out;
  GetCommonFormatJson(out, message, detail::objectOrEmpty(text));
  if (m_webSocketServer) m_webSocketServer->Send(m_connection, detail::compactText(out));
}

// Uses the normal response envelope with {"error": errorText} as data. A Poco exception ends here,
// in the log and in sendError.
template <typename Config>
UIErrorCodes CULClientHandler<Config>::SendErrorMessage(const Message& message, const std::string& errorText,
                                                        std::string& sendError) {
  try {
    Poco::JSON::Object data;
    data.set("error", errorText);
    respond(message, data);
    return UI_SUCCESS;
  } catch (const Poco::Exception& e) {
    sendError = "Exception in error responding sending: " + e.displayText();
    log(LOG_ERROR, __LINE__, "SendErrorMessage", "Exception:" + e.displayText());
    return UI_EXCEPTION;
  }
}

}  // namespace talv_sdk::uibridge

#include "UIRequestHandlers.h"

namespace talv_sdk::uibridge {

// Must follow the include of UIRequestHandlers.h, since an explicit instantiation emits only the
// members whose definitions are already visible.
template class CULClientHandler<websocketpp::config::asio_tls>;

}  // namespace talv_sdk::uibridge
