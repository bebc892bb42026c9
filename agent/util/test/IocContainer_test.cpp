#include "CoreUtil/IocContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "CoreUtil/IOCCManager.h"

namespace {

using namespace ulvor::ulvorlink;
using ioc::ContainerBuilder;
using ioc::ResolutionException;

struct IStore {
  virtual ~IStore() = default;
  virtual int id() const = 0;
};
struct IClock {
  virtual ~IClock() = default;
};
struct IService {
  virtual ~IService() = default;
  virtual std::shared_ptr<IStore> store() const = 0;
};

std::atomic<int> gConstructed{0};

struct Store : IStore, IClock {
  Store() : id_(++gConstructed) {}
  int id() const override { return id_; }
  int id_;
};

struct Service : IService {
  explicit Service(std::shared_ptr<IStore> s) : store_(std::move(s)) {}
  std::shared_ptr<IStore> store() const override { return store_; }
  std::shared_ptr<IStore> store_;
};

struct TwoDeps {
  TwoDeps(std::shared_ptr<IStore> s, const std::shared_ptr<IService>& svc) : s(std::move(s)), svc(svc) {}
  std::shared_ptr<IStore> s;
  std::shared_ptr<IService> svc;
};

struct SelfNeeding : IStore, IClock {
  explicit SelfNeeding(std::shared_ptr<IClock>) {}
  int id() const override { return 0; }
};

TEST(IocContainer, LifetimesAndAutowiring) {
  ContainerBuilder b;
  b.registerType<Store>().as<IStore>().singleInstance();
  b.registerType<Service>().as<IService>();
  b.registerType<TwoDeps>();
  auto c = b.build();

  EXPECT_EQ(c->resolve<IStore>(), c->resolve<IStore>());
  auto s1 = c->resolve<IService>();
  auto s2 = c->resolve<IService>();
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s1->store(), c->resolve<IStore>());

  auto both = c->resolve<TwoDeps>();
  EXPECT_EQ(both->s, c->resolve<IStore>());
  EXPECT_NE(both->svc, nullptr);
}

TEST(IocContainer, OneSingleInstanceBehindSeveralInterfaces) {
  ContainerBuilder b;
  b.registerType<Store>().as<IStore>().as<IClock>().singleInstance();
  auto c = b.build();
  auto store = c->resolve<IStore>();
  auto clock = c->resolve<IClock>();
  EXPECT_EQ(static_cast<void*>(dynamic_cast<Store*>(store.get())),
            static_cast<void*>(dynamic_cast<Store*>(clock.get())));
}

TEST(IocContainer, SingleInstancesBelongToTheirContainer) {
  ContainerBuilder b;
  b.registerType<Store>().as<IStore>().singleInstance();
  auto first = b.build();
  auto kept = first->resolve<IStore>();
  auto second = b.build();
  EXPECT_NE(second->resolve<IStore>(), kept);
  first.reset();
  EXPECT_GT(kept->id(), 0);  // still usable by whoever holds it
}

TEST(IocContainer, BuildSnapshotsRegistrationsAndLatestWins) {
  struct Other : IStore {
    int id() const override { return -1; }
  };
  ContainerBuilder b;
  b.registerType<Store>().as<IStore>();
  auto before = b.build();
  b.registerType<Other>().as<IStore>();
  b.registerType<Service>().as<IService>();
  auto after = b.build();
  EXPECT_GT(before->resolve<IStore>()->id(), 0);
  EXPECT_FALSE(before->isRegistered<IService>());
  EXPECT_EQ(after->resolve<IStore>()->id(), -1);
}

TEST(IocContainer, InstancesAndFactories) {
  ContainerBuilder b;
  auto given = std::make_shared<Store>();
  b.registerInstance(given).as<IStore>();
  int calls = 0;
  b.registerInstanceFactory<Service>([&calls](ioc::Container& c) {
     ++calls;
     return std::make_shared<Service>(c.resolve<IStore>());
   }).as<IService>();
  auto c = b.build();
  EXPECT_EQ(c->resolve<IStore>(), given);
  EXPECT_EQ(c->resolve<IService>()->store(), given);
  c->resolve<IService>();
  EXPECT_EQ(calls, 2);
}

TEST(IocContainer, ResolutionErrors) {
  ContainerBuilder b;
  b.registerType<SelfNeeding>().as<IStore>().as<IClock>().singleInstance();
  auto c = b.build();
  EXPECT_THROW(c->resolve<IService>(), ResolutionException);
  EXPECT_THROW(c->resolve<IStore>(), ResolutionException);  // needs itself to be built
}

TEST(IocContainer, ConcurrentFirstResolutionGivesOneObject) {
  ContainerBuilder b;
  b.registerType<Store>().as<IStore>().singleInstance();
  for (int round = 0; round < 20; ++round) {
    auto c = b.build();
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<std::shared_ptr<IStore>> got(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        got[i] = c->resolve<IStore>();
      });
    }
    threads.clear();
    for (const auto& g : got) EXPECT_EQ(g, got.front());
  }
}

TEST(IOCCManager, BuilderAlwaysThereContainerOnlyOnceSet) {
  EXPECT_NE(IOCCManager::GetIOCBuilder(), nullptr);
  EXPECT_EQ(IOCCManager::GetIOCBuilder(), IOCCManager::GetIOCBuilder());
  if (!IOCCManager::GetIOCContainer()) {
    EXPECT_THROW(IOCCManager::Resolve<IStore>(), ResolutionException);
  }
  ContainerBuilder b;
  b.registerType<Store>().as<IStore>().singleInstance();
  IOCCManager::SetIOCContainer(b.build());
  auto first = IOCCManager::Resolve<IStore>();
  IOCCManager::SetIOCContainer(b.build());
  EXPECT_NE(IOCCManager::Resolve<IStore>(), first);
  IOCCManager::SetIOCContainer(nullptr);
}

}  // namespace
