// UI round trip over TLS 1.2 on loopback: a heartBeatMsg request in, its response out,
// through the SDK's UI adapter (accept thread, the core's executor, the client handler,
// Send) on one connection with logging off and, in the same run, through a bare
// websocketpp TLS echo server. Latencies are taken per round trip; the counters give
// p50/p99 in microseconds, round trips per second, and the adapter's figures as a ratio
// of the bare server's. A last benchmark times 20 sequential connects up to the
// connection notification.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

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

#include "SdkCommon/LocalCertificate.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "TestExecutor.h"
#include "UiBridge/CUiBridgeFactory.h"
#include "UiBridge/IUIInterface.h"
#include "UiBridge/IWebSocketServer.h"
#include "platform/localcert/local_certificate.h"

namespace {

using namespace talv_sdk::uibridge;
using Clock = std::chrono::steady_clock;

constexpr const char* kRequest =
    R"({"cmd":"heartBeatMsg","data":{},"timestamp":"1","type":"request","version":"2.0"})";
constexpr int kSequentialConnects = 20;

class QuietLogHub : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&) const override {}
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&, std::int32_t, const std::string&) const override {}
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
};

// The core's side; a heartbeat never reaches it.
class IdleUIInterface : public IUIInterface {
 public:
  void GetConnectedHeadsets(std::vector<talv_sdk::HeadsetInfo>&) override {}
  std::string SetQuelbSettings(const std::string&) override { return {}; }
  std::string GetQuelbSettings() override { return {}; }
  std::string GetDefaultSPPresence(std::string&) override { return {}; }
  std::string SetDeviceUpdates(const std::string&) override { return {}; }
  void SetDeviceState(const std::string&, const std::string&) override {}
  void SetCCSettings(std::shared_ptr<UICCSettingsDetails>) override {}
  void GetAvailableSoftphones(std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>>&) override {}
  void GetDefaultDeviceSetting(std::string&) override {}
  void GetCCSettings(std::string&) override {}
  void GetAppState(std::string&) override {}
};

