// The cloud request executor against the scripted loopback HTTPS server (its own test
// CA, trusted through SSL_CERT_FILE).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "CAmbrClientImpl.h"
#include "CAmbrResponse.h"
#include "CRequestRunner.h"
#include "CoreUtil/CEncryptDecryptData.h"
#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/MinizipHelper.h"
#include "HttpGate/CDownloadFile.h"
#include "HttpGate/CManagePostRequest.h"
#include "HttpGate/CloudConfStore.h"
#include "HttpGate/HttpGate.h"
#include "LoopbackHttpsServer.h"
#include "UpdatesDownload.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "platform/confstore/FileConfigStore.h"

namespace {

using namespace ulvor::ulvorlink;
using namespace ulvor::ulvorlink::testing;

class QuietLog : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
};

class Config : public IConfigFileData {
 public:
  ConfigValues parseCmdLine(int, const char* const*) override { return {}; }
  void readConfigFile(const ConfigValues&) override {}
  std::string get(const std::string& key) const override {
    if (key == "proxy_setting") return "";
    throw std::invalid_argument(key);
  }
};

class StoreView : public ICloudConfStore {
 public:
  explicit StoreView(std::shared_ptr<FileConfigStore> s) : store(std::move(s)) {}
  std::map<std::string, std::string> getTenantSettings() override { return store->getTenantSettings(); }
  std::string createSendLogZip() override { return {}; }
  void deleteSendLogFolder() override {}
  std::shared_ptr<FileConfigStore> store;
};

// Counts the heartbeats' code 12 and lets a waiter know.
class CountingListener : public IAmbrClientListener {
 public:
  void HandleRequestRunnerCallBack(int code, const std::string&, const std::string&) override {
    if (code != 12) return;
    std::lock_guard lock(mutex);
    ++done;
    cv.notify_all();
  }
  void waitFor(int n) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done >= n; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  int done = 0;
};

