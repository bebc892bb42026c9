// The cloud's answers as the request executor reads them: registration, heartbeat (with
// its tenant settings and flags), the update and all-updates lists, the cancel list, the
// directory query and the call-control configuration, each answered with the next part
// of the input as the cloud's answer body (parts end at a NUL byte; a part that begins
// with 0x01 is a network failure). The last part of an input of more than one is the
// device-information service's whitelist, which the device whitelist downloads, caches
// and reads for a device its table does not settle. The real REST client's endpoint
// readers, executor, configuration store, update-answer reader and device whitelist run
// on a scratch folder; only the HTTPS transport is replaced. Every request ends with its
// thread still serving the queue.

#include <cpprest/http_msg.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentLayers/ConfStoreFactory.h"
#include "AgentCore/DeviceWhiteList.h"
#include "CAmbrClientImpl.h"
#include "CAmbrResponse.h"
#include "CRequestRunner.h"
#include "CoreUtil/CEncryptDecryptData.h"
#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/IEncryptDecrypt.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/IocContainer.h"
#include "CoreUtil/MinizipHelper.h"
#include "CoreUtil/StringUtil.h"
#include "HttpGate/CDownloadFile.h"
#include "HttpGate/CManagePostRequest.h"
#include "HttpGate/CloudConfStore.h"
#include "HttpGate/IHttpGate.h"
#include "HttpGate/IHttpGateIntf.h"
#include "RequestRunner/IRunnerPause.h"
#include "RequestRunner/RestMsgQueue.h"
#include "UpdatesDownload.h"
#include "platform/confstore/FileConfigStore.h"

using namespace ulvor::ulvorlink;

namespace {

// Counts the request thread's waits for work: each begins once the queue is empty and
// everything queued before has been handled, whatever became of it.
class IdleCountingLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string& text) override {
    if (text != " Waiting for message ") return;
    std::lock_guard lock(mutex_);
    ++waits_;
    cv_.notify_all();
  }
  bool isLogged(int) const override { return true; }
  void configure() override {}
  int waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  void waitBeyond(int count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return waits_ > count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int waits_ = 0;
};

class NoSettings : public IConfigFileData {
 public:
  ConfigValues parseCmdLine(int, const char* const*) override { return {}; }
  void readConfigFile(const ConfigValues&) override {}
  std::string get(const std::string& key) const override {
    if (key == "proxy_setting") return "";
    throw std::invalid_argument(key + " entry does not exist");
  }
};

class NoPause : public IRunnerPause {
 public:
  bool wait(std::chrono::milliseconds) override { return false; }
  void interrupt() override {}
};

// The cloud's HTTPS transport: each request takes the next answer as its 200 body.
class AnsweringTransport : public IHttpGateIntf {
 public:
  // Answers the input's parts in turn, but for the last of several: that one is given back.
  std::string load(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    answers_.clear();
    std::string part;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        answers_.push_back(part);
        part.clear();
      } else {
        part.push_back(static_cast<char>(data[i]));
      }
    }
    if (answers_.empty()) {
      answers_.push_back(part);
      return {};
    }
    return part;
  }
  // From now on only this answer, once.
  void answerOnly(const std::string& answer) {
    std::lock_guard lock(mutex_);
    answers_.assign(1, answer);
  }
  pplx::task<web::http::http_response> post(const std::string&, web::http::http_request) override { return next(); }
  pplx::task<web::http::http_response> Get(const std::string&, web::http::http_request) override { return next(); }
  bool IsUrlBypassed(const std::string&) override { return false; }
  void setTenantURL(const std::string&) override {}
  void GetLastErrorAsString() override {}

 private:
  pplx::task<web::http::http_response> next() {
    std::string answer;
    {
      std::lock_guard lock(mutex_);
      if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    if (!answer.empty() && answer[0] == '\x01') {
      return pplx::task_from_exception<web::http::http_response>(web::http::http_exception("network failure"));
    }
    // As the network client gives it: the body's bytes, read as the JSON text they are.
    web::http::http_response response(web::http::status_codes::OK);
    response.set_body(std::vector<unsigned char>(answer.begin(), answer.end()));
    response.headers().set_content_type("application/json");
    return pplx::task_from_result(response);
  }

  std::mutex mutex_;
  std::deque<std::string> answers_;
};

// The store's side the REST client reads: its tenant settings and no package check.
class StoreCloudView : public ICloudConfStore, public ICloudPackageValidator {
 public:
  explicit StoreCloudView(std::shared_ptr<FileConfigStore> store) : store_(std::move(store)) {}
  std::map<std::string, std::string> getTenantSettings() override { return store_->getTenantSettings(); }
  std::string createSendLogZip() override { return {}; }
  void deleteSendLogFolder() override {}
  bool validatePackage(const std::string&, std::string& reason, const web::json::value&, const std::string&) override {
    reason = "no packages here";
    return false;
  }

