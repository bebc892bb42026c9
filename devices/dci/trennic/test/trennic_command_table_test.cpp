#include "dci/trennic/trennic_command_table.h"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

std::vector<std::uint8_t> answer_of(std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> answer(trennic_datagram_header_size + payload.size(), 0);
    std::copy(payload.begin(), payload.end(), answer.begin() + trennic_datagram_header_size);
    return answer;
}

TEST(TrennicCommandTable, HoldsEveryRowAndNoRowBeginsAnother) {
    const auto& table = trennic_command_table();
    EXPECT_EQ(table.size(), 41u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_GE(table[i].words.size(), 2u);
        EXPECT_LE(table[i].words.size(), 5u);
        EXPECT_EQ(table[i].text, "[]");
        for (std::size_t j = 0; j < table.size(); ++j) {
            if (i != j) {
                EXPECT_FALSE(table[i].is_prefix_of(table[j].words)) << i << " " << j;
            }
        }
    }
}

TEST(TrennicCommandTable, AnswerLookups) {
    struct row_t {
        std::vector<std::uint8_t> payload;
        std::optional<std::int32_t> size;
    };
    const row_t rows[] = {
        {{0xEF, 0xE9, 0x0F, 0x01, 0x00}, 5},
        {{0xEF, 0xE9, 0x0F, 0x02}, std::nullopt},
        {{0x01, 0x02, 0x00, 0x00}, 32},
        {{0x01}, std::nullopt},
        {{}, std::nullopt},
        {{0xEF, 0xE6, 0xEE, 0xEF, 0x01}, 6},
        {{0xEF, 0xE3, 0x01, 0x20}, 86},
        {{0x09, 0x02}, 42},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(trennic_expected_payload_size(answer_of(r.payload)), r.size);
    }
    const std::vector<std::uint8_t> short_answer(trennic_datagram_header_size, 0x01);
    EXPECT_EQ(find_trennic_answer_command(short_answer), nullptr);
    const auto* row = find_trennic_answer_command(answer_of({0xEF, 0xE3, 0x01}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(format_command_info(*row), "[] ef:e3:01");
}

}  // namespace
}  // namespace ulvor::dci