struct Executor {
  explicit Executor(const std::string& url, std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    folder = std::filesystem::temp_directory_path() / ("runner-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    TestPki::shared().trustForThisProcess();
    ioc::ContainerBuilder builder;
    builder.registerInstance(std::shared_ptr<ILogHub>(std::make_shared<QuietLog>()));
    builder.registerInstance(std::shared_ptr<IConfigFileData>(std::make_shared<Config>()));
    builder.registerInstance(
        std::shared_ptr<IEncryptDecrypt>(std::make_shared<CEncryptDecryptData>("1234567890123456", "123456789012345")));
    builder.registerType<FileManager>().as<IFileManager>();
    builder.registerType<FileSystemImpl>().as<IFileSystem>();
    builder.registerType<MinizipHelper>().as<IMinizipHelper>().singleInstance();
    IOCCManager::SetIOCContainer(builder.build());
    ConfStoreFactory::useAgentServices();
    store = std::make_shared<FileConfigStore>(folder);
    store->setTenantValue("URL", url);
    store->setTenantValue("TenantID", "T1");
    store->setToken("token");
    builder.registerInstance(std::shared_ptr<ICloudConfStore>(std::make_shared<StoreView>(store)));
    gate = std::make_shared<CManagePostRequest>(std::make_shared<HttpGate>(timeout), std::make_shared<CDownloadFile>());
    builder.registerInstance(std::shared_ptr<IHttpGate>(gate));
    IOCCManager::SetIOCContainer(builder.build());
    downloads = std::make_shared<UpdatesDownload>(store);
    response = std::make_shared<CAmbrResponse>(store, store, downloads);
    runner = std::make_shared<CRequestRunner>(store, response, gate);
    client = std::make_shared<CAmbrClientImpl>(runner, gate, store);
    client->setListener(&listener);
    client->reloadTenantSettings();
  }
  ~Executor() {
    client->releaseInstance();
    client.reset();
    runner.reset();
    response.reset();
    downloads.reset();
    gate.reset();
    store.reset();
    IOCCManager::SetIOCContainer(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
  std::shared_ptr<FileConfigStore> store;
  std::shared_ptr<CManagePostRequest> gate;
  std::shared_ptr<UpdatesDownload> downloads;
  std::shared_ptr<CAmbrResponse> response;
  std::shared_ptr<CRequestRunner> runner;
  std::shared_ptr<CAmbrClientImpl> client;
  CountingListener listener;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// 200 heartbeats queued through the executor (each until its code 12) beside 200 bare
// REST-client heartbeats against the same server, in one run; the ratio is the
// executor's own cost.
void BM_HeartbeatsThroughTheExecutor(benchmark::State& state) {
  LoopbackHttpsServer server([](const HttpRequestSeen&) {
    return ScriptedReply::json(200, R"({"Command":"SRV_HB_ACK","TimeInterval":300})");
  });
  Executor executor(server.url());
  const std::string body = R"({"AgentDetails":{"Version":"1.0.0"}})";
  double executorSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
      executor.client->SendRequest(kRequestHeartbeat, "");
      executor.listener.waitFor(executor.listener.done + 1);
    }
    executorSeconds += seconds(std::chrono::steady_clock::now() - start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) benchmark::DoNotOptimize(executor.gate->PostRequest(3, body.data(), body.size()));
    bareSeconds += seconds(std::chrono::steady_clock::now() - start);
  }
  state.counters["executor_ms_per_200"] = 1000.0 * executorSeconds / static_cast<double>(state.iterations());
  state.counters["bare_ms_per_200"] = 1000.0 * bareSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = executorSeconds / bareSeconds;
}
BENCHMARK(BM_HeartbeatsThroughTheExecutor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An update answer of 1,000 offers against 1,000 stored ones (already downloaded, so
// nothing is ordered): read, classify and write back the lists.
void BM_GetUpdateResponseWithManyStoredOffers(benchmark::State& state) {
  LoopbackHttpsServer server([](const HttpRequestSeen&) { return ScriptedReply::json(404, "{}"); });
  Executor executor(server.url());
  auto offers = web::json::value::array();
  for (int i = 0; i < 1000; ++i) {
    auto o = web::json::value::object();
    o["UpdateSchedulerId"] = web::json::value::number(i);
    o["UploadID"] = web::json::value::number(i + 5000);
    o["Action"] = web::json::value::string("ScheduleUpdate");
    o["Type"] = web::json::value::string("Firmware");
    o["IProduct"] = web::json::value::string("Headset");
    o["Version"] = web::json::value::string("2.0");
    o["ScheduledTime"] = web::json::value::string("");
    o["updateDeployedTime"] = web::json::value::string("");
    o["ForceUpdate"] = web::json::value::string("false");
    o["UpdatesURL"] = web::json::value::string("https://h/p" + std::to_string(i) + ".zip");
    o["downloadStatus"] = web::json::value::boolean(true);
    offers[i] = o;
  }
  executor.store->writeJsonDataFile(offers, "Update.dat");
  for (auto _ : state) benchmark::DoNotOptimize(executor.response->GetUpdateResponse(offers, true));
  if (executor.downloads->getPendingDownloadCount() != 0) state.SkipWithError("downloads were ordered");
}
BENCHMARK(BM_GetUpdateResponseWithManyStoredOffers)->Unit(benchmark::kMillisecond)->UseRealTime();

// stop() while the request thread waits out the pause after a network failure (the
// cloud closes every connection): the pause ends at once.
void BM_StopDuringRetryPause(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    LoopbackHttpsServer server([](const HttpRequestSeen&) {
      ScriptedReply r;
      r.kind = ScriptedReply::Kind::Close;
      return r;
    });
    Executor executor(server.url());
    executor.client->SendRequest(kRequestRegistration, "");
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the pause
    state.ResumeTiming();
    executor.client->stop();
  }
}
BENCHMARK(BM_StopDuringRetryPause)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// stop() while a request hangs (the cloud never answers): it returns when the REST
// client's time-out (here 500 ms) ends the request.
void BM_StopWhileARequestHangs(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    LoopbackHttpsServer server([](const HttpRequestSeen&) { return ScriptedReply::silent(); });
    Executor executor(server.url(), std::chrono::milliseconds(500));
    executor.client->SendRequest(kRequestHeartbeat, "");
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    executor.client->stop();
  }
}
BENCHMARK(BM_StopWhileARequestHangs)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
