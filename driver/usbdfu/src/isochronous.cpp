#include <algorithm>

#include "usbdfu/codes.h"
#include "usbdfu/dongle_device.h"

namespace ulvor::usbdfu {

using namespace platform;
using namespace platform::wdm;
using usb::UrbFunction;

// One isochronous request split into one or two sub-requests. Two references: one for
// the cancel routine, one for the completion of the last sub-request; whichever drops
// the last one after a cancellation completes the request.
struct DongleDevice::IsoContext {
  std::mutex lock;
  RequestPtr request;
  std::vector<RequestPtr> subs;
  std::vector<std::shared_ptr<usb::Urb>> urbs;
  int remaining = 0;
  int references = 2;
  std::uint64_t transferred = 0;
  std::uint32_t length = 0;
  bool direct = false;
};

IsoPlan plan_isochronous(std::uint32_t length, std::uint32_t packet_size, bool high_speed) {
  IsoPlan plan;
  if (packet_size == 0) {
    plan.status = STATUS_INVALID_DEVICE_STATE;
    return plan;
  }
  if (length < packet_size) {
    plan.status = STATUS_INVALID_PARAMETER;
    return plan;
  }
  const std::uint32_t d = high_speed ? kIsoPacketsHighSpeed : kIsoPacketsFullSpeed;
  plan.length = std::min(length, 2 * d * packet_size);
  const std::uint32_t g = plan.length / packet_size;
  const std::uint32_t h = plan.length - g * packet_size;
  std::uint32_t left = g;
  while (left > 0) {
    IsoPlan::Sub sub;
    if (left > d) {
      sub.packets = d;
      sub.bytes = d * packet_size;
    } else {
      sub.packets = left;
      sub.bytes = left * packet_size + h;
      sub.rest = h;
    }
    left -= sub.packets;
    plan.subs.push_back(sub);
  }
  plan.status = STATUS_SUCCESS;
  return plan;
}

NTSTATUS DongleDevice::select_alternate_setting(std::uint8_t number, std::uint8_t alternate) {
  std::vector<std::uint8_t> descriptor;
  usb::ConfigurationHandle configuration;
  {
    std::lock_guard lock(m_config_lock);
    descriptor = m_configuration_descriptor;
    configuration = m_configuration;
  }
  bool found = false;
  for (std::size_t i = 0; i + 1 < descriptor.size() && descriptor[i] >= 2 && i + descriptor[i] <= descriptor.size();
       i += descriptor[i])
    if (descriptor[i + 1] == 4 && descriptor[i] >= 9 && descriptor[i + 2] == number && descriptor[i + 3] == alternate)
      found = true;
  if (!found) return STATUS_INVALID_PARAMETER;
  if (!pool::take(kTagSelectUrb, 36)) return STATUS_NO_MEMORY;
  auto urb = std::make_shared<usb::Urb>();
  urb->function = UrbFunction::SelectInterface;
  urb->configuration = configuration;
  urb->interfaces.push_back({number, alternate, 0, 0, 0, {}});
  const NTSTATUS status = send_urb(urb);
  pool::give_back(kTagSelectUrb, 36);
  if (!NT_SUCCESS(status)) return status;
  const auto& info = urb->interfaces.front();
  std::lock_guard lock(m_config_lock);
  // Only the first three interfaces are kept.
  if (number < m_interfaces.size()) m_interfaces[number] = info;
  for (const auto& pipe : info.pipes) {
    const bool in = (pipe.endpoint & 0x80) != 0;
    if (pipe.type == usb::PipeType::Isochronous && in) m_iso_in = pipe.handle;
    if (pipe.type == usb::PipeType::Isochronous && !in) {
      m_iso_out = pipe.handle;
      m_iso_packet_size = pipe.max_packet_size;
    }
    if (pipe.type == usb::PipeType::Interrupt && in) m_alt_interrupt_in = pipe.handle;
    if (pipe.type == usb::PipeType::Interrupt && !in) m_alt_interrupt_out = pipe.handle;
  }
  return STATUS_SUCCESS;
}

NTSTATUS DongleDevice::select_sco_alt_setting(Request& request) {
  if (request.input_length < 4 || request.system_buffer.size() < 4) return STATUS_BUFFER_TOO_SMALL;
  const auto& b = request.system_buffer;
  const std::uint32_t alternate = static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
  if (alternate > 5) return STATUS_INVALID_PARAMETER;
  const NTSTATUS status = select_alternate_setting(1, static_cast<std::uint8_t>(alternate));
  if (NT_SUCCESS(status)) {
    usb::PipeHandle pipes[2];
    {
      std::lock_guard lock(m_config_lock);
      pipes[0] = m_iso_in;
      pipes[1] = m_iso_out;
    }
    for (auto pipe : pipes) {
      auto reset = std::make_shared<usb::Urb>();
      reset->function = UrbFunction::SyncResetPipeAndClearStall;
      reset->pipe = pipe;
      send_urb(reset);
    }
  }
  return status;
}

NTSTATUS DongleDevice::isochronous(const RequestPtr& request, bool read, bool direct) {
  if (read && m_iso_reads_off) {
    finish(request, STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
  }
  if (!read) m_iso_reads_off = false;
  std::uint32_t packet_size;
  usb::PipeHandle pipe;
  {
    std::lock_guard lock(m_config_lock);
    packet_size = m_iso_packet_size;
    pipe = read ? m_iso_in : m_iso_out;
  }
  std::span<std::uint8_t> area;
  if (direct)
    area = request->data;
  else if (read)
    area = std::span(request->system_buffer.data(), std::min<std::size_t>(request->output_length, request->system_buffer.size()));
  else
    area = std::span(request->system_buffer.data(), std::min<std::size_t>(request->input_length, request->system_buffer.size()));
  const auto plan = plan_isochronous(static_cast<std::uint32_t>(area.size()), packet_size, m_high_speed);
  if (!NT_SUCCESS(plan.status)) {
    finish(request, plan.status, 0);
    return plan.status;
  }
  auto storage = pool_new<IsoContext>(kTagIsoContext);
  if (!storage) {
    finish(request, STATUS_INSUFFICIENT_RESOURCES, 0);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::shared_ptr<IsoContext> context(storage.release(), PoolDeleter<IsoContext>{kTagIsoContext});
  context->request = request;
  context->length = plan.length;
  context->direct = direct;
  std::size_t offset = 0;
  std::weak_ptr<DongleDevice> weak = weak_from_this();
  for (const auto& sub : plan.subs) {
    auto urb = std::make_shared<usb::Urb>();
    urb->function = UrbFunction::IsochTransfer;
    urb->pipe = pipe;
    urb->flags = usb::USBD_START_ISO_TRANSFER_ASAP | (read ? usb::USBD_TRANSFER_DIRECTION_IN : 0);
    urb->buffer = area.subspan(offset, sub.bytes);
    for (std::uint32_t j = 0; j < sub.packets; ++j)
      urb->packets.push_back({j * packet_size, read ? 0 : packet_size, USBD_STATUS_SUCCESS});
    // The rest follows as one more descriptor, outside the packet count.
    if (!read && sub.rest > 0) urb->rest = usb::IsoPacket{sub.packets * packet_size, sub.rest, USBD_STATUS_SUCCESS};
    offset += sub.bytes;
    auto down = usb::make_urb_request(urb);
    down->push_completion([weak, context, urb](Request& d) {
      if (auto self = weak.lock()) self->isochronous_completed(context, d, *urb);
      return CompletionResult::Continue;
    });
    context->subs.push_back(down);
    context->urbs.push_back(urb);
  }
  context->remaining = static_cast<int>(context->subs.size());
  {
    std::lock_guard lock(context->lock);
    const bool installed = request->set_cancel_routine([weak, context](Request&) {
      auto self = weak.lock();
      std::vector<RequestPtr> subs;
      bool last;
      {
        std::lock_guard l(context->lock);
        last = --context->references == 0;
        if (!last) subs = context->subs;
      }
      if (last) {
        if (self && context->request) self->finish(context->request, STATUS_SUCCESS, 0);
        return;
      }
      for (auto& s : subs) s->cancel();
    });
    if (!installed) {
      finish(request, STATUS_CANCELLED, 0);
      return STATUS_CANCELLED;
    }
    request->mark_pending();
  }
  for (auto& sub : std::vector<RequestPtr>(context->subs)) m_lower->call(sub);
  return STATUS_PENDING;
}

void DongleDevice::isochronous_completed(const std::shared_ptr<IsoContext>& context, Request& sub, usb::Urb& urb) {
  RequestPtr request;
  std::uint64_t bytes = 0;
  NTSTATUS status = STATUS_SUCCESS;
  {
    std::lock_guard lock(context->lock);
    if (NT_SUCCESS(sub.status()) && USBD_SUCCESS(urb.status)) context->transferred += urb.transferred;
    if (--context->remaining > 0) return;
    if (context->request && context->request->take_cancel_routine()) {
      request = std::move(context->request);
      bytes = context->direct ? context->transferred : (context->transferred > 0 ? context->length : 0);
      status = bytes != 0 ? STATUS_SUCCESS : sub.status();
    } else if (--context->references == 0) {
      // Cancelled: the request reports its length.
      request = std::move(context->request);
      bytes = context->length;
    }
  }
  if (request) finish(request, status, bytes);
}

}  // namespace ulvor::usbdfu
