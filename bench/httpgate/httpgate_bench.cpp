// Heartbeats and a large package download through the cloud client against the scripted
// loopback HTTPS server (its own test CA, trusted through SSL_CERT_FILE).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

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
#include "platform/sim/temp_folder.h"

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

// Accepts every package: the benchmark measures the transfer, not the check.
class AcceptAll : public ICloudPackageValidator {
 public:
  bool validatePackage(const std::string&, std::string&, const web::json::value&, const std::string&) override {
    return true;
  }
};

struct Client {
  Client() {
    TestPki::shared().trustForThisProcess();
    ioc::ContainerBuilder builder;
    builder.registerInstance(std::shared_ptr<ILogHub>(std::make_shared<QuietLog>()));
    builder.registerInstance(std::shared_ptr<IConfigFileData>(std::make_shared<Config>()));
    builder.registerInstance(std::shared_ptr<ICloudPackageValidator>(std::make_shared<AcceptAll>()));
    builder.registerType<FileManager>().as<IFileManager>();
    builder.registerType<FileSystemImpl>().as<IFileSystem>();
    builder.registerType<MinizipHelper>().as<IMinizipHelper>().singleInstance();
    IOCCManager::SetIOCContainer(builder.build());
    api = std::make_shared<CManagePostRequest>(std::make_shared<HttpGate>(), std::make_shared<CDownloadFile>());
  }
  ~Client() {
    api.reset();
    IOCCManager::SetIOCContainer(nullptr);
  }
  std::shared_ptr<CManagePostRequest> api;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// 200 heartbeats one after the other, as the request thread sends them.
void BM_SequentialHeartbeats(benchmark::State& state) {
  Client client;
  LoopbackHttpsServer server([](const HttpRequestSeen&) {
    return ScriptedReply::json(200, R"({"Command":"SRV_HB_ACK","TimeInterval":300})");
  });
  client.api->setTenantDetails(server.url(), "T1");
  client.api->setToken("token");
  const std::string body = R"({"AgentDetails":{"Version":"1.0.0"}})";
  std::vector<double> micros;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(client.api->PostRequest(3, body.data(), body.size()));
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p95_us"] = percentile(micros, 0.95);
  // 1.0: every request opened its own TLS connection (a new HTTP client per request).
  state.counters["connections_per_request"] =
      static_cast<double>(server.connections()) / static_cast<double>(micros.size());
}
BENCHMARK(BM_SequentialHeartbeats)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A 200 MiB package: fetched into a temporary file as it arrives, then written to the
// package path. The body is never held in memory whole.
void BM_LargePackageDownload(benchmark::State& state) {
  constexpr std::size_t kSize = 200u * 1024u * 1024u;
  Client client;
  LoopbackHttpsServer server([](const HttpRequestSeen&) {
    ScriptedReply reply;
    reply.generatedBodySize = kSize;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    return reply;
  });
  client.api->setTenantDetails(server.url(), "T1");
  // A folder of this run's own: two runs side by side must not share the package.
  const ulvor::platform::sim::TempFolder folder("httpgate-bench");
  const auto path = (folder.path() / "pkg.zip").string();
  const std::string order = R"({"DownloadUrl":")" + server.url() + R"(/pkg.zip"})";
  const long before = peakRssKiB();
  for (auto _ : state) {
    const auto result = client.api->PostRequest(13, order.data(), order.size());
    std::string reason;
    // Not a zip: the unzip fails after the whole package was written and validated.
    client.api->DownloadFile(result, path, reason, web::json::value::object(), "bench");
    if (std::filesystem::file_size(path) != kSize) state.SkipWithError("package incomplete");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peakRssKiB() - before) / 1024.0;
}
BENCHMARK(BM_LargePackageDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
