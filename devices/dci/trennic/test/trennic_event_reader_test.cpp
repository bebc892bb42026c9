// The Trennic event reader on event datagrams built by hand: every record by its prefix
// with its fields, a near-miss prefix, a known event cut short, and the queue's error items.

#include <algorithm>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "dci/common/checksum.h"
#include "dci/common/errors.h"
#include "dci/trennic/trennic_event_reader.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;
using namespace trennic_events;
using bytes_t = std::vector<std::uint8_t>;

packet_t event(const bytes_t& payload) {
    packet_t d(12 + payload.size(), 0x00);
    const std::uint8_t header[12] = {0xEF, 0xBE, 0x01, 0x00, 0x10, 0x04, 0x05, 0x00,
                                     static_cast<std::uint8_t>(payload.size()), 0x00,
                                     crc8(payload.data(), payload.size()), 0x00};
    std::copy(std::begin(header), std::end(header), d.begin());
    std::copy(payload.begin(), payload.end(), d.begin() + 12);
    return d;
}

TEST(TrennicEventReader, EveryRecordByItsPrefix) {
    struct row_t {
        bytes_t payload;
        std::size_t index;
        std::function<bool(const trennic_event_t&)> fields;
    };
    const std::vector<row_t> rows = {
        {{0x01, 0xF0, 0x01, 0x03, 0x00}, 0,
         [](const trennic_event_t& e) { return std::get<0>(e).devices == 3; }},
        {{0x06, 0x29, 0x01}, 1, [](const trennic_event_t& e) { return std::get<1>(e).mode == 1; }},
        {{0x06, 0xF0, 0x03, 0x00, 0x00, 0x21, 0x02}, 2,
         [](const trennic_event_t& e) { return std::get<2>(e).parameter_id() == 0x21 && std::get<2>(e).value() == 2; }},
        {{0xEF, 0xEA, 0xF0, 0x0C}, 3, [](const trennic_event_t&) { return true; }},
        {{0xEF, 0xEA, 0xF0, 0x0D, 0x01, 0x02}, 4, [](const trennic_event_t& e) { return std::get<4>(e).bytes[1] == 2; }},
        {{0xEF, 0xE9, 0x0F, 0x03, 0x34, 0x12}, 5, [](const trennic_event_t& e) { return std::get<5>(e).value == 0x1234; }},
        {{0xEF, 0xE6, 0xEF, 0xF0, 0x01, 0x01, 0x95, 0x13, 0x89, 0x01}, 6,
         [](const trennic_event_t& e) {
             const auto& n = std::get<6>(e);
             return n.status == 1 && n.vendor_id == 0x1395 && n.product_id == 0x0189;
         }},
        {{0xEF, 0xE6, 0xEE, 0xEF, 0xF0, 0x01, 0x02, 0x00, 0x00, 0x00}, 7,
         [](const trennic_event_t& e) { return std::get<7>(e).usage == 2; }},
        {{0xEF, 0xE2, 0xF0, 0xF4, 0x01, 0x00}, 8, [](const trennic_event_t& e) { return std::get<8>(e).state == 1; }},
        {{0xEF, 0xDF, 0xF0, 0x02, 0x03, 0x00}, 9, [](const trennic_event_t& e) { return std::get<9>(e).value == 3; }},
        {{0xEF, 0xDF, 0xF0, 0x03, 0x50}, 10,
         [](const trennic_event_t& e) { return std::get<10>(e).percentage == 0x50; }},
        {{0xEF, 0xDA, 0xFD, 0x01}, 11, [](const trennic_event_t& e) { return std::get<11>(e).talking == 1; }},
    };
    for (const auto& row : rows) {
        const auto e = TrennicEventReader::decode(event(row.payload));
        ASSERT_TRUE(e.has_value()) << row.index;
        EXPECT_EQ(e->index(), row.index);
        EXPECT_TRUE(row.fields(*e)) << row.index;
    }
    EXPECT_FALSE(TrennicEventReader::decode(event({0xEF, 0xDA, 0xFE, 0x01})).has_value());
    EXPECT_THROW(TrennicEventReader::decode(event({0x01, 0xF0, 0x01, 0x03})), dci_exception);
}

TEST(TrennicEventReader, QueueItems) {
    auto queue = std::make_shared<broker_queue_t>();
    TrennicEventReader reader(queue);
    EXPECT_FALSE(reader.read_event(1ms).has_value());
    queue->push(result_e::IoTimedOut);
    queue->push(result_e::Success);
    queue->push(event({0xEF, 0xEA, 0xF0, 0x0C}));
    EXPECT_FALSE(reader.read_event(1s).has_value());
    EXPECT_FALSE(reader.read_event(1s).has_value());
    const auto e = reader.read_event(1s);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(std::holds_alternative<Trennic_Device_Events_TransferRequest_t>(*e));
}

}  // namespace
}  // namespace ulvor::dci