// The bare server: TLS 1.2, echoes each text frame.
class BareEchoServer {
 public:
  BareEchoServer(const std::filesystem::path& certificate, const std::filesystem::path& key) {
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
      server_.send(hdl, msg->get_payload(), msg->get_opcode(), ec);
    });
    server_.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::error_code ec;
    port_ = server_.get_local_endpoint(ec).port();
    server_.start_accept();
    thread_ = std::thread([this] { server_.run(); });
  }
  ~BareEchoServer() {
    server_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  using Server = websocketpp::server<websocketpp::config::asio_tls>;
  Server server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

// A UI stand-in that sends one frame and waits for the next frame back. A client of
// the adapter first waits for its connection notification.
class RoundTripClient {
 public:
  RoundTripClient(std::uint16_t port, long greetings) {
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
    client_.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr) { signal(replies_); });
    std::error_code ec;
    auto con = client_.get_connection("wss://127.0.0.1:" + std::to_string(port), ec);
    hdl_ = con->get_handle();
    client_.connect(con);
    thread_ = std::thread([this] { client_.run(); });
    wait(open_, 1);
    expected_ = greetings;
    wait(replies_, expected_);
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

// The adapter as the core starts it and the bare server, on loopback for the whole run.
struct Servers {
  Servers() {
    const auto folder = env.programData() / "TALVSDK" / talv_sdk::common_utils::kLocalCertificateFolder;
    certificate = folder / talv_sdk::common_utils::localCertificateFileName();
    key = folder / talv_sdk::common_utils::localPrivateKeyFileName();
    ulvor::platform::localcert::writeSelfSignedCertificate(certificate, key);
    executor = std::make_unique<uibridge_test::TestExecutor>();
    CUiBridgeFactory::SetListenPort(0);
    factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(std::make_shared<QuietLogHub>());
    factory->RegisterUIInterface(std::make_shared<IdleUIInterface>());
    nativeUI = factory->GetUINativeUIInstance();
    std::string error;
    nativeUI->StartUIListener(error);
    std::error_code ec;
    adapterPort = factory->GetWebSocketInstance()->GetServer()->get_local_endpoint(ec).port();
    bare = std::make_unique<BareEchoServer>(certificate, key);
    adapterClient = std::make_unique<RoundTripClient>(adapterPort, 1);
    bareClient = std::make_unique<RoundTripClient>(bare->port(), 0);
  }
  ~Servers() {
    adapterClient.reset();
    bareClient.reset();
    nativeUI->StopUIListener();
    nativeUI.reset();
    factory.reset();
    CUiBridgeFactory::ReleaseInstance();
    CUiBridgeFactory::SetListenPort(kUiListenPort);
    executor.reset();
    bare.reset();
  }

  sdk_test::SdkTestEnvironment env;
  std::filesystem::path certificate, key;
  std::unique_ptr<uibridge_test::TestExecutor> executor;
  std::shared_ptr<IUiBridgeFactory> factory;
  std::shared_ptr<INativeUI> nativeUI;
  std::uint16_t adapterPort = 0;
  std::unique_ptr<BareEchoServer> bare;
  std::unique_ptr<RoundTripClient> adapterClient, bareClient;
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

void BM_UiBridgeHeartbeatRoundTrip(benchmark::State& state) {
  auto& s = servers();
  std::vector<Clock::duration> samples;
  for (auto _ : state) samples.push_back(s.adapterClient->roundTrip());
  report(state, samples, "");
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(samples.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UiBridgeHeartbeatRoundTrip)->UseRealTime();

void BM_BareEchoRoundTrip(benchmark::State& state) {
  auto& s = servers();
  std::vector<Clock::duration> samples;
  for (auto _ : state) samples.push_back(s.bareClient->roundTrip());
  report(state, samples, "");
  state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(samples.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime();

// Alternates the two in one loop, so both see the same machine load; the ratios are
// the adapter's latency (and throughput) over the bare server's.
void BM_UiBridgeVersusBareEcho(benchmark::State& state) {
  auto& s = servers();
  std::vector<Clock::duration> adapter, bare;
  for (auto _ : state) {
    adapter.push_back(s.adapterClient->roundTrip());
    bare.push_back(s.bareClient->roundTrip());
  }
  report(state, adapter, "uibridge_");
  report(state, bare, "bare_");
  const double bareP50 = percentileUs(bare, 0.50), bareP99 = percentileUs(bare, 0.99);
  state.counters["p50_ratio"] = bareP50 > 0 ? percentileUs(adapter, 0.50) / bareP50 : 0;
  state.counters["p99_ratio"] = bareP99 > 0 ? percentileUs(adapter, 0.99) / bareP99 : 0;
  Clock::duration adapterTotal{}, bareTotal{};
  for (const auto d : adapter) adapterTotal += d;
  for (const auto d : bare) bareTotal += d;
  state.counters["throughput_ratio"] = adapterTotal.count() > 0
                                           ? static_cast<double>(bareTotal.count()) / static_cast<double>(adapterTotal.count())
                                           : 0;
}
BENCHMARK(BM_UiBridgeVersusBareEcho)->UseRealTime();

// Each iteration: a new UI client connects (TCP, TLS 1.2, websocket handshake) and
// waits for MSG_CC_WS_Connected, then goes.
void BM_UiBridgeConnectToNotification(benchmark::State& state) {
  auto& s = servers();
  std::vector<Clock::duration> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto client = std::make_unique<RoundTripClient>(s.adapterPort, 1);
    samples.push_back(Clock::now() - start);
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
  report(state, samples, "");
}
BENCHMARK(BM_UiBridgeConnectToNotification)->Iterations(kSequentialConnects)->UseRealTime();

// The same connects to the bare server, up to the open websocket.
void BM_BareEchoConnect(benchmark::State& state) {
  auto& s = servers();
  std::vector<Clock::duration> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto client = std::make_unique<RoundTripClient>(s.bare->port(), 0);
    samples.push_back(Clock::now() - start);
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
  report(state, samples, "");
}
BENCHMARK(BM_BareEchoConnect)->Iterations(kSequentialConnects)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
