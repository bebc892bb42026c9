#include "platform/usb/urb.h"

#include "platform/wdm/device.h"

namespace ulvor::platform::usb {

wdm::RequestPtr make_urb_request(std::shared_ptr<Urb> urb) {
  auto request = wdm::Request::create(wdm::Major::InternalDeviceControl);
  request->control_code = wdm::IOCTL_INTERNAL_USB_SUBMIT_URB;
  request->context = std::move(urb);
  return request;
}

std::shared_ptr<Urb> urb_of(const wdm::Request& request) {
  if (request.major() != wdm::Major::InternalDeviceControl ||
      request.control_code != wdm::IOCTL_INTERNAL_USB_SUBMIT_URB)
    return nullptr;
  return std::static_pointer_cast<Urb>(request.context);
}

}  // namespace ulvor::platform::usb
