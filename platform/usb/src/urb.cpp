/*
 * Packs a Urb into a driver request, recovers it on the other side, and reads an interface setting
 * out of raw descriptors. The request's major and control code serve as the type tag for its
 * untyped context: make_urb_request sets both and urb_of checks both.
 */
#include "platform/usb/urb.h"

#include "platform/wdm/device.h"

namespace ulvor::platform::usb {

wdm::RequestPtr make_urb_request(std::shared_ptr<Urb> urb) {
  auto request = wdm::Request::create(wdm::Major::InternalDeviceControl);
  request->control_code = wdm::IOCTL_INTERNAL_USB_SUBMIT_URB;
  request->context = std::move(urb);
  return request;
}

bool fill_interface_setting(std::span<const std::uint8_t> d, InterfaceInformation& info) {
  bool found = false;
  for (std::size_t i = 0; i + 1 < d.size() && d[i] >= 2;) {
    const std::uint8_t len = d[i], type = d[i + 1];
    if (i + len > d.size()) break;
    if (type == 4 && len >= 9) {
      if (found) break;
      // The caller sets number and alternate beforehand; they select the setting, and without a
      // match info stays unchanged.
      if (d[i + 2] == info.number && d[i + 3] == info.alternate) {
        found = true;
        info.interface_class = d[i + 5];
        info.subclass = d[i + 6];
        info.protocol = d[i + 7];
        info.pipes.clear();
      }
    } else if (type == 5 && len >= 7 && found) {
      PipeInformation p;
      p.endpoint = d[i + 2];
      p.type = static_cast<PipeType>(d[i + 3] & 3);
      // Little-endian: bytes 0x00, 0x02 give 512.
      p.max_packet_size = static_cast<std::uint16_t>(d[i + 4] | d[i + 5] << 8);
      p.interval = d[i + 6];
      p.handle = pipe_handle_of(p.endpoint);
      info.pipes.push_back(p);
    }
    i += len;
  }
  return found;
}

std::shared_ptr<Urb> urb_of(const wdm::Request& request) {
  if (request.major() != wdm::Major::InternalDeviceControl ||
      request.control_code != wdm::IOCTL_INTERNAL_USB_SUBMIT_URB)
    return nullptr;
  // The result shares ownership with the request's context.
  return std::static_pointer_cast<Urb>(request.context);
}

}  // namespace ulvor::platform::usb
