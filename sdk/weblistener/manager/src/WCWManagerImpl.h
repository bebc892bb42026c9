#pragma once
// The listener's working object: owns the eight servers, the connection pool of the
// HTTP(S) servers, the TLS state, the REST router and the two websocket connection
// registries. Constructed, started, stopped and destroyed on the owner's thread. The event
// loops serve the eight listeners, each loop on a service thread of its own: one loop for the
// four plain ports, and kSecureLoops for the four secure ports, each of those with a server of
// each secure port over that port's one listening socket, so that no TLS handshake holds up a
// plain port, and a port's handshakes run side by side rather than one after another. A
// server's callbacks and its accepts, TLS, reads and writes run on its loop and never wait;
// their open, close, failure and fallback work runs on the SDK core's executor (a new
// connection is held unread until its open work has registered it), each HTTP(S) request,
// once read whole, on the connection pool, whose threads are made as requests come.
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/SharedPtr.h>
#include <openssl/provider.h>
#include <openssl/types.h>

#include "LogHub/ILogHub.h"
#include "LogHub/WebsocketLog.h"
#include "LoopHttpServer.h"
#include "RestRouter.h"
#include "WebCallWatcher/CWebSocketSFHandler.h"
#include "WebCallWatcher/IWCWFactory.h"
#include "platform/acceptgate/accept_gate.h"
#include "platform/localcert/server_pair.h"

namespace ulvor::platform::acceptgate {
struct AcceptLoop;
}
namespace ulvor::platform::peercred {
class RefusalLog;
}

namespace WebCallWatcher {

namespace detail {
class OpenWait;
}

// The longest time a new websocket connection is held unread for its open work to
// register it.
inline constexpr int kOpenWaitTimeMs = 3000;

// The listeners, all on 127.0.0.1.
inline constexpr const char* kListenAddress = "127.0.0.1";
inline constexpr unsigned short kHttpPort = 41085;
inline constexpr unsigned short kHttpPlmPort = 41081;
inline constexpr unsigned short kHttpsPort = 41086;
inline constexpr unsigned short kHttpsPlmPort = 41082;
inline constexpr unsigned short kWsPort = 41087;
inline constexpr unsigned short kWsPlmPort = 41083;
inline constexpr unsigned short kWssPort = 41088;
inline constexpr unsigned short kWssPlmPort = 41084;

// The loops that serve the secure ports, each on a thread of its own and with a server of each
// secure port, a new connection taken by whichever loop is free first: a TLS handshake takes the
// processor a few milliseconds, and a port's handshakes then run side by side on the machine's
// processors rather than one after another on one thread. A few: each loop costs the host three
// descriptors, which a service with a low open-file limit needs for its clients.
inline constexpr std::size_t kSecureLoops = 4;

class WCWManagerImpl : public Poco::Net::HTTPRequestHandler {
 public:
  WCWManagerImpl(IWCWFactory* factory, std::shared_ptr<talv_sdk::loghub::ILogHub> logHub);
  ~WCWManagerImpl() override;
  WCWManagerImpl(const WCWManagerImpl&) = delete;
  WCWManagerImpl& operator=(const WCWManagerImpl&) = delete;

  // The REST router, for every HTTP(S) request.
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

  void Initialize();
  void StartServices();
  void StopServices();
  void Destroy();

 private:
  using Plain = talv_sdk::wsadapter::PlainConfig;
  using Tls = talv_sdk::wsadapter::TlsConfig;
  template <class Config>
  using ServerPtr = talv_sdk::wsadapter::WsServerPtr<Config>;
  template <class Config>
  using Registry = std::map<talv_sdk::wsadapter::WsConnectionPtr<Config>,
                            std::shared_ptr<talv_sdk::wsadapter::CWebSocketSFHandler<Config>>>;
  // Each open connection's bound, from its open on: what its frames go through whether its
  // handler or the manager's fallback answers them.
  template <class Config>
  using Bound = typename talv_sdk::wsadapter::CWebSocketSFHandler<Config>::Bound;
  template <class Config>
  using Bounds = std::map<talv_sdk::wsadapter::WsConnectionPtr<Config>, std::shared_ptr<Bound<Config>>>;

