#pragma once
// The Qtil devices the agent's process tests plug in, as the family's simulator models them.
#include <array>
#include <cstdint>
#include <memory>

#include "qtil_device_model.h"

namespace ulvor::ulvorlink::testing {

inline dci::test::QtilDeviceModel::profile_t qtilProfile(std::uint16_t productId, const char* product,
                                                       std::array<std::uint16_t, 3> version) {
  dci::test::QtilDeviceModel::profile_t profile;
  profile.product_id = productId;
  profile.product = product;
  profile.sw_version = version;
  return profile;
}

// A Vardo 40 headset at 1.9.1.
inline dci::test::QtilDeviceModel::profile_t vardo40Profile() { return qtilProfile(0x0190, "Ulvor Vardo 40", {1, 9, 1}); }

// A Link 400 dongle at 1.4.2.
inline dci::test::QtilDeviceModel::profile_t link400Profile() { return qtilProfile(0x0189, "Ulvor Link 400", {1, 4, 2}); }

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
