/*
 * Follows USB arrivals and removals and keeps one started driver device for each listed dongle
 * that is plugged in. Changes enter through handle(), from the monitor's callback or from
 * start()'s pass over the devices already present, and go on to arrive() or leave(). Both run with
 * m_mutex held, which guards the table of held dongles and wakes link_of() waiters through
 * m_handled. A dongle enters the table once its start request has succeeded, and leaves it before
 * its removal requests are sent.
 */
#include "usbdfu/pnp/dongle_pnp_source.h"

#include <cstdio>

#include "platform/usb/libusb_bus.h"
#include "platform/wdm/status.h"
#include "usbdfu/dongle_device.h"
#include "usbdfu/driver.h"

namespace ulvor::usbdfu {

using namespace platform;
using namespace platform::wdm;

namespace {

// Fills from the right, so short values get leading zeros and digits beyond the width are lost:
// 0xA12 with 4 digits gives "0A12".
std::string hex(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return s;
}

std::string status_text(NTSTATUS status) { return "0x" + hex(static_cast<std::uint32_t>(status), 8); }

NTSTATUS send_pnp(Device& device, std::uint8_t minor) { return call_and_wait(device, Request::create(Major::Pnp, minor)); }

}  // namespace

DonglePnpSource::DonglePnpSource(UsbDfuDriver& driver, DongleList list, Options options)
    : m_driver(driver), m_list(std::move(list)), m_options(std::move(options)) {
  if (!m_options.open) m_options.open = usb::open_libusb_bus;
}

DonglePnpSource::~DonglePnpSource() { stop(); }

std::string DonglePnpSource::instance_name(const UsbId& id, const std::string& port_path) {
  std::string port = port_path;
  for (char& c : port) {
    // Replacing backslashes keeps the port a single path component; "1-1.4" stays as it is, while
    // "1-1:1.0" becomes "1-1_1.0".
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
    if (!kept) c = '_';
  }
  // A port of dots alone would read as a relative folder in the registry's tree.
  if (port.find_first_not_of('.') == std::string::npos) port.insert(0, "_");
  return "USB\\VID_" + hex(id.vendor, 4) + "&PID_" + hex(id.product, 4) + "\\" + port;
}

void DonglePnpSource::log(const std::string& line) const {
  if (m_options.log)
    m_options.log(line);
  else
    std::fprintf(stderr, "usbdfu: %s\n", line.c_str());
}

bool DonglePnpSource::start() {
  // A running source is left alone; stop() resets the monitor, so start() works again afterwards.
  if (m_monitor) return true;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = false;
  }
  for (const auto& entry : m_list.rejected) log("dongle list: \"" + entry + "\" is not a vendor:product pair; skipped");
  try {
    // The tree must exist before the monitor starts, because arrive() uses it on the monitor's
    // thread.
    m_tree = udev::open_udev_tree();
  } catch (const std::exception& e) {
    log(std::string("cannot read the USB devices: ") + e.what());
    return false;
  }
  m_monitor = udev::make_udev_monitor({"usb"});
  if (!m_monitor->start([this](const udev::uevent_t& event) { handle(event); })) {
    log("cannot follow USB arrivals and removals");
    // Without the reset, a later start() would take the failed monitor for a running one and
    // return true.
    m_monitor.reset();
    return false;
  }
  // After the monitor listens, so that no arrival falls between the two; one seen twice
  // is taken once.
  std::vector<udev::node_t> present;
  {
    // The monitor's thread may already be in arrive() using the same tree. The lock ends before
    // the loop below, as handle() takes it again and the mutex is not recursive.
    std::lock_guard lock(m_mutex);
    present = m_tree->list("usb");
  }
  for (const auto& node : present) handle({"add", node});
  return true;
}

void DonglePnpSource::stop() {
  {
    std::lock_guard lock(m_mutex);
    // Set under the lock so that a link_of() about to sleep cannot miss the change.
    m_stopping = true;
  }
  m_handled.notify_all();
  // Called without m_mutex, which a change still being handled needs in order to finish.
  if (m_monitor) m_monitor->stop();
  m_monitor.reset();
  std::vector<Held> held;
  {
    std::lock_guard lock(m_mutex);
    held.swap(m_held);
  }
  m_handled.notify_all();
  // These dongles are still plugged in, so they get no surprise removal first, unlike in leave().
  for (auto& h : held) send_pnp(*h.device, pnp::REMOVE_DEVICE);
}

