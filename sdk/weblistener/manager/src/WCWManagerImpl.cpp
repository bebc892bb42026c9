#include "WCWManagerImpl.h"

#include <pthread.h>

#include <chrono>
#include <future>
#include <iostream>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/CertificateHandlerFactoryMgr.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <asio/ssl/error.hpp>
#include <asio/steady_timer.hpp>
#include <openssl/ssl.h>

#include "CertificateFolder.h"
#include "LogHub/WebsocketLogRoute.h"
#include "OpenWait.h"
#include "RequestHandler.h"
#include "SdkCommon/CCommonUtilities.h"
#include "TaskPost.h"
#include "platform/acceptgate/websocket_accept.h"
#include "platform/localcert/server_pair.h"
#include "platform/localcert/tls_close.h"
#include "platform/peercred/peer_policy.h"
#include "platform/peercred/refusal_log.h"
#include "platform/wsclientbound/client_bound.h"

namespace WebCallWatcher {

using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_FATAL;
using talv_sdk::loghub::LOG_INFO;
namespace ws = talv_sdk::wsadapter;

namespace {

constexpr int kHttpBacklog = 64;
// The websocket ports', as the websocket library's own listeners have.
constexpr int kWsBacklog = asio::socket_base::max_listen_connections;
constexpr const char* kHttpsCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
constexpr const char* kHttpsSessionIdContext = "WCWHTTPS";
// How long a stop waits for a websocket server's loop to take its stop-listening work.
constexpr auto kLoopHandOverWait = std::chrono::seconds(5);

// Only the user the SDK serves reaches the REST ports: another user's connection is closed
// as it is accepted, before a byte of it (its TLS handshake included) is read.
// Another user's connections, however many, cost a line an interval.
class PeerFilter final : public Poco::Net::TCPServerConnectionFilter {
 public:
  explicit PeerFilter(std::shared_ptr<talv_sdk::loghub::ILogHub> logHub)
      : _refusals([logHub = std::move(logHub)](const std::string& line) {
          if (logHub) logHub->writeLog(LOG_ERROR, "WebCallWatcher::PeerFilter::accept", __LINE__, line);
        }) {}
  bool accept(const Poco::Net::StreamSocket& socket) override {
    const auto peer = ulvor::platform::peercred::processPeerPolicy().checkConnection(socket.impl()->sockfd());
    if (!peer.allowed) _refusals.refused(peer);
    return peer.allowed;
  }

 private:
  ulvor::platform::peercred::RefusalLog _refusals;
};

// The default name of a new connection's handler, counted per transport for the process.
template <class Config>
std::atomic<int>& DefaultNameCounter() {
  static std::atomic<int> counter{1};
  return counter;
}

// A listening socket on the loopback address. The address may be reused, the port may not
// be shared: a second listener on it (another manager, another program) fails here. A secure
// server's TLS is its connections', on the service loop.
Poco::Net::ServerSocket ListeningSocket(unsigned short port, int backlog = kHttpBacklog) {
  const Poco::Net::SocketAddress address(kListenAddress, port);
  Poco::Net::ServerSocket socket;
  socket.bind(address, true, false);
  socket.listen(backlog);
  return socket;
}

std::string CompactJson(const Poco::JSON::Object& object) {
  std::ostringstream out;
  object.stringify(out);
  return out.str();
}

std::string SocketConnectedText(bool connected) {
  Poco::JSON::Object object;
  object.set("Event", "SocketConnected");
  object.set("EventType", "Notification");
  object.set("ReturnCode", connected ? 0 : 1);
  return CompactJson(object);
}

}  // namespace

void WCWManagerImpl::_Log(talv_sdk::loghub::LogTypes type, const char* method, int line,
                          const std::string& text) const {
  if (_pLogHub) _pLogHub->writeLog(type, std::string("WebCallWatcher::WCWManagerImpl::") + method, line, text);
}

#define WCW_LOG(type, method, text) _Log(type, method, __LINE__, text)

WCWManagerImpl::WCWManagerImpl(IWCWFactory* factory, std::shared_ptr<talv_sdk::loghub::ILogHub> logHub)
    : _libraryLog(logHub), _router(factory), _pLogHub(std::move(logHub)), _pFactory(factory) {
  WCW_LOG(LOG_INFO, "WCWManagerImpl", "WCWManagerImpl constructor start");
  const auto paths = detail::ChooseCertificatePaths([this](const std::string& line) {
    WCW_LOG(LOG_INFO, "WCWManagerImpl", line);
  });
  _pair = {paths.certificateFile, paths.privateKeyFile, [this](const std::string& problem) {
              WCW_LOG(LOG_ERROR, "OnTLSInit", "connection error: the certificate pair does not load: " + problem);
            }};
  try {
    Initialize();
  } catch (...) {
    Destroy();
    throw;
  }
}

WCWManagerImpl::~WCWManagerImpl() {
  {
    std::unique_lock lock(_life->mutex);
    _life->alive = false;
  }
  Destroy();
}

void WCWManagerImpl::_RunTask(const std::shared_ptr<Life>& life, const WCWManagerImpl* self, const char* context,
                              int line, const std::function<void()>& work) {
  std::shared_lock lock(life->mutex);
  if (!life->alive) return;
  try {
    work();
  } catch (const websocketpp::exception& e) {
    self->_Log(LOG_ERROR, context, line, std::string("Connection does not exists: ") + e.what());
  } catch (const std::exception& e) {
    self->_Log(LOG_ERROR, context, line, std::string("exception occured: ") + e.what());
  } catch (...) {
    self->_Log(LOG_ERROR, context, line, "exception occured: unknown");
  }
}

void WCWManagerImpl::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
  _router.Route(request, response);
}

