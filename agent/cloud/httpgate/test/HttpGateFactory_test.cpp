// The loader and getters in the shared container. One sequence in one test: the
// registration is process-wide and happens once.
#include <gtest/gtest.h>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "HttpGate/HttpGateFactory.h"

namespace ulvor::ulvorlink {
namespace {

TEST(HttpGateFactoryTest, RegistersOnceAndNeverRebuildsTheContainer) {
  ASSERT_EQ(IOCCManager::GetIOCContainer(), nullptr);
  // Before any loader ran: the getter registers HttpGate and stores a container.
  const auto gate = CHttpGateFactory::getHttpGate();
  ASSERT_NE(gate, nullptr);
  const auto container = IOCCManager::GetIOCContainer();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(CHttpGateFactory::getHttpGate(), gate);
  // The transport and the package store are the shared single instances.
  EXPECT_EQ(CHttpGateInternalFactory::getDownloadFile(), CHttpGateInternalFactory::getDownloadFile());
  EXPECT_NE(CHttpGateInternalFactory::getHttpGateClassInstance(), nullptr);

  // Loading again adds nothing and keeps the container everyone resolved from.
  CHttpGateFactory::ILoadIoCContainerHttpGate();
  EXPECT_EQ(IOCCManager::GetIOCContainer(), container);
  EXPECT_EQ(CHttpGateFactory::getHttpGate(), gate);

  // A container without HttpGate (another library rebuilt it from a fresh builder):
  // the getter gives an empty pointer rather than rebuilding the shared container.
  ioc::ContainerBuilder other;
  IOCCManager::SetIOCContainer(other.build());
  const auto replaced = IOCCManager::GetIOCContainer();
  EXPECT_EQ(CHttpGateFactory::getHttpGate(), nullptr);
  EXPECT_EQ(IOCCManager::GetIOCContainer(), replaced);
  IOCCManager::SetIOCContainer(nullptr);
}

}  // namespace
}  // namespace ulvor::ulvorlink
