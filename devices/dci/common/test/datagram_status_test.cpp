/*
 * Checks how datagram status values map to results and how response_error_counter turns repeated
 * unanswered queries into an exception. The counter tests pass results to check_response(), which
 * returns them until the limit is reached and then throws DeviceNotResponding. reset() returns the
 * count and starts over.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dci/common/datagram_status.h"
#include "dci/common/errors.h"
#include "dci/common/response_error_counter.h"

namespace ulvor::dci {
namespace {

TEST(DatagramStatus, EveryNibbleHasItsResult) {
    // Indexed by the status value; 6 and everything from 9 to 15 give CommandIllegal.
    const result_e expected[16] = {
        result_e::Success,         result_e::CommandUnknown,           result_e::CommandNotSupported,
        result_e::CommandFailed,   result_e::CommandFailedDeviceBusy,  result_e::CommandTimedOut,
        result_e::CommandIllegal,  result_e::CommandLimitedFunctionality, result_e::CommandRetry,
        result_e::CommandIllegal,  result_e::CommandIllegal,           result_e::CommandIllegal,
        result_e::CommandIllegal,  result_e::CommandIllegal,           result_e::CommandIllegal,
        result_e::CommandIllegal,
    };
    for (std::uint32_t status = 0; status < 16; ++status) {
        EXPECT_EQ(datagram_status_to_result(status), expected[status]) << status;
    }
    // The low four bits of 0x100 are zero, so masking the status would wrongly give Success.
    EXPECT_EQ(datagram_status_to_result(0x100), result_e::CommandIllegal);
}

std::string thrown_text(response_error_counter& counter, result_e result) {
    try {
        counter.check_response(result);
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceNotResponding);
        return e.message();
    }
    // Returned when nothing was thrown, which then fails the comparison with the expected message.
    return "";
}

TEST(ResponseErrorCounter, LimitOneThrowsOnTheFirstCountedResult) {
    response_error_counter counter(1);
    EXPECT_EQ(counter.check_response(result_e::Success), result_e::Success);
    // DeviceBusy is handed back without being counted, so even a limit of one is not reached.
    EXPECT_EQ(counter.check_response(result_e::DeviceBusy), result_e::DeviceBusy);
    EXPECT_EQ(thrown_text(counter, result_e::IoTimedOut), "Invalid device response to the query: 4001");
    // Once reached, every check throws until the reset.
    EXPECT_EQ(thrown_text(counter, result_e::Success), "Invalid device response to the query: 0");
    // Still 1, because the Success that threw in the check before was not added to the count.
    EXPECT_EQ(counter.reset(), 1u);
    EXPECT_EQ(counter.check_response(result_e::Success), result_e::Success);
}

TEST(ResponseErrorCounter, LimitTwoReturnsTheFirstAndThrowsOnTheSecond) {
    response_error_counter counter(2);
    // The first counted result stays below the limit of two and is returned; the second reaches it
    // and throws.
    EXPECT_EQ(counter.check_response(result_e::CommandTimedOut), result_e::CommandTimedOut);
    EXPECT_EQ(thrown_text(counter, result_e::CommandTimedOut), "Invalid device response to the query: 3005");
}

TEST(ResponseErrorCounter, CountsOnlyTheNoAnswerResults) {
    for (const auto r : {result_e::DeviceIsInaccessible, result_e::DeviceNotResponding, result_e::CommandTimedOut,
                         result_e::IoTimedOut}) {
        EXPECT_TRUE(response_error_counter::is_counted_result(r));
    }
    for (const auto r : {result_e::Success, result_e::DeviceBusy, result_e::DeviceRemoved, result_e::CommandFailed}) {
        EXPECT_FALSE(response_error_counter::is_counted_result(r));
    }
}

TEST(ResponseErrorCounter, ConcurrentChecksLoseNoCount) {
    // The limit is far above the 4000 checks, so none throws; an exception leaving a thread's
    // function would end the program.
    response_error_counter counter(1000000);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                counter.check_response(result_e::IoTimedOut);
            }
        });
    }
    // Destroying a jthread joins it, so all 4 * 1000 checks are done before the count is read.
    threads.clear();
    EXPECT_EQ(counter.reset(), 4000u);
}

}  // namespace
}  // namespace ulvor::dci
