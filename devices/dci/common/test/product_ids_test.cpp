/*
 * Guards the product id tables and the device filters built on them against accidental edits. The
 * lists are checked for size and for ids shared between families, and then each listed id is sent
 * through the standard filter and compared with a hand-written set of exclusions. Single rows
 * probe the other filter types, including ids where the types disagree.
 */
#include "dci/common/product_ids.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "dci/common/device_filter.h"

namespace ulvor::dci {
namespace {

// The maker's vendor id is the default, so a caller passes one just for a foreign device.
hardware_id_t maker_id(std::uint16_t product_id, std::uint16_t vendor_id = ulvor_vendor_id) {
    hardware_id_t id;
    id.vendor_id = vendor_id;
    id.product_id = product_id;
    return id;
}

TEST(ProductIds, ListsHoldEveryId) {
    // The sizes are written out so that an id added or lost by mistake shows up; a deliberate
    // change to a list has to change its number here, and may change the accepted total further
    // down.
    EXPECT_EQ(quelb_product_ids.size(), 1u);
    EXPECT_EQ(xandrel_product_ids.size(), 3u);
    EXPECT_EQ(qtil_product_ids.size(), 121u);
    EXPECT_EQ(rtx_product_ids.size(), 25u);
    EXPECT_EQ(capability_product_ids.size(), 13u);
    EXPECT_EQ(trennic_base_product_ids.size(), 15u);
    EXPECT_EQ(ykush_product_ids.size(), 3u);
    EXPECT_EQ(cxnt_product_ids.size(), 48u);
    EXPECT_EQ(zoltrik_product_ids_1.size(), 37u);
    EXPECT_EQ(zoltrik_product_ids_2.size(), 8u);
    EXPECT_EQ(zoltrik_product_ids_3.size(), 1u);
    EXPECT_EQ(qtil_cable_product_text.size(), 21u);
}

// The capability list is left out because its ids repeat rtx ids and would break the uniqueness
// test. The spans view the tables and copy nothing.
std::vector<std::span<const std::uint16_t>> maker_family_lists() {
    return {quelb_product_ids,  xandrel_product_ids,      qtil_product_ids,      rtx_product_ids,
            trennic_base_product_ids, cxnt_product_ids,   zoltrik_product_ids_1, zoltrik_product_ids_2,
            zoltrik_product_ids_3};
}

TEST(ProductIds, NoIdStandsInTwoFamilies) {
    // A multiset keeps repeats, so an id that occurs twice within one list is caught as well as
    // one shared by two lists.
    std::multiset<std::uint16_t> ids;
    for (const auto list : maker_family_lists()) {
        ids.insert(list.begin(), list.end());
    }
    for (const auto id : ids) {
        EXPECT_EQ(ids.count(id), 1u) << std::hex << id;
    }
    for (const auto id : capability_product_ids) {
        EXPECT_TRUE(contains_product_id(rtx_product_ids, id)) << std::hex << id;
    }
}

// The standard filter takes every family id but those of the edition and the two extra
// groups; the edition filter takes the edition ids only.
TEST(ProductIds, StandardFilterTakesTheFamilyIdsButTheEditionAndExtraOnes) {
    const std::set<std::uint16_t> kept_out{0x010E, 0x810E, 0x010F, 0x810F, 0x0203, 0x0204, 0x0205, 0x0206,
                                           0x0884, 0x8884, 0x0886, 0x010A, 0x810A, 0x010B, 0x810B, 0x0112,
                                           0x8112, 0x0113, 0x8113};
    const auto standard = DeviceFilter::get_device_filter(1);
    std::size_t accepted = 0;
    for (const auto list : maker_family_lists()) {
        for (const auto id : list) {
            const bool expected = kept_out.count(id) == 0;
            EXPECT_EQ(standard->match(maker_id(id)), expected) << std::hex << id;
            accepted += expected ? 1 : 0;
        }
    }
    // The nine lists hold 259 ids and 19 are kept out, which leaves 240. The total also proves
    // that each excluded id really stands in a list; a mistyped one would leave the sum too high.
    EXPECT_EQ(accepted, 240u);
}

struct filter_case_t {
    std::uint16_t vendor_id;
    std::uint16_t product_id;
    // Expected answers of the filters made for types 0, 1, 3 and 4, in that order.
    bool type0, type1, type3, type4;
};

TEST(ProductIds, FilterEdgeRows) {
    // 0x80CE is refused by all four types, while 0x0886 passes type 4 alone. The last row has
    // another vendor and passes type 0 alone.
    const filter_case_t cases[] = {
        {0x1395, 0x0203, true, false, true, false},
        {0x1395, 0x8052, true, true, false, false},
        {0x1395, 0x80CE, false, false, false, false},
        {0x1395, 0xFF81, true, true, false, false},
        {0x1395, 0xFFFF, true, true, false, false},
        {0x1395, 0x740A, true, true, false, false},
        {0x1395, 0x0092, true, false, false, false},
        {0x1395, 0x0886, false, false, false, true},
        {0x04D8, 0xF2F7, true, false, false, false},
    };
    const auto f0 = DeviceFilter::get_device_filter(0);
    const auto f1 = DeviceFilter::get_device_filter(1);
    const auto f3 = DeviceFilter::get_device_filter(3);
    const auto f4 = DeviceFilter::get_device_filter(4);
    for (const auto& c : cases) {
        const auto id = maker_id(c.product_id, c.vendor_id);
        EXPECT_EQ(f0->match(id), c.type0) << std::hex << c.product_id;
        EXPECT_EQ(f1->match(id), c.type1) << std::hex << c.product_id;
        EXPECT_EQ(f3->match(id), c.type3) << std::hex << c.product_id;
        EXPECT_EQ(f4->match(id), c.type4) << std::hex << c.product_id;
    }
}

TEST(ProductIds, ZoltrikChipsetKinds) {
    // Kind 0 is a real answer and differs from no kind, so callers have to test whether a value is
    // present and not whether it is zero.
    EXPECT_EQ(zoltrik_chipset_kind(0x0280), 0);
    EXPECT_EQ(zoltrik_chipset_kind(0x0203), 0);
    EXPECT_EQ(zoltrik_chipset_kind(0x0980), 0);
    EXPECT_EQ(zoltrik_chipset_kind(0x0784), 1);
    EXPECT_EQ(zoltrik_chipset_kind(0x0400), std::nullopt);
    // 0x0280 has a kind and 0x029C has none, so the high byte alone does not decide.
    EXPECT_EQ(zoltrik_chipset_kind(0x029C), std::nullopt);
}

}  // namespace
}  // namespace ulvor::dci