// Set-up.

void WCWManagerImpl::_CreateHttpPort(HttpPort& port, const Poco::Net::ServerSocket& socket,
                                     Poco::Net::Context::Ptr tls) {
  Poco::SharedPtr<StoppableHandlerFactory> factory(new RequestHandlerFactory(this, _pLogHub));
  Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
  // One request a connection.
  params->setKeepAlive(false);
  if (!_pRequests) _pRequests = std::make_unique<RequestQueue>();
  auto first = std::make_unique<LoopHttpServer>(
      factory, *_pRequests, socket, params, std::move(tls),
      // Its gate's counts may come from the gate's own thread as the gate goes.
      [logHub = _pLogHub](const std::string& line) {
        if (logHub) logHub->writeLog(LOG_ERROR, "WebCallWatcher::WCWManagerImpl::LoopHttpServer", __LINE__, line);
      });
  first->setConnectionFilter(new PeerFilter(_pLogHub));
  port.servers.clear();
  port.servers.push_back(std::move(first));
  while (port.servers.size() < port.loops) port.servers.push_back(std::make_unique<LoopHttpServer>(*port.servers[0]));
}

Poco::Net::Context::Ptr WCWManagerImpl::_PrepareHttps() {
  WCW_LOG(LOG_INFO, "Initialize", "Initializing OpenSsl provider.");
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  const std::string searchPath = talv_sdk::common_utils::CCommonUtilities::getSDKInstallPath();
  OSSL_PROVIDER_set_default_search_path(nullptr, searchPath.c_str());
  if (_pLegacyProvider == nullptr && OSSL_PROVIDER_available(nullptr, "legacy") == 0) {
    _pLegacyProvider = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
    if (_pLegacyProvider != nullptr) WCW_LOG(LOG_INFO, "Initialize", "Successfull loaded legacy provider");
  } else {
    WCW_LOG(LOG_INFO, "Initialize", "Provider is not available." + searchPath);
  }
  Poco::Net::initializeSSL();
  WCW_LOG(LOG_INFO, "Initialize", "Initialize SSL successful");

  auto& factories = Poco::Net::SSLManager::instance().certificateHandlerFactoryMgr();
  if (factories.hasFactory("AcceptCertificateHandler")) {
    if (const auto* factory = factories.getFactory("AcceptCertificateHandler")) {
      WCW_LOG(LOG_INFO, "Initialize", "Certificate Handler Factory creating successful");
      Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> handler(factory->create(true));
      if (handler.get() != _pCertificateHandler.get()) _pCertificateHandler = handler;
      if (_pCertificateHandler) WCW_LOG(LOG_INFO, "Initialize", "ServerCertificateHandler creating successful");
    }
  }
  // No files named here: the pair is taken at each client's hello, as the secure websocket
  // listeners take it, so that a pair mended on disk serves without a restart and a FIFO or a
  // device in a file's place fails that handshake at once instead of wedging the start.
  Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLSV1_2_SERVER_USE, "", "", "",
                                                           Poco::Net::Context::VERIFY_RELAXED, 9, false,
                                                           kHttpsCipherList);
  ulvor::platform::localcert::readPairAtHello(context->sslContext(), &_pair);
  // The answer ends the exchange: the TLS close then ends without the peer's close_notify.
  ulvor::platform::localcert::closeWithoutAwaitingThePeer(context->sslContext());
  context->enableSessionCache(false, kHttpsSessionIdContext);
  context->enableExtendedCertificateVerification(false);
  // Kept by this manager and its servers alone, never handed to Poco's process-wide
  // SSLManager, which would keep it past this manager while its hello callback reads this
  // manager's pair. The handler takes the servers' verification events as it is made.
  return context;
}

