#pragma once
// The bridge's device filter: the maker's own vendor ids (0x1395 and 0x0572) are decided
// by the library's filter of the main device ids, two further vendors' devices are always
// accepted, every other vendor is refused. Fixed after construction; match is called on
// the library's enumeration threads.
#include <list>
#include <memory>

#include "dci/common/device_filter.h"

namespace ulvor::ulvorlink {

class CustomUlvorDeviceFilter : public dci::DeviceFilter {
 public:
  // The list is kept with the filter; the decision does not consult it.
  explicit CustomUlvorDeviceFilter(const std::list<dci::hardware_id_t>& acceptedIds);
  bool match(const dci::hardware_id_t& id) const override;

  static constexpr int kOwnVendorId = 0x1395;
  static constexpr int kVendorIdA = 0x047F;
  static constexpr int kVendorIdB = 0x0B0E;
  static constexpr int kVendorIdC = 0x0572;

 private:
  std::shared_ptr<dci::DeviceFilter> m_hBaseFilter;
  std::list<dci::hardware_id_t> m_listAcceptedIds;
};

}  // namespace ulvor::ulvorlink
