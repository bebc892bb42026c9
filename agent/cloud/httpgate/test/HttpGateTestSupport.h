#pragma once
// The fixture of the cloud client's tests: a container holding a recording log hub,
// start-up settings with an empty "proxy_setting", and test doubles of the configuration
// store; a scripted loopback HTTPS server trusted through a test CA; and the client
// (transport, package store and cloud API) made with a short time-out.
#include <gtest/gtest.h>

#include <cpprest/json.h>
#include <openssl/evp.h>

#include <chrono>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CoreUtil/FileManager.h"
#include "CoreUtil/FileSystemImpl.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/MinizipHelper.h"
#include "CoreUtil/StringUtil.h"
#include "HttpGate/CDownloadFile.h"
#include "HttpGate/CManagePostRequest.h"
#include "HttpGate/CloudRequest.h"
#include "HttpGate/CloudConfStore.h"
#include "HttpGate/HttpGate.h"
#include "LoopbackHttpsServer.h"
#include "RecordingLogHub.h"

namespace ulvor::ulvorlink::testing {

class FakeConfigFileData : public IConfigFileData {
 public:
  ConfigValues parseCmdLine(int, const char* const*) override { return {}; }
  void readConfigFile(const ConfigValues&) override {}
  std::string get(const std::string& key) const override {
    std::lock_guard lock(mutex_);
    const auto it = values.find(key);
    if (it == values.end()) throw std::invalid_argument("no key " + key);
    return it->second;
  }
  void set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values[key] = value;
  }

 private:
  mutable std::mutex mutex_;
  ConfigValues values{{"proxy_setting", ""}};
};

// The configuration store's cloud operations: scripted tenant settings, a log archive
// made by the test, and the folder removal it records.
class FakeCloudConfStore : public ICloudConfStore {
 public:
  std::map<std::string, std::string> getTenantSettings() override {
    std::lock_guard lock(mutex_);
    return tenant;
  }
  std::string createSendLogZip() override {
    std::lock_guard lock(mutex_);
    ++zipsMade;
    return zipPath;
  }
  void deleteSendLogFolder() override {
    std::lock_guard lock(mutex_);
    ++foldersDeleted;
  }

  std::mutex mutex_;
  std::map<std::string, std::string> tenant{{"TenantID", "store-tenant"}};
  std::string zipPath;
  int zipsMade = 0;
  int foldersDeleted = 0;
};

// Accepts a package exactly when its SHA-256 equals the "Hash" member of packageUrls.
class Sha256PackageValidator : public ICloudPackageValidator {
 public:
  bool validatePackage(const std::string& path, std::string& reason, const web::json::value& packageUrls,
                       const std::string& product) override {
    ++calls;
    const auto actual = sha256OfFile(path);
    if (packageUrls.is_object() && packageUrls.has_field("Hash") && packageUrls.at("Hash").is_string() &&
        !actual.empty() && packageUrls.at("Hash").as_string() == actual)
      return true;
    reason = "hash mismatch for " + product;
    return false;
  }
  static std::string sha256OfText(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
      out += hex[digest[i] >> 4];
      out += hex[digest[i] & 15];
    }
    return out;
  }
  static std::string sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return sha256OfText(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  // Downloads on several threads validate at once.
  std::atomic<int> calls{0};
};

struct ContainerOptions {
  bool withStore = true;
  bool withValidator = true;
};

class CloudClientTest : public ::testing::Test {
 protected:
  void SetUp() override { makeContainer({}); }
  void TearDown() override {
    api.reset();
    transport.reset();
    store.reset();
    server.reset();
    CProxySetupImplFromUI::setHTTPClientConfig("");
    IOCCManager::SetIOCContainer(nullptr);
    StringUtil::SetLogHubPtr(nullptr);
  }

  void makeContainer(ContainerOptions options) {
    TestPki::shared().trustForThisProcess();
    log = std::make_shared<RecordingLogHub>();
    config = std::make_shared<FakeConfigFileData>();
    confStore = std::make_shared<FakeCloudConfStore>();
    validator = std::make_shared<Sha256PackageValidator>();
    ioc::ContainerBuilder builder;
    builder.registerInstance(std::shared_ptr<ILogHub>(log));
    builder.registerInstance(std::shared_ptr<IConfigFileData>(config));
    builder.registerType<FileManager>().as<IFileManager>();
    builder.registerType<FileSystemImpl>().as<IFileSystem>();
    builder.registerType<MinizipHelper>().as<IMinizipHelper>().singleInstance();
    if (options.withStore) builder.registerInstance(std::shared_ptr<ICloudConfStore>(confStore));
    if (options.withValidator) builder.registerInstance(std::shared_ptr<ICloudPackageValidator>(validator));
    IOCCManager::SetIOCContainer(builder.build());
    StringUtil::SetLogHubPtr(log);
    makeClient(std::chrono::milliseconds(kTimeoutMs));
  }

  // The client with the given time-out; tests of silent servers use a short one.
  void makeClient(std::chrono::milliseconds timeout) {
    transport = std::make_shared<HttpGate>(timeout);
    store = std::make_shared<CDownloadFile>();
    api = std::make_shared<CManagePostRequest>(transport, store);
  }

  // Starts the server with the handler and points the client at it.
  void serve(LoopbackHttpsServer::Handler handler) {
    server = std::make_unique<LoopbackHttpsServer>(std::move(handler));
    api->setTenantDetails(server->url(), "T1");
    api->setToken("tok-123");
  }

  std::string post(unsigned type, const std::string& text) { return api->PostRequest(type, text.data(), text.size()); }

  static web::json::value json(const std::string& text) { return web::json::value::parse(text); }

  bool logged(const std::string& part) const {
    for (const auto& line : log->lines())
      if (line.text.find(part) != std::string::npos || line.context.find(part) != std::string::npos) return true;
    return false;
  }
  int linesAt(int level) const {
    int n = 0;
    for (const auto& line : log->lines()) n += line.level == level;
    return n;
  }

  // Generous, so that a loaded machine (sanitizers, parallel tests) never times out a
  // request that the server does answer.
  static constexpr int kTimeoutMs = 10000;
  static constexpr std::chrono::milliseconds kShortTimeout{300};
  std::shared_ptr<RecordingLogHub> log;
  std::shared_ptr<FakeConfigFileData> config;
  std::shared_ptr<FakeCloudConfStore> confStore;
  std::shared_ptr<Sha256PackageValidator> validator;
  std::unique_ptr<LoopbackHttpsServer> server;
  std::shared_ptr<HttpGate> transport;
  std::shared_ptr<CDownloadFile> store;
  std::shared_ptr<CManagePostRequest> api;
};

}  // namespace ulvor::ulvorlink::testing
