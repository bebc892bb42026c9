/*
 * Plays a USB device below a driver: requests enter through call, and submit answers each URB from
 * a script, a virtual DFU device or data handed in by the test. IN transfers without data, and OUT
 * transfers while they are held, wait in m_pending per endpoint until send_in, release_out, an
 * abort, a cancel or unplug takes them out. Whoever removes an entry under m_mutex completes its
 * request, so no request is completed twice. Completions run from the m_completions queue, and
 * m_transfers records the traffic, with each pending entry holding the index of its record.
 */
#include "platform/sim/simulated_usb_bus.h"

#include <algorithm>
#include <cstring>

namespace ulvor::platform::sim {

using namespace wdm;
using usb::UrbFunction;

namespace {


// Descriptors are little-endian: 0x0A12 is stored as 0x12, 0x0A.
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x & 0xFF));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}

// Appends one interface descriptor of 9 bytes and 7 more for each endpoint, so three endpoints
// take 30 bytes. An alternate setting is simply another call with the same number.
void add_interface(std::vector<std::uint8_t>& d, std::uint8_t number, std::uint8_t alternate, std::uint8_t cls,
                   std::uint8_t subclass, std::uint8_t protocol,
                   std::vector<std::array<std::uint16_t, 4>> endpoints /* address, type, size, interval */) {
  d.insert(d.end(), {9, 4, number, alternate, static_cast<std::uint8_t>(endpoints.size()), cls, subclass, protocol, 0});
  for (const auto& e : endpoints) {
    d.insert(d.end(), {7, 5, static_cast<std::uint8_t>(e[0]), static_cast<std::uint8_t>(e[1])});
    put16(d, e[2]);
    d.push_back(static_cast<std::uint8_t>(e[3]));
  }
}

// Puts the 9-byte header before the body and then fills in the total length, which counts the
// header too. The script without extra interfaces has 9 + 30 + 6 * 23 = 177 bytes, stored as 0xB1,
// 0x00.
std::vector<std::uint8_t> finish_configuration(std::vector<std::uint8_t> body, std::uint8_t interfaces) {
  std::vector<std::uint8_t> d{9, 2, 0, 0, interfaces, 1, 0, 0x80, 50};
  d.insert(d.end(), body.begin(), body.end());
  d[2] = static_cast<std::uint8_t>(d.size() & 0xFF);
  d[3] = static_cast<std::uint8_t>(d.size() >> 8);
  return d;
}

// The pipes of one interface setting in a configuration descriptor.
}  // namespace

std::vector<std::uint8_t> device_descriptor(std::uint16_t vendor, std::uint16_t product, std::uint16_t release,
                                            std::uint8_t cls, std::uint8_t subclass, std::uint8_t protocol) {
  std::vector<std::uint8_t> d{18, 1, 0x00, 0x02, cls, subclass, protocol, 64};
  put16(d, vendor);
  put16(d, product);
  put16(d, release);
  d.insert(d.end(), {1, 2, 0, 1});
  return d;
}

SimulatedDongle::Script SimulatedDongle::bluecore_script(std::uint8_t extra_interfaces) {
  Script s;
  s.device_descriptor = device_descriptor(0x0A12, 0x0001, 0x8891, 0xE0, 0x01, 0x01);
  std::vector<std::uint8_t> body;
  // In an endpoint address the top bit means IN; type 3 is interrupt, 2 bulk and 1 isochronous.
  add_interface(body, 0, 0, 0xE0, 0x01, 0x01, {{0x81, 3, 16, 1}, {0x82, 2, 64, 0}, {0x02, 2, 64, 0}});
  // One packet size for each alternate setting of interface 1. Setting 0 has size 0, so the
  // isochronous endpoints carry nothing until another is selected.
  const std::uint16_t sizes[] = {0, 9, 17, 25, 33, 49};
  for (std::uint8_t alt = 0; alt < 6; ++alt)
    add_interface(body, 1, alt, 0xE0, 0x01, 0x01, {{0x83, 1, sizes[alt], 1}, {0x03, 1, sizes[alt], 1}});
  for (std::uint8_t i = 0; i < extra_interfaces; ++i)
    add_interface(body, static_cast<std::uint8_t>(2 + i), 0, 0xFF, 0, 0, {});
  s.configuration_descriptor = finish_configuration(body, static_cast<std::uint8_t>(2 + extra_interfaces));
  return s;
}