 private:
  std::shared_ptr<FileConfigStore> store_;
};

struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() / ("ulvor-cloud-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ioc::ContainerBuilder builder;
    builder.registerInstance(std::shared_ptr<ILogHub>(log));
    builder.registerInstance(std::shared_ptr<IEncryptDecrypt>(
        std::make_shared<CEncryptDecryptData>("1234567890123456", "123456789012345")));
    builder.registerInstance(std::shared_ptr<IConfigFileData>(std::make_shared<NoSettings>()));
    builder.registerType<FileManager>().as<IFileManager>();
    builder.registerType<FileSystemImpl>().as<IFileSystem>();
    builder.registerType<MinizipHelper>().as<IMinizipHelper>().singleInstance();
    IOCCManager::SetIOCContainer(builder.build());
    StringUtil::SetLogHubPtr(log);
    ConfStoreFactory::useAgentServices();
    store = std::make_shared<FileConfigStore>(folder);
    store->setTenantValue("URL", "https://cloud.invalid");
    store->setTenantValue("TenantID", "tenant-1");
    store->setToken("tok-1");
    view = std::make_shared<StoreCloudView>(store);
    builder.registerInstance(std::shared_ptr<ICloudConfStore>(view));
    builder.registerInstance(std::shared_ptr<ICloudPackageValidator>(view));
    gate = std::make_shared<CManagePostRequest>(transport, std::make_shared<CDownloadFile>());
    builder.registerInstance(std::shared_ptr<IHttpGate>(gate));
    builder.registerInstance(std::shared_ptr<IConfigurationManager>(store));
    IOCCManager::SetIOCContainer(builder.build());
    downloads = std::make_shared<UpdatesDownload>(store);
    response = std::make_shared<CAmbrResponse>(store, store, downloads);
    runner = std::make_shared<CRequestRunner>(store, response, gate, std::make_shared<NoPause>());
    builder.registerInstance(std::shared_ptr<IAmbrClient>(std::make_shared<CAmbrClientImpl>(runner, gate, store)));
    IOCCManager::SetIOCContainer(builder.build());
    whitelist = std::make_shared<CDeviceWhiteList>(whitelistTable(), std::chrono::milliseconds(0));
    runner->reloadTenantSettings();
    log->waitBeyond(0);
  }
  // A model the table lists at two versions, so that a version between them is the
  // cloud list's to settle.
  static const WhiteListTable& whitelistTable() {
    static const WhiteListTable table = {{"Ulvor Tavi 20", {"1.1.24", "2.8.7"}}};
    return table;
  }
  // Queues the request and waits until it and whatever it queued have been handled.
  void run(int type, const std::string& body = {}) {
    const int before = log->waits();
    RestMsg msg;
    msg.type = type;
    msg.body = body;
    RestMsgQueue::getInstance()->pushMsg(msg);
    log->waitBeyond(before);
  }

  std::filesystem::path folder;
  std::shared_ptr<IdleCountingLogHub> log = std::make_shared<IdleCountingLogHub>();
  std::shared_ptr<AnsweringTransport> transport = std::make_shared<AnsweringTransport>();
  std::shared_ptr<FileConfigStore> store;
  std::shared_ptr<StoreCloudView> view;
  std::shared_ptr<CManagePostRequest> gate;
  std::shared_ptr<UpdatesDownload> downloads;
  std::shared_ptr<CAmbrResponse> response;
  std::shared_ptr<CRequestRunner> runner;
  std::shared_ptr<CDeviceWhiteList> whitelist;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  const auto whitelistAnswer = f.transport->load(data, size);
  // Every input starts registered, whatever the last one's answers made of the token.
  f.store->setToken("tok-1");
  f.store->setTenantValue("URL", "https://cloud.invalid");
  f.store->setTenantValue("TenantID", "tenant-1");
  f.runner->reloadTenantSettings();
  f.run(2, R"({"TenantID":"tenant-1","AgentDetails":{"AgentVersion":"1.0"}})");
  f.run(3);
  f.run(10);
  f.run(25);
  f.run(14);
  f.run(11);
  f.run(18, R"({"TenantID":"tenant-1"})");
  f.runner->setHeartBeatState(0);
  // The whitelist: downloaded for a version the table does not list, then the moves it
  // allows read from what was kept.
  f.store->setDeviceInfoURL("https://cloud.invalid/devices");
  f.transport->answerOnly(whitelistAnswer);
  f.whitelist->GetDeviceFWStatus("Ulvor Tavi 20", "2.0.0");
  f.whitelist->CompareVersionsInDeviceList("Ulvor Tavi 20", "2.0.0", "2.8.7");
  f.whitelist->CompareVersionsInBuiltInList("Ulvor Tavi 20", "1.1.24", "2.0.0");
  return 0;
}
