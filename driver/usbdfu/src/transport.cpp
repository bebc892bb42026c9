#include <algorithm>
#include <cstring>

#include "usbdfu/codes.h"
#include "usbdfu/dongle_device.h"

namespace ulvor::usbdfu {

using namespace platform;
using namespace platform::wdm;
using usb::UrbFunction;

namespace {

constexpr std::uint8_t kBlueCoreReset[] = {0x00, 0xFC, 0x13, 0xC2, 0x02, 0x00, 0x09, 0x00};
constexpr std::uint8_t kDriverCommand[] = {0xEE, 0xEE, 0x01, 0x02, 0x03, 0x04, 0x05};
constexpr std::uint8_t kPipeSwitch[] = {0x00, 0xFC, 0x18, 0xD4, 0x18};

bool starts_with(std::span<const std::uint8_t> p, std::span<const std::uint8_t> prefix) {
  return p.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p.begin());
}

bool is_bluecore_reset(std::span<const std::uint8_t> p) {
  if (p.size() < 22 || !starts_with(p, kBlueCoreReset)) return false;
  if (p[10] != 0x01 && p[10] != 0x02) return false;
  if (p[11] != 0x40) return false;
  return std::all_of(p.begin() + 12, p.begin() + 22, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

void DongleDevice::finish(const RequestPtr& request, NTSTATUS status, std::uint64_t information) {
  request->complete(status, information);
  decrement();
}

void DongleDevice::set_reading(bool on) {
  for (Side* side : {&m_hci, &m_acl}) {
    std::lock_guard lock(side->lock);
    side->reading = on;
  }
}

void DongleDevice::mark_removed() {
  std::scoped_lock lock(m_hci.lock, m_acl.lock);
  m_hci.reading = false;
  m_acl.reading = false;
  m_removed = true;
}

bool DongleDevice::reading_hci() const {
  std::lock_guard lock(m_hci.lock);
  return m_hci.reading;
}

bool DongleDevice::reading_acl() const {
  std::lock_guard lock(m_acl.lock);
  return m_acl.reading;
}

int DongleDevice::hci_reads_in_flight() const {
  std::lock_guard lock(m_hci.lock);
  return m_hci.in_flight;
}

int DongleDevice::acl_reads_in_flight() const {
  std::lock_guard lock(m_acl.lock);
  return m_acl.in_flight;
}

// ---- open and close ----

NTSTATUS DongleDevice::dispatch_create(const RequestPtr& request) {
  NTSTATUS status = STATUS_SUCCESS;
  if (!accepts_requests()) {
    status = STATUS_DELETE_PENDING;
  } else if (m_open_count.fetch_add(1) > 0) {
    m_open_count.fetch_sub(1);
    status = STATUS_DEVICE_BUSY;
  } else {
    m_opened = true;
    m_remove_lock.acquire();
    wake();
  }
  request->complete(status, 0);
  m_send_at_close = false;
  set_reading(true);
  return status;
}

NTSTATUS DongleDevice::dispatch_close(const RequestPtr& request) {
  if (m_send_at_close.exchange(false)) {
    auto urb = std::make_shared<usb::Urb>();
    urb->function = UrbFunction::VendorDevice;
    urb->request = 0;
    urb->value = 1;
    urb->index = 0;
    send_urb(urb);
  }
  m_remove_lock.release();
  if (m_open_count.load() > 0 && m_open_count.fetch_sub(1) == 1) {
    m_opened = false;
    set_reading(false);
  }
  request->complete(STATUS_SUCCESS, 0);
  return STATUS_SUCCESS;
}

// ---- reads and writes ----

NTSTATUS DongleDevice::dispatch_read(const RequestPtr& request) {
  if (!accepts_requests()) {
    request->complete(STATUS_DELETE_PENDING, 0);
    return STATUS_DELETE_PENDING;
  }
  if (m_dfu_mode) {
    request->complete(STATUS_INVALID_PARAMETER, 0);
    return STATUS_INVALID_PARAMETER;
  }
  increment();
  // The queue is looked at and the read parked under one hold of the lock: data that a
  // completion queues in between would otherwise wait behind a parked read, which then
  // takes the next, later bytes.
  std::unique_lock lock(m_acl.lock);
  if (m_acl.queue.empty()) return park(m_acl, lock, request, false, STATUS_CANCELLED);
  bool emptied_entry = false;
  const std::size_t n = hand_out(m_acl, lock, request->data, emptied_entry);
  const bool post = emptied_entry && m_acl.reading;
  lock.unlock();
  if (post) post_reads();
  finish(request, STATUS_SUCCESS, n);
  return STATUS_SUCCESS;
}

NTSTATUS DongleDevice::dispatch_write(const RequestPtr& request) {
  if (!accepts_requests()) {
    request->complete(STATUS_DELETE_PENDING, 0);
    return STATUS_DELETE_PENDING;
  }
  if (m_dfu_mode) {
    request->complete(STATUS_INVALID_PARAMETER, 0);
    return STATUS_INVALID_PARAMETER;
  }
  if (request->data.size() > kWriteSizeLimit || m_writes_in_flight.fetch_add(1) > 0) {
    if (request->data.size() <= kWriteSizeLimit) m_writes_in_flight.fetch_sub(1);
    request->complete(STATUS_DATA_OVERRUN, 0);
    return STATUS_DATA_OVERRUN;
  }
  usb::PipeHandle pipe;
  {
    std::lock_guard lock(m_config_lock);
    pipe = m_bulk_out;
  }
  if (!pipe) {
    m_writes_in_flight.fetch_sub(1);
    request->complete(STATUS_INVALID_HANDLE, 0);
    return STATUS_INVALID_HANDLE;
  }
  auto urb_storage = pool_new<usb::Urb>(kTagWriteUrb);
  if (!urb_storage || !pool::take(kTagWriteContext, 16)) {
    m_writes_in_flight.fetch_sub(1);
    request->complete(STATUS_INSUFFICIENT_RESOURCES, 0);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::shared_ptr<usb::Urb> urb(urb_storage.release(), PoolDeleter<usb::Urb>{kTagWriteUrb});
  urb->function = UrbFunction::BulkOrInterruptTransfer;
  urb->pipe = pipe;
  urb->flags = usb::USBD_SHORT_TRANSFER_OK;
  urb->buffer = request->data;
  increment();
  // The caller's request itself goes down, carrying the URB.
  auto down = usb::make_urb_request(urb);
  std::weak_ptr<DongleDevice> weak = weak_from_this();
  down->push_completion([weak, request, urb](Request& d) {
    pool::give_back(kTagWriteContext, 16);
    auto self = weak.lock();
    const NTSTATUS status = d.status();
    // The write is over before its caller hears so: a next write or a stop query made
    // as soon as this one completes is not refused for it.
    if (self) self->m_writes_in_flight.fetch_sub(1);
    request->complete(NT_SUCCESS(status) ? STATUS_SUCCESS : status, urb->transferred);
    if (self) self->decrement();
    return CompletionResult::Continue;
  });
  request->mark_pending();
  m_lower->call(down);
  return STATUS_PENDING;
}

// ---- device control ----

NTSTATUS DongleDevice::abort_pipe(usb::PipeHandle pipe) {
  auto storage = pool_new<usb::Urb>(kTagAbortUrb);
  if (!storage) return STATUS_SUCCESS;
  std::shared_ptr<usb::Urb> urb(storage.release(), PoolDeleter<usb::Urb>{kTagAbortUrb});
  urb->function = UrbFunction::AbortPipe;
  urb->pipe = pipe;
  return send_urb(urb);
}

NTSTATUS DongleDevice::send_hci_command(Request&, std::span<const std::uint8_t> packet) {
  if (is_bluecore_reset(packet)) {
    set_reading(false);
    m_remove_pending = true;
  }
  if (starts_with(packet, kDriverCommand)) {
    m_send_at_close = true;
    return STATUS_SUCCESS;
  }
  if (packet.size() >= 7 && starts_with(packet, kPipeSwitch)) {
    std::unique_lock lock(m_config_lock);
    switch (packet[5]) {
      case 0x72:
        if (m_alt_interrupt_in) {
          m_saved_bulk_in = m_bulk_in;
          m_bulk_in = m_alt_interrupt_in;
          m_pipe_switched = true;
          const auto saved = m_saved_bulk_in;
          lock.unlock();
          return abort_pipe(saved);
        }
        break;
      case 0x73:
        if (m_saved_bulk_in) {
          m_bulk_in = m_saved_bulk_in;
          m_pipe_switched = true;
          const auto alt = m_alt_interrupt_in;
          lock.unlock();
          return abort_pipe(alt);
        }
        break;
      case 0x74:
        if (m_alt_interrupt_out) {
          m_saved_bulk_out = m_bulk_out;
          m_bulk_out = m_alt_interrupt_out;
        }
        break;
      case 0x75:
        if (m_saved_bulk_out) m_bulk_out = m_saved_bulk_out;
        break;
      default:
        break;
    }
    return STATUS_SUCCESS;
  }
  auto storage = pool_new<usb::Urb>(kTagCommandUrb);
  if (!storage) return STATUS_INSUFFICIENT_RESOURCES;
  std::shared_ptr<usb::Urb> urb(storage.release(), PoolDeleter<usb::Urb>{kTagCommandUrb});
  std::vector<std::uint8_t> bytes(packet.begin(), packet.end());
  urb->function = UrbFunction::ClassDevice;
  urb->buffer = bytes;
  const NTSTATUS status = send_urb(urb);
  if (status == STATUS_DEVICE_DATA_ERROR) {
    auto reset = std::make_shared<usb::Urb>();
    reset->function = UrbFunction::SyncResetPipeAndClearStall;
    std::lock_guard lock(m_config_lock);
    reset->pipe = m_bulk_out;
    send_urb(reset);
  }
  return status;
}

NTSTATUS DongleDevice::interface_class_request(Request& request) {
  auto& in = request.system_buffer;
  if (request.input_length < kClassRequestHeader || in.size() < kClassRequestHeader) return STATUS_BUFFER_TOO_SMALL;
  // One class request URB per device: callers that overlap wait their turn.
  std::lock_guard serial(m_class_request_lock);
  if (!m_class_urb) return STATUS_INSUFFICIENT_RESOURCES;
  auto& urb = *m_class_urb;
  urb = usb::Urb{};
  urb.function = UrbFunction::ClassInterface;
  const bool to_host = (in[0] & 0x80) != 0;
  urb.flags = to_host ? usb::USBD_TRANSFER_DIRECTION_IN : 0;
  urb.request = in[1];
  urb.value = static_cast<std::uint16_t>(in[2] | in[3] << 8);
  urb.index = static_cast<std::uint16_t>(in[4] | in[5] << 8);
  std::vector<std::uint8_t> data;
  if (to_host) {
    data.assign(request.output_length, 0);
  } else {
    data.assign(in.begin() + kClassRequestHeader, in.begin() + std::max<std::size_t>(request.input_length, kClassRequestHeader));
  }
  urb.buffer = data;
  std::shared_ptr<usb::Urb> alias(m_class_urb.get(), [](usb::Urb*) {});
  const NTSTATUS status = send_urb(alias);
  const std::uint32_t n = std::min<std::uint32_t>(urb.transferred, static_cast<std::uint32_t>(data.size()));
  if (to_host) {
    in.resize(std::max<std::size_t>(in.size(), n));
    std::copy_n(data.begin(), n, in.begin());
  }
  request.set_information(urb.transferred);
  urb.buffer = {};
  return status;
}

NTSTATUS DongleDevice::dispatch_control(const RequestPtr& request) {
  if (!accepts_requests()) {
    request->complete(STATUS_DELETE_PENDING, 0);
    return STATUS_DELETE_PENDING;
  }
  increment();
  auto& r = *request;
  r.set_information(0);
  auto& buffer = r.system_buffer;
  const bool dfu = m_dfu_mode;
  auto out = [&](std::span<const std::uint8_t> bytes) {
    buffer.resize(std::max(buffer.size(), bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    r.set_information(bytes.size());
  };
  NTSTATUS status = STATUS_SUCCESS;
  switch (r.control_code) {
    case IOCTL_SEND_HCI_COMMAND:
    case IOCTL_SEND_HCI_COMMAND_DIRECT: {
      if (dfu) { status = STATUS_INVALID_PARAMETER; break; }
      std::span<const std::uint8_t> packet(buffer.data(), std::min<std::size_t>(r.input_length, buffer.size()));
      status = send_hci_command(r, packet);
      break;
    }
    case IOCTL_READ_HCI_EVENT: {
      if (dfu) { status = STATUS_INVALID_PARAMETER; break; }
      if (reading_hci()) post_reads();
      // Looked at and parked under one hold of the lock, as a read of ACL data.
      std::unique_lock lock(m_hci.lock);
      if (m_hci.queue.empty()) return park(m_hci, lock, request, false, STATUS_CANCELLED);
      buffer.resize(std::max<std::size_t>(buffer.size(), r.output_length));
      bool emptied_entry = false;
      r.set_information(hand_out(m_hci, lock, std::span(buffer.data(), r.output_length), emptied_entry));
      lock.unlock();
      break;
    }
    case IOCTL_GET_DEVICE_SPEED: {
      if (r.output_length < 4) { status = STATUS_BUFFER_TOO_SMALL; break; }
      const std::uint32_t speed = m_high_speed ? kSpeedHigh : kSpeedFull;
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(speed), 0, 0, 0};
      out(bytes);
      break;
    }
    case IOCTL_GET_DRIVER_IDENTITY: {
      if (r.output_length < kDriverIdentitySize) { status = STATUS_BUFFER_TOO_SMALL; break; }
      std::vector<std::uint8_t> text(kDriverIdentity.begin(), kDriverIdentity.end());
      text.push_back(0);
      out(text);
      break;
    }
    case IOCTL_GET_CONFIGURATION_DESCRIPTOR:
    case IOCTL_GET_DEVICE_DESCRIPTOR: {
      std::vector<std::uint8_t> d;
      {
        std::lock_guard lock(m_config_lock);
        d = r.control_code == IOCTL_GET_DEVICE_DESCRIPTOR ? m_device_descriptor : m_configuration_descriptor;
      }
      if (d.empty()) { status = STATUS_DEVICE_DATA_ERROR; break; }
      const std::size_t need =
          r.control_code == IOCTL_GET_DEVICE_DESCRIPTOR ? d[0] : static_cast<std::size_t>(d[2] | d[3] << 8);
      if (r.output_length < need) { status = STATUS_BUFFER_TOO_SMALL; break; }
      d.resize(std::min(d.size(), need));
      out(d);
      break;
    }
    case IOCTL_RESET_USB_PORT: {
      auto reset = Request::create(Major::InternalDeviceControl);
      reset->control_code = IOCTL_INTERNAL_USB_RESET_PORT;
      status = call_and_wait(*m_lower, reset);
      break;
    }
    case IOCTL_WRITE_ACL_DATA_SYNC:
    case IOCTL_WRITE_ACL_DATA_SYNC_DIRECT: {
      if (dfu) { status = STATUS_INVALID_PARAMETER; break; }
      auto urb = std::make_shared<usb::Urb>();
      urb->function = UrbFunction::BulkOrInterruptTransfer;
      {
        std::lock_guard lock(m_config_lock);
        urb->pipe = m_bulk_out;
      }
      std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + std::min<std::size_t>(r.input_length, buffer.size()));
      urb->buffer = bytes;
      status = send_urb(urb);
      break;
    }
    case IOCTL_READ_ACL_DATA: {
      if (dfu) { status = STATUS_INVALID_PARAMETER; break; }
      if (reading_acl()) post_reads();
      buffer.resize(std::max<std::size_t>(buffer.size(), r.output_length));
      r.set_information(hand_out(m_acl, std::span(buffer.data(), r.output_length)));
      break;
    }
    case IOCTL_WAIT_FOR_HCI_EVENT:
    case IOCTL_WAIT_FOR_ACL_DATA: {
      if (dfu) break;
      if (reading_hci()) post_reads();
      const bool hci = r.control_code == IOCTL_WAIT_FOR_HCI_EVENT;
      Side& side = hci ? m_hci : m_acl;
      std::unique_lock lock(side.lock);
      return park(side, lock, request, true, hci ? STATUS_CANCELLED : STATUS_SUCCESS);
    }
    case IOCTL_INTERFACE_CLASS_REQUEST:
      status = interface_class_request(r);
      break;
    case IOCTL_SELECT_SCO_ALT_SETTING:
      status = select_sco_alt_setting(r);
      break;
    case IOCTL_ISOCH_WRITE:
      return isochronous(request, false, false);
    case IOCTL_ISOCH_READ:
      return isochronous(request, true, false);
    case IOCTL_ISOCH_READ_DIRECT:
      return isochronous(request, true, true);
    case IOCTL_SET_COMMAND_VALUE:
      if (r.input_length < 4) status = STATUS_BUFFER_TOO_SMALL;
      break;
    case IOCTL_NOTHING_19:
    case IOCTL_NOTHING_21:
      break;
    default:
      status = STATUS_INVALID_PARAMETER;
      break;
  }
  finish(request, status, r.information());
  return status;
}

// ---- parking ----

NTSTATUS DongleDevice::park(Side& side, std::unique_lock<std::mutex>& lock, const RequestPtr& request, bool waiter,
                           NTSTATUS cancel_status) {
  if (waiter && (!side.queue.empty() || side.waiter)) {
    RequestPtr old = std::move(side.waiter);
    lock.unlock();
    // Whoever takes a request out of its slot completes it; a cancel routine racing
    // with us finds the slot empty and leaves it alone.
    if (old) {
      old->take_cancel_routine();
      finish(old, STATUS_SUCCESS, 0);
    }
    finish(request, STATUS_SUCCESS, 0);
    return STATUS_SUCCESS;
  }
  request->mark_pending();
  std::weak_ptr<DongleDevice> weak = weak_from_this();
  Side* s = &side;
  const bool installed = request->set_cancel_routine([weak, s, waiter, cancel_status](Request& r) {
    auto self = weak.lock();
    if (!self) return;
    std::unique_lock l(s->lock);
    const auto me = r.shared_from_this();
    bool found = false;
    if (waiter && s->waiter == me) {
      s->waiter.reset();
      found = true;
    } else if (auto it = std::find(s->parked.begin(), s->parked.end(), me); it != s->parked.end()) {
      s->parked.erase(it);
      found = true;
    }
    l.unlock();
    if (found) self->finish(me, cancel_status, 0);
  });
  if (!installed) {
    lock.unlock();
    finish(request, STATUS_CANCELLED, 0);
    return STATUS_CANCELLED;
  }
  if (waiter)
    side.waiter = request;
  else
    side.parked.push_back(request);
  return STATUS_PENDING;
}

void DongleDevice::complete_parked(Side& side, NTSTATUS status) {
  std::vector<RequestPtr> taken;
  {
    std::lock_guard lock(side.lock);
    if (side.waiter) taken.push_back(std::move(side.waiter));
    side.waiter.reset();
    for (auto& r : side.parked) taken.push_back(std::move(r));
    side.parked.clear();
  }
  for (auto& r : taken) {
    r->take_cancel_routine();
    finish(r, status, 0);
  }
}

std::size_t DongleDevice::hand_out(Side& side, std::span<std::uint8_t> out) {
  std::unique_lock lock(side.lock);
  bool emptied_entry = false;
  return hand_out(side, lock, out, emptied_entry);
}

std::size_t DongleDevice::hand_out(Side& side, std::unique_lock<std::mutex>&, std::span<std::uint8_t> out,
                                   bool& emptied_entry) {
  emptied_entry = false;
  if (side.queue.empty()) return 0;
  auto& entry = *side.queue.front();
  const std::size_t left = entry.bytes.size() - entry.handed_out;
  const std::size_t n = std::min(left, out.size());
  std::copy_n(entry.bytes.begin() + static_cast<std::ptrdiff_t>(entry.handed_out), n, out.begin());
  if (n < left) {
    entry.handed_out += n;
  } else {
    side.queue.pop_front();
    emptied_entry = true;
  }
  return n;
}

// ---- reads from the dongle ----

void DongleDevice::post_reads() {
  post_read(true);
  post_read(false);
}

NTSTATUS DongleDevice::post_read(bool hci) {
  Side& side = hci ? m_hci : m_acl;
  ReadContext* context = nullptr;
  usb::PipeHandle pipe;
  {
    std::lock_guard config(m_config_lock);
    pipe = hci ? m_interrupt_in : m_bulk_in;
  }
  if (!pipe) return STATUS_INVALID_HANDLE;
  {
    std::lock_guard lock(side.lock);
    if (m_removed) return STATUS_DELETE_PENDING;
    if (side.in_flight >= kReadsInFlight) return STATUS_DEVICE_BUSY;
    std::lock_guard contexts(m_contexts_lock);
    if (m_free_contexts.empty()) return STATUS_DEVICE_BUSY;
    context = m_free_contexts.back();
    m_free_contexts.pop_back();
    ++side.in_flight;
    side.reading = true;
    increment();
    // Set while still listed as taken, so that a cancellation of the reads finds it.
    context->request = usb::make_urb_request(std::shared_ptr<usb::Urb>(context->urb.get(), [](usb::Urb*) {}));
  }
  context->hci = hci;
  context->data.fill(0);
  auto& urb = *context->urb;
  urb = usb::Urb{};
  urb.function = UrbFunction::BulkOrInterruptTransfer;
  urb.pipe = pipe;
  urb.flags = usb::USBD_TRANSFER_DIRECTION_IN | usb::USBD_SHORT_TRANSFER_OK;
  urb.buffer = std::span(context->data.data(), hci ? kEventArea : kReadArea);
  std::weak_ptr<DongleDevice> weak = weak_from_this();
  context->request->push_completion([weak, context](Request&) {
    if (auto self = weak.lock()) self->read_completed(*context, context->hci);
    return CompletionResult::Continue;
  });
  m_lower->call(context->request);
  return STATUS_PENDING;
}

void DongleDevice::deliver(Side& side, bool hci, std::span<const std::uint8_t> bytes) {
  // The parked reads are filled and the rest is queued under one hold of the lock, and
  // only then are the reads completed: a reader that reads again from its completion
  // finds the rest queued.
  std::vector<std::pair<RequestPtr, std::size_t>> filled;
  std::vector<RequestPtr> cancelled;
  RequestPtr waiter;
  {
    std::lock_guard lock(side.lock);
    while (!bytes.empty() && !side.parked.empty()) {
      RequestPtr parked = std::move(side.parked.front());
      side.parked.pop_front();
      if (!parked->take_cancel_routine() && parked->cancelled()) {
        // Cancelled as we took it: its cancel routine finds nothing, so it ends here.
        cancelled.push_back(std::move(parked));
        continue;
      }
      std::span<std::uint8_t> target;
      if (hci) {
        parked->system_buffer.resize(std::max<std::size_t>(parked->system_buffer.size(), parked->output_length));
        target = std::span(parked->system_buffer.data(), parked->output_length);
      } else {
        target = parked->data;
      }
      const std::size_t n = std::min(target.size(), bytes.size());
      std::copy_n(bytes.begin(), n, target.begin());
      filled.emplace_back(std::move(parked), n);
      bytes = bytes.subspan(n);
    }
    if (!bytes.empty()) {
      auto entry = hci ? pool_new<Entry>(kTagEvent) : pool_new<Entry>(kTagDataEntry);
      if (entry) {
        entry->bytes.assign(bytes.begin(), bytes.end());
        side.queue.push_back(std::move(entry));
        waiter = std::move(side.waiter);
        side.waiter.reset();
      } else {
        // No entry to keep them in: the bytes are lost, and counted.
        m_dropped_bytes += bytes.size();
      }
    }
  }
  for (auto& r : cancelled) finish(r, STATUS_CANCELLED, 0);
  for (auto& [r, n] : filled) finish(r, STATUS_SUCCESS, n);
  if (waiter) {
    waiter->take_cancel_routine();
    finish(waiter, STATUS_SUCCESS, 0);
  }
}

void DongleDevice::read_completed(ReadContext& context, bool hci) {
  Side& side = hci ? m_hci : m_acl;
  auto& urb = *context.urb;
  const NTSTATUS status = context.request->status();
  bool post = false;
  if (NT_SUCCESS(status)) {
    const std::size_t n = std::min<std::size_t>(urb.transferred, hci ? kEventArea : kReadArea);
    deliver(side, hci, std::span(context.data.data(), n));
    post = true;
  } else if (hci) {
    if (status == STATUS_DEVICE_NOT_CONNECTED || urb.status == USBD_STATUS_CANCELED ||
        urb.status == USBD_STATUS_DEV_NOT_RESPONDING) {
      std::lock_guard lock(side.lock);
      side.reading = false;
    }
    post = true;
  } else if (m_pipe_switched.exchange(false)) {
    post = true;
  }
  {
    std::lock_guard lock(side.lock);
    --side.in_flight;
    post = post && side.reading && !m_removed;
  }
  {
    std::lock_guard lock(m_contexts_lock);
    context.request.reset();
    m_free_contexts.push_back(&context);
  }
  // Either kind's completion posts one read of each kind, the event read first.
  if (post) post_reads();
  decrement();
}

void DongleDevice::cancel_reads_in_flight() {
  std::vector<RequestPtr> in_flight;
  {
    std::lock_guard lock(m_contexts_lock);
    std::vector<ReadContext*> free(m_free_contexts.begin(), m_free_contexts.end());
    for (auto& c : m_contexts)
      if (std::find(free.begin(), free.end(), c.get()) == free.end() && c->request) in_flight.push_back(c->request);
  }
  for (auto& r : in_flight) r->cancel();
}

}  // namespace ulvor::usbdfu
