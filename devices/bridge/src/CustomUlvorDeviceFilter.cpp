#include "bridge/CustomUlvorDeviceFilter.h"

#include "BridgeLog.h"

namespace ulvor::ulvorlink {

namespace {
constexpr const char* kContext = "CustomUlvorDeviceFilter::match";
constexpr int kMainDeviceIds = 1;
}  // namespace

CustomUlvorDeviceFilter::CustomUlvorDeviceFilter(const std::list<dci::hardware_id_t>& acceptedIds)
    : m_hBaseFilter(dci::DeviceFilter::get_device_filter(kMainDeviceIds)), m_listAcceptedIds(acceptedIds) {}

bool CustomUlvorDeviceFilter::match(const dci::hardware_id_t& id) const {
  const auto hub = bridge::currentLogHub();
  const int vid = id.vendor_id;
  if (vid == kOwnVendorId || vid == kVendorIdC) {
    bridge::write(hub, kLogInfo, kContext, "** CustomUlvorDeviceFilter::match device_id.usb_id.vid = **" + std::to_string(vid));
    return m_hBaseFilter && m_hBaseFilter->match(id);
  }
  if (vid == kVendorIdA || vid == kVendorIdB) {
    bridge::write(hub, kLogInfo, kContext,
                  "** vid for Non Ulvor CustomUlvorDeviceFilter::match always true **" + std::to_string(vid));
    return true;
  }
  bridge::write(hub, kLogInfo, kContext, "Non Supported Device returning false" + std::to_string(vid));
  return false;
}

}  // namespace ulvor::ulvorlink
