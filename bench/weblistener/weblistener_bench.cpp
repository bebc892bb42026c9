// The web call-control listener on its real ports with a 2-thread stand-in executor and
// logging off:
// - a REST PUT of mute on one keep-alive connection (connection thread, executor hop,
//   route tree, handler) beside a bare POCO HTTPServer answering an empty 200;
// - a websocket request and its acknowledgement beside a bare websocketpp echo server;
// - a poller every 50 ms against a headset side queueing 10 000 events a second, with
//   every event checked to arrive once and in order;
// - full TLS handshakes a second on the HTTPS port, four clients at once, beside a bare
//   OpenSSL server serving the same certificate and key on a thread for each client.
// Latencies are taken per round trip; counters give p50/p99 in microseconds and the
// listener's p50 as a ratio of the bare server's.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "ListenerSupport.h"
#include "RecordingFactory.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SdkTestSupport/TestCertificate.h"
#include "TestExecutor.h"
#include "WebCallWatcher/CWCWManager.h"
#include "WsTestClient.h"

namespace {

using namespace weblistener_test;
using Clock = std::chrono::steady_clock;

// Swallows both forms of writeLog, so the listener's logging costs a virtual call and no output.
class QuietLogHub : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&) const override {}
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&, std::int32_t, const std::string&) const override {}
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
};

// The listener as the web softphone adapter runs it, with one REST softphone logged in.
struct Listener {
  // The order matters: environment first, then the certificate pair, then the executor and
  // factory, and the services last, since they may use all of these as soon as they start.
  Listener() {
    env.setVariable("XDG_DATA_HOME", env.root() / "xdg");
    // Environment names are case-sensitive here, so the lower-case spelling is a separate
    // variable; clearing it leaves the upper-case one set below as the single answer.
    env.unsetVariable("allusersprofile");
    env.setVariable("ALLUSERSPROFILE", env.programData());
    const auto folder = env.programData() / "TALVSDK" / "WCW";
    // BM_HttpsHandshakesBesideBareTls loads the pair from this same folder for its bare server;
    // folder and file names must agree in both places.
    sdk_test::writeTestCertificate(folder / "UlvorLocal.crt", folder / "UlvorLocal.key");
    executor = std::make_unique<TestExecutor>(2);
    factory = std::make_unique<RecordingFactory>(log);
    // The manager gets a raw pointer to the factory, so the factory must outlive it. The
    // destructor resets the manager first, and the factory goes with the members afterwards.
    manager = std::make_unique<WebCallWatcher::CWCWManager>(log, factory.get(), 0, 0, 0, 0);
    manager->StartServices();
    // Logs in the softphone named "bench", which the mute path, the event poll and
    // GetRESTSFHandler refer to. It has to follow StartServices, as it goes over the listener's
    // own port.
    httpRequest("POST", restUrl(41085, "bench/login-logout"), R"({"SPName":"bench","MuteSupport":"Yes"})");
  }
  ~Listener() {
    // Services stop while the executor still runs, so work already handed to it can finish; the
    // executor is dropped after the manager.
    manager->StopServices();
    manager.reset();
    executor.reset();
  }
  // First member, so it is made before the rest and destroyed after it. The benchmarks use fixed
  // port numbers, so its span has to cover the services' whole life.
  ListenerPortLocks locks;
  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<QuietLogHub> log = std::make_shared<QuietLogHub>();
  std::unique_ptr<TestExecutor> executor;
  std::unique_ptr<RecordingFactory> factory;
  std::unique_ptr<WebCallWatcher::CWCWManager> manager;
};

class EmptyOk : public Poco::Net::HTTPRequestHandler {
 public:
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    // Reads the request body to its end, so that the next request on the kept-alive connection
    // begins at its own first byte.
    request.stream().ignore(std::numeric_limits<std::streamsize>::max());
    // An explicit length of 0 tells the client the answer ends with its headers, so it need not
    // wait for the connection to close.
    response.setContentLength(0);
    response.send().flush();
  }
};
class EmptyOkFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    // The POCO server takes ownership of the returned handler and deletes it after the request.
    return new EmptyOk;
  }
};

