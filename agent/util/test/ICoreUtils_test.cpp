#include "CoreUtil/ICoreUtils.h"

#include <gtest/gtest.h>

#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/IDataLogger.h"
#include "CoreUtil/IEncryptDecrypt.h"
#include "CoreUtil/IFileManager.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IMinizipHelper.h"
#include "CoreUtil/IOCCManager.h"
#include "TempDir.h"

namespace {

using namespace ulvor::ulvorlink;
using ulvor::ulvorlink::testing::TempDir;

class ICoreUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = IOCCManager::GetIOCContainer(); }
  void TearDown() override { IOCCManager::SetIOCContainer(previous_); }

  TempDir root_{true};
  std::shared_ptr<ioc::Container> previous_;
};

TEST_F(ICoreUtilsTest, LoaderRegistersEveryService) {
  ICoreUtils::ILoadCoreUtils();
  EXPECT_NE(ICoreUtils::getLogHub(), nullptr);
  EXPECT_NE(ICoreUtils::getConfigFileData(), nullptr);
  EXPECT_NE(ICoreUtils::getFileManager(), nullptr);
  EXPECT_NE(ICoreUtils::getDataLogger(), nullptr);
  EXPECT_NE(ICoreUtils::getEncryptDecrypt(), nullptr);
  EXPECT_NE(ICoreUtils::getMinizipHelper(), nullptr);
  EXPECT_EQ(ICoreUtils::getConfigFileData()->get("project_name"), "Ulvorlink");
}

TEST_F(ICoreUtilsTest, SingleInstancesStayAndFileManagersAreNew) {
  ICoreUtils::ILoadCoreUtils();
  EXPECT_EQ(ICoreUtils::getLogHub(), ICoreUtils::getLogHub());
  EXPECT_EQ(ICoreUtils::getConfigFileData(), ICoreUtils::getConfigFileData());
  EXPECT_EQ(ICoreUtils::getDataLogger(), ICoreUtils::getDataLogger());
  EXPECT_EQ(ICoreUtils::getEncryptDecrypt(), ICoreUtils::getEncryptDecrypt());
  EXPECT_EQ(ICoreUtils::getMinizipHelper(), ICoreUtils::getMinizipHelper());
  EXPECT_NE(ICoreUtils::getFileManager(), ICoreUtils::getFileManager());
}

TEST_F(ICoreUtilsTest, RebuildGivesNewSingleInstancesAndTheOldOnesStayUsable) {
  ICoreUtils::ILoadCoreUtils();
  const auto firstHub = ICoreUtils::getLogHub();
  const auto firstConfig = ICoreUtils::getConfigFileData();
  IOCCManager::SetIOCContainer(IOCCManager::GetIOCBuilder()->build());
  EXPECT_NE(ICoreUtils::getLogHub(), firstHub);
  EXPECT_NE(ICoreUtils::getConfigFileData(), firstConfig);
  firstHub->log(kLogInfo, "main", "still usable");
  EXPECT_EQ(firstConfig->get("log_output"), "FILE");
}

TEST_F(ICoreUtilsTest, GettersWithoutAContainerRaise) {
  IOCCManager::SetIOCContainer(nullptr);
  EXPECT_THROW(ICoreUtils::getLogHub(), ioc::ResolutionException);
  EXPECT_THROW(ICoreUtils::getFileManager(), ioc::ResolutionException);
}

TEST_F(ICoreUtilsTest, UnregisteredInterfaceRaises) {
  IOCCManager::SetIOCContainer(std::make_shared<ioc::ContainerBuilder>()->build());
  EXPECT_THROW(ICoreUtils::getConfigFileData(), ioc::ResolutionException);
}

}  // namespace
