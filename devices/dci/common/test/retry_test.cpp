/*
 * Checks two helpers: Retry, which repeats a callable while its result asks for it, and
 * DynamicLinkFunction, which looks up a function in a shared library at run time. Retry takes its
 * settings as fields and predicates before it is called, and its pause is a replaceable function,
 * so no test really sleeps. The recording logger shows which outcomes are reported and which stay
 * silent.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dci/common/dynamic_link.h"
#include "dci/common/result.h"
#include "dci/common/retry.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;

TEST(Retry, SuccessAtOnceCallsOnceWithoutLogging) {
    test::ScopedRecordingLogger log;
    int calls = 0;
    Retry retry([&] { return ++calls, true; });
    // Names the result that causes another try; retry_if_not below names the one that ends the
    // tries.
    retry.retry_if(false);
    retry.retries = 5;
    EXPECT_TRUE(retry());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log->lines().empty());
}

TEST(Retry, NeverSucceedingRunsRetriesPlusOneTimesWithADelay) {
    test::ScopedRecordingLogger log;
    int calls = 0;
    std::vector<std::chrono::milliseconds> slept;
    Retry retry([&] { return ++calls, result_e::DeviceBusy; });
    retry.retry_if_not(result_e::Success);
    retry.retries = 30;
    retry.delay = 100ms;
    retry.message = "Open HID";
    // Records the pause in place of sleeping, otherwise 30 pauses of 100 ms would take three
    // seconds.
    retry.sleep = [&](std::chrono::milliseconds d) { slept.push_back(d); };
    EXPECT_EQ(retry(), result_e::DeviceBusy);
    // The first call is not a retry, so 30 retries make 31 calls.
    EXPECT_EQ(calls, 31);
    // There is a pause before each retry and none after the last failure.
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(30, 100ms));
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0].level, Logger::warning_level_e::Information);
    EXPECT_EQ(lines[0].text, "[]: Open HID failed with DeviceBusy, retrying [1/30] after 100ms");
    EXPECT_EQ(lines[29].text, "[]: Open HID failed with DeviceBusy, retrying [30/30] after 100ms");
}

TEST(Retry, WithoutPredicateTheFirstResultStands) {
    int calls = 0;
    Retry retry([&] { return ++calls, false; });
    retry.retries = 3;
    EXPECT_FALSE(retry());
    // The retry count has no effect until a predicate says which results are failures.
    EXPECT_EQ(calls, 1);
}

TEST(Retry, WithoutDelayRetriesImmediately) {
    test::ScopedRecordingLogger log;
    int calls = 0;
    Retry retry([&] { return ++calls < 3 ? false : true; });
    retry.retry_if(false);
    retry.retries = 5;
    retry.sleep = [](std::chrono::milliseconds) { FAIL() << "no pause expected"; };
    EXPECT_TRUE(retry());
    EXPECT_EQ(calls, 3);
    // Calls one and two fail and log a line each; the third succeeds silently.
    ASSERT_EQ(log->lines().size(), 2u);
    // With no message set, a default name stands in the text.
    EXPECT_EQ(log->lines()[1].text, "[]: Retry callable failed with false, retrying [2/5] immediately");
}

TEST(DynamicLink, FindsPresentFunctionsAndNullsMissingOnes) {
    test::ScopedRecordingLogger log;
    DynamicLinkFunction<std::size_t(const char*)> found("libc.so.6", "strlen");
    ASSERT_TRUE(found);
    EXPECT_EQ(found("abcd"), 4u);
    DynamicLinkFunction<int()> missing("libc.so.6", "no_such_function_here");
    EXPECT_FALSE(missing);
    DynamicLinkFunction<int()> ansi("libc.so.6", "no_such_function_here", ansi_name);
    EXPECT_FALSE(ansi);
    // A function missing from a library that loads is an expected outcome and is not logged,
    // unlike a missing library.
    EXPECT_TRUE(log->lines().empty());
}

TEST(DynamicLink, MissingLibraryLogsOnceAndGivesNull) {
    test::ScopedRecordingLogger log;
    DynamicLinkFunction<int()> f("libulvor-does-not-exist.so", "f");
    EXPECT_FALSE(f);
    // The library object exists even when loading failed, so the null handle is what tells.
    EXPECT_EQ(f.library()->handle(), nullptr);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].level, Logger::warning_level_e::Error);
    EXPECT_NE(log->lines()[0].text.find("LibraryHandle:Unable to load library: 'libulvor-does-not-exist.so': "),
              std::string::npos);
}

TEST(DynamicLink, EachFunctionHoldsItsOwnLoadOfTheLibrary) {
    auto a = std::make_unique<DynamicLinkFunction<std::size_t(const char*)>>("libc.so.6", "strlen");
    DynamicLinkFunction<int(const char*, const char*)> b("libc.so.6", "strcmp");
    EXPECT_NE(a->library(), b.library());
    a.reset();
    // Destroying the first function must not take away the library the second one still calls
    // into.
    EXPECT_EQ(b("x", "x"), 0);
}

}  // namespace
}  // namespace ulvor::dci
