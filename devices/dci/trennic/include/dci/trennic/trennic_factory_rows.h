#pragma once
// The Trennic family's rows of the device factory's table, the program's setting it reads
// (the keystore login, trennic_keystore_login_key) and the maker of its headsets behind an
// RTX dongle.

#include <string_view>
#include <vector>

#include "dci/enumeration/device_factory.h"
#include "dci/rtx/rtx_device.h"

namespace ulvor::dci {

device_factory_table_t trennic_factory_rows();

std::vector<std::string_view> trennic_setting_keys();

// The maker an RTX dongle made with these settings is given.
headset_via_dongle_maker_t trennic_via_dongle_maker(const device_make_t& make);

}  // namespace ulvor::dci
