#include "dci/io/hex_string.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "dci/io/concurrent_queue.h"
#include "dci/io/raw_device_io.h"

namespace {

using namespace ulvor::dci;
using namespace std::chrono_literals;

TEST(HexString, BytesAsLowerCaseHexJoinedBySeparator) {
    EXPECT_EQ(to_hex_string(std::vector<std::uint8_t>{0x01, 0xAB}, " "), "01 ab");
    EXPECT_EQ(to_hex_string(std::vector<std::uint8_t>{0x00, 0xff, 0x10}, ""), "00ff10");
    EXPECT_EQ(to_hex_string(std::vector<std::uint8_t>{}, " "), "");
}

TEST(IoKind, NamesAndUnknownValue) {
    EXPECT_EQ(io_kind_name(io_kind_e::Read), "read");
    EXPECT_EQ(io_kind_name(io_kind_e::Write), "write");
    EXPECT_EQ(io_kind_name(io_kind_e::Ioctl), "ioctl");
    EXPECT_EQ(io_kind_name(static_cast<io_kind_e>(7)), "???");
}

TEST(ConcurrentQueue, ItemsPushedBeforeCloseAreStillDelivered) {
    ConcurrentQueue<int> q;
    EXPECT_FALSE(q.pop(0ms));
    q.push(1);
    q.push(2);
    q.close();
    EXPECT_EQ(q.pop(0ms), 1);
    EXPECT_EQ(q.pop(1000ms), 2);
    // Closed and empty: returns at once instead of waiting out the time.
    EXPECT_FALSE(q.pop(std::chrono::hours(1)));
}

TEST(ConcurrentQueue, PopWakesForItemFromOtherThread) {
    ConcurrentQueue<int> q;
    std::thread producer([&] { q.push(5); });
    EXPECT_EQ(q.pop(std::chrono::hours(1)), 5);
    producer.join();
}

}  // namespace
