/*
 * Keeps a list of the connected UI clients in step with the TLS websocket server and fans
 * notifications out to those that are not agents. The server's open, close and fail events become
 * posted tasks that hold only a weak reference, so a task that outlives the connection handler
 * does nothing. An open adds a client object to m_clients, and a sweep after a close removes the
 * clients whose handles the server no longer knows. m_clientsMutex covers the list alone; sends
 * work on a copy of it.
 */
#include "UiBridge/CUIConnectionHandler.h"

#include <Poco/JSON/Object.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>

#include "JsonText.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SdkCommon/LocalCertificate.h"
#include "TaskPost.h"
#include "UiBridge/CUiBridgeFactory.h"
#include "UiLog.h"
#include "platform/localcert/server_pair.h"

namespace talv_sdk::uibridge {
namespace {

namespace fs = std::filesystem;
using common_utils::CCommonUtilities;
using loghub::LOG_ERROR;
using loghub::LOG_FATAL;
using loghub::LOG_INFO;

constexpr const char* kClass = "CUIConnectionHandler";

// A connection's context with the pair it reads, as kept files, at its client's hello: a FIFO
// or a device in a file's place fails that handshake at once.
struct PairAtHello {
  asio::ssl::context context{asio::ssl::context::tls_server};
  ulvor::platform::localcert::PairAtHello pair;
};

constexpr const char* kClientNamePrefix = "UL Client ";

// Names the accepted clients; only the open task changes it.
std::atomic<std::int32_t> g_clientCounter{1};

}  // namespace

// The handlers hold a bare this, since weak_from_this is empty until a shared_ptr owns the object.
// The destructor therefore stops the listener first and then clears them.
CUIConnectionHandler::CUIConnectionHandler(std::shared_ptr<loghub::ILogHub> logger) : m_logger(std::move(logger)) {
  if (const auto factory = CUiBridgeFactory::GetInstance()) m_webSocketServer = factory->GetWebSocketInstance();
  if (m_webSocketServer) {
    m_webSocketServer->SetOpenHandler([this](ConnectionHandle hdl) { OnOpen(hdl); });
    m_webSocketServer->SetCloseHandler([this](ConnectionHandle hdl) { OnClose(hdl); });
    m_webSocketServer->SetFailHandler([this](ConnectionHandle hdl) { OnFail(hdl); });
    m_webSocketServer->SetTLSInitHandler([this](ConnectionHandle hdl) { return OnTLSInit(hdl); });
  }
  GetCertificateFile();
}

CUIConnectionHandler::~CUIConnectionHandler() {
  if (!m_webSocketServer) return;
  m_webSocketServer->StopListening();
  m_webSocketServer->SetOpenHandler(nullptr);
  m_webSocketServer->SetCloseHandler(nullptr);
  m_webSocketServer->SetFailHandler(nullptr);
  m_webSocketServer->SetTLSInitHandler(nullptr);
}

void CUIConnectionHandler::log(loghub::LogTypes type, int line, const char* method, const std::string& text) const {
  detail::writeLog(m_logger, type, kClass, method, line, text);
}

// On either early return both paths stay empty. StartUIServices does not look at them, so a
// missing folder shows up again only when a client's handshake reports that the pair does not
// load.
void CUIConnectionHandler::GetCertificateFile() {
  const fs::path folder = common_utils::localCertificateFolder();
  std::error_code ec;
  const auto status = fs::status(folder, ec);
  if (ec || !fs::exists(status)) {
    log(LOG_INFO, __LINE__, "GetCertificateFile", "cannot access : " + folder.string());
    return;
  }
  if (!fs::is_directory(status)) {
    log(LOG_INFO, __LINE__, "GetCertificateFile", "directory  not present  : " + folder.string());
    return;
  }
  log(LOG_INFO, __LINE__, "GetCertificateFile", "directory present  : " + folder.string());
  // Names are found ignoring case, as on the file systems the names were made for.
  const auto files = common_utils::findLocalCertificateFiles(folder);
  m_certificatePath = files.certificate.string();
  m_keyPath = files.privateKey.string();
}

// Connections share one context, made on the first call. Overlapping calls wait for it, and if
// making it throws, the next call tries again.
SslContextPtr CUIConnectionHandler::OnTLSInit(ConnectionHandle) const {
  std::call_once(m_tlsContextMade, [this] { m_tlsContext = makeTlsContext(); });
  return m_tlsContext;
}

SslContextPtr CUIConnectionHandler::makeTlsContext() const {
  // Made before the connections' clients come: the pair is read when each client's hello
  // comes, as it is then.
  auto holder = std::make_shared<PairAtHello>();
  // The folder is looked for once, when the listener starts.
  holder->pair = {m_certificatePath, m_keyPath,
                  [logger = m_logger, noFolder = m_certificatePath.empty()](const std::string& problem) {
                    // The callback holds copies of the logger and the flag, not this, because a
                    // connection may keep the context after the handler is gone.
                    detail::writeLog(logger, LOG_ERROR, kClass, "OnTLSInit", __LINE__,
                                     "TLS Init: the certificate pair does not load: " +
                                         (noFolder ? std::string("its folder was not there when the listener started")
                                                   : problem));
                  }};
  // This pointer aims at the context but owns the whole holder, so the pair, whose address is
  // handed over next, lives as long as the context is kept.
  SslContextPtr context(holder, &holder->context);
  ulvor::platform::localcert::readPairAtHello(context->native_handle(), &holder->pair);
  // Minimum and maximum are equal: a client that offers only TLS 1.1 or only TLS 1.3 fails its
  // handshake.
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_options(context->native_handle(), SSL_OP_NO_COMPRESSION);
  try {
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
  } catch (const std::system_error& e) {
    log(LOG_ERROR, __LINE__, "OnTLSInit", std::string("TLS Init exception: ") + e.what());
  }
  return context;
}

// Holds the caller until the posted task has dealt with the new connection, so that the client and
// its message handler can be in place before the first frame is read.
void CUIConnectionHandler::OnOpen(ConnectionHandle hdl) {
  // A one-shot event that keeps its state: the task may finish before the wait begins.
  auto opened = std::make_shared<std::promise<void>>();
  auto done = opened->get_future();
  std::weak_ptr<CUIConnectionHandler> self = weak_from_this();
  detail::PostTask([self, hdl, opened] {
    const auto handler = self.lock();
    if (!handler) return;
    handler->log(LOG_INFO, __LINE__, "OnOpenExec", "Soft phone Connected through WebSocket");
    if (!handler->m_webSocketServer) return;
    handler->HandleWebSockConnOpen(hdl);
    opened->set_value();
  });
  // A task that returns early leaves the promise unset, and as opened is still held here it is not
  // broken either: the wait then lasts the full m_openWaitTimeoutMs.
  done.wait_for(std::chrono::milliseconds(m_openWaitTimeoutMs));
}

bool CUIConnectionHandler::HandleWebSockConnOpen(const ConnectionHandle& hdl) {
  log(LOG_INFO, __LINE__, "HandleWebSockConnOpen", "Inside handle open connection");
  if (!m_webSocketServer) return false;
  if (!m_webSocketServer->DoesConnectionHandleExist(hdl)) {
    log(LOG_INFO, __LINE__, "HandleWebSockConnOpen", "Duplicate Event from UL Client");
    return false;
  }
  const auto factory = CUiBridgeFactory::GetInstance();
  if (!factory) return false;
  // The counter is read here and raised only at the end, so an open that stops early uses no
  // number: the first client is "UL Client 1", the next "UL Client 2". Two open tasks running at
  // once could take the same number.
  const std::string name = kClientNamePrefix + std::to_string(g_clientCounter.load());
  auto client = factory->CreateUIClientHandlerInstance(hdl, name);
  {
    // From here on SendULNotifications can reach the client, possibly ahead of the connected event
    // sent below.
    std::lock_guard lock(m_clientsMutex);
    m_clients.push_back(std::move(client));
  }
  _SendSocketConnectionNotification(hdl, true);
  ++g_clientCounter;
  return true;
}

void CUIConnectionHandler::OnClose(ConnectionHandle) {
  std::weak_ptr<CUIConnectionHandler> self = weak_from_this();
  detail::PostTask([self] {
    if (const auto handler = self.lock()) handler->closeSweep();
  });
}

// Checks the whole list, not just the connection whose close event came, so a client left over
// from an earlier sweep goes too. The server is asked without the lock held; a client added
// meanwhile is not in gone and stays.
void CUIConnectionHandler::closeSweep() {
  std::vector<std::shared_ptr<UIClientHandler>> gone;
  for (const auto& client : clients()) {
    if (!m_webSocketServer || !m_webSocketServer->DoesConnectionHandleExist(client->GetConnectionHandle()))
      gone.push_back(client);
  }
  {
    std::lock_guard lock(m_clientsMutex);
    for (const auto& client : gone) m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
  }
  for (const auto& client : gone) {
    // What it left waiting is not handled ahead of the other clients' requests.
    client->DropRequests();
    log(LOG_INFO, __LINE__, "OnClose", "UL Client closed= " + client->getClientName());
  }
  log(LOG_INFO, __LINE__, "OnClose", "UL Client - OnClose end");
}

void CUIConnectionHandler::OnFail(ConnectionHandle hdl) const {
  log(LOG_INFO, __LINE__, "OnFail", "Recieved failed event");
  std::weak_ptr<const CUIConnectionHandler> self = weak_from_this();
  detail::PostTask([self, hdl] {
    const auto handler = self.lock();
    if (handler && handler->m_webSocketServer && handler->m_webSocketServer->DoesConnectionHandleExist(hdl))
      handler->_SendSocketConnectionNotification(hdl, false);
  });
}

// Tells one connection about itself. EventType is the same in both cases and ReturnCode tells them
// apart: an open sends {"EventType":"MSG_CC_WS_Connected","ReturnCode":0} as data, a failure sends
// ReturnCode 1.
void CUIConnectionHandler::_SendSocketConnectionNotification(const ConnectionHandle& hdl, bool connected) const {
  log(LOG_INFO, __LINE__, "_SendSocketConnectionNotification", "Start");
  Poco::JSON::Object data;
  data.set("EventType", std::string("MSG_CC_WS_Connected"));
  data.set("ReturnCode", connected ? 0 : 1);
  Poco::JSON::Object out;
  out.set("cmd", std::string("SDKEvent"));
  out.set("data", data);
  out.set("timestamp", CCommonUtilities::getCurrentTimeInEpochFormat());
  out.set("type", std::string("notification"));
  out.set("version", std::string("2.0"));
  if (m_webSocketServer) m_webSocketServer->Send(hdl, detail::compactText(out));
  log(LOG_INFO, __LINE__, "_SendSocketConnectionNotification", "End");
}

// Returns a copy, so callers loop and send without the lock, and its shared pointers keep a client
// alive even if a sweep removes it meanwhile.
std::vector<std::shared_ptr<UIClientHandler>> CUIConnectionHandler::clients() const {
  std::lock_guard lock(m_clientsMutex);
  return m_clients;
}

void CUIConnectionHandler::SendULNotifications(const std::string& json) {
  log(LOG_INFO, __LINE__, "SendULNotifications", "Inside UL Client");
  const auto list = clients();
  if (list.empty()) {
    log(LOG_INFO, __LINE__, "SendULNotifications", "SendULNotifications: UL Client list is empty");
    return;
  }
  for (const auto& client : list) {
    // A closed connection and an agent are both passed over under the same log text. The agent
    // flag is read afresh for each notification.
    if (!m_webSocketServer || !m_webSocketServer->DoesConnectionHandleExist(client->GetConnectionHandle()) ||
        client->getAgentFlag()) {
      log(LOG_INFO, __LINE__, "SendULNotifications",
          "SDK Agent so no need to send notification: " + client->getClientName());
      continue;
    }
    log(LOG_INFO, __LINE__, "SendULNotifications", "Sending notification to UL: " + json);
    std::string errorText;
    if (_SendULNotificationsMsg(client->GetConnectionHandle(), json, errorText) != 0)
      log(LOG_ERROR, __LINE__, "SendULNotifications", "Sending notification - errorMsg:" + errorText);
  }
}

// Returns 0 once the text is handed to the server, otherwise 1. The handle is checked again
// because the connection can close after the caller's check; errorText then stays empty, while a
// std::system_error fills it.
int CUIConnectionHandler::_SendULNotificationsMsg(const ConnectionHandle& hdl, const std::string& json,
                                                  std::string& errorText) const {
  try {
    if (!m_webSocketServer || !m_webSocketServer->DoesConnectionHandleExist(hdl)) {
      log(LOG_INFO, __LINE__, "_SendULNotificationsMsg", "_SendULNotificationsMsg: Connection Ptr is null");
      return 1;
    }
    log(LOG_INFO, __LINE__, "_SendULNotificationsMsg", "_SendULNotificationsMsg: Sending json message: " + json);
    m_webSocketServer->Send(hdl, json);
    log(LOG_INFO, __LINE__, "_SendULNotificationsMsg", "_SendULNotificationsMsg: Sending json message successfully");
    return 0;
  } catch (const std::system_error& e) {
    errorText = std::string("_SendULNotificationsMsg: Exception in Sending message: ") + e.what();
    return 1;
  }
}

// Without a server it returns false and leaves errorText as it was.
bool CUIConnectionHandler::StartUIServices(std::string& errorText) {
  if (!m_webSocketServer) return false;
  const bool started = m_webSocketServer->StartListening(errorText);
  if (!started) log(LOG_FATAL, __LINE__, "StartUIServices", "Error in starting service: " + errorText);
  return started;
}

// Does not touch m_clients; clients leave the list through closeSweep.
void CUIConnectionHandler::StopUIServices() {
  if (m_webSocketServer) m_webSocketServer->StopListening();
}

}  // namespace talv_sdk::uibridge
