/*
 * Checks the static command table and the search that finds a row from the leading 16-bit words of
 * a request payload. Payloads are built byte by byte, then looked up both as a pointer to the row
 * and as a copy, and the two must agree. The last test checks the attempts and timeout chosen for
 * particular commands.
 */
#include "dci/qtil/qtil_command_table.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

// Words are stored low byte first, so 0x000F becomes 0F 00. The extra bytes are filler after the
// words; {0x0006} with one extra byte gives three bytes, which is one word and an incomplete
// second.
std::vector<std::uint8_t> payload_of(std::initializer_list<std::uint16_t> words, std::size_t extra_bytes = 0) {
    std::vector<std::uint8_t> bytes;
    for (const auto w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    bytes.resize(bytes.size() + extra_bytes, 0x41);
    return bytes;
}

TEST(QtilCommandTable, HoldsEveryRowOnce) {
    const auto& table = qtil_command_table();
    EXPECT_EQ(table.size(), 169u);
    std::set<std::vector<std::uint16_t>> words;
    std::size_t three_word_rows = 0;
    for (const auto& row : table) {
        // insert reports false for a word list already present, so a duplicated command fails
        // here.
        EXPECT_TRUE(words.insert(row.words).second);
        EXPECT_EQ(row.text, "[]");
        EXPECT_GE(row.words.size(), 2u);
        if (row.words.size() == 3) {
            ++three_word_rows;
            EXPECT_EQ(row.payload_size, 5);
        }
    }
    EXPECT_EQ(three_word_rows, 4u);
}

struct lookup_case_t {
    std::vector<std::uint8_t> payload;
    bool found;
    std::string logged;
    std::int32_t payload_size;
};

// All words of a row must match the start of the payload. 0012:000f:0001 is found, but changing or
// dropping its third word finds nothing, while 0023:0001 still matches with a further word 0005
// behind it.
TEST(QtilCommandTable, PrefixLookups) {
    const lookup_case_t cases[] = {
        {payload_of({0x0012, 0x000F, 0x0001}), true, "[] 0012:000f:0001", 5},
        {payload_of({0x0012, 0x000F, 0x0002}), false, "", 0},
        {payload_of({0x0012, 0x000F}), false, "", 0},
        {payload_of({0x0006, 0x0026}, 12), true, "[] 0006:0026", 2},
        {payload_of({0x0006}), false, "", 0},
        {payload_of({0x0006}, 1), false, "", 0},
        {payload_of({0x0019, 0x000D}), false, "", 0},
        {payload_of({0x0019, 0x0001}), true, "[] 0019:0001", 4},
        {payload_of({0x0006, 0x0014}), true, "[] 0006:0014", 10},
        {payload_of({0x0023, 0x0001, 0x0005}), true, "[] 0023:0001", 88},
        {payload_of({0x0008, 0x00EF, 0x000A}), true, "[] 0008:00ef:000a", 5},
        {payload_of({0x0001, 0x0030}), true, "[] 0001:0030", 4},
        {payload_of({0x0027, 0x0005}), true, "[] 0027:0005", 2},
        {{}, false, "", 0},
    };
    for (const auto& c : cases) {
        const auto* row = find_qtil_command(c.payload);
        ASSERT_EQ(row != nullptr, c.found) << c.logged;
        const auto words = qtil_command_words(c.payload);
        // A failed search by value gives an empty entry with size 0 and no text, where the pointer
        // search gives null.
        const auto copy = get_command_info<std::uint16_t>(words, qtil_command_table());
        EXPECT_EQ(copy.empty(), !c.found);
        if (row) {
            EXPECT_EQ(format_command_info(*row), c.logged);
            EXPECT_EQ(row->payload_size, c.payload_size);
            EXPECT_EQ(copy.words, row->words);
        } else {
            EXPECT_EQ(copy.payload_size, 0);
            EXPECT_EQ(copy.text, "");
        }
    }
}

// The pairs hold the number of attempts, then the base timeout in milliseconds. Commands of group
// 0x0019 differ widely, from 500 to 120000, so the timing is chosen per command and not per group.
TEST(QtilCommandTable, UpgradeCommandsHaveTheirOwnTiming) {
    struct timing_case_t {
        std::uint16_t group, command;
        qtil_command_timing_t timing;
    };
    const timing_case_t cases[] = {
        {0x0019, 0x0001, {3, 650}},  {0x0019, 0x0002, {1, 120000}}, {0x0019, 0x0003, {1, 3200}},
        {0x0019, 0x0004, {1, 10000}}, {0x0019, 0x000C, {2, 15000}}, {0x0019, 0x000E, {2, 15000}},
        {0x0019, 0x0011, {2, 15000}}, {0x0019, 0x000F, {3, 500}},   {0x0006, 0x0014, {3, 500}},
    };
    for (const auto& c : cases) {
        const auto* row = find_qtil_command(payload_of({c.group, c.command}));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(qtil_command_timing(*row), c.timing) << std::hex << c.command;
    }
}

}  // namespace
}  // namespace ulvor::dci
