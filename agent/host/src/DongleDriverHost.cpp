#include "UlvorlinkAgent/DongleDriverHost.h"

#include "CoreUtil/ILogHub.h"
#include "bridge/CDevBridge.h"
#include "dci/common/errors.h"
#include "dci/common/product_ids.h"
#include "dci/io/usb_io.h"
#include "platform/power/sleep_watcher.h"
#include "platform/wdm/device.h"
#include "platform/wdm/status.h"
#include "usbdfu/dongle_device.h"
#include "usbdfu/driver.h"
#include "usbdfu/pnp/dongle_pnp_source.h"
#include "usbdfu/port/driver_usb_io.h"

namespace ulvor::ulvorlink {

namespace wdm = platform::wdm;

namespace {
constexpr const char* kContext = "DongleDriverHost";
// The system state the dongles are told of while the system sleeps: logind does not say
// which one it enters, so the sleeping state USB devices keep their bus power in.
constexpr int kSleepingSystemState = 4;  // S3
constexpr int kWorkingSystemState = 1;   // S0
}  // namespace

std::vector<usbdfu::UsbId> defaultDongles() {
  std::vector<usbdfu::UsbId> ids;
  for (const auto& id : dci::dongle_driver_ids) ids.push_back({id.vendor_id, id.product_id});
  return ids;
}

DongleDriverHost::DongleDriverHost(std::shared_ptr<ILogHub> logHub) : m_logHub(std::move(logHub)) {}

DongleDriverHost::~DongleDriverHost() { stop(); }

void DongleDriverHost::log(int level, const std::string& text) {
  if (m_logHub) m_logHub->log(level, kContext, text);
}

bool DongleDriverHost::start() {
  std::lock_guard lock(m_mutex);
  if (m_source) return true;
  m_driver = std::make_unique<usbdfu::UsbDfuDriver>();
  const auto status = m_driver->driver_entry(kDongleDriverRegistryPath);
  if (!wdm::NT_SUCCESS(status)) {
    log(kLogError, "the dongle driver's entry failed (status " + std::to_string(status) + "); no dongle is taken");
    m_driver.reset();
    return false;
  }
  auto list = usbdfu::read_dongle_list(kDongleDriverRegistryPath, defaultDongles());
  std::string ids;
  for (const auto& id : list.ids) ids += (ids.empty() ? "" : " ") + usbdfu::to_string(id);
  log(kLogInfo, "the dongle driver takes " + (ids.empty() ? std::string("no dongle") : ids) + " (prefix \"" +
                    m_driver->fd_name() + "\")");
  usbdfu::DonglePnpSource::Options options;
  options.log = [this](const std::string& line) { log(kLogInfo, line); };
  auto source = std::make_shared<usbdfu::DonglePnpSource>(*m_driver, std::move(list), options);
  if (!source->start()) {
    m_driver.reset();
    return false;
  }
  m_source = std::move(source);
  m_sleep = std::make_unique<platform::power::SleepWatcher>();
  if (const auto error = m_sleep->start([this](bool sleeping) { systemSleeps(sleeping); })) {
    log(kLogInfo, "no system sleep notices (" + error.message() + "); the dongles stay in their power state");
    m_sleep.reset();
  }
  return true;
}

void DongleDriverHost::stop() {
  // The sleep thread first: it reaches the devices the source is about to remove.
  std::unique_ptr<platform::power::SleepWatcher> sleep;
  std::shared_ptr<usbdfu::DonglePnpSource> source;
  {
    std::lock_guard lock(m_mutex);
    sleep = std::move(m_sleep);
    source = std::move(m_source);
  }
  sleep.reset();
  if (source) {
    source->stop();
    log(kLogInfo, "the dongle driver stopped");
  }
  source.reset();
  std::lock_guard lock(m_mutex);
  m_driver.reset();
}

void DongleDriverHost::systemSleeps(bool sleeping) {
  std::vector<std::shared_ptr<usbdfu::DongleDevice>> devices;
  {
    std::lock_guard lock(m_mutex);
    if (m_source) devices = m_source->devices();
  }
  const int state = sleeping ? kSleepingSystemState : kWorkingSystemState;
  for (const auto& device : devices) {
    auto request = wdm::Request::create(wdm::Major::Power, wdm::power::SET_POWER);
    request->context = std::make_shared<wdm::power::Request>(wdm::power::Request{wdm::power::Type::System, state});
    const auto status = wdm::call_and_wait(*device, request);
    log(kLogInfo, std::string(sleeping ? "system sleeps: " : "system woke: ") + device->link_name() + " status " +
                      std::to_string(status));
  }
}

void DongleDriverHost::useForFirmwareUpdates(const std::shared_ptr<DongleDriverHost>& host) {
  if (!host) {
    CDevBridge::setDfuIoOpener(nullptr);
    return;
  }
  CDevBridge::setDfuIoOpener(
      [weak = std::weak_ptr<DongleDriverHost>(host)](const dci::usb_dfu_device_t& device) -> std::unique_ptr<dci::USBIO> {
        auto self = weak.lock();
        return self ? self->openDfuIo(device) : nullptr;
      });
}

std::unique_ptr<dci::USBIO> DongleDriverHost::openDfuIo(const dci::usb_dfu_device_t& device) {
  std::shared_ptr<usbdfu::DonglePnpSource> source;
  {
    std::lock_guard lock(m_mutex);
    source = m_source;
  }
  if (!source || !source->lists({device.vendor_id, device.product_id})) return nullptr;
  const std::string link = source->link_of(device.syspath, kDongleLinkWait);
  if (link.empty()) {
    log(kLogError, "the dongle at " + device.syspath + " has no link of the driver");
    throw dci::dci_system_error(std::make_error_code(std::errc::no_such_device), "PDeviceIO could not CreateFile");
  }
  log(kLogInfo, "firmware update of the dongle at " + device.syspath + " through " + link);
  return std::make_unique<usbdfu::port::DriverUSBIO>(link, dci::kDfuInterfaceClass, dci::kDfuInterfaceSubclass);
}

}  // namespace ulvor::ulvorlink