std::shared_ptr<SimulatedDongle> SimulatedDongle::create(Script script) {
  // The object has to be owned by a shared_ptr, because submit calls weak_from_this for its cancel
  // routines.
  return std::shared_ptr<SimulatedDongle>(new SimulatedDongle(std::move(script)));
}

// Takes the configuration from the DFU device and opens it; with m_dfu_handle set, submit sends
// control requests there and not to the script.
std::shared_ptr<SimulatedDongle> SimulatedDongle::create_dfu(std::shared_ptr<VirtualDfuDevice> dfu) {
  Script s;
  s.device_descriptor = device_descriptor(0x0A12, 0xFFFF, 0x0100, 0, 0, 0);
  s.configuration_descriptor = dfu->configuration_descriptor();
  auto dongle = create(std::move(s));
  dongle->m_dfu = dfu;
  dongle->m_dfu_handle = dfu->open();
  return dongle;
}

SimulatedDongle::~SimulatedDongle() { m_completions.flush(); }

// Power and system control requests finish before the return; PnP requests and URBs return
// STATUS_PENDING and finish from the queue. Anything not recognised, including an internal control
// request that carries no URB, is refused at once.
NTSTATUS SimulatedDongle::call(const RequestPtr& request) {
  switch (request->major()) {
    case Major::Pnp:
      return pnp(request);
    case Major::Power:
    case Major::SystemControl:
      request->complete(STATUS_SUCCESS, 0);
      return STATUS_SUCCESS;
    case Major::InternalDeviceControl:
      if (request->control_code == IOCTL_INTERNAL_USB_RESET_PORT) {
        NTSTATUS status = STATUS_SUCCESS;
        {
          std::lock_guard lock(m_mutex);
          ++m_resets;
          if (!m_plugged) status = STATUS_NO_SUCH_DEVICE;
        }
        // Called without m_mutex, and only for a plugged device; the reset was counted either way.
        if (status == STATUS_SUCCESS && m_dfu_handle && m_dfu_handle->reset_device()) status = STATUS_UNSUCCESSFUL;
        request->complete(status, 0);
        return status;
      }
      if (auto urb = usb::urb_of(*request)) return submit(request, *urb);
      break;
    default:
      break;
  }
  request->complete(STATUS_INVALID_DEVICE_REQUEST, 0);
  return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS SimulatedDongle::pnp(const RequestPtr& request) {
  if (request->minor() == pnp::QUERY_CAPABILITIES) {
    if (auto caps = std::static_pointer_cast<DeviceCapabilities>(request->context)) {
      const bool ok = caps->surprise_removal_ok;
      *caps = m_script.capabilities;
      // The script's capabilities overwrite the caller's, except that a surprise_removal_ok
      // already set stays set: true from the caller and false from the script give true.
      caps->surprise_removal_ok = caps->surprise_removal_ok || ok;
    }
  } else if (request->minor() == pnp::QUERY_INTERFACE) {
    if (auto bus = std::static_pointer_cast<usb::UsbdiBusInterface>(request->context))
      bus->high_speed = m_script.high_speed;
  }
  complete_later(request, STATUS_SUCCESS);
  return STATUS_PENDING;
}

// Marks the request pending before queueing it, since its completion may run before the caller has
// returned. The information value is read when the completion runs, not now.
void SimulatedDongle::complete_later(RequestPtr request, NTSTATUS status) {
  request->mark_pending();
  m_completions.queue([request = std::move(request), status] { request->complete(status, request->information()); });
}

std::uint8_t SimulatedDongle::endpoint_of(usb::PipeHandle pipe) const { return static_cast<std::uint8_t>(pipe & 0xFF); }

NTSTATUS SimulatedDongle::submit(const RequestPtr& request, usb::Urb& urb) {
  Transfer t;
  t.function = urb.function;
  t.flags = urb.flags;
  t.length = static_cast<std::uint32_t>(urb.buffer.size());
  t.endpoint = endpoint_of(urb.pipe);
  const bool in = (urb.flags & usb::USBD_TRANSFER_DIRECTION_IN) != 0;
  std::unique_lock lock(m_mutex);
  // Ends a transfer that needs no waiting. It moves the record away and releases the lock, so each
  // path calls it last and once. Failures also return STATUS_PENDING; their status arrives with
  // the completion.
  auto finish = [&](USBD_STATUS usbd, NTSTATUS status) {
    urb.status = usbd;
    t.status = usbd;
    m_transfers.push_back(std::move(t));
    m_cv.notify_all();
    lock.unlock();
    complete_later(request, status);
    return STATUS_PENDING;
  };
  // Planned faults come before anything else, even the check for an unplugged device. A count of 2
  // fails the next two URBs of this function and lets the third through.
  if (auto f = m_faults.find(urb.function); f != m_faults.end() && f->second.count > 0) {
    --f->second.count;
    return finish(f->second.usbd, f->second.status);
  }
  if (!m_plugged) return finish(USBD_STATUS_DEV_NOT_RESPONDING, STATUS_NO_SUCH_DEVICE);
  urb.transferred = 0;
  switch (urb.function) {
    case UrbFunction::GetDescriptorFromDevice: {
      t.endpoint = 0;
      // The setup packet as it would be on the wire: asking for a configuration descriptor (type
      // 2, index 0) with a 9-byte buffer gives 80 06 00 02 00 00 09 00.
      t.setup = {0x80, 6, urb.descriptor_index, urb.descriptor_type, 0, 0,
                 static_cast<std::uint8_t>(t.length & 0xFF), static_cast<std::uint8_t>(t.length >> 8)};
      const std::vector<std::uint8_t>* source = nullptr;
      if (urb.descriptor_type == 1) source = &m_script.device_descriptor;
      if (urb.descriptor_type == 2) {
        // Each shortage uses up one request: the USB status says success while the request itself
        // fails and no byte is copied.
        if (m_script.configuration_shortages > 0) {
          --m_script.configuration_shortages;
          return finish(USBD_STATUS_SUCCESS, STATUS_INSUFFICIENT_RESOURCES);
        }
        source = &m_script.configuration_descriptor;
      }
      if (!source) return finish(USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL);
      // A short buffer gets the beginning only. A driver can so read the 9-byte header first,
      // learn the total length from it and ask again with enough room.
      const std::size_t n = std::min(source->size(), urb.buffer.size());
      std::copy_n(source->begin(), n, urb.buffer.begin());
      urb.transferred = static_cast<std::uint32_t>(n);
      t.data.assign(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(n));
      return finish(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    }
    case UrbFunction::SelectConfiguration: {
      // A select without a descriptor unconfigures the device and forgets the chosen alternate
      // settings.
      if (urb.configuration_descriptor.empty()) {
        m_configured = false;
        m_alternates.clear();
        return finish(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
      }
      for (auto& info : urb.interfaces) {
        if (!usb::fill_interface_setting(urb.configuration_descriptor, info)) return finish(USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL);
        m_alternates[info.number] = info.alternate;
      }
      m_configured = true;
      urb.configuration = 1;
      return finish(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    }
    case UrbFunction::SelectInterface: {
      if (urb.interfaces.empty() || !usb::fill_interface_setting(m_script.configuration_descriptor, urb.interfaces.front()))
        return finish(USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL);
      t.endpoint = 0;
      // Setting 5 of interface 1 is recorded as 01 0B 05 00 01 00 00 00.
      t.setup = {0x01, 11, urb.interfaces.front().alternate, 0, urb.interfaces.front().number, 0, 0, 0};
      m_alternates[urb.interfaces.front().number] = urb.interfaces.front().alternate;
      return finish(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    }
    case UrbFunction::AbortPipe: {
      auto& queue = m_pending[t.endpoint];
      std::deque<Pending> aborted;
      // The whole queue is taken out under the lock, so a cancel that comes now finds nothing to
      // complete. The aborted requests are queued before the abort's own completion and therefore
      // lie ahead of it.
      aborted.swap(queue);
      for (auto& p : aborted) {
        p.urb->status = USBD_STATUS_CANCELED;
        p.request->take_cancel_routine();
        m_completions.queue([r = p.request] { r->complete(STATUS_CANCELLED, 0); });
      }
      return finish(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    }
    case UrbFunction::SyncResetPipeAndClearStall:
      return finish(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
    case UrbFunction::VendorDevice:
    case UrbFunction::ClassDevice:
    case UrbFunction::ClassInterface: {
      t.endpoint = 0;
      // Direction, kind and recipient are combined: a class request to the device is 0xA0 for IN
      // and 0x20 for OUT, one to an interface 0xA1 and 0x21, and a vendor request 0xC0 and 0x40.
      const std::uint8_t type = static_cast<std::uint8_t>((in ? 0x80 : 0x00) |
                                                          (urb.function == UrbFunction::VendorDevice  ? 0x40
                                                           : urb.function == UrbFunction::ClassDevice ? 0x20
                                                                                                      : 0x21));
      t.setup = {type, urb.request, static_cast<std::uint8_t>(urb.value & 0xFF), static_cast<std::uint8_t>(urb.value >> 8),
                 static_cast<std::uint8_t>(urb.index & 0xFF), static_cast<std::uint8_t>(urb.index >> 8),
                 static_cast<std::uint8_t>(t.length & 0xFF), static_cast<std::uint8_t>(t.length >> 8)};
      if (!in) t.data.assign(urb.buffer.begin(), urb.buffer.end());
      USBD_STATUS usbd = USBD_STATUS_SUCCESS;
      // Unless a handler says otherwise, an OUT request moved its whole buffer and an IN request
      // nothing.
      std::uint32_t n = in ? 0 : t.length;
      if (m_dfu_handle) {
        usb::control_setup_t setup{type, urb.request, urb.value, urb.index};
        std::size_t moved = 0;
        // The DFU transfer is given up to two seconds and runs without the lock, so other calls
        // can go on meanwhile; the device's state may have changed when the lock is taken again.
        lock.unlock();
        const auto ec = m_dfu_handle->control_transfer(setup, urb.buffer, std::chrono::milliseconds(2000), moved);
        lock.lock();
        n = static_cast<std::uint32_t>(moved);
        if (ec) usbd = ec == std::errc::no_such_device ? USBD_STATUS_DEV_NOT_RESPONDING : USBD_STATUS_STALL_PID;
      } else if (m_script.control) {
        // This handler runs with m_mutex held, so it must not call back into methods that take it.
        // It may change n, and for IN that many bytes of the buffer are recorded.
        usbd = m_script.control(t, urb.buffer, n);
      }
      urb.transferred = n;
      if (in) t.data.assign(urb.buffer.begin(), urb.buffer.begin() + n);
      return finish(usbd, USBD_SUCCESS(usbd) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
    }
    case UrbFunction::BulkOrInterruptTransfer:
    case UrbFunction::IsochTransfer: {
      t.packets = urb.packets;
      t.rest = urb.rest;
      // An OUT transfer completes at once unless hold_out is on, and holding does not touch
      // isochronous ones. What goes on below is thus an IN transfer or a held OUT.
      if (!in && !(m_hold_out && urb.function == UrbFunction::BulkOrInterruptTransfer)) {
        t.data.assign(urb.buffer.begin(), urb.buffer.end());
        urb.transferred = t.length;
        for (auto& p : urb.packets) p.status = USBD_STATUS_SUCCESS;
        return finish(USBD_STATUS_SUCCESS, STATUS_SUCCESS);
      }
      if (!in) t.data.assign(urb.buffer.begin(), urb.buffer.end());
      Pending p{request, std::static_pointer_cast<usb::Urb>(request->context), 0};
      auto& waiting = m_waiting_data[t.endpoint];
      if (in && !waiting.empty()) {
        auto bytes = std::move(waiting.front());
        waiting.pop_front();
        m_transfers.push_back(std::move(t));
        // An index, not a pointer: m_transfers moves its elements when it grows.
        p.record = m_transfers.size() - 1;
        deliver(p, bytes);
        m_cv.notify_all();
        // Queued before the lock goes: an endpoint's transfers complete in the order
        // their data came, as on a real pipe.
        complete_later(request, STATUS_SUCCESS);
        return STATUS_PENDING;
      }
      m_transfers.push_back(std::move(t));
      p.record = m_transfers.size() - 1;
      // Marked and queued before the lock goes, because send_in or unplug may complete the request
      // immediately afterwards.
      request->mark_pending();
      // The record t has been moved from, so the endpoint is read back from the stored copy.
      const std::uint8_t ep = m_transfers.back().endpoint;
      m_pending[ep].push_back(p);
      m_cv.notify_all();
      lock.unlock();
      // A weak reference, so that a request still waiting neither keeps the device alive nor calls
      // into a destroyed one.
      std::weak_ptr<SimulatedDongle> self = weak_from_this();
      if (!request->set_cancel_routine([self](Request& r) {
            if (auto s = self.lock()) s->cancel_pending(r.shared_from_this());
          }))
        cancel_pending(request);
      return STATUS_PENDING;
    }
  }
  return finish(USBD_STATUS_STALL_PID, STATUS_INVALID_PARAMETER);
}

// Copies incoming bytes into a waiting URB and brings its record up to date. The caller holds
// m_mutex and completes the request afterwards.
void SimulatedDongle::deliver(Pending& p, std::span<const std::uint8_t> bytes) {
  auto& urb = *p.urb;
  auto& record = m_transfers[p.record];
  if (urb.function == UrbFunction::IsochTransfer) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < urb.packets.size(); ++i) {
      auto& packet = urb.packets[i];
      // A packet's room ends where the next one starts, or at the end of the buffer for the last.
      // With offsets 0, 9 and 18 in a 27-byte buffer, 20 bytes are split into 9, 9 and 2.
      const std::size_t end = i + 1 < urb.packets.size() ? urb.packets[i + 1].offset : urb.buffer.size();
      const std::size_t room = end > packet.offset ? end - packet.offset : 0;
      const std::size_t n = std::min(room, bytes.size() - used);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(used), n, urb.buffer.begin() + packet.offset);
      packet.length = static_cast<std::uint32_t>(n);
      packet.status = USBD_STATUS_SUCCESS;
      used += n;
    }
    urb.transferred = static_cast<std::uint32_t>(used);
    record.packets = urb.packets;
  } else {
    // Bytes that do not fit are dropped, not kept for the next transfer: 100 bytes into a 64-byte
    // buffer leave 64.
    const std::size_t n = std::min(bytes.size(), urb.buffer.size());
    std::copy_n(bytes.begin(), n, urb.buffer.begin());
    urb.transferred = static_cast<std::uint32_t>(n);
  }
  urb.status = USBD_STATUS_SUCCESS;
  record.data.assign(urb.buffer.begin(), urb.buffer.begin() + urb.transferred);
  record.status = USBD_STATUS_SUCCESS;
}

// Searches the queues of all endpoints for the request. Finding none means that another path has
// already taken it out and will complete it, so nothing is done.
void SimulatedDongle::cancel_pending(const RequestPtr& request) {
  std::unique_lock lock(m_mutex);
  for (auto& [ep, queue] : m_pending) {
    auto it = std::find_if(queue.begin(), queue.end(), [&](const Pending& p) { return p.request == request; });
    if (it == queue.end()) continue;
    it->urb->status = USBD_STATUS_CANCELED;
    m_transfers[it->record].status = USBD_STATUS_CANCELED;
    queue.erase(it);
    lock.unlock();
    complete_later(request, STATUS_CANCELLED);
    return;
  }
}

// Hands one block of bytes to the oldest waiting transfer, or stores it for a later one if none
// waits. Each call fills one transfer; blocks are not joined.
void SimulatedDongle::send_in(std::uint8_t endpoint, std::vector<std::uint8_t> bytes) {
  std::unique_lock lock(m_mutex);
  auto& queue = m_pending[endpoint];
  if (queue.empty()) {
    m_waiting_data[endpoint].push_back(std::move(bytes));
    return;
  }
  Pending p = queue.front();
  queue.pop_front();
  p.request->take_cancel_routine();
  deliver(p, bytes);
  complete_later(p.request, STATUS_SUCCESS);  // under the lock: in the order the data came
}

// Turning the hold off affects new transfers only; those already held need release_out.
void SimulatedDongle::hold_out(bool hold) {
  std::lock_guard lock(m_mutex);
  m_hold_out = hold;
}

// Completes the oldest held transfer of the endpoint as fully sent, one for each call, and does
// nothing when none waits.
void SimulatedDongle::release_out(std::uint8_t endpoint) {
  std::unique_lock lock(m_mutex);
  auto& queue = m_pending[endpoint];
  if (queue.empty()) return;
  Pending p = queue.front();
  queue.pop_front();
  p.request->take_cancel_routine();
  p.urb->transferred = static_cast<std::uint32_t>(p.urb->buffer.size());
  p.urb->status = USBD_STATUS_SUCCESS;
  lock.unlock();
  complete_later(p.request, STATUS_SUCCESS);
}

void SimulatedDongle::fail_next(UrbFunction function, USBD_STATUS usbd, NTSTATUS status, int count) {
  std::lock_guard lock(m_mutex);
  // Replaces an earlier plan for the same function, so the counts do not add up.
  m_faults[function] = Fault{usbd, status, count};
}

void SimulatedDongle::unplug() {
  std::map<std::uint8_t, std::deque<Pending>> pending;
  {
    std::lock_guard lock(m_mutex);
    m_plugged = false;
    // Once the entries are swapped out under the lock, they belong to this call and can be
    // completed without holding it.
    pending.swap(m_pending);
  }
  for (auto& [ep, queue] : pending)
    for (auto& p : queue) {
      p.request->take_cancel_routine();
      p.urb->status = USBD_STATUS_DEV_NOT_RESPONDING;
      complete_later(p.request, STATUS_NO_SUCH_DEVICE);
    }
  if (m_dfu) m_dfu->unplug();
}

bool SimulatedDongle::plugged() const {
  std::lock_guard lock(m_mutex);
  return m_plugged;
}

std::vector<SimulatedDongle::Transfer> SimulatedDongle::transfers() const {
  std::lock_guard lock(m_mutex);
  return m_transfers;
}

// Records of transfers still waiting must survive, since deliver and cancel_pending write to them
// by index. They are moved to the front in endpoint order and renumbered: if 0x81 waits on record
// 4 and 0x82 on record 1, they become 0 and 1.
void SimulatedDongle::forget_transfers() {
  std::lock_guard lock(m_mutex);
  std::vector<Transfer> kept;
  for (auto& [ep, queue] : m_pending) {
    for (auto& p : queue) {
      kept.push_back(std::move(m_transfers[p.record]));
      p.record = kept.size() - 1;
    }
  }
  m_transfers = std::move(kept);
}

std::size_t SimulatedDongle::pending(std::uint8_t endpoint) const {
  std::lock_guard lock(m_mutex);
  auto it = m_pending.find(endpoint);
  return it == m_pending.end() ? 0 : it->second.size();
}

// Blocks until at least count transfers wait on the endpoint, woken by the notifications submit
// sends. There is no timeout, so the transfers have to come from another thread or be there
// already.
void SimulatedDongle::wait_pending(std::uint8_t endpoint, std::size_t count) const {
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [&] {
    auto it = m_pending.find(endpoint);
    return (it == m_pending.end() ? 0 : it->second.size()) >= count;
  });
}

int SimulatedDongle::port_resets() const {
  std::lock_guard lock(m_mutex);
  return m_resets;
}

// Maps interface numbers to their alternate settings; an interface appears once a select has named
// it.
std::map<std::uint8_t, std::uint8_t> SimulatedDongle::selected_alternates() const {
  std::lock_guard lock(m_mutex);
  return m_alternates;
}

bool SimulatedDongle::configured() const {
  std::lock_guard lock(m_mutex);
  return m_configured;
}

void SimulatedDongle::flush() { m_completions.flush(); }

}  // namespace ulvor::platform::sim
