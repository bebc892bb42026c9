#include "usbdfu/driver.h"

#include "platform/registry/registry.h"
#include "platform/wdm/names.h"
#include "usbdfu/configuration.h"
#include "usbdfu/dongle_device.h"

namespace ulvor::usbdfu {

using namespace platform;
using namespace platform::wdm;

NTSTATUS UsbDfuDriver::driver_entry(std::string_view registry_path) {
  const auto parameters = parameters_path(registry_path);
  if (!parameters) return STATUS_INVALID_PARAMETER;
  m_fd_name = std::string(kDefaultFdName);
  const auto key = registry::Key::open(registry::Hive::LocalMachine,
                                       std::string(kServicesKey) + "\\" + *parameters, registry::View::Bits64);
  if (key)
    if (auto value = key->value("FDName"); value && value->type == registry::ValueType::String) {
      auto text = registry::valueText(*value);
      // The prefix buffer holds 255 characters.
      if (text.size() > 255) text.resize(255);
      m_fd_name = text;
    }
  return STATUS_SUCCESS;
}

int UsbDfuDriver::take_link_number() {
  std::lock_guard lock(m_links_lock);
  for (int i = 0; i < kNameNumbers; ++i)
    if (!m_links_in_use[i]) {
      m_links_in_use[i] = 1;
      return i;
    }
  return -1;
}

void UsbDfuDriver::free_link_number(int number) {
  std::lock_guard lock(m_links_lock);
  if (number >= 0 && number < kNameNumbers) m_links_in_use[number] = 0;
}

NTSTATUS UsbDfuDriver::add_device(std::shared_ptr<Device> physical, const std::string& physical_name,
                                  std::shared_ptr<DongleDevice>& out) {
  if (!physical) return STATUS_NO_SUCH_DEVICE;
  std::shared_ptr<DongleDevice> device(new DongleDevice(*this, physical, physical_name));

  // The device object's name: the first free number.
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  for (int n = 0; n < kNameNumbers; ++n) {
    const std::string name = "\\Device\\" + m_fd_name + std::to_string(n);
    status = names::create_device(name, device);
    if (status == STATUS_OBJECT_NAME_COLLISION) {
      status = STATUS_INSUFFICIENT_RESOURCES;
      continue;
    }
    if (!NT_SUCCESS(status)) return status;
    device->m_device_number = n;
    device->m_device_name = name;
    break;
  }
  if (!NT_SUCCESS(status)) return status;
  auto undo_name = [&] { names::delete_device(device->m_device_name); };

  const int link = take_link_number();
  if (link < 0) {
    undo_name();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  device->m_link_number = link;
  auto undo = [&] {
    free_link_number(link);
    device->m_link_number = -1;
    undo_name();
  };
  status = names::register_interface(physical_name, kDongleInterfaceGuid, device->m_interface_link);
  if (!NT_SUCCESS(status)) {
    undo();
    return status;
  }

  // Capabilities, on a request of our own.
  auto caps = std::make_shared<DeviceCapabilities>();
  auto query = Request::create(Major::Pnp, pnp::QUERY_CAPABILITIES);
  query->set_status(STATUS_NOT_SUPPORTED);
  query->context = caps;
  status = call_and_wait(*physical, query);
  if (!NT_SUCCESS(status)) {
    undo();
    return status;
  }
  device->m_capabilities = *caps;
  device->m_idle_state = idle_device_state(caps->device_state);

  // Read contexts and the class request URB.
  for (int i = 0; i < kReadContexts; ++i) {
    auto context = pool_new<DongleDevice::ReadContext>(kTagReadContext);
    if (!context || !DongleDevice::prepare(*context)) {
      undo();
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    device->m_free_contexts.push_back(context.get());
    device->m_contexts.push_back(std::move(context));
  }
  device->m_class_urb = pool_new<usb::Urb>(kTagClassUrb);
  if (!device->m_class_urb) {
    undo();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  names::set_interface_state(device->m_interface_link, true);

  // "IdleTime" in the hardware key, written back as 0 when absent.
  std::uint32_t idle = 0;
  try {
    auto hardware = registry::Key::create(registry::Hive::LocalMachine,
                                          std::string(kEnumKey) + "\\" + physical_name + "\\Device Parameters",
                                          registry::View::Bits64);
    auto value = hardware.value("IdleTime");
    if (value && value->type == registry::ValueType::Dword && value->data.size() >= 4)
      idle = effective_idle_seconds(static_cast<std::uint32_t>(value->data[0] | value->data[1] << 8 |
                                                               value->data[2] << 16 | value->data[3] << 24));
    else if (!value)
      hardware.setDword("IdleTime", 0);
  } catch (const std::exception&) {
    idle = 0;
  }
  device->m_idle_period_ms = idle * 1000;
  std::weak_ptr<DongleDevice> weak = device;
  device->m_idle_timer = std::make_unique<Timer>([weak] {
    if (auto d = weak.lock()) d->idle_tick();
  });
  out = std::move(device);
  return STATUS_SUCCESS;
}

}  // namespace ulvor::usbdfu
