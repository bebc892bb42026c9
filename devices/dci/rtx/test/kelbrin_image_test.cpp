// The DECT firmware image: its CRC, the header checks (size, magic, CRC), the block
// records with their odd padding and CRCs, the mapping of requested ranges onto blocks,
// and the choice of the area that fits a device.

#include <gtest/gtest.h>

#include "dci/rtx/kelbrin_image.h"
#include "kelbrin_test_image.h"
#include "recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using namespace kelbrin;
using bytes_t = std::vector<std::uint8_t>;

std::shared_ptr<firmware_context_t> context_of(bytes_t image) {
    auto c = std::make_shared<firmware_context_t>();
    c->component.type = component_type_e::BaseStationFirmware;
    c->image = std::make_shared<const bytes_t>(std::move(image));
    c->usable = true;
    return c;
}

TEST(KelbrinImage, Crc16CheckValues) {
    const std::string abc = "abc";
    const std::string digits = "123456789";
    EXPECT_EQ(image_crc16(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size(), 0xFFFF), 0x3C5F);
    EXPECT_EQ(image_crc16(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size(), 0xFFFF), 0x6EB4);
    EXPECT_EQ(image_crc16(nullptr, 0, 0xFFFF), 0xFFFF);
}

TEST(KelbrinImage, HeaderSizeMagicAndCrc) {
    test::ScopedRecordingLogger log;
    auto empty = make_test_image({}, {});
    ASSERT_EQ(empty.size(), 64u);
    auto ok = context_of(empty);
    EXPECT_TRUE(ok->validated_header().has_value());
    EXPECT_TRUE(ok->parse_blocks());
    EXPECT_TRUE(ok->lo.empty());
    EXPECT_TRUE(ok->hi.empty());

    auto short_image = context_of(bytes_t(empty.begin(), empty.end() - 1));
    EXPECT_FALSE(short_image->validated_header().has_value());
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].text.find("RTXFWU: firmware image of component type BaseStationFirmware does not have a "
                                        "valid size"),
              std::string::npos);

    auto wrong_magic = empty;
    wrong_magic[0] = 'X';
    reseal_header(wrong_magic);
    EXPECT_FALSE(context_of(wrong_magic)->validated_header().has_value());
    EXPECT_EQ(log->lines().size(), 1u);  // no line for the magic

    for (std::size_t at : {0u, 17u, 59u}) {
        auto flipped = empty;
        flipped[at] ^= 0x01;
        EXPECT_FALSE(context_of(flipped)->validated_header().has_value()) << at;
    }
    EXPECT_NE(log->lines().back().text.find("RTXFWU: firmware header crc"), std::string::npos);
    EXPECT_NE(log->lines().back().text.find("mismatch calculated crc"), std::string::npos);
    for (std::size_t at : {62u, 63u}) {
        auto ignored = empty;
        ignored[at] ^= 0xFF;
        EXPECT_TRUE(context_of(ignored)->validated_header().has_value()) << at;
    }
}

TEST(KelbrinImage, RecordsCarryTheirOddPadding) {
    test_area_t lo;
    for (std::uint32_t length : {4u, 5u, 6u, 7u}) {
        lo.blocks.push_back({0x1000 * length, test_data(length, static_cast<std::uint8_t>(length))});
    }
    lo.blocks.push_back({0x9000, test_data(1, 1)});
    auto c = context_of(make_test_image(lo, {}));
    ASSERT_TRUE(c->parse_blocks());
    ASSERT_EQ(c->lo.size(), 5u);
    const std::size_t steps[] = {16, 18, 20, 22};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(c->lo[i + 1].data_offset - c->lo[i].data_offset, steps[i]) << i;
    }
    EXPECT_EQ(c->lo[0].data_offset, 72u);
    EXPECT_EQ(c->lo[3].length, 7u);
}

TEST(KelbrinImage, ACorruptRecordEmptiesTheLists) {
    test_area_t lo, hi;
    lo.blocks = {{0x1000, test_data(16, 1)}, {0x2000, test_data(8, 2)}};
    hi.blocks = {{0x8000, test_data(16, 3)}};
    const auto good = make_test_image(lo, hi);
    ASSERT_TRUE(context_of(good)->parse_blocks());

    struct {
        const char* name;
        std::size_t byte;
    } cases[] = {
        {"data of a lo block", 64 + 8 + 3},
        {"crc of the second lo block", 64 + 28 + 8 + 8},
        {"data of the hi block", 64 + 28 + 20 + 8 + 1},
    };
    for (const auto& c : cases) {
        auto image = good;
        image[c.byte] ^= 0x40;
        auto ctx = context_of(image);
        EXPECT_FALSE(ctx->parse_blocks()) << c.name;
        EXPECT_TRUE(ctx->lo.empty()) << c.name;
        EXPECT_TRUE(ctx->hi.empty()) << c.name;
    }
    auto cut = good;
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(context_of(cut)->parse_blocks());
}

