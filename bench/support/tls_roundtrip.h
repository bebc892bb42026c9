#pragma once
// What the TLS websocket benchmarks share: a bare websocketpp TLS 1.2 echo server, the
// peer path every local server is measured beside, and a UI stand-in that sends one frame
// and waits for the frame that answers it. Header only; websocketpp's headers need C++17.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/config/asio_client.hpp>
#include <websocketpp/server.hpp>

namespace ulvor::bench {

using Clock = std::chrono::steady_clock;

// A loopback port nobody listens on at the moment of asking.
inline unsigned short freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The bare server: TLS 1.2 with the given certificate and key, echoes each text frame.
// Port 0 takes a port the system picks. Given answers, it sends the frames they name for a
// request instead (the echo when they name none), so that it can stand beside a path that
// answers one request with several frames of its own sizes; the frames are the caller's,
// kept for the server's life.
class BareEchoServer {
 public:
  using Answers = std::function<const std::vector<std::string>*(const std::string& request)>;

  BareEchoServer(const std::filesystem::path& certificate, const std::filesystem::path& key,
                 unsigned short port = 0, Answers answers = nullptr)
      : answers_(std::move(answers)) {
    server_.clear_access_channels(websocketpp::log::alevel::all);
    server_.clear_error_channels(websocketpp::log::elevel::all);
    server_.init_asio();
    server_.set_reuse_addr(true);
    server_.set_tls_init_handler([certificate, key](websocketpp::connection_hdl) {
      auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
      SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(ctx->native_handle(), TLS1_2_VERSION);
      ctx->use_certificate_chain_file(certificate.string());
      ctx->use_private_key_file(key.string(), asio::ssl::context::pem);
      return ctx;
    });
    server_.set_message_handler([this](websocketpp::connection_hdl hdl, Server::message_ptr msg) {
      std::error_code ec;
      const auto* frames = answers_ ? answers_(msg->get_payload()) : nullptr;
      if (frames == nullptr) {
        server_.send(hdl, msg->get_payload(), msg->get_opcode(), ec);
        return;
      }
      for (const auto& frame : *frames) server_.send(hdl, frame, websocketpp::frame::opcode::text, ec);
    });
    server_.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    std::error_code ec;
    port_ = server_.get_local_endpoint(ec).port();
    server_.start_accept();
    thread_ = std::thread([this] { server_.run(); });
  }
  ~BareEchoServer() {
    server_.stop();
    thread_.join();
  }
  unsigned short port() const { return port_; }

 private:
  using Server = websocketpp::server<websocketpp::config::asio_tls>;
  const Answers answers_;
  Server server_;
  std::thread thread_;
  unsigned short port_ = 0;
};

// A UI stand-in on wss://127.0.0.1:<port> over TLS 1.2: sends a frame and waits until a
// frame the predicate accepts has arrived (by default, any frame). A server that greets
// each new connection is given the number of greetings to wait for before the first send.
// A wait that ends without its frames (10 s) marks the client failed.
class RoundTripClient {
 public:
  using Predicate = std::function<bool(const std::string&)>;

  explicit RoundTripClient(unsigned short port, long greetings = 0, Predicate answers = nullptr)
      : answers_(std::move(answers)) {
    client_.clear_access_channels(websocketpp::log::alevel::all);
    client_.clear_error_channels(websocketpp::log::elevel::all);
    client_.init_asio();
    client_.set_tls_init_handler([](websocketpp::connection_hdl) {
      auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
      SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(ctx->native_handle(), TLS1_2_VERSION);
      return ctx;
    });
    client_.set_open_handler([this](websocketpp::connection_hdl) { signal(open_); });
    client_.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr msg) {
      if (!answers_ || answers_(msg->get_payload())) signal(replies_);
    });
    std::error_code ec;
    auto con = client_.get_connection("wss://127.0.0.1:" + std::to_string(port), ec);
    hdl_ = con->get_handle();
    client_.connect(con);
    thread_ = std::thread([this] { client_.run(); });
    if (wait(open_, 1)) {
      expected_ = greetings;
      wait(replies_, expected_);
    }
  }
  ~RoundTripClient() {
    client_.stop();
    thread_.join();
  }

  // Sends the frame without waiting for an answer.
  void send(const std::string& frame) {
    std::error_code ec;
    client_.send(hdl_, frame, websocketpp::frame::opcode::text, ec);
  }

  // True once a wait ended without what it waited for: no round trip since is measured.
  bool failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

  // One round trip of the frame; its time.
  Clock::duration roundTrip(const std::string& frame) {
    const auto start = Clock::now();
    std::error_code ec;
    client_.send(hdl_, frame, websocketpp::frame::opcode::text, ec);
    wait(replies_, ++expected_);
    return Clock::now() - start;
  }

 private:
  using Client = websocketpp::client<websocketpp::config::asio_tls_client>;
  void signal(long& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    cv_.notify_all();
  }
  bool wait(long& counter, long n) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return counter >= n; })) failed_ = true;
    return !failed_;
  }

  Predicate answers_;
  Client client_;
  websocketpp::connection_hdl hdl_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  long open_ = 0, replies_ = 0, expected_ = 0;
  bool failed_ = false;
};

