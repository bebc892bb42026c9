#pragma once
// The Qtil devices the agent's process tests plug in, as the family's simulator models them.
#include <memory>

#include "qtil_device_model.h"

namespace ulvor::ulvorlink::testing {

// A Vardo 40 headset at 1.9.1.
inline dci::test::QtilDeviceModel::profile_t vardo40Profile() {
  dci::test::QtilDeviceModel::profile_t profile;
  profile.product_id = 0x0190;
  profile.product = "Ulvor Vardo 40";
  profile.sw_version = {1, 9, 1};
  return profile;
}

// A Link 400 dongle at 1.4.2.
inline dci::test::QtilDeviceModel::profile_t link400Profile() {
  dci::test::QtilDeviceModel::profile_t profile;
  profile.product_id = 0x0189;
  profile.product = "Ulvor Link 400";
  profile.sw_version = {1, 4, 2};
  return profile;
}

// The Vardo 40 connected through a Link 400: it acknowledges its reboot, and its own address
// is the one the dongle says it is connected to, so a look-up by address finds the headset
// and not the dongle.
inline std::shared_ptr<dci::test::QtilDeviceModel> vardo40BehindLink400() {
  auto profile = vardo40Profile();
  profile.acknowledges_reboot = true;
  auto headset = std::make_shared<dci::test::QtilDeviceModel>(profile);
  headset->set_serial("ULV0000000000041");
  headset->bd_address_words = {0x0000, 0xb7b7, 0x005b, 0x0002};
  return headset;
}

}  // namespace ulvor::ulvorlink::testing
