// The BroadSoft adapter against a scripted client on loopback: headset commands (one
// fresh HTTP session each, as the adapter does; p50/p99 and the process's descriptors
// before and after), the cost of that rule beside one kept-alive session, call-state
// frames through channel, executor and manager to the core, and one process-list scan.
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "BroadSoftBridge/BroadSoftSettings.h"
#include "BroadSoftBridge/CBroadSoftImpl.h"
#include "BroadSoftTestSupport/ScriptedBroadSoftClient.h"
#include "SdkCommon/CTALVTaskExecutor.h"
#include "platform/processes/process_creation.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace {

using talv_sdk::broadsoftbridge::CBroadSoftImpl;
constexpr const char* kName = "BroadSoft UC-One";

std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The adapter, registered with a scripted client, and the executor it reports through.
struct Rig {
  explicit Rig(bool withChannel) {
    executor->Start();
    talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(executor);
    if (!withChannel) client.scriptRegistration({{201, "", ""}});
    talv_sdk::broadsoftbridge::BroadSoftSettings settings;
    settings.port = settings.probePort = client.port();
    settings.clock = std::make_shared<NoWait>();
    talv_sdk::broadsoftbridge::SetBroadSoftSettings(settings);
    adapter = CBroadSoftImpl::CreateInstance(nullptr, kName, "22", "Cisco", nullptr, 1000);
    if (withChannel) {
      client.waitForChannel();
      client.sendNotification(broadsoft_test::Notification("SessionCapabilities", R"({"capabilities":"Call"})"));
      while (talv::callcontrol::sdk::FindCallControlSession(kName)->Events().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      client.waitForRequests("/connect", 1);
    }
  }
  ~Rig() {
    adapter->Destroy();
    adapter.reset();
    talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
    executor->Stop();
    talv_sdk::broadsoftbridge::SetBroadSoftSettings({});
  }
  struct NoWait : talv_sdk::broadsoftbridge::IWaitClock {
    bool WaitFor(std::chrono::milliseconds, talv_sdk::broadsoftbridge::StopSignal& stop) override {
      return !stop.Requested();
    }
  };
  std::shared_ptr<talv::callcontrol::sdk::CTaskExecutor> executor = std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
  broadsoft_test::ScriptedBroadSoftClient client;
  std::shared_ptr<CBroadSoftImpl> adapter;
};

void BM_HeadsetCommands(benchmark::State& state) {
  Rig rig(false);
  auto listener = talv::callcontrol::sdk::FindCallControlSession(kName)->Listener();
  std::vector<double> micros;
  const std::size_t before = openDescriptors();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const auto start = std::chrono::steady_clock::now();
      listener->HoldCall("7");
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["fd_before"] = static_cast<double>(before);
  state.counters["fd_after"] = static_cast<double>(openDescriptors());
}
BENCHMARK(BM_HeadsetCommands)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class OkHandler : public Poco::Net::HTTPRequestHandler {
 public:
  void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override {
    response.setContentLength(0);
    response.send();
  }
};
class OkFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new OkHandler;
  }
};

// The same GET, on a session of its own each time and on one kept-alive session, against
// a keep-alive HTTP peer; the ratio is what the fresh session costs.
void BM_FreshSessionBesideKeptAlive(benchmark::State& state) {
  Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
  auto params = new Poco::Net::HTTPServerParams;
  params->setKeepAlive(true);
  params->setMaxKeepAliveRequests(0);
  Poco::Net::HTTPServer server(new OkFactory, socket, params);
  server.start();
  const auto port = socket.address().port();
  const auto get = [](Poco::Net::HTTPClientSession& session) {
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/api?id=7&session_id=s&hold=1&cmd=CallHold",
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
  };
  constexpr int kRequests = 500;
  double freshSeconds = 0, keptSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRequests; ++i) {
      Poco::Net::HTTPClientSession session("127.0.0.1", port);
      get(session);
    }
    freshSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    Poco::Net::HTTPClientSession kept("127.0.0.1", port);
    kept.setKeepAlive(true);
    for (int i = 0; i < kRequests; ++i) get(kept);
    keptSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  server.stop();
  state.counters["fresh_us"] = freshSeconds * 1e6 / (kRequests * state.iterations());
  state.counters["kept_alive_us"] = keptSeconds * 1e6 / (kRequests * state.iterations());
  state.counters["ratio"] = keptSeconds > 0 ? freshSeconds / keptSeconds : 0;
}
BENCHMARK(BM_FreshSessionBesideKeptAlive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CallStateFrames(benchmark::State& state) {
  Rig rig(true);
  auto session = talv::callcontrol::sdk::FindCallControlSession(kName);
  constexpr int kFrames = 10000;
  const std::string opened = broadsoft_test::Notification(
      "CallState", R"({"contact_id":1,"id":5,"address":"a","direction":"incoming","state":"open"})");
  double seconds = 0;
  for (auto _ : state) {
    const std::size_t before = session->Events().size();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) rig.client.sendNotification(opened);
    while (session->Events().size() < before + kFrames) std::this_thread::sleep_for(std::chrono::microseconds(200));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["frames_per_s"] = kFrames * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_CallStateFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One look at the machine's processes, as the watcher takes it once a second (target
// under 10 ms).
void BM_ProcScan(benchmark::State& state) {
  std::size_t processes = 0;
  for (auto _ : state) {
    processes = 0;
    ulvor::platform::processes::snapshotProcesses([&](int, unsigned long long) { ++processes; });
  }
  state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_ProcScan)->Unit(benchmark::kMillisecond);

}  // namespace
