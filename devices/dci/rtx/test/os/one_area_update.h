#pragma once
// One whole DECT update for tests that run it end to end: a unit of one device (id 0x1234)
// holding firmware of an older date, and an image of one area of two blocks that brings it
// to the image's date, which the unit reports once it is updated.

#include <cstdint>
#include <vector>

#include "../kelbrin_test_image.h"
#include "dect_update_peer.h"

namespace ulvor::dci::testing {

inline const fwu_date_t one_area_old_date{0x23, 0x01, 0x02, 0x03, 0x04};
inline const fwu_date_t one_area_image_date{0x24, 0x05, 0x06, 0x07, 0x08};

// The image's blocks: where each goes in the unit's flash, and its bytes.
inline std::vector<test_block_t> one_area_blocks() {
    return {{0x10000, test_data(0x280, 1)}, {0x11000, test_data(0x90, 2)}};
}

inline std::vector<std::uint8_t> one_area_image() {
    test_area_t lo;
    lo.start = 0x10000;
    lo.size = 0x20000;
    lo.device_id = 0x1234;
    lo.date = one_area_image_date;
    lo.blocks = one_area_blocks();
    return make_test_image(lo, {});
}

// The peer's unit of the older firmware, reporting the image's date after the update.
template <typename P>
void expect_one_area_update(DectUpdatePeer<P>& peer) {
    peer.add_device({0, 0x1234, 0x01, one_area_old_date, 0x10000, 0x20000});
    peer.report_after_update(one_area_image_date);
}

}  // namespace ulvor::dci::testing
