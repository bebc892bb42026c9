// UI round trip over TLS on loopback: one message in, its reply out, through IpcHub's
// server (parse, hand to a handler, serialise the reply, send) and, in the same run,
// through a bare websocketpp TLS echo server. Latencies are taken per round trip; the
// counters give p50/p99 in microseconds, round trips per second, and IpcHub's figures
// as a ratio of the bare server's.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/config/asio_client.hpp>
#include <websocketpp/server.hpp>

#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcHub/IIPCMessageHandler.h"
#include "IpcHub/IIPCServerCommIntf.h"
#include "IpcHub/MapIpcSettings.h"
#include "IpcHub/SelfSignedCertificate.h"

namespace {

using namespace ulvor::ulvorlink;
using Clock = std::chrono::steady_clock;

constexpr const char* kRequest = R"({"MessageID":2064,"MessageType":1,"Data":{"deviceid":"bench"}})";

class QuietLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
};

std::string freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return std::to_string(ntohs(addr.sin_port));
}

// Replies at once, as the UI router does for a message it only acknowledges.
class ReplyingHandler : public IIPCMessageHandler {
 public:
  bool ResolveMessage(web::json::value message) override {
    auto reply = web::json::value::object();
    reply["MessageID"] = message.at("MessageID");
    reply["MessageType"] = web::json::value::number(1);
    reply["Data"] = web::json::value::object();
    sender_->SendCallbackfunction(reply);
    return true;
  }
  bool setCallbackInterface(IIPCServerCommIntf* sender) const override {
    sender_ = sender;
    return true;
  }

 private:
  mutable IIPCServerCommIntf* sender_ = nullptr;
};

// The bare server: TLS 1.2, echoes each text frame.
class BareEchoServer {
 public:
  BareEchoServer(const std::filesystem::path& secure, unsigned short port) {
    server_.clear_access_channels(websocketpp::log::alevel::all);
    server_.clear_error_channels(websocketpp::log::elevel::all);
    server_.init_asio();
    server_.set_reuse_addr(true);
    server_.set_tls_init_handler([secure](websocketpp::connection_hdl) {
      auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
      SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(ctx->native_handle(), TLS1_2_VERSION);
      ctx->use_certificate_chain_file((secure / "local.crt").string());
      ctx->use_private_key_file((secure / "local.key").string(), asio::ssl::context::pem);
      return ctx;
    });
    server_.set_message_handler([this](websocketpp::connection_hdl hdl, Server::message_ptr msg) {
      std::error_code ec;
      server_.send(hdl, msg->get_payload(), msg->get_opcode(), ec);
    });
    server_.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    server_.start_accept();
    thread_ = std::thread([this] { server_.run(); });
  }
  ~BareEchoServer() {
    server_.stop();
    thread_.join();
  }

 private:
  using Server = websocketpp::server<websocketpp::config::asio_tls>;
  Server server_;
  std::thread thread_;
};

// A UI stand-in that sends one frame and waits for the next frame back.
class RoundTripClient {
 public:
  explicit RoundTripClient(const std::string& port) {
    client_.clear_access_channels(websocketpp::log::alevel::all);
    client_.clear_error_channels(websocketpp::log::elevel::all);
    client_.init_asio();
    client_.set_tls_init_handler([](websocketpp::connection_hdl) {
      return std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    });
    client_.set_open_handler([this](websocketpp::connection_hdl) { signal(open_); });
    client_.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr) { signal(replies_); });
    std::error_code ec;
    auto con = client_.get_connection("wss://127.0.0.1:" + port, ec);
    hdl_ = con->get_handle();
    client_.connect(con);
    thread_ = std::thread([this] { client_.run(); });
    wait(open_, 1);
  }
  ~RoundTripClient() {
    client_.stop();
    thread_.join();
  }

  // One round trip; its time.
  Clock::duration roundTrip() {
    const auto start = Clock::now();
    std::error_code ec;
    client_.send(hdl_, kRequest, websocketpp::frame::opcode::text, ec);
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
  void wait(long& counter, long n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return counter >= n; });
  }

  Client client_;
  websocketpp::connection_hdl hdl_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  long open_ = 0, replies_ = 0, expected_ = 0;
};