template <class Config>
WCWManagerImpl::ServerPtr<Config> WCWManagerImpl::_MakeWsServer(
    const std::shared_ptr<ulvor::platform::acceptgate::AcceptGate>& gate,
    const std::shared_ptr<ulvor::platform::peercred::RefusalLog>& refusals,
    const std::shared_ptr<asio::ssl::context>& tls, Loop loop) {
  namespace acceptgate = ulvor::platform::acceptgate;
  // The server keeps the loop it runs on until it is deleted, and not a moment longer: the
  // deleter lives on in the pointer's control block while the loop's pending accepts hold
  // weak references to the server, and a loop kept there would keep those accepts forever.
  const auto& context = _loops[loop].context;
  ServerPtr<Config> made(new ws::WsServer<Config>(), [context = context](ws::WsServer<Config>* server) mutable {
    delete server;
    context.reset();
  });
  auto& server = *made;
  // websocketpp's own lines go into the log at debug level, never to the console.
  talv_sdk::loghub::routeWebsocketLogs(server, _libraryLog);
  server.init_asio(context.get());
  server.set_max_message_size(ws::kMaxMessageSize);
  server.set_open_handshake_timeout(ws::kOpenHandshakeTimeoutMs);
  // Callbacks see the server through a weak reference: the server owns them.
  std::weak_ptr<ws::WsServer<Config>> weak = made;
  using websocketpp::connection_hdl;
  server.set_tcp_pre_init_handler([weak, gate, refusals](connection_hdl hdl) {
    const auto owner = weak.lock();
    websocketpp::lib::error_code ec;
    const auto connection = owner ? owner->get_con_from_hdl(hdl, ec) : nullptr;
    if (!connection || !acceptgate::admit(*gate, connection)) return;
    auto& socket = connection->get_raw_socket();
    const auto peer = ulvor::platform::peercred::processPeerPolicy().checkConnection(socket.native_handle());
    if (peer.allowed) return;
    refusals->refused(peer);
    acceptgate::turnAway(connection);
  });
  server.set_open_handler([this, weak](connection_hdl hdl) { _OnOpen<Config>(weak, hdl); });
  server.set_close_handler([this, weak](connection_hdl hdl) { _OnClose<Config>(weak, hdl); });
  server.set_message_handler(
      [this, weak](connection_hdl hdl, ws::WsMessagePtr<Config> msg) { _OnWSMessage<Config>(weak, hdl, msg); });
  server.set_ping_handler([this, weak](connection_hdl hdl, std::string) { return _OnPing<Config>(weak, hdl); });
  if constexpr (std::is_same_v<Config, Tls>) {
    // One context for all the port's connections, on every loop of the port.
    server.set_tls_init_handler([tls](connection_hdl) { return tls; });
    server.set_http_handler([this](connection_hdl hdl) { _OnHttp(hdl); });
  }
  server.set_fail_handler([this, weak](connection_hdl hdl) { _OnFail<Config>(weak, hdl); });
  return made;
}

template <class Config>
void WCWManagerImpl::_CreateWsPort(WsPort<Config>& port, unsigned short number) {
  namespace acceptgate = ulvor::platform::acceptgate;
  try {
    port.listening.emplace(ListeningSocket(number, kWsBacklog));
    // However many softphones come, past the bound a connection is closed before its handshake
    // costs anything, and none takes the descriptors kept for the UI port and the host's files.
    port.gate = std::make_shared<acceptgate::AcceptGate>(
        "the websocket listener on " + std::string(kListenAddress) + ":" + std::to_string(number),
        acceptgate::kMaxHeldConnections,
        // Its counts may come from its own thread as the last handler holding it goes, after this.
        [logHub = _pLogHub](const std::string& line) {
          if (logHub) logHub->writeLog(LOG_ERROR, "WebCallWatcher::WCWManagerImpl::Accept", __LINE__, line);
        },
        acceptgate::AcceptGate::Descriptors::kLeaveReserve);
    // Only the user the SDK serves reaches it: another user's connection is closed before
    // a byte of it is read.
    const auto refusals = std::make_shared<ulvor::platform::peercred::RefusalLog>(
        [logHub = _pLogHub](const std::string& line) {
          if (logHub) logHub->writeLog(LOG_ERROR, "WebCallWatcher::WCWManagerImpl::Initialize", __LINE__, line);
        });
    std::shared_ptr<asio::ssl::context> tls;
    if constexpr (std::is_same_v<Config, Tls>) tls = _MakeWsTlsContext();
    port.servers.clear();
    for (std::size_t i = 0; i < port.loops; ++i)
      port.servers.push_back(_MakeWsServer<Config>(port.gate, refusals, tls, static_cast<Loop>(port.first + i)));
    port.accepts.assign(port.loops, nullptr);
  } catch (const Poco::Exception& e) {
    WCW_LOG(LOG_ERROR, "Initialize", "connection error: " + e.displayText());
    port.servers.clear();
    port.listening.reset();
  } catch (const std::exception& e) {
    WCW_LOG(LOG_ERROR, "Initialize", std::string("connection error: ") + e.what());
    port.servers.clear();
    port.listening.reset();
  }
}

void WCWManagerImpl::Initialize() {
  WCW_LOG(LOG_INFO, "Initialize", "Initialize function start");
  for (auto& loop : _loops)
    if (!loop.context) loop.context = std::make_shared<asio::io_context>();
  if (_http.servers.empty()) _CreateHttpPort(_http, ListeningSocket(kHttpPort), nullptr);
  if (_httpPlm.servers.empty()) _CreateHttpPort(_httpPlm, ListeningSocket(kHttpPlmPort), nullptr);
  if (_https.servers.empty()) {
    try {
      _pHttpsContext = _PrepareHttps();
      const auto& context = _pHttpsContext;
      _CreateHttpPort(_https, ListeningSocket(kHttpsPort), context);
      WCW_LOG(LOG_INFO, "Initialize", "Create HTTP Server successful");
      if (_httpsPlm.servers.empty()) _CreateHttpPort(_httpsPlm, ListeningSocket(kHttpsPlmPort), context);
    } catch (const Poco::Exception& e) {
      WCW_LOG(LOG_ERROR, "Initialize",
              std::string("PoCo error: ") + e.what() + " displayText: " + e.displayText());
    } catch (const std::exception& e) {
      WCW_LOG(LOG_INFO, "Initialize", std::string("exception occured: ") + e.what());
    }
  }
  if (_ws.servers.empty()) _CreateWsPort<Plain>(_ws, kWsPort);
  if (_wsPlm.servers.empty()) _CreateWsPort<Plain>(_wsPlm, kWsPlmPort);
  if (_wssPlm.servers.empty()) _CreateWsPort<Tls>(_wssPlm, kWssPlmPort);
  if (_wss.servers.empty()) _CreateWsPort<Tls>(_wss, kWssPort);
}

