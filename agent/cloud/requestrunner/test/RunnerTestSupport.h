#pragma once
// The request executor's test frame: a fake cloud (the scripted loopback HTTPS server,
// answering per endpoint path and recording every request), the real REST client and the
// real configuration store on a scratch folder, a recording listener, a pause that only
// records, and the executor's four classes made on them.
#include <gtest/gtest.h>

#include <cpprest/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CAmbrClientImpl.h"
#include "CAmbrResponse.h"
#include "CRequestRunner.h"
#include "CoreUtil/CEncryptDecryptData.h"
#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/MinizipHelper.h"
#include "CoreUtil/StringUtil.h"
#include "HttpGate/AnswerLimit.h"
#include "HttpGate/CDownloadFile.h"
#include "HttpGate/CManagePostRequest.h"
#include "HttpGate/CloudConfStore.h"
#include "HttpGate/HttpGate.h"
#include "LoopbackHttpsServer.h"
#include "RecordingLogHub.h"
#include "UpdatesDownload.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"
#include "platform/sim/temp_folder.h"

namespace runnertest {

using namespace ulvor::ulvorlink;
using namespace ulvor::ulvorlink::testing;
using namespace std::chrono_literals;

// Long enough that a loaded machine never trips it on an answer that comes.
inline constexpr auto kWaitLimit = 30s;

class StartupSettings : public IConfigFileData {
 public:
  ConfigValues parseCmdLine(int, const char* const*) override { return {}; }
  void readConfigFile(const ConfigValues&) override {}
  std::string get(const std::string& key) const override {
    if (key == "proxy_setting") return "";
    throw std::invalid_argument(key + " entry does not exist");
  }
};

// The REST client's view of the store: its tenant settings and its package check.
class StoreCloudView : public ICloudConfStore, public ICloudPackageValidator {
 public:
  explicit StoreCloudView(std::shared_ptr<FileConfigStore> store) : store_(std::move(store)) {}
  std::map<std::string, std::string> getTenantSettings() override { return store_->getTenantSettings(); }
  std::string createSendLogZip() override { return {}; }
  void deleteSendLogFolder() override {}
  bool validatePackage(const std::string& path, std::string& reason, const web::json::value& urls,
                       const std::string& product) override {
    return PackageValidator().validatePackage(path, urls, product, reason);
  }

 private:
  std::shared_ptr<FileConfigStore> store_;
};

// Records every pause and returns at once, unless the runner interrupted it.
class RecordingPause : public IRunnerPause {
 public:
  bool wait(std::chrono::milliseconds d) override {
    std::lock_guard lock(mutex_);
    waits.push_back(d);
    return interrupted_;
  }
  void interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  bool interrupted() {
    std::lock_guard lock(mutex_);
    return interrupted_;
  }
  std::vector<std::chrono::milliseconds> recorded() {
    std::lock_guard lock(mutex_);
    return waits;
  }

 private:
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits;
  bool interrupted_ = false;
};

class RecordingListener : public IAmbrClientListener {
 public:
  struct Call {
    int code;
    std::string text;
    std::string data;
  };
  // Called on the request thread; onCode may act like the agent (register again, ...).
  void HandleRequestRunnerCallBack(int code, const std::string& text, const std::string& data) override {
    std::function<void(int)> hook;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({code, text, data});
      hook = onCode;
      cv_.notify_all();
    }
    if (hook) hook(code);
  }
  std::vector<int> codes() {
    std::lock_guard lock(mutex_);
    std::vector<int> out;
    for (const auto& c : calls_) out.push_back(c.code);
    return out;
  }
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool waitFor(const std::function<bool(const std::vector<Call>&)>& done) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kWaitLimit, [&] { return done(calls_); });
  }
  bool waitForCode(int code) {
    return waitFor([code](const std::vector<Call>& calls) {
      for (const auto& c : calls)
        if (c.code == code) return true;
      return false;
    });
  }
  std::function<void(int)> onCode;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

// The fake cloud's answer body for a command, with extra members.
inline std::string cloudAnswer(const std::string& command, const std::string& extra = "") {
  return R"({"Command":")" + command + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

class RunnerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path();
    TestPki::shared().trustForThisProcess();
    log = std::make_shared<RecordingLogHub>();
    cipher = std::make_shared<CEncryptDecryptData>("1234567890123456", "123456789012345");
    ioc::ContainerBuilder builder;
    builder.registerInstance(std::shared_ptr<ILogHub>(log));
    builder.registerInstance(std::shared_ptr<IEncryptDecrypt>(cipher));
    builder.registerInstance(std::shared_ptr<IConfigFileData>(std::make_shared<StartupSettings>()));
    builder.registerType<FileManager>().as<IFileManager>();
    builder.registerType<FileSystemImpl>().as<IFileSystem>();
    builder.registerType<MinizipHelper>().as<IMinizipHelper>().singleInstance();
    IOCCManager::SetIOCContainer(builder.build());
    StringUtil::SetLogHubPtr(log);

    ConfStoreFactory::useAgentServices();
    store = std::make_shared<FileConfigStore>(folder);
    view = std::make_shared<StoreCloudView>(store);
    transport = std::make_shared<HttpGate>(std::chrono::milliseconds(10000));
    gate = std::make_shared<CManagePostRequest>(transport, std::make_shared<CDownloadFile>());
    builder.registerInstance(std::shared_ptr<ICloudConfStore>(view));
    builder.registerInstance(std::shared_ptr<ICloudPackageValidator>(view));
    builder.registerInstance(std::shared_ptr<IHttpGate>(gate));
    IOCCManager::SetIOCContainer(builder.build());

    server = std::make_unique<LoopbackHttpsServer>([this](const HttpRequestSeen& r) { return answer(r); });
    store->setTenantValue("URL", server->url());
    store->setTenantValue("TenantID", "tenant-1");
  }

  void TearDown() override {
    if (client) client->releaseInstance();
    client.reset();
    runner.reset();
    response.reset();
    downloads.reset();
    server.reset();
    gate.reset();
    transport.reset();
    store.reset();
    IOCCManager::SetIOCContainer(nullptr);
    StringUtil::SetLogHubPtr(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // The executor's classes; the request thread starts here.
  void start() {
    downloads = std::make_shared<UpdatesDownload>(store);
    response = std::make_shared<CAmbrResponse>(store, store, downloads);
    pause = std::make_shared<RecordingPause>();
    runner = std::make_shared<CRequestRunner>(store, response, gate, pause);
    client = std::make_shared<CAmbrClientImpl>(runner, gate, store);
    client->setListener(&listener);
  }
  // Starts with a registered agent: a stored token, tenant URL and ID loaded.
  void startRegistered() {
    store->setToken("tok-1");
    start();
    client->reloadTenantSettings();
  }

  // Answers by path: the scripted reply of the first matching prefix; 404 otherwise.
  ScriptedReply answer(const HttpRequestSeen& r) {
    std::lock_guard lock(scriptMutex);
    for (const auto& [prefix, reply] : script)
      if (r.target.rfind(prefix, 0) == 0) return reply(r);
    return ScriptedReply::json(404, "{}");
  }
  void on(const std::string& prefix, std::function<ScriptedReply(const HttpRequestSeen&)> reply) {
    std::lock_guard lock(scriptMutex);
    script.emplace_back(prefix, std::move(reply));
  }
  void on(const std::string& prefix, const std::string& body, int status = 200) {
    on(prefix, [body, status](const HttpRequestSeen&) { return ScriptedReply::json(status, body); });
  }

  std::vector<HttpRequestSeen> seen(const std::string& prefix) {
    std::vector<HttpRequestSeen> out;
    for (auto& r : server->requests())
      if (r.target.rfind(prefix, 0) == 0) out.push_back(r);
    return out;
  }
  // Waits until the fake cloud has seen count requests under the prefix.
  bool waitSeen(const std::string& prefix, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < until) {
      if (seen(prefix).size() >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Waits until the request thread has handled everything queued before: a request of
  // no type goes through the queue, and the thread waits for work again after it.
  void drain() {
    const auto before = countLogged(" Waiting for message ");
    RestMsg m;
    m.type = 30;
    RestMsgQueue::getInstance()->pushMsg(m);
    const auto until = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < until && countLogged(" Waiting for message ") <= before)
      std::this_thread::sleep_for(2ms);
  }
  std::size_t countLogged(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& l : log->lines()) n += l.text.find(text) != std::string::npos;
    return n;
  }
  bool logged(const std::string& text, std::size_t times = 1) const {
    std::size_t n = 0;
    for (const auto& l : log->lines()) n += l.text.find(text) != std::string::npos;
    return n >= times;
  }
  web::json::value dataFile(const std::string& name) {
    web::json::value v;
    store->readJsonDataFile(v, name);
    return v;
  }
  web::json::value updateStore(int kind) {
    web::json::value v;
    store->readUpdateStore(v, kind);
    return v;
  }

  ulvor::platform::sim::TempFolder temp{"runner"};
  std::filesystem::path folder;
  std::shared_ptr<RecordingLogHub> log;
  std::shared_ptr<CEncryptDecryptData> cipher;
  std::shared_ptr<FileConfigStore> store;
  std::shared_ptr<StoreCloudView> view;
  std::shared_ptr<HttpGate> transport;
  std::shared_ptr<CManagePostRequest> gate;
  std::unique_ptr<LoopbackHttpsServer> server;
  std::mutex scriptMutex;
  std::vector<std::pair<std::string, std::function<ScriptedReply(const HttpRequestSeen&)>>> script;
  RecordingListener listener;
  std::shared_ptr<RecordingPause> pause;
  std::shared_ptr<UpdatesDownload> downloads;
  std::shared_ptr<CAmbrResponse> response;
  std::shared_ptr<CRequestRunner> runner;
  std::shared_ptr<CAmbrClientImpl> client;
};

}  // namespace runnertest