TEST(KelbrinImage, MapAddress) {
    test_area_t lo;
    lo.blocks = {{0x1000, test_data(0x100, 1)}, {0x2000, test_data(0x80, 2)}};
    auto c = context_of(make_test_image(lo, {}));
    ASSERT_TRUE(c->parse_blocks());
    struct {
        std::uint32_t address, length;
        std::uint32_t mapped_address, mapped_length, position;
        std::ptrdiff_t data_into;  // bytes into the block's data, -1 for none
        int block;
    } cases[] = {
        {0x1080, 0x200, 0x1080, 0x80, 0x80, 0x80, 0},
        {0x1000, 0x10, 0x1000, 0x10, 0x00, 0, 0},
        {0x0800, 0x200, 0x1000, 0x100, 0x00, 0, 0},
        {0x1800, 0x200, 0x2000, 0x80, 0x100, 0, 1},
        {0x2010, 0x08, 0x2010, 0x08, 0x110, 0x10, 1},
        {0x3000, 0x100, 0, 0, 0x180, -1, 0},
    };
    for (const auto& k : cases) {
        const auto m = map_address(*c, c->lo, k.address, k.length);
        EXPECT_EQ(m.address, k.mapped_address) << std::hex << k.address;
        EXPECT_EQ(m.length, k.mapped_length) << std::hex << k.address;
        EXPECT_EQ(m.position, k.position) << std::hex << k.address;
        if (k.data_into < 0) {
            EXPECT_EQ(m.data, nullptr);
        } else {
            EXPECT_EQ(m.data, c->image->data() + c->lo[static_cast<std::size_t>(k.block)].data_offset + k.data_into);
        }
    }
    const auto none = map_address(*c, block_list_t{}, 0x1000, 0x10);
    EXPECT_EQ(none.length, 0u);
    EXPECT_EQ(none.position, 0u);

    block_list_t outside{{0x1000, 0x10, c->image->size()}};
    EXPECT_THROW(map_address(*c, outside, 0x1000, 0x10), std::out_of_range);
}

TEST(KelbrinImage, SelectArea) {
    const fwu_date_t older{0x23, 0x10, 0x05, 0x14, 0x30};
    const fwu_date_t newer{0x23, 0x11, 0x01, 0x09, 0x00};
    const auto area = [](fwu_date_t date, std::uint32_t size = 0x8000) {
        test_area_t a;
        a.start = 0x1000;
        a.size = size;
        a.device_id = 0xABCD;
        a.date = date;
        return a;
    };
    const auto ctx = [&](fwu_date_t date) { return context_of(make_test_image(area(date), area(date, 0x10))); };
    const area_request_t at_older{0xABCD, 0x1000, 0x8000, older};
    const area_request_t at_newer{0xABCD, 0x1000, 0x8000, newer};

    struct {
        const char* name;
        std::vector<std::shared_ptr<firmware_context_t>> contexts;
        area_request_t request;
        bool force;
        update_status_e status;
        int chosen;  // index of the chosen context, -1 for none
        bool has_area;
    } cases[] = {
        {"same date", {ctx(older)}, at_older, false, update_status_e::UpToDate, 0, false},
        {"same date forced", {ctx(older)}, at_older, true, update_status_e::UpdatePending, 0, true},
        {"single older area", {ctx(older)}, at_newer, false, update_status_e::UpdatePending, 0, true},
        {"newer second", {ctx(older), ctx(newer)}, at_older, false, update_status_e::UpdatePending, 1, true},
        {"newer first", {ctx(newer), ctx(older)}, at_older, false, update_status_e::UpdatePending, 0, true},
        {"two older areas", {ctx(older), ctx(older)}, at_newer, false, update_status_e::UpToDate, 0, true},
        {"no fitting size", {ctx(older)}, area_request_t{0xABCD, 0x1000, 0x4000, older}, false,
         update_status_e::NoFilesMatching, -1, false},
    };
    for (auto& c : cases) {
        const auto s = select_area(c.request, c.force, c.contexts);
        EXPECT_EQ(s.status, c.status) << c.name;
        EXPECT_EQ(s.area.has_value(), c.has_area) << c.name;
        if (c.chosen >= 0) {
            EXPECT_EQ(s.context, c.contexts[static_cast<std::size_t>(c.chosen)]) << c.name;
        } else {
            EXPECT_EQ(s.context, nullptr) << c.name;
        }
        if (c.has_area) {
            EXPECT_EQ(*s.area, area_e::lo) << c.name;
        }
    }
    // The hi area replaces a fitting lo area.
    auto both = context_of(make_test_image(area(older), area(newer)));
    const auto s = select_area(at_older, false, {both});
    EXPECT_EQ(s.area, area_e::hi);
}

}  // namespace
}  // namespace ulvor::dci::testing