inline double percentileUs(std::vector<Clock::duration> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  return std::chrono::duration<double, std::micro>(samples[index]).count();
}

inline void reportLatency(benchmark::State& state, const std::vector<Clock::duration>& samples,
                          const std::string& prefix) {
  state.counters[prefix + "p50_us"] = percentileUs(samples, 0.50);
  state.counters[prefix + "p99_us"] = percentileUs(samples, 0.99);
}

// The counters of a path measured beside the bare echo in the same loop: both latencies,
// and the path's p50, p99 and throughput as ratios of the echo's.
inline void reportVersus(benchmark::State& state, const std::vector<Clock::duration>& path,
                         const std::vector<Clock::duration>& bare, const std::string& pathPrefix) {
  reportLatency(state, path, pathPrefix);
  reportLatency(state, bare, "bare_");
  const double bareP50 = percentileUs(bare, 0.50), bareP99 = percentileUs(bare, 0.99);
  state.counters["p50_ratio"] = bareP50 > 0 ? percentileUs(path, 0.50) / bareP50 : 0;
  state.counters["p99_ratio"] = bareP99 > 0 ? percentileUs(path, 0.99) / bareP99 : 0;
  Clock::duration pathTotal{}, bareTotal{};
  for (const auto d : path) pathTotal += d;
  for (const auto d : bare) bareTotal += d;
  state.counters["throughput_ratio"] =
      pathTotal.count() > 0 ? static_cast<double>(bareTotal.count()) / static_cast<double>(pathTotal.count()) : 0;
}

// Waits out a gap between round trips with the clock stopped: a path whose answer depends
// on how recently it last answered (a throttled refresh) is measured one request at a time.
inline void pauseFor(benchmark::State& state, Clock::duration gap) {
  if (gap <= Clock::duration::zero()) return;
  state.PauseTiming();
  std::this_thread::sleep_for(gap);
  state.ResumeTiming();
}

// One round trip of the frame an iteration over the client (gap apart): its latencies and
// the round trips per second.
inline void measureRoundTrips(benchmark::State& state, RoundTripClient& client, const std::string& frame,
                              Clock::duration gap = {}) {
  if (client.failed()) {
    state.SkipWithError("the client never got its connection and greetings");
    return;
  }
  std::vector<Clock::duration> samples;
  for (auto _ : state) {
    samples.push_back(client.roundTrip(frame));
    if (client.failed()) {
      state.SkipWithError("a round trip got no answer");
      return;
    }
    pauseFor(state, gap);
  }
  reportLatency(state, samples, "");
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(samples.size()), benchmark::Counter::kIsRate);
}

// A path's round trips and the bare echo's alternated in one loop, so both see the same
// machine load (each round trip gap after the one before); the counters as reportVersus
// gives them.
inline void measureVersus(benchmark::State& state, RoundTripClient& path, const std::string& pathFrame,
                          RoundTripClient& bare, const std::string& bareFrame, const std::string& pathPrefix,
                          Clock::duration gap = {}) {
  if (path.failed() || bare.failed()) {
    state.SkipWithError("a client never got its connection and greetings");
    return;
  }
  std::vector<Clock::duration> pathSamples, bareSamples;
  for (auto _ : state) {
    pathSamples.push_back(path.roundTrip(pathFrame));
    // Both sides start from the same rest.
    pauseFor(state, gap);
    bareSamples.push_back(bare.roundTrip(bareFrame));
    if (path.failed() || bare.failed()) {
      state.SkipWithError(path.failed() ? "a round trip of the measured path got no answer"
                                        : "a round trip of the bare echo got no answer");
      return;
    }
    pauseFor(state, gap);
  }
  reportVersus(state, pathSamples, bareSamples, pathPrefix);
}

}  // namespace ulvor::bench
