#pragma once
// The RTX family's rows of the device factory's table: the dongle, then the bases.

#include <functional>

#include "dci/enumeration/device_factory.h"
#include "dci/rtx/rtx_device.h"

namespace ulvor::dci {

// `via_dongle` gives each dongle made the maker of the headsets of another family behind
// it (none: such headsets are not made).
device_factory_table_t rtx_factory_rows(
    std::function<headset_via_dongle_maker_t(const device_make_t&)> via_dongle = {});

}  // namespace ulvor::dci
