/*
 * Records one call more than the recorder's limit and checks that the oldest is dropped and the
 * newest kept.
 */
#include <gtest/gtest.h>

#include <string>

#include "standins/CallRecorder.h"

namespace ulvor::ulvorlink::standins {
namespace {

TEST(CallRecorderTest, KeepsOnlyTheLatestCalls) {
  CallRecorder recorder;
  // The <= makes kMaxCalls + 1 records, so exactly call:0 is pushed out.
  for (std::size_t i = 0; i <= CallRecorder::kMaxCalls; ++i) recorder.record("call:" + std::to_string(i));
  const auto calls = recorder.calls();
  ASSERT_EQ(calls.size(), CallRecorder::kMaxCalls);
  EXPECT_EQ(calls.front(), "call:1");
  EXPECT_EQ(calls.back(), "call:" + std::to_string(CallRecorder::kMaxCalls));
  EXPECT_FALSE(recorder.called("call:0"));
}

}  // namespace
}  // namespace ulvor::ulvorlink::standins