std::vector<WCWManagerImpl::HttpPlace> WCWManagerImpl::_HttpPlaces() {
  std::vector<HttpPlace> places;
  for (auto* port : {&_http, &_httpPlm, &_https, &_httpsPlm})
    for (std::size_t i = 0; i < port->servers.size(); ++i)
      if (port->servers[i]) places.push_back({port->servers[i].get(), static_cast<Loop>(port->first + i)});
  return places;
}

namespace {

// A secure websocket port's context, with the pair its connections take at their client's hello.
struct WsTlsContext {
  asio::ssl::context context{asio::ssl::context::tlsv12_server};
  ulvor::platform::localcert::PairAtHello pair;
};

}  // namespace

std::shared_ptr<asio::ssl::context> WCWManagerImpl::_MakeWsTlsContext() {
  auto holder = std::make_shared<WsTlsContext>();
  // A copy that shares what the manager's pair has read, kept as long as the context is.
  holder->pair = _pair;
  std::shared_ptr<asio::ssl::context> context(holder, &holder->context);
  try {
    context->set_options(SSL_OP_ALL | SSL_OP_NO_SSLv3);
    // The files are taken when each client's hello comes, as they are then: a key removed or
    // replaced meanwhile counts for that very handshake.
    ulvor::platform::localcert::readPairAtHello(context->native_handle(), &holder->pair);
    // The websocket close handshake ends the exchange; the TLS close then ends without
    // the peer's close_notify, and _OnClose ends the TCP connection.
    ulvor::platform::localcert::closeWithoutAwaitingThePeer(context->native_handle());
  } catch (const std::exception& e) {
    WCW_LOG(LOG_ERROR, "OnTLSInit", std::string("connection error: ") + e.what());
  }
  return context;
}

// Start and stop.

template <class Config>
void WCWManagerImpl::_StartAccept(WsPort<Config>& port, Loop loop, const char* errorPrefix) {
  if (loop < port.first || loop >= port.first + port.servers.size() || !port.listening) return;
  const std::size_t which = loop - port.first;
  websocketpp::lib::error_code ec;
  port.accepts[which] = ulvor::platform::acceptgate::startAcceptingFrom(
      port.servers[which], port.listening->impl()->sockfd(), port.gate, ec);
  if (ec) {
    _Log(LOG_ERROR, "_ServiceProc", __LINE__, std::string(errorPrefix) + ec.message());
    return;
  }
  if (which == 0) _Log(LOG_INFO, "_ServiceProc", __LINE__, std::string(port.name) + "->start_accept");
}

void WCWManagerImpl::_StartOn(Loop loop) {
  _StartAccept<Plain>(_ws, loop, "Connection does not exists: ");
  _StartAccept<Plain>(_wsPlm, loop, "Connection error: ");
  _StartAccept<Tls>(_wssPlm, loop, "Connection error: ");
  _StartAccept<Tls>(_wss, loop, "Connection error: ");
  for (const auto& place : _HttpPlaces()) {
    if (place.loop != loop) continue;
    try {
      place.server->watch(*_loops[loop].context);
    } catch (const std::exception& e) {
      _Log(LOG_ERROR, "_ServiceProc", __LINE__, std::string("Connection error: ") + e.what());
    }
  }
}

void WCWManagerImpl::_ServiceProc(Loop which) {
  // The plain ports' thread, and the secure ports', numbered after the first.
  const std::string name = which == kPlainLoop    ? "web-listeners"
                           : which == kSecureLoop ? "web-tls"
                                                  : "web-tls-" + std::to_string(which - kSecureLoop);
  pthread_setname_np(pthread_self(), name.c_str());
  auto& loop = _loops[which];
  {
    // A stop that comes before the loop runs closes the acceptors from its own thread:
    // the two never touch them at once.
    std::lock_guard lock(loop.state.mutex);
    if (loop.state.stopping) return;
    loop.context->restart();
    _StartOn(which);
    loop.state.running = true;
  }
  for (;;) {
    try {
      loop.context->run();
      break;
    } catch (const websocketpp::exception& e) {
      // One connection's handler failed; the loop serves the others on.
      _Log(LOG_ERROR, "_ServiceProc", __LINE__, std::string("Connection error: ") + e.what());
    } catch (const std::exception& e) {
      _Log(LOG_ERROR, "_ServiceProc", __LINE__, std::string("exception occured: ") + e.what());
    } catch (...) {
      _Log(LOG_ERROR, "_ServiceProc", __LINE__, "exception occured: unknown");
    }
  }
  {
    std::lock_guard lock(loop.state.mutex);
    loop.state.running = false;
  }
  _Log(LOG_INFO, "_ServiceProc", __LINE__, "service loop ended");
}