// Sorts the caller's vector in place, so the order of the samples is lost. With 200 samples p50 is
// element 100 and p99 is element 200 * 99 / 100 = 198. An empty vector adds no counters.
void report(benchmark::State& state, std::vector<double>& micros, const std::string& prefix) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters[prefix + "p50_us"] = micros[micros.size() / 2];
  state.counters[prefix + "p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// One keep-alive PUT and its answer.
double putOnce(Poco::Net::HTTPClientSession& session, const std::string& path, const std::string& body) {
  // The clock also covers building the request and reading the answer, equally for both servers.
  const auto start = Clock::now();
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_PUT, path, Poco::Net::HTTPMessage::HTTP_1_1);
  request.setKeepAlive(true);
  // With a known length the body goes out as it is; HTTP/1.1 would otherwise need chunked encoding
  // to mark its end.
  request.setContentLength(static_cast<std::streamsize>(body.size()));
  session.sendRequest(request) << body;
  Poco::Net::HTTPResponse response;
  // The answer has to be read to its end before the session can carry the next request.
  session.receiveResponse(response).ignore(std::numeric_limits<std::streamsize>::max());
  // Throwing keeps a quick error answer from being counted as a fast round trip; the benchmark's
  // catch turns it into a skip.
  if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK) throw std::runtime_error("not answered 200");
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void BM_RestMuteBesideBarePoco(benchmark::State& state) {
  Listener listener;
  Poco::ThreadPool pool(2, 16);
  // Port 0 lets the system choose a free port. The server's copy of the socket shares the same
  // underlying one, so address() below gives the port in use.
  Poco::Net::ServerSocket bareSocket(Poco::Net::SocketAddress("127.0.0.1", 0));
  // The server takes ownership of the factory and the parameters, hence no delete here. The pool
  // is declared earlier and so outlives it.
  Poco::Net::HTTPServer bare(new EmptyOkFactory, pool, bareSocket, new Poco::Net::HTTPServerParams);
  bare.start();
  Poco::Net::HTTPClientSession listenerSession("127.0.0.1", 41085);
  Poco::Net::HTTPClientSession bareSession("127.0.0.1", bareSocket.address().port());
  const std::string body = R"({"Event":"MuteHeadset"})";
  std::vector<double> mine, peer;
  // The catch stands outside the loop but before the clean-up, so a failed request still reaches
  // stopAll.
  try {
    for (auto _ : state) {
      // Both servers are timed in the same iteration, so a change in machine load falls on both
      // and largely cancels in the ratio.
      mine.push_back(putOnce(listenerSession, "/drovane/callcontroller/bench/mute", body));
      peer.push_back(putOnce(bareSession, "/", body));
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  // true also ends connections still open; bareSession is kept alive and would otherwise hold the
  // stop up.
  bare.stopAll(true);
  report(state, mine, "listener_");
  report(state, peer, "bare_");
  if (!mine.empty()) state.counters["p50_ratio"] = state.counters["listener_p50_us"] / state.counters["bare_p50_us"];
}
BENCHMARK(BM_RestMuteBesideBarePoco)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_WebsocketAckBesideEcho(benchmark::State& state) {
  Listener listener;
  using EchoServer = websocketpp::server<websocketpp::config::asio>;
  EchoServer echo;
  // Log output would be charged to the echo's time and flatter the ratio.
  echo.clear_access_channels(websocketpp::log::alevel::all);
  echo.clear_error_channels(websocketpp::log::elevel::all);
  echo.init_asio();
  echo.set_message_handler([&echo](websocketpp::connection_hdl hdl, EchoServer::message_ptr msg) {
    websocketpp::lib::error_code ec;
    // The overload with an error code does not throw, so a client that has already left cannot end
    // the echo thread with an exception.
    echo.send(hdl, msg->get_payload(), msg->get_opcode(), ec);
  });
  // Listening starts on a port the system picks, and accepting is queued before run(), so the io
  // loop has work and does not return at once.
  echo.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  echo.start_accept();
  std::error_code ec;
  const auto echoPort = echo.get_local_endpoint(ec).port();
  std::thread echoThread([&echo] { echo.run(); });
  const std::string request = R"({"Event":"Bogus","EventType":"Request"})";
  std::vector<double> mine, peer;
  {
    // Both clients live in this inner scope, so they are gone before the echo server is stopped.
    WsTestClient<false> listenerClient(41087);
    WsTestClient<false> echoClient(echoPort);
    // Measuring waits until both connections are open and the listener's first message is there,
    // so connection set-up stays out of the first sample.
    if (!listenerClient.waitState(WsTestClient<false>::State::open) ||
        !echoClient.waitState(WsTestClient<false>::State::open) || listenerClient.message(0).empty()) {
      state.SkipWithError("no connection");
    } else {
      for (auto _ : state) {
        auto start = Clock::now();
        if (listenerClient.request(request).empty()) {
          state.SkipWithError("no acknowledgement");
          break;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        start = Clock::now();
        echoClient.request(request);
        peer.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    }
  }
  echo.stop_listening();
  // Stopping makes run() return, which lets the join below finish; the thread uses echo by
  // reference, so it must end before echo goes.
  echo.stop();
  echoThread.join();
  report(state, mine, "listener_");
  report(state, peer, "echo_");
  if (!mine.empty()) state.counters["p50_ratio"] = state.counters["listener_p50_us"] / state.counters["echo_p50_us"];
}
BENCHMARK(BM_WebsocketAckBesideEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One second of 10 000 events/s, polled every 50 ms over HTTP; each iteration is one run.
void BM_PollerAgainstTenThousandEventsPerSecond(benchmark::State& state) {
  Listener listener;
  const auto handler = listener.factory->GetRESTSFHandler(false, "bench");
  std::int64_t received = 0, produced = 0;
  for (auto _ : state) {
    std::atomic<bool> producing{true};
    std::atomic<int> sent{0};
    std::thread producer([&] {
      const auto start = Clock::now();
      for (int i = 0; i < 10000; ++i) {
        // Event i is due 100 * i microseconds after the start, so event 5000 is due at 500 ms.
        // Counting from the start keeps late wake-ups from adding up: an overdue event goes out
        // without a sleep.
        std::this_thread::sleep_until(start + std::chrono::microseconds(100 * i));
        // The index travels as the CallID, which lets drain check the order.
        handler->SendCallAcceptEvent(std::to_string(i));
        ++sent;
      }
      producing = false;
    });
    // Both the id expected next and the number of events received so far.
    int next = 0;
    bool ordered = true;
    // Compares ids with the running count. For ids 0, 1, 3 the third is checked against 2, so
    // ordered turns false and stays so. An event delivered twice fails the same way.
    auto drain = [&] {
      const auto answer = httpRequest("GET", restUrl(41085, "bench/callevents"));
      Poco::JSON::Parser parser;
      const auto events =
          parser.parse(answer.body).extract<Poco::JSON::Object::Ptr>()->getArray("CallEvents");
      for (std::size_t i = 0; i < events->size(); ++i) {
        ordered = ordered && events->getObject(static_cast<unsigned>(i))->getValue<std::string>("CallID") ==
                                 std::to_string(next);
        ++next;
      }
    };
    // The producer may finish between a poll and this test, so the loop alone does not guarantee
    // that the last events were fetched.
    while (producing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      drain();
    }
    producer.join();
    // After the join no more events are coming, so this poll collects what was queued since the
    // last one.
    drain();
    received += next;
    produced += sent;
    // The order check cannot see events missing at the tail; comparing the count with sent does.
    if (!ordered || next != sent) {
      state.SkipWithError("events lost or out of order");
      break;
    }
  }
  state.counters["events"] = static_cast<double>(received);
  state.counters["lost"] = static_cast<double>(produced - received);
}
BENCHMARK(BM_PollerAgainstTenThousandEventsPerSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A bare TLS server: `threads` threads that each take a connection, complete its handshake with
// the given pair and close it, so that a handshake waits for no other client's. TLS 1.2 only,
// as the listener's HTTPS ports serve.
class BareTlsServer {
 public:
  BareTlsServer(const std::filesystem::path& certificate, const std::filesystem::path& key, int threads)
      : context_(SSL_CTX_new(TLS_server_method())) {
    // The same version as minimum and maximum leaves TLS 1.2 as the one version negotiated.
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
    // OpenSSL returns 1 for success here; a missing or unreadable file leaves loaded_ false, which
    // serving() reports.
    loaded_ = SSL_CTX_use_certificate_chain_file(context_, certificate.c_str()) == 1 &&
              SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) == 1;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind picks a free one and getsockname writes it back for
    // port_. The chain stops at the first call that fails.
    listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 64) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port_ = ntohs(address.sin_port);
    // Started last, once the context and the socket are ready for serve() to use; without a
    // listening socket no thread is started.
    for (int i = 0; listening_ && i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~BareTlsServer() {
    ::shutdown(fd_, SHUT_RDWR);
    // Shutting the listening socket down wakes the threads blocked in accept4 with an error, and
    // serve() returns. Descriptor and context are released only after the joins, as the threads
    // use both until then.
    for (auto& thread : threads_) thread.join();
    ::close(fd_);
    SSL_CTX_free(context_);
  }
  // The object owns a descriptor, a context and threads that hold this, so a copy would release
  // them twice.
  BareTlsServer(const BareTlsServer&) = delete;
  BareTlsServer& operator=(const BareTlsServer&) = delete;

  bool serving() const { return loaded_ && listening_; }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      // The threads block on the same socket, and the kernel hands a connection to one of them.
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0 && errno == EINTR) continue;
      // An error other than an interrupted call ends the thread; this is the way out that the
      // destructor relies on.
      if (connection < 0) return;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, connection);
      // The client leaves once its handshake is done, as it does with the listener.
      SSL_accept(ssl);
      // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close
      // it; the close after this does.
      SSL_free(ssl);
      ::close(connection);
    }
  }

  SSL_CTX* context_;
  bool loaded_ = false;
  bool listening_ = false;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
};

// Whether one full handshake with the server on the port completes (no session resumed).
bool handshakeOnce(SSL_CTX* client, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool done = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // A new SSL object with no session set, so the handshake is a full one.
    SSL* ssl = SSL_new(client);
    SSL_set_fd(ssl, fd);
    done = SSL_connect(ssl) == 1;
    SSL_free(ssl);
  }
  ::close(fd);
  return done;
}

// The handshakes a second that `clients` clients, each making one after the other, complete
// with the server on the port within `span`; -1 when one fails.
double handshakesASecond(std::uint16_t port, int clients, std::chrono::milliseconds span) {
  SSL_CTX* client = SSL_CTX_new(TLS_client_method());
  // The client does not verify the certificate, so the test pair needs no trusted root, and that
  // work stays out of both rates.
  SSL_CTX_set_verify(client, SSL_VERIFY_NONE, nullptr);
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  // One end time for the clients. A handshake begun just before it is still finished and counted.
  const auto end = Clock::now() + span;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&] {
      // One client's failure stops the others at their next turn instead of letting them run out
      // the span.
      while (Clock::now() < end && !failed) {
        if (handshakeOnce(client, port))
          ++done;
        else
          failed = true;
      }
    });
  for (auto& thread : threads) thread.join();
  SSL_CTX_free(client);
  // Divides by the nominal span: 2000 handshakes in 500 ms give 2000 / 0.5 = 4000 a second. The -1
  // keeps a failure apart from a true rate of 0.
  return failed ? -1.0 : static_cast<double>(done) / std::chrono::duration<double>(span).count();
}

