// The process-wide adapter object's end: only the current object is released, once.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "AdapterCommon/DirectAdapterFrame.h"

namespace {

struct Adapter {
  std::mutex mutex;
};

TEST(AdapterInstance, ReleaseIfCurrentEndsOnlyTheProcesssObject) {
  AdapterCommon::AdapterInstance<Adapter> instance;
  const auto first = instance.Obtain([] { return std::make_shared<Adapter>(); });
  int ends = 0;
  instance.ReleaseIfCurrent(first.get(), first->mutex, [&] { ++ends; });
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(instance.Current());

  const auto second = instance.Obtain([] { return std::make_shared<Adapter>(); });
  ASSERT_NE(second, first);
  // The released object's second end neither runs nor takes its successor along.
  instance.ReleaseIfCurrent(first.get(), first->mutex, [&] { ++ends; });
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(instance.Current(), second);
}

}  // namespace