  // Whether a service loop runs, so that work on its servers can be handed to it.
  struct LoopState {
    std::mutex mutex;
    bool running = false;
    // Set by a stop: a service thread that has not begun yet lets nothing accept.
    bool stopping = false;
  };
  // The service loops: the plain ports', then the secure ports', one after another.
  enum Loop : std::size_t { kPlainLoop, kSecureLoop, kLoops = kSecureLoop + kSecureLoops };
  struct ServiceLoop {
    // Every websocket server of the loop keeps it, so that it outlasts them all.
    std::shared_ptr<asio::io_context> context;
    std::unique_ptr<std::thread> thread;
    LoopState state;
  };
  // A REST port: a server a loop that serves it, the first loop's first, each taking
  // connections from the port's one listening socket.
  struct HttpPort {
    Loop first;
    std::size_t loops;
    std::vector<std::unique_ptr<LoopHttpServer>> servers;
  };
  // A websocket port: its listening socket, the gate its servers let connections in through,
  // and a server a loop that serves it, the first loop's first, each accepting from the socket
  // on its own loop through its own accept loop (made as that loop starts).
  template <class Config>
  struct WsPort {
    const char* name;
    Loop first;
    std::size_t loops;
    std::optional<Poco::Net::ServerSocket> listening;
    std::shared_ptr<ulvor::platform::acceptgate::AcceptGate> gate;
    std::vector<ServerPtr<Config>> servers;
    std::vector<std::shared_ptr<ulvor::platform::acceptgate::AcceptLoop>> accepts;
  };
  // An HTTP(S) server and the loop that serves it.
  struct HttpPlace {
    LoopHttpServer* server;
    Loop loop;
  };

  // Whether the manager still exists, for executor work that may run after it has gone.
  struct Life {
    std::shared_mutex mutex;
    bool alive = true;
  };

  Poco::Net::Context::Ptr _PrepareHttps();
  // A secure websocket server's TLS context, made with the server and given to each of its
  // connections; the certificate chain and the key go into a connection when its client's
  // hello comes.
  std::shared_ptr<asio::ssl::context> _MakeWsTlsContext();

  // The port's REST servers, one a loop, over `socket`.
  void _CreateHttpPort(HttpPort& port, const Poco::Net::ServerSocket& socket, Poco::Net::Context::Ptr tls);
  // The port's listening socket and its servers, one a loop; none when the port cannot be had.
  template <class Config>
  void _CreateWsPort(WsPort<Config>& port, unsigned short number);
  // One server of a websocket port, on `loop`, its connections let in through the port's gate.
  template <class Config>
  ServerPtr<Config> _MakeWsServer(const std::shared_ptr<ulvor::platform::acceptgate::AcceptGate>& gate,
                                  const std::shared_ptr<ulvor::platform::peercred::RefusalLog>& refusals,
                                  const std::shared_ptr<asio::ssl::context>& tls, Loop loop);
  std::vector<HttpPlace> _HttpPlaces();
  // Lets the port's server that `loop` serves accept from the port's socket, through its gate,
  // on that loop.
  template <class Config>
  void _StartAccept(WsPort<Config>& port, Loop loop, const char* errorPrefix);
  // On the server's loop: the port's server stops accepting; false when it no longer listened.
  template <class Config>
  void _StopAccept(WsPort<Config>& port, std::size_t server, bool logIt);
  // A service thread: lets every server of its loop accept, then runs the loop until none of
  // them has work left.
  void _ServiceProc(Loop loop);
  void _StartOn(Loop loop);
  // Runs `work` on the service loop while it runs, else on this thread; waits for it.
  void _OnLoop(Loop loop, const std::function<void()>& work);

  template <class Config>
  void _OnOpen(std::weak_ptr<talv_sdk::wsadapter::WsServer<Config>> server, websocketpp::connection_hdl hdl);
  template <class Config>
  void _OnClose(std::weak_ptr<talv_sdk::wsadapter::WsServer<Config>> server, websocketpp::connection_hdl hdl);
  template <class Config>
  void _OnFail(std::weak_ptr<talv_sdk::wsadapter::WsServer<Config>> server, websocketpp::connection_hdl hdl);
  // On the loop, for a frame read before the connection's handler has set its own callback:
  // the frame is one request waiting in the connection's bound, answered on the executor
  // with "WCW Manager : " and its payload, in its opcode.
  template <class Config>
  void _OnWSMessage(std::weak_ptr<talv_sdk::wsadapter::WsServer<Config>> server, websocketpp::connection_hdl hdl,
                    talv_sdk::wsadapter::WsMessagePtr<Config> msg);
  // On the loop, for a ping read before the handler has set its own callback.
  template <class Config>
  bool _OnPing(std::weak_ptr<talv_sdk::wsadapter::WsServer<Config>> server, websocketpp::connection_hdl hdl);
  void _OnHttp(websocketpp::connection_hdl hdl) const;