void WCWManagerImpl::StartServices() {
  if (!_loops[kPlainLoop].context) return;
  for (auto& loop : _loops)
    if (loop.thread) return;
  for (std::size_t which = 0; which < kLoops; ++which) {
    auto& loop = _loops[which];
    {
      std::lock_guard lock(loop.state.mutex);
      loop.state.stopping = false;
    }
    try {
      loop.thread = std::make_unique<std::thread>(&WCWManagerImpl::_ServiceProc, this, static_cast<Loop>(which));
    } catch (const std::system_error& e) {
      WCW_LOG(LOG_FATAL, "StartServices", e.what());
    }
  }
}

void WCWManagerImpl::_OnLoop(Loop which, const std::function<void()>& work) {
  auto& loop = _loops[which];
  std::unique_lock lock(loop.state.mutex);
  if (!loop.state.running) {
    work();
    return;
  }
  lock.unlock();
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  asio::post(*loop.context, [work, done] {
    try {
      work();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  if (result.wait_for(kLoopHandOverWait) != std::future_status::ready) {
    // The loop is stuck in a handler: the work is done here rather than never.
    work();
    return;
  }
  result.get();
}

void WCWManagerImpl::StopServices() {
  std::lock_guard lock(_mutex);
  for (auto& loop : _loops) {
    std::lock_guard loopLock(loop.state.mutex);
    loop.state.stopping = true;
  }
  const auto places = _HttpPlaces();
  for (const auto& place : places) _OnLoop(place.loop, [server = place.server] { server->unwatch(); });
  for (const auto& place : places) place.server->stop();
  if (!_https.servers.empty()) {
    try {
      Poco::Net::uninitializeSSL();
    } catch (const std::exception& e) {
      WCW_LOG(LOG_ERROR, "StopServices", std::string("connection error: ") + e.what());
    } catch (...) {
      std::cout << "unknown exception" << std::endl;
    }
  }
  if (!_ws.servers.empty() || !_wsPlm.servers.empty() || !_wssPlm.servers.empty() || !_wss.servers.empty())
    _SendCoreShutDownNotification();
  // Each loop ends once the last connection of its servers has closed.
  for (auto& loop : _loops) {
    if (!loop.thread) continue;
    if (loop.thread->joinable()) loop.thread->join();
    loop.thread.reset();
  }
}

void WCWManagerImpl::Destroy() {
  std::lock_guard lock(_mutex);
  try {
    auto stopAll = [](auto& port) {
      for (const auto& server : port.servers)
        if (server) server->stop();
    };
    stopAll(_wss);
    stopAll(_wssPlm);
    stopAll(_wsPlm);
    stopAll(_ws);
    // A service thread still running (no stop before) uses this manager: it ends first.
    for (auto& loop : _loops) {
      {
        std::lock_guard loopLock(loop.state.mutex);
        loop.state.stopping = true;
      }
      if (loop.context) loop.context->stop();
    }
    for (auto& loop : _loops) {
      if (loop.thread && loop.thread->joinable()) loop.thread->join();
      loop.thread.reset();
      std::lock_guard loopLock(loop.state.mutex);
      loop.state.running = false;
    }
    for (const auto& place : _HttpPlaces()) place.server->unwatch();
    // No loop runs now: an acceptor of a server's own closes here, and its accept waiting goes
    // with its loop.
    auto endAccepts = [](auto& port) {
      for (auto& accepts : port.accepts) {
        if (accepts && accepts->from) {
          std::error_code ignored;
          accepts->from->close(ignored);
        }
        accepts.reset();
      }
    };
    endAccepts(_ws);
    endAccepts(_wss);
    endAccepts(_wsPlm);
    endAccepts(_wssPlm);
    // The connections still registered (their close work had not run) go while the loop their
    // sockets belong to is there: a server's end ends its loop.
    {
      Registry<Plain> plain;
      Registry<Tls> secure;
      Bounds<Plain> plainBounds;
      Bounds<Tls> secureBounds;
      {
        std::lock_guard registries(_mutexRegistries);
        plain.swap(_mapWSSoftPhones);
        secure.swap(_mapWSSSoftPhones);
        plainBounds.swap(_mapWSBounds);
        secureBounds.swap(_mapWSSBounds);
      }
    }
    auto endServers = [](auto& port) {
      port.servers.clear();
      port.listening.reset();
    };
    endServers(_wss);
    endServers(_wssPlm);
    endServers(_wsPlm);
    endServers(_ws);
    for (auto* port : {&_https, &_httpsPlm, &_http, &_httpPlm}) {
      for (auto& server : port->servers)
        if (server) server->stopAll(true);
      port->servers.clear();
    }
    // Its threads end once the requests they serve are answered; before the loop their
    // answers go to.
    _pRequests.reset();
    // The last reference: the servers and their connections have gone.
    _pHttpsContext.reset();
    for (auto& loop : _loops) loop.context.reset();
    if (_pLegacyProvider != nullptr) {
      OSSL_PROVIDER_unload(_pLegacyProvider);
      _pLegacyProvider = nullptr;
      WCW_LOG(LOG_ERROR, "Destroy", "Unloaded legacy provider");
    }
  } catch (const std::system_error& e) {
    WCW_LOG(LOG_ERROR, "Destroy", std::string("Exception in destory: ") + e.what());
  } catch (const Poco::Exception& e) {
    WCW_LOG(LOG_ERROR, "Destroy", "Poco Exception in destory: " + e.displayText());
  }
}

// Websocket callbacks, on each server's service thread.

template <class Config>
void WCWManagerImpl::_OnOpen(std::weak_ptr<ws::WsServer<Config>> weak, websocketpp::connection_hdl hdl) {
  auto server = weak.lock();
  if (!server) return;
  websocketpp::lib::error_code ec;
  const auto connection = server->get_con_from_hdl(hdl, ec);
  using Connection = typename ws::WsConnectionPtr<Config>::element_type;
  std::weak_ptr<Connection> weakConnection = connection;
  // Made before the connection reads a frame, so that every frame of it counts, whoever takes it.
  std::shared_ptr<Bound<Config>> bound;
  if (connection) {
    bound = ws::CWebSocketSFHandler<Config>::MakeBound(server, hdl, _pLogHub);
    std::lock_guard lock(_mutexRegistries);
    _BoundsOf<Config>()[connection] = bound;
  }
  auto timer = std::make_shared<asio::steady_timer>(server->get_io_service(),
                                                     std::chrono::milliseconds(_iOpenWaitTimeMs));
  std::weak_ptr<asio::steady_timer> weakTimer = timer;
  auto wait = std::make_shared<detail::OpenWait>(
      hdl,
      [weak](std::function<void()> work) {
        if (auto owner = weak.lock()) asio::post(owner->get_io_service(), std::move(work));
      },
      [weakTimer, weakConnection] {
        if (auto pending = weakTimer.lock()) pending->cancel();
        if (auto held = weakConnection.lock()) held->resume_reading();
      },
      bound);
  if (connection) {
    // The connection reads nothing more until its hold ends. Set here, inside the
    // connection's own callback on the loop, the pause comes before the library's first read
    // of a frame (its asynchronous form would come after it).
    connection->handle_pause_reading();
    // While it reads nothing, no work of the library keeps the connection: the hold does.
    timer->async_wait([wait, timer, connection](const std::error_code& error) {
      if (!error) wait->Release();
    });
  }
  detail::PostTask([this, life = _life, server, hdl, wait] { _OnOpenExec<Config>(life, server, hdl, wait); });
}

template <class Config>
void WCWManagerImpl::_OnClose(std::weak_ptr<ws::WsServer<Config>> weak, websocketpp::connection_hdl hdl) {
  auto server = weak.lock();
  if (!server) return;
  if constexpr (std::is_same_v<Config, Tls>) {
    // The TLS close has not waited for the peer, so the connection's read would wait on alone,
    // holding the connection and the loop for as long as the peer keeps its end open. Ending
    // the TCP connection, as the plain transport's close does, ends that read.
    websocketpp::lib::error_code ec;
    if (const auto connection = server->get_con_from_hdl(hdl, ec)) {
      asio::error_code ignored;
      connection->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
  }
  _EndConnection<Config>(server, hdl);
  detail::PostTask([this, life = _life, server, hdl] {
    _RunTask(life, this, "_OnClose", __LINE__, [&] {
      WCW_LOG(LOG_INFO, "_OnClose", "Soft phone disConnected through WebSocket");
      HandleOnClose<Config>(server, hdl);
    });
  });
}

template <class Config>
void WCWManagerImpl::_OnFail(std::weak_ptr<ws::WsServer<Config>> weak, websocketpp::connection_hdl hdl) {
  auto server = weak.lock();
  if (!server) return;
  _EndConnection<Config>(server, hdl);
  detail::PostTask([this, life = _life, server, hdl] {
    _RunTask(life, this, "_OnFail", __LINE__, [&] {
      WCW_LOG(LOG_INFO, "_OnFail", "Soft phone connection through WebSocket Failed.");
      HandleOnFailed<Config>(server, hdl);
    });
  });
}

template <class Config>
void WCWManagerImpl::_OnWSMessage(std::weak_ptr<ws::WsServer<Config>> weak, websocketpp::connection_hdl hdl,
                                  ws::WsMessagePtr<Config> msg) {
  auto server = weak.lock();
  if (!server || !msg) return;
  websocketpp::lib::error_code ec;
  const auto connection = server->get_con_from_hdl(hdl, ec);
  const auto bound = connection ? _BoundOf<Config>(connection) : nullptr;
  if (!bound) return;
  // Past the bound of requests waiting, or of answers unread, the connection is read no further.
  bound->requestTaken(connection);
  detail::PostTask([this, life = _life, bound, msg] {
    // A refused frame is logged by the bound ("Sending message failed because: ...").
    _RunTask(life, this, "_OnWSMessage", __LINE__,
             [&] { bound->send("WCW Manager : " + msg->get_payload(), msg->get_opcode()); });
    bound->requestHandled();
  });
}

template <class Config>
bool WCWManagerImpl::_OnPing(std::weak_ptr<ws::WsServer<Config>> weak, websocketpp::connection_hdl hdl) {
  auto server = weak.lock();
  if (!server) return false;
  websocketpp::lib::error_code ec;
  const auto connection = server->get_con_from_hdl(hdl, ec);
  const auto bound = connection ? _BoundOf<Config>(connection) : nullptr;
  return bound && bound->answerPing(connection);
}

void WCWManagerImpl::_OnHttp(websocketpp::connection_hdl) const {}

// Open, close and failure work, on the SDK core's executor.

template <class Config>
void WCWManagerImpl::_OnOpenExec(const std::shared_ptr<Life>& life, ServerPtr<Config> server,
                                 websocketpp::connection_hdl hdl, std::shared_ptr<detail::OpenWait> wait) {
  _RunTask(life, this, "_OnOpenExec", __LINE__, [&] {
    detail::OpenWorkScope scope(*wait);
    WCW_LOG(LOG_INFO, "_OnOpenExec", "Soft phone Connected through WebSocket");
    HandleOnOpen<Config>(server, hdl);
  });
  wait->Finish();
}

template <class Config>
WCWManagerImpl::ServerPtr<Config> WCWManagerImpl::_MatchServer(const ServerPtr<Config>& server) const {
  if (!server) return {};
  auto of = [&](const WsPort<Config>& port) -> ServerPtr<Config> {
    for (const auto& member : port.servers)
      if (member == server) return member;
    return {};
  };
  if constexpr (std::is_same_v<Config, Plain>) {
    if (auto member = of(_ws)) return member;
    return of(_wsPlm);
  } else {
    if (auto member = of(_wssPlm)) return member;
    return of(_wss);
  }
}

template <class Config>
WCWManagerImpl::Registry<Config>& WCWManagerImpl::_RegistryOf() {
  if constexpr (std::is_same_v<Config, Plain>) {
    return _mapWSSoftPhones;
  } else {
    return _mapWSSSoftPhones;
  }
}

template <class Config>
WCWManagerImpl::Bounds<Config>& WCWManagerImpl::_BoundsOf() {
  if constexpr (std::is_same_v<Config, Plain>) {
    return _mapWSBounds;
  } else {
    return _mapWSSBounds;
  }
}

template <class Config>
std::shared_ptr<WCWManagerImpl::Bound<Config>> WCWManagerImpl::_BoundOf(const ws::WsConnectionPtr<Config>& connection) {
  std::lock_guard lock(_mutexRegistries);
  const auto& bounds = _BoundsOf<Config>();
  const auto found = bounds.find(connection);
  return found == bounds.end() ? nullptr : found->second;
}

template <class Config>
void WCWManagerImpl::HandleOnOpen(ServerPtr<Config> server, websocketpp::connection_hdl hdl) {
  auto member = _MatchServer<Config>(server);
  if (member) _AddWebSockConn<Config>(member, hdl, _RegistryOf<Config>());
}

template <class Config>
void WCWManagerImpl::_AddWebSockConn(ServerPtr<Config> server, websocketpp::connection_hdl hdl,
                                     Registry<Config>& registry) {
  if (!server) return;
  auto connection = server->get_con_from_hdl(hdl);
  {
    std::lock_guard lock(_mutexRegistries);
    if (registry.count(connection) != 0) {
      std::cout << "Item Already present in web socket soft phone list" << std::endl;
      return;
    }
  }
  // Made outside the registries' lock, which the loop takes at each close.
  std::string name = "WSS SoftPhone " + std::to_string(DefaultNameCounter<Config>().load());
  auto handler = _pFactory->GetWebSocketSFHandler(true, server, hdl, name);
  if (handler) handler->KeepWhileHandling(handler);
  {
    std::lock_guard lock(_mutexRegistries);
    if (!registry.emplace(connection, handler).second) return;
  }
  // Through the handler's bound, ahead of everything the handler sends.
  if (handler) handler->SendText(SocketConnectedText(true));
  else if (const auto bound = _BoundOf<Config>(connection)) bound->send(SocketConnectedText(true));
  ++DefaultNameCounter<Config>();
}

template <class Config>
void WCWManagerImpl::_EndConnection(const std::shared_ptr<ws::WsServer<Config>>& server,
                                    websocketpp::connection_hdl hdl) {
  websocketpp::lib::error_code ec;
  const auto connection = server->get_con_from_hdl(hdl, ec);
  if (!connection) return;
  std::shared_ptr<ws::CWebSocketSFHandler<Config>> handler;
  std::shared_ptr<Bound<Config>> bound;
  {
    std::lock_guard lock(_mutexRegistries);
    const auto& registry = _RegistryOf<Config>();
    const auto found = registry.find(connection);
    if (found != registry.end()) handler = found->second;
    auto& bounds = _BoundsOf<Config>();
    if (const auto kept = bounds.find(connection); kept != bounds.end()) {
      bound = std::move(kept->second);
      bounds.erase(kept);
    }
  }
  if (handler) handler->ConnectionEnded();
  if (bound) bound->release();
}

template <class Config>
bool WCWManagerImpl::HandleOnClose(ServerPtr<Config> server, websocketpp::connection_hdl hdl) {
  auto member = _MatchServer<Config>(server);
  if (!member) return false;
  return _HandleWebSockConnClose<Config>(member, hdl, _RegistryOf<Config>());
}

template <class Config>
bool WCWManagerImpl::_HandleWebSockConnClose(ServerPtr<Config> server, websocketpp::connection_hdl hdl,
                                             Registry<Config>& registry) {
  if (!server) return false;
  auto connection = server->get_con_from_hdl(hdl);
  std::shared_ptr<ws::CWebSocketSFHandler<Config>> handler;
  {
    std::lock_guard lock(_mutexRegistries);
    const auto found = registry.find(connection);
    if (found == registry.end()) {
      WCW_LOG(LOG_INFO, "_HandleWebSockConnClose", "Item not present in websocket soft phone list");
      return false;
    }
    handler = found->second;
    if (handler) handler->ResetWebSocketHandler();
    registry.erase(found);
  }
  _pFactory->WSConnectionClosed(server, hdl);
  return true;
}

template <class Config>
void WCWManagerImpl::HandleOnFailed(ServerPtr<Config> server, websocketpp::connection_hdl hdl) {
  auto member = _MatchServer<Config>(server);
  if (!member) return;
  try {
    _SendSocketConnectedNotification<Config>(member->get_con_from_hdl(hdl), false);
  } catch (const websocketpp::exception& e) {
    WCW_LOG(LOG_ERROR, "HandleOnFailed", std::string("Connection does not exists: ") + e.what());
  }
}

// Notifications.

template <class Config>
void WCWManagerImpl::_SendSocketConnectedNotification(ws::WsConnectionPtr<Config> connection, bool connected) {
  // A connection that is not open gets nothing.
  connection->send(SocketConnectedText(connected), websocketpp::frame::opcode::text);
}

template <class Config>
void WCWManagerImpl::_StopAccept(WsPort<Config>& port, std::size_t server, bool logIt) {
  if (server >= port.servers.size() || !port.servers[server]) return;
  // The acceptor and the accept loop belong to the server's loop: they end there. A port that
  // no longer listens (a second stop) says so once. One whose accepts never started has none
  // to stop; its socket closes with the others'.
  const auto loop = static_cast<Loop>(port.first + server);
  auto failed = std::make_shared<websocketpp::lib::error_code>();
  if (const auto accepts = port.accepts[server]) {
    _OnLoop(loop, [member = port.servers[server], accepts, failed] {
      ulvor::platform::acceptgate::stopAccepting(*member, accepts, *failed);
    });
  } else if (!port.listening || port.listening->impl()->sockfd() == POCO_INVALID_SOCKET) {
    *failed = websocketpp::error::make_error_code(websocketpp::error::async_accept_not_listening);
  }
  if (server != 0) return;
  if (*failed)
    WCW_LOG(LOG_ERROR, "_SendCoreShutDownNotification", std::string("Connection error: ") + failed->message());
  else if (logIt)
    WCW_LOG(LOG_INFO, "_SendCoreShutDownNotification", "stops accepting new connections");
}

void WCWManagerImpl::_SendCoreShutDownNotification() {
  constexpr const char* m = "_SendCoreShutDownNotification";
  _StopAccept<Plain>(_ws, 0, true);
  _StopAccept<Plain>(_wsPlm, 0, false);
  _StopAccept<Tls>(_wss, 0, false);
  _StopAccept<Tls>(_wssPlm, 0, false);
  for (std::size_t i = 1; i < kSecureLoops; ++i) {
    _StopAccept<Tls>(_wss, i, false);
    _StopAccept<Tls>(_wssPlm, i, false);
  }
  // Every server has let its copy go: the port no longer listens.
  for (auto* listening : {&_ws.listening, &_wsPlm.listening, &_wss.listening, &_wssPlm.listening})
    if (*listening) (*listening)->close();

  // Closing happens outside the registry lock: each close's own work takes it.
  Registry<Plain> plain;
  Registry<Tls> secure;
  {
    std::lock_guard lock(_mutexRegistries);
    plain = _mapWSSoftPhones;
    secure = _mapWSSSoftPhones;
  }
  if (plain.empty() && secure.empty()) return;
  std::string reason;
  try {
    Poco::JSON::Object object;
    object.set("Event", "ListenerClosed");
    object.set("EventType", "Notification");
    object.set("Reason", "Shutting down core");
    reason = CompactJson(object);
  } catch (const Poco::Exception& e) {
    WCW_LOG(LOG_ERROR, m, std::string("PoCo Json error: ") + e.what());
    return;
  }
  auto close = [&](auto& registry) {
    for (auto& entry : registry) {
      try {
        entry.first->close(websocketpp::close::status::normal, reason);
      } catch (const websocketpp::exception& e) {
        WCW_LOG(LOG_ERROR, m, std::string("Connection error: ") + e.what());
      }
    }
  };
  close(plain);
  close(secure);
}

}  // namespace WebCallWatcher