std::vector<std::shared_ptr<DongleDevice>> DonglePnpSource::devices() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::shared_ptr<DongleDevice>> out;
  for (const auto& h : m_held) out.push_back(h.device);
  return out;
}

std::string DonglePnpSource::link_of(const std::string& syspath, std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_mutex);
  std::string link;
  // The predicate runs with the lock held, at first and after each wake-up. A device without a
  // link counts as not ready, and a timeout leaves the result empty.
  m_handled.wait_for(lock, limit, [&] {
    for (const auto& h : m_held)
      if (h.syspath == syspath) link = h.device->link_name();
    return !link.empty() || m_stopping;
  });
  return link.substr(link.rfind('\\') == std::string::npos ? 0 : link.rfind('\\') + 1);
}

void DonglePnpSource::handle(const udev::uevent_t& event) {
  Change change;
  {
    // Held through the whole change, start request included, so the pass over present devices and
    // the monitor's thread cannot take the same dongle twice.
    std::lock_guard lock(m_mutex);
    if (event.action == "add")
      change = arrive(event.node);
    else if (event.action == "remove")
      change = leave(event.node.syspath);
    else
      return;
  }
  m_handled.notify_all();
  change.action = event.action;
  change.syspath = event.node.syspath;
  // Runs after m_mutex is released, so the observer may call devices().
  if (m_options.on_change) m_options.on_change(change);
}

DonglePnpSource::Change DonglePnpSource::arrive(const udev::node_t& node) {
  Change change;
  for (const auto& h : m_held)
    if (h.syspath == node.syspath) return change;
  // Only the USB device itself, not its interfaces.
  const auto usb_device = m_tree->usb_device_of(node.syspath);
  // An interface such as "1-1:1.0" resolves to its parent "1-1", so the paths differ and it is
  // ignored.
  if (!usb_device || usb_device->syspath != node.syspath) return change;
  change.id = {usb_device->vendor_id, usb_device->product_id};
  if (!m_list.contains(change.id)) return change;

  const std::string what = "dongle " + to_string(change.id) + " at " + usb_device->port_path;
  std::string devnode = node.devnode;
  // An event may carry no device node; the tree is then asked for it.
  if (devnode.empty())
    if (auto known = m_tree->node(node.syspath)) devnode = known->devnode;
  std::error_code error;
  auto bus = devnode.empty() ? nullptr : m_options.open(devnode, error);
  if (!bus) {
    log(what + ": cannot open " + (devnode.empty() ? "its usbfs node (none)" : devnode + ": " + error.message()) +
        "; dropped");
    change.outcome = Outcome::OpenFailed;
    return change;
  }
  std::shared_ptr<DongleDevice> device;
  NTSTATUS status = m_driver.add_device(bus, instance_name(change.id, usb_device->port_path), device);
  if (!NT_SUCCESS(status)) {
    log(what + ": the driver did not add it (status " + status_text(status) + "); dropped");
    change.outcome = Outcome::StartFailed;
    return change;
  }
  status = send_pnp(*device, pnp::START_DEVICE);
  if (!NT_SUCCESS(status)) {
    // As the system does with a device whose start failed: it is removed.
    send_pnp(*device, pnp::REMOVE_DEVICE);
    log(what + ": start failed (status " + status_text(status) + "); dropped");
    change.outcome = Outcome::StartFailed;
    return change;
  }
  const std::string link = device->link_name();
  log(what + ": started" + (link.empty() ? std::string() : " as " + link));
  // Added last, so link_of() and devices() see only dongles whose start succeeded.
  m_held.push_back({node.syspath, change.id, std::move(device), std::move(bus)});
  change.outcome = Outcome::Started;
  return change;
}

DonglePnpSource::Change DonglePnpSource::leave(const std::string& syspath) {
  Change change;
  for (auto it = m_held.begin(); it != m_held.end(); ++it) {
    if (it->syspath != syspath) continue;
    Held held = std::move(*it);
    // Invalidates the iterator, which is why the entry is moved out first and the loop is left by
    // returning.
    m_held.erase(it);
    change.id = held.id;
    send_pnp(*held.device, pnp::SURPRISE_REMOVAL);
    send_pnp(*held.device, pnp::REMOVE_DEVICE);
    log("dongle " + to_string(held.id) + " at " + syspath + ": removed");
    change.outcome = Outcome::Removed;
    return change;
  }
  return change;
}

}  // namespace ulvor::usbdfu