  // On the loop, from a connection's close or fail handler: its softphone sends it nothing more.
  template <class Config>
  void _EndConnection(const std::shared_ptr<talv_sdk::wsadapter::WsServer<Config>>& server,
                      websocketpp::connection_hdl hdl);
  template <class Config>
  void _OnOpenExec(const std::shared_ptr<Life>& life, ServerPtr<Config> server, websocketpp::connection_hdl hdl,
                   std::shared_ptr<detail::OpenWait> wait);
  template <class Config>
  void HandleOnOpen(ServerPtr<Config> server, websocketpp::connection_hdl hdl);
  template <class Config>
  void _AddWebSockConn(ServerPtr<Config> server, websocketpp::connection_hdl hdl, Registry<Config>& registry);
  template <class Config>
  bool HandleOnClose(ServerPtr<Config> server, websocketpp::connection_hdl hdl);
  template <class Config>
  bool _HandleWebSockConnClose(ServerPtr<Config> server, websocketpp::connection_hdl hdl, Registry<Config>& registry);
  template <class Config>
  void HandleOnFailed(ServerPtr<Config> server, websocketpp::connection_hdl hdl);
  template <class Config>
  void _SendSocketConnectedNotification(talv_sdk::wsadapter::WsConnectionPtr<Config> connection, bool connected);
  void _SendCoreShutDownNotification();

  // The member that is this server, or empty; and that server's registry.
  template <class Config>
  ServerPtr<Config> _MatchServer(const ServerPtr<Config>& server) const;
  template <class Config>
  Registry<Config>& _RegistryOf();
  template <class Config>
  Bounds<Config>& _BoundsOf();
  // The connection's bound, or none once it has ended.
  template <class Config>
  std::shared_ptr<Bound<Config>> _BoundOf(const talv_sdk::wsadapter::WsConnectionPtr<Config>& connection);
  // Runs executor work unless the manager has gone; a websocket or other error is logged.
  static void _RunTask(const std::shared_ptr<Life>& life, const WCWManagerImpl* self, const char* context, int line,
                       const std::function<void()>& work);
  void _Log(talv_sdk::loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  int _iOpenWaitTimeMs = kOpenWaitTimeMs;
  std::mutex _mutex;
  // The websocket library's own lines, into the log; it outlives the servers.
  talv_sdk::loghub::WebsocketLogStream _libraryLog;
  std::array<ServiceLoop, kLoops> _loops;
  WsPort<Plain> _ws{"_pWSServer", kPlainLoop, 1, {}, {}, {}, {}};
  WsPort<Tls> _wss{"_pWSSServer", kSecureLoop, kSecureLoops, {}, {}, {}, {}};
  WsPort<Plain> _wsPlm{"_pWSPLMServer", kPlainLoop, 1, {}, {}, {}, {}};
  WsPort<Tls> _wssPlm{"_pWSSPLMServer", kSecureLoop, kSecureLoops, {}, {}, {}, {}};
  // The HTTP(S) servers' connection pool, whose threads are made as whole requests come.
  std::unique_ptr<RequestQueue> _pRequests;
  HttpPort _http{kPlainLoop, 1, {}};
  HttpPort _httpPlm{kPlainLoop, 1, {}};
  HttpPort _https{kSecureLoop, kSecureLoops, {}};
  HttpPort _httpsPlm{kSecureLoop, kSecureLoops, {}};
  Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> _pCertificateHandler;
  RestRouter _router;
  // The pair the secure servers (HTTPS and websocket) take at each client's hello, read again
  // only when its files change; a pair that does not load is logged, on the service threads.
  ulvor::platform::localcert::PairAtHello _pair;
  // The HTTPS servers' TLS context, whose hello callback reads _pair: held by the manager,
  // its servers and their connections only, and declared after the pair, so that it ends
  // before the pair does.
  Poco::Net::Context::Ptr _pHttpsContext;
  std::shared_ptr<talv_sdk::loghub::ILogHub> _pLogHub;
  OSSL_PROVIDER* _pLegacyProvider = nullptr;
  // Both registries and both transports' bounds; held while an entry is made, removed or the
  // entries are copied.
  std::mutex _mutexRegistries;
  Registry<Plain> _mapWSSoftPhones;
  Registry<Tls> _mapWSSSoftPhones;
  Bounds<Plain> _mapWSBounds;
  Bounds<Tls> _mapWSSBounds;
  IWCWFactory* _pFactory;
  // Executor work holds its lock shared; the destructor takes it alone and marks the end.
  std::shared_ptr<Life> _life = std::make_shared<Life>();
};

}  // namespace WebCallWatcher