void BM_HttpsHandshakesBesideBareTls(benchmark::State& state) {
  constexpr int kClients = 4;
  constexpr auto kSpan = std::chrono::milliseconds(1000);
  Listener listener;
  const auto folder = listener.env.programData() / "TALVSDK" / "WCW";
  // As many server threads as clients, so a client does not queue behind another's handshake.
  BareTlsServer bare(folder / "UlvorLocal.crt", folder / "UlvorLocal.key", kClients);
  if (!bare.serving()) {
    state.SkipWithError("the bare server does not serve the pair");
    return;
  }
  double mine = 0, peer = 0;
  for (auto _ : state) {
    // The two servers are measured one after the other, not at once, so that they do not compete
    // for the same cores.
    const double listenerRate = handshakesASecond(41086, kClients, kSpan);
    const double bareRate = handshakesASecond(bare.port(), kClients, kSpan);
    if (listenerRate < 0 || bareRate < 0) {
      state.SkipWithError(listenerRate < 0 ? "a handshake on 41086 failed" : "a handshake with the bare server failed");
      break;
    }
    mine += listenerRate;
    peer += bareRate;
  }
  const auto runs = static_cast<double>(state.iterations());
  // Covers a failure in the first run, where both sums are still 0, and keeps the divisions below
  // from a zero divisor.
  if (mine <= 0 || peer <= 0 || runs <= 0) return;
  // mine and peer are sums of rates, so dividing by the runs gives the mean: 900 and 1100 give
  // 1000. The ratio needs no such division, as the number of runs cancels.
  state.counters["listener_handshakes_per_s"] = mine / runs;
  state.counters["bare_handshakes_per_s"] = peer / runs;
  state.counters["ratio"] = mine / peer;
}
// An iteration takes about two seconds, one for each server, so the count is fixed at 2.
BENCHMARK(BM_HttpsHandshakesBesideBareTls)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
