#include "usbdfu/dongle_device.h"

#include <algorithm>

#include "platform/registry/registry.h"
#include "platform/wdm/names.h"
#include "usbdfu/configuration.h"
#include "usbdfu/driver.h"

namespace ulvor::usbdfu {

using namespace platform;
using namespace platform::wdm;
using usb::UrbFunction;

DongleDevice::DongleDevice(UsbDfuDriver& driver, std::shared_ptr<Device> lower, std::string physical_name)
    : m_driver(driver), m_lower(std::move(lower)), m_physical_name(std::move(physical_name)) {}

DongleDevice::~DongleDevice() {
  if (m_idle_timer) m_idle_timer->cancel_and_wait();
  m_idle_timer.reset();
  m_power_work.flush();
}

bool DongleDevice::prepare(ReadContext& context) {
  context.urb = pool_new<usb::Urb>(kTagReadUrb);
  return static_cast<bool>(context.urb);
}

int DongleDevice::stack_size() const { return m_lower->stack_size() + 1; }

std::string DongleDevice::link_name() const {
  const int n = m_link_number.load();
  if (n < 0) return {};
  return "\\DosDevices\\" + m_driver.fd_name() + (m_dfu_mode ? "DFU" : "") + std::to_string(n);
}

void DongleDevice::increment() {
  std::lock_guard lock(m_count_lock);
  if (++m_outstanding == 2) m_stop_event.clear();
}

void DongleDevice::decrement() {
  std::lock_guard lock(m_count_lock);
  const int n = --m_outstanding;
  if (n == 1) m_stop_event.set();
  if (n == 0) m_remove_event.set();
}

int DongleDevice::outstanding() const {
  std::lock_guard lock(m_count_lock);
  return m_outstanding;
}

bool DongleDevice::accepts_requests() const {
  return m_started && !m_removed && !m_remove_pending && !m_stop_pending;
}

std::size_t DongleDevice::kept_interfaces() const {
  std::lock_guard lock(m_config_lock);
  return static_cast<std::size_t>(std::count_if(m_interfaces.begin(), m_interfaces.end(),
                                                [](const auto& i) { return i.has_value(); }));
}

NTSTATUS DongleDevice::call(const RequestPtr& request) {
  if (m_removed && request->major() != Major::Pnp && request->major() != Major::Power &&
      request->major() != Major::Close) {
    request->complete(STATUS_DELETE_PENDING, 0);
    return STATUS_DELETE_PENDING;
  }
  switch (request->major()) {
    case Major::Create:
      return dispatch_create(request);
    case Major::Close:
      return dispatch_close(request);
    case Major::Read:
      return dispatch_read(request);
    case Major::Write:
      return dispatch_write(request);
    case Major::DeviceControl:
      return dispatch_control(request);
    case Major::Pnp:
      return dispatch_pnp(request);
    case Major::Power:
      return dispatch_power(request);
    case Major::SystemControl: {
      increment();
      const NTSTATUS status = m_lower->call(request);
      decrement();
      return status;
    }
    default:
      request->complete(STATUS_INVALID_DEVICE_REQUEST, 0);
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NTSTATUS DongleDevice::pass_down(const RequestPtr& request) { return m_lower->call(request); }

NTSTATUS DongleDevice::pass_down_and_wait(const RequestPtr& request) {
  auto done = std::make_shared<Event>(Event::Kind::Notification, false);
  request->push_completion([done](Request&) {
    done->set();
    return CompletionResult::MoreProcessingRequired;
  });
  m_lower->call(request);
  done->wait();
  return request->status();
}

// ---- plug and play ----

NTSTATUS DongleDevice::dispatch_pnp(const RequestPtr& request) {
  increment();
  NTSTATUS status = STATUS_SUCCESS;
  switch (request->minor()) {
    case pnp::START_DEVICE:
      status = pass_down_and_wait(request);
      if (NT_SUCCESS(status)) status = start();
      request->complete(status, 0);
      break;
    case pnp::STOP_DEVICE:
      status = stop();
      if (!NT_SUCCESS(status))
        request->complete(status, 0);
      else
        status = pass_down(request);
      break;
    case pnp::REMOVE_DEVICE:
      remove(request);
      return STATUS_SUCCESS;
    case pnp::SURPRISE_REMOVAL:
      surprise_removal(request);
      return STATUS_SUCCESS;
    case pnp::QUERY_REMOVE_DEVICE:
    case pnp::CANCEL_REMOVE_DEVICE:
      if (m_started) {
        m_remove_pending = request->minor() == pnp::QUERY_REMOVE_DEVICE;
        request->set_status(STATUS_SUCCESS);
      }
      status = pass_down(request);
      break;
    case pnp::QUERY_STOP_DEVICE:
      if (m_started && m_writes_in_flight.load() > 0) {
        status = STATUS_UNSUCCESSFUL;
        request->complete(status, 0);
        break;
      }
      if (m_started) {
        m_stop_pending = true;
        request->set_status(STATUS_SUCCESS);
      }
      status = pass_down(request);
      break;
    case pnp::CANCEL_STOP_DEVICE:
      if (m_started) {
        m_stop_pending = false;
        request->set_status(STATUS_SUCCESS);
      }
      status = pass_down(request);
      break;
    case pnp::QUERY_CAPABILITIES:
      status = pass_down_and_wait(request);
      if (NT_SUCCESS(status))
        if (auto caps = std::static_pointer_cast<DeviceCapabilities>(request->context)) caps->surprise_removal_ok = true;
      request->complete(status, request->information());
      break;
    default:
      status = pass_down(request);
      break;
  }
  decrement();
  return status;
}

NTSTATUS DongleDevice::send_urb(std::shared_ptr<usb::Urb> urb) {
  return call_and_wait(*m_lower, usb::make_urb_request(std::move(urb)));
}

NTSTATUS DongleDevice::read_descriptor(std::uint8_t type, std::vector<std::uint8_t>& out, std::uint32_t length) {
  auto urb = std::make_shared<usb::Urb>();
  urb->function = UrbFunction::GetDescriptorFromDevice;
  urb->descriptor_type = type;
  out.assign(length, 0);
  urb->buffer = out;
  const NTSTATUS status = send_urb(urb);
  out.resize(std::min<std::size_t>(urb->transferred, length));
  return status;
}

void DongleDevice::apply_soft_remove_setting() {
  if (m_device_descriptor.size() < 14) return;
  const auto& d = m_device_descriptor;
  const std::string key = usb_flags_key(static_cast<std::uint16_t>(d[8] | d[9] << 8),
                                        static_cast<std::uint16_t>(d[10] | d[11] << 8),
                                        static_cast<std::uint16_t>(d[12] | d[13] << 8));
  const std::string path = std::string(kControlKey) + key;
  try {
    auto existing = registry::Key::open(registry::Hive::LocalMachine, path, registry::View::Bits64);
    if (!existing) {
      registry::Key::create(registry::Hive::LocalMachine, path, registry::View::Bits64)
          .setDword("DisableOnSoftRemove", 1);
      return;
    }
    // Absent reads back as the default, and only then is the value written.
    std::uint32_t value = kSoftRemoveAbsent;
    if (auto v = existing->value("DisableOnSoftRemove"); v && v->data.size() >= 4)
      value = static_cast<std::uint32_t>(v->data[0] | v->data[1] << 8 | v->data[2] << 16 | v->data[3] << 24);
    if (value == kSoftRemoveAbsent) existing->setDword("DisableOnSoftRemove", 1);
  } catch (const std::exception&) {
  }
}

void DongleDevice::query_bus_interface() {
  auto bus = std::make_shared<usb::UsbdiBusInterface>();
  auto query = Request::create(Major::Pnp, pnp::QUERY_INTERFACE);
  query->set_status(STATUS_NOT_SUPPORTED);
  query->context = bus;
  if (NT_SUCCESS(call_and_wait(*m_lower, query))) m_high_speed = bus->high_speed;
}

NTSTATUS DongleDevice::configure() {
  std::vector<std::uint8_t> descriptor;
  std::uint32_t length = kFirstConfigurationBuffer;
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  for (int attempt = 0; attempt < kConfigurationAttempts; ++attempt) {
    status = read_descriptor(2, descriptor, length);
    if (status == STATUS_INSUFFICIENT_RESOURCES) continue;
    if (!NT_SUCCESS(status)) return status;
    const std::uint32_t total = descriptor.size() >= 4 ? static_cast<std::uint32_t>(descriptor[2] | descriptor[3] << 8) : 0;
    if (total > length) {
      length = total;
      status = STATUS_INSUFFICIENT_RESOURCES;
      --attempt;  // a longer buffer is not a failed attempt
      continue;
    }
    break;
  }
  if (!NT_SUCCESS(status)) return status;

  auto urb = std::make_shared<usb::Urb>();
  urb->function = UrbFunction::SelectConfiguration;
  urb->configuration_descriptor = descriptor;
  for (auto number : interface_numbers(descriptor)) urb->interfaces.push_back({number, 0, 0, 0, 0, {}});
  if (urb->interfaces.empty()) return STATUS_INSUFFICIENT_RESOURCES;
  status = send_urb(urb);
  if (!NT_SUCCESS(status)) return status;

  std::lock_guard lock(m_config_lock);
  m_configuration = urb->configuration;
  m_configuration_descriptor = std::move(descriptor);
  for (std::size_t i = 0; i < m_interfaces.size(); ++i)
    m_interfaces[i] = i < urb->interfaces.size() ? std::optional(urb->interfaces[i]) : std::nullopt;
  m_interrupt_in = m_bulk_in = m_bulk_out = m_iso_in = m_iso_out = 0;
  for (const auto& info : urb->interfaces)
    for (const auto& pipe : info.pipes) {
      const bool in = (pipe.endpoint & 0x80) != 0;
      if (pipe.type == usb::PipeType::Bulk && in && !m_bulk_in) m_bulk_in = pipe.handle;
      if (pipe.type == usb::PipeType::Bulk && !in && !m_bulk_out) m_bulk_out = pipe.handle;
      if (pipe.type == usb::PipeType::Interrupt && !m_interrupt_in) m_interrupt_in = pipe.handle;
      if (pipe.type == usb::PipeType::Isochronous && in) m_iso_in = pipe.handle;
      if (pipe.type == usb::PipeType::Isochronous && !in) {
        m_iso_out = pipe.handle;
        m_iso_packet_size = pipe.max_packet_size;
      }
    }
  return STATUS_SUCCESS;
}

NTSTATUS DongleDevice::start() {
  std::vector<std::uint8_t> device_descriptor;
  if (!NT_SUCCESS(read_descriptor(1, device_descriptor, 18)) || device_descriptor.size() < 18)
    return STATUS_INSUFFICIENT_RESOURCES;
  {
    std::lock_guard lock(m_config_lock);
    m_device_descriptor = device_descriptor;
  }
  apply_soft_remove_setting();
  query_bus_interface();
  NTSTATUS status = configure();
  if (!NT_SUCCESS(status)) return status;
  // Alternate setting 0 of the isochronous interface; its result is not used.
  select_alternate_setting(m_high_speed ? 2 : 1, 0);
  {
    std::lock_guard lock(m_config_lock);
    m_dfu_mode = is_dfu_mode(device_descriptor, m_interfaces[0] ? &*m_interfaces[0] : nullptr);
  }
  const std::string link = link_name();
  status = names::create_link(link, m_device_name);
  // A restart finds the link it made before.
  if (status == STATUS_OBJECT_NAME_COLLISION && names::link_target(link) == m_device_name) status = STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) return status;
  m_started = true;
  m_remove_pending = false;
  if (m_idle_period_ms > 0)
    m_idle_timer->set(std::chrono::milliseconds(m_idle_period_ms), std::chrono::milliseconds(m_idle_period_ms));
  return STATUS_SUCCESS;
}

NTSTATUS DongleDevice::stop() {
  m_iso_reads_off = true;
  set_reading(false);
  {
    std::lock_guard lock(m_config_lock);
    m_device_descriptor.clear();
    m_configuration_descriptor.clear();
    for (auto& i : m_interfaces) i.reset();
  }
  auto urb = std::make_shared<usb::Urb>();
  urb->function = UrbFunction::SelectConfiguration;
  const NTSTATUS status = send_urb(urb);
  if (NT_SUCCESS(status)) m_started = false;
  m_stop_pending = false;
  return status;
}

void DongleDevice::cancel_everything() {
  cancel_reads_in_flight();
  complete_parked(m_hci, STATUS_CANCELLED);
  complete_parked(m_acl, STATUS_CANCELLED);
}

void DongleDevice::delete_link() {
  const int n = m_link_number.load();
  if (n < 0) return;
  const std::string link = link_name();
  m_driver.free_link_number(n);
  // Only a link of ours: a start that met another device's link under this name made none.
  if (names::link_target(link) == m_device_name) names::delete_link(link);
  m_link_number = -1;
}

void DongleDevice::remove(const RequestPtr& request) {
  m_iso_reads_off = true;
  decrement();  // this request's own count
  mark_removed();
  cancel_everything();
  // The timer's DPC and any power-down it queued finish before the device goes.
  m_idle_timer->cancel_and_wait();
  m_power_work.flush();
  request->set_status(STATUS_SUCCESS);
  pass_down(request);
  decrement();  // the base count
  m_remove_event.wait();
  names::set_interface_state(m_interface_link, false);
  {
    std::lock_guard lock(m_config_lock);
    m_device_descriptor.clear();
    m_configuration_descriptor.clear();
    for (auto& i : m_interfaces) i.reset();
  }
  for (Side* side : {&m_hci, &m_acl}) {
    std::lock_guard lock(side->lock);
    side->queue.clear();
  }
  {
    std::lock_guard lock(m_contexts_lock);
    m_free_contexts.clear();
    m_contexts.clear();
  }
  m_class_urb.reset();
  delete_link();
  names::delete_device(m_device_name);
}

void DongleDevice::surprise_removal(const RequestPtr& request) {
  m_iso_reads_off = true;
  decrement();  // this request's own count
  mark_removed();
  cancel_everything();
  names::set_interface_state(m_interface_link, false);
  m_stop_event.wait();
  delete_link();
  request->set_status(STATUS_SUCCESS);
  pass_down(request);
}

// ---- power ----

NTSTATUS DongleDevice::request_power(int state) {
  if (state == m_power_state.load()) return STATUS_SUCCESS;
  m_power_request = true;
  increment();
  auto request = Request::create(Major::Power, power::SET_POWER);
  request->context = std::make_shared<power::Request>(power::Request{power::Type::Device, state});
  std::weak_ptr<DongleDevice> weak = weak_from_this();
  request->push_completion([weak, state](Request&) {
    if (auto self = weak.lock()) {
      self->m_power_request = false;
      if (state < self->m_idle_state) self->m_power_event.set();
      self->decrement();
    }
    return CompletionResult::Continue;
  });
  call(request);
  return STATUS_PENDING;
}

NTSTATUS DongleDevice::dispatch_power(const RequestPtr& request) {
  auto what = std::static_pointer_cast<power::Request>(request->context);
  if (!what || (request->minor() != power::SET_POWER && request->minor() != power::QUERY_POWER))
    return pass_down(request);
  if (what->type == power::Type::System) {
    const int system_state = std::clamp(what->state, 1, 6);
    const std::uint8_t minor = request->minor();
    std::weak_ptr<DongleDevice> weak = weak_from_this();
    request->push_completion([weak, system_state, minor](Request& system) {
      auto self = weak.lock();
      if (!self || !NT_SUCCESS(system.status())) return CompletionResult::Continue;
      {
        std::lock_guard lock(self->m_power_lock);
        self->m_pending_system_power = system.shared_from_this();
      }
      // The device request goes from the power thread: the system request is ours again
      // only once this routine has returned.
      const int device_state = self->m_capabilities.device_state[system_state];
      self->m_power_work.queue([weak, minor, device_state] {
        auto s = weak.lock();
        if (!s) return;
        auto device_request = Request::create(Major::Power, minor);
        device_request->context =
            std::make_shared<power::Request>(power::Request{power::Type::Device, device_state});
        device_request->push_completion([weak](Request& d) {
          if (auto s2 = weak.lock()) {
            RequestPtr pending;
            {
              std::lock_guard lock(s2->m_power_lock);
              pending = std::move(s2->m_pending_system_power);
            }
            if (pending) pending->complete(d.status(), 0);
          }
          return CompletionResult::Continue;
        });
        s->call(device_request);
      });
      return CompletionResult::MoreProcessingRequired;
    });
    return pass_down(request);
  }
  if (request->minor() == power::QUERY_POWER) return pass_down(request);

  const int state = what->state;
  if (state == power::D0) {
    RequestPtr pending;
    {
      std::lock_guard lock(m_power_lock);
      pending = std::move(m_pending_system_power);
    }
    if (pending) pending->complete(STATUS_SUCCESS, 0);
  }
  if (state >= m_power_state.load()) {
    if (!pool::take(kTagPowerWork, sizeof(int))) {
      request->complete(STATUS_INSUFFICIENT_RESOURCES, 0);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    request->mark_pending();
    m_power_work.queue([this, request, state] {
      pool::give_back(kTagPowerWork, sizeof(int));
      m_power_state = state;
      set_reading(false);
      cancel_reads_in_flight();
      request->set_status(STATUS_SUCCESS);
      pass_down(request);
    });
    return STATUS_PENDING;
  }
  std::weak_ptr<DongleDevice> weak = weak_from_this();
  request->push_completion([weak, state](Request& r) {
    if (auto self = weak.lock(); self && NT_SUCCESS(r.status())) self->finish_power_up(state);
    return CompletionResult::Continue;
  });
  return pass_down(request);
}

void DongleDevice::finish_power_up(int state) {
  m_power_state = state;
  // A dongle in DFU mode has no interrupt or bulk pipes: nothing to read.
  if (!m_dfu_mode) {
    set_reading(true);
    post_reads();
  }
  if (m_idle_period_ms > 0 && !m_removed)
    m_idle_timer->set(std::chrono::milliseconds(m_idle_period_ms), std::chrono::milliseconds(m_idle_period_ms));
}

void DongleDevice::idle_tick() {
  if (m_opened || m_power_state.load() != power::D0) return;
  std::weak_ptr<DongleDevice> weak = weak_from_this();
  m_power_work.queue([weak] {
    if (auto self = weak.lock(); self && !self->m_opened && self->m_power_state.load() == power::D0) self->power_down();
  });
}

void DongleDevice::flush_power_work() { m_power_work.flush(); }

void DongleDevice::power_down() {
  if (m_idle_state == 0 || !accepts_requests() || m_power_request || m_opened || m_dfu_mode) return;
  {
    std::lock_guard lock(m_power_lock);
    if (m_pending_system_power) return;
  }
  m_idle_timer->cancel();
  set_reading(false);
  cancel_reads_in_flight();
  m_stop_event.wait();
  request_power(m_idle_state);
}

void DongleDevice::wake() {
  if (!accepts_requests() || m_power_request || !m_opened) return;
  {
    std::lock_guard lock(m_power_lock);
    if (m_pending_system_power) return;
  }
  if (request_power(power::D0) == STATUS_PENDING && power::D0 < m_idle_state) {
    m_power_event.wait();
    m_power_event.clear();
  }
}

}  // namespace ulvor::usbdfu
