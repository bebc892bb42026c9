// UI round trip over TLS 1.2 on loopback: a heartBeatMsg request in, its response out,
// through the SDK's UI adapter (accept thread, the core's executor, the client handler,
// Send) on one connection with logging off and, in the same run, through a bare
// websocketpp TLS echo server. Latencies are taken per round trip; the counters give
// p50/p99 in microseconds, round trips per second, and the adapter's figures as a ratio
// of the bare server's. A last benchmark times 20 sequential connects up to the
// connection notification.
#include "tls_roundtrip.h"

#include "SdkCommon/LocalCertificate.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "TestExecutor.h"
#include "UiBridge/CUiBridgeFactory.h"
#include "UiBridge/IUIInterface.h"
#include "UiBridge/IWebSocketServer.h"
#include "platform/localcert/local_certificate.h"

namespace {

using namespace talv_sdk::uibridge;
using ulvor::bench::BareEchoServer;
using ulvor::bench::Clock;
using ulvor::bench::RoundTripClient;

constexpr const char* kRequest =
    R"({"cmd":"heartBeatMsg","data":{},"timestamp":"1","type":"request","version":"2.0"})";
constexpr int kSequentialConnects = 20;

class QuietLogHub : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&) const override {}
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&, std::int32_t, const std::string&) const override {}
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
  bool isLogged(talv_sdk::loghub::LogTypes) const override { return false; }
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

// The adapter as the core starts it and the bare server, on loopback for the whole run.
struct Servers {
  Servers() {
    const auto folder = env.programData() / "TALVSDK" / talv_sdk::common_utils::kLocalCertificateFolder;
    certificate = folder / talv_sdk::common_utils::localCertificateFileName();
    key = folder / talv_sdk::common_utils::localPrivateKeyFileName();
    ulvor::platform::localcert::writeSelfSignedCertificate(certificate, key);
    executor = std::make_unique<uibridge_test::TestExecutor>();
    factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(std::make_shared<QuietLogHub>(), 0);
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

void BM_UiBridgeHeartbeatRoundTrip(benchmark::State& state) {
  ulvor::bench::measureRoundTrips(state, *servers().adapterClient, kRequest);
}
BENCHMARK(BM_UiBridgeHeartbeatRoundTrip)->UseRealTime();

void BM_BareEchoRoundTrip(benchmark::State& state) {
  ulvor::bench::measureRoundTrips(state, *servers().bareClient, kRequest);
}
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime();

// Alternates the two in one loop, so both see the same machine load; the ratios are
// the adapter's latency (and throughput) over the bare server's.
void BM_UiBridgeVersusBareEcho(benchmark::State& state) {
  auto& s = servers();
  ulvor::bench::measureVersus(state, *s.adapterClient, kRequest, *s.bareClient, kRequest, "uibridge_");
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
  ulvor::bench::reportLatency(state, samples, "");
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
  ulvor::bench::reportLatency(state, samples, "");
}
BENCHMARK(BM_BareEchoConnect)->Iterations(kSequentialConnects)->UseRealTime();

}  // namespace