// Both servers on loopback for the whole run.
struct Servers {
  Servers() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ipcbench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    ipc::writeSelfSignedCertificate(root / "Secure");
    ioc::ContainerBuilder builder;
    builder.registerInstance<ILogHub>(std::make_shared<QuietLogHub>());
    IOCCManager::SetIOCContainer(builder.build());
    const std::string hubPort = freePort();
    auto settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingServerIp, "127.0.0.1"}, {kSettingServerPort, hubPort}},
        (root / "Ulvorlink").string());
    hub = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI, settings);
    handler->setCallbackInterface(hub->getCommInterface());
    hub->start(handler);
    hub->waitListening(std::chrono::seconds(10));
    const std::string barePort = freePort();
    bare = std::make_unique<BareEchoServer>(root / "Secure", static_cast<unsigned short>(std::stoi(barePort)));
    hubClient = std::make_unique<RoundTripClient>(hubPort);
    bareClient = std::make_unique<RoundTripClient>(barePort);
  }
  ~Servers() {
    hubClient.reset();
    bareClient.reset();
    hub.reset();
    bare.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path root;
  std::shared_ptr<ReplyingHandler> handler = std::make_shared<ReplyingHandler>();
  std::shared_ptr<IIPCServerInterface> hub;
  std::unique_ptr<BareEchoServer> bare;
  std::unique_ptr<RoundTripClient> hubClient, bareClient;
};

Servers& servers() {
  static Servers s;
  return s;
}

double percentileUs(std::vector<Clock::duration> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  return std::chrono::duration<double, std::micro>(samples[index]).count();
}

void report(benchmark::State& state, const std::vector<Clock::duration>& samples, const char* prefix) {
  state.counters[std::string(prefix) + "p50_us"] = percentileUs(samples, 0.50);
  state.counters[std::string(prefix) + "p99_us"] = percentileUs(samples, 0.99);
}

void BM_IpcHubRoundTrip(benchmark::State& state) {
  auto& s = servers();
  std::vector<Clock::duration> samples;
  for (auto _ : state) samples.push_back(s.hubClient->roundTrip());
  report(state, samples, "");
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(samples.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IpcHubRoundTrip)->UseRealTime();

void BM_BareEchoRoundTrip(benchmark::State& state) {
  auto& s = servers();
  std::vector<Clock::duration> samples;
  for (auto _ : state) samples.push_back(s.bareClient->roundTrip());
  report(state, samples, "");
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(samples.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime();

// Alternates the two in one loop, so both see the same machine load; the ratios are
// IpcHub's latency (and throughput) over the bare server's.
void BM_IpcHubVersusBareEcho(benchmark::State& state) {
  auto& s = servers();
  std::vector<Clock::duration> hub, bare;
  for (auto _ : state) {
    hub.push_back(s.hubClient->roundTrip());
    bare.push_back(s.bareClient->roundTrip());
  }
  report(state, hub, "ipchub_");
  report(state, bare, "bare_");
  const double bareP50 = percentileUs(bare, 0.50), bareP99 = percentileUs(bare, 0.99);
  state.counters["p50_ratio"] = bareP50 > 0 ? percentileUs(hub, 0.50) / bareP50 : 0;
  state.counters["p99_ratio"] = bareP99 > 0 ? percentileUs(hub, 0.99) / bareP99 : 0;
  Clock::duration hubTotal{}, bareTotal{};
  for (const auto d : hub) hubTotal += d;
  for (const auto d : bare) bareTotal += d;
  state.counters["throughput_ratio"] =
      hubTotal.count() > 0 ? static_cast<double>(bareTotal.count()) / static_cast<double>(hubTotal.count()) : 0;
}
BENCHMARK(BM_IpcHubVersusBareEcho)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
