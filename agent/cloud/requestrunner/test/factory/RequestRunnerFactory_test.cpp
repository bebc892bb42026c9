// The executor's registration in the shared container: a getter before any registration
// loads the library and gives the facade over the real runner; a container that holds
// the library's classes (or a test double of the client) is used as it is.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "HttpGate/HttpGateFactory.h"
#include "RequestRunner/CAmbrClientImplFactory.h"
#include "RequestRunner/RequestRunnerFactory.h"
#include "AgentLayers/ConfStoreFactory.h"

namespace ulvor::ulvorlink {
namespace {

class NullClient : public IAmbrClient {
 public:
  void setListener(IAmbrClientListener*) override {}
  void releaseInstance() override {}
  int SendRequest(int, const std::string&) override { return kRequestNotQueued; }
  std::string getLastSeenOfServer() override { return {}; }
  void stop() override {}
  void reloadTenantSettings() override {}
  bool hasFailedRequest(const std::string&) override { return false; }
  void setProxy(const std::string&) override {}
  std::string RequestVoicePromptVersion(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  void DownloadVPfile(const std::string&) override {}
  std::string getDwnldFileResponse(const std::string&) override { return {}; }
};

TEST(RequestRunnerFactoryTest, GettersLoadTheLibraryOnceAndShareItsSingleInstances) {
  std::string pattern = (std::filesystem::temp_directory_path() / "runner-factory-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  setenv("ALLUSERSPROFILE", pattern.c_str(), 1);
  ICoreUtils::ILoadCoreUtils();
  ConfStoreFactory::ILoadIoCContainerConfStore();
  CHttpGateFactory::ILoadIoCContainerHttpGate();

  const auto client = CAmbrClientImplFactory::getAmbrClient();
  ASSERT_TRUE(client);
  EXPECT_TRUE(RequestRunnerFactory::getRequestRunner());
  EXPECT_TRUE(RequestRunnerFactory::getAmbrResponse());
  EXPECT_TRUE(RequestRunnerFactory::getUpdatesDownload());
  EXPECT_EQ(CAmbrClientImplFactory::getAmbrClient(), client);
  // No token yet: a heartbeat is queued without one.
  EXPECT_EQ(client->SendRequest(kRequestHeartbeat, ""), kRequestQueuedWithoutToken);
  client->stop();
  client->releaseInstance();
  EXPECT_EQ(client->SendRequest(kRequestHeartbeat, ""), kRequestNotQueued);

  // A container with a client of its own keeps it.
  ioc::ContainerBuilder builder;
  builder.registerType<NullClient>().as<IAmbrClient>().singleInstance();
  IOCCManager::SetIOCContainer(builder.build());
  EXPECT_TRUE(std::dynamic_pointer_cast<NullClient>(CAmbrClientImplFactory::getAmbrClient()));
  EXPECT_FALSE(RequestRunnerFactory::getRequestRunner());
  IOCCManager::SetIOCContainer(nullptr);
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace ulvor::ulvorlink
