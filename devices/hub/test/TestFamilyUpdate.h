/*
 * Runs a whole DFU download inside one call: the image is taken from the bundle, an updater is
 * stepped until it finishes, and its outcome goes to the progress object. The headset creates the
 * update on request and passes it the same simulated device it holds itself, so whoever else
 * shares that device can inspect the image afterwards.
 */
#pragma once
// The firmware update of the hub tests' headset family: the package's image goes by USB
// DFU into the device's DFU function, a simulated DFU device; and a headset of the family
// that has only that update. The hub's tests and benchmarks share them.
#include <chrono>
#include <memory>
#include <mutex>

#include "dci/common/errors.h"
#include "dci/device/unknown_usb_device.h"
#include "dci/io/usb_io.h"
#include "dci/update/dfu_updater.h"
#include "dci/update/firmware_update.h"
#include "platform/sim/virtual_dfu_device.h"
#include "usb_dfu_transport.h"

namespace ulvor::ulvorlink::testing {

class TestFamilyUpdate : public dci::CFirmwareUpdate {
 public:
  TestFamilyUpdate(std::shared_ptr<dci::UpdatableDevice> device, std::shared_ptr<platform::sim::VirtualDfuDevice> dfu)
      : CFirmwareUpdate(std::move(device)), dfu_(std::move(dfu)) {}

 protected:
  void perform_actual_firmware_update(dci::FirmwareBundle& bundle, const dci::fw_update_options_t& options,
                                      dci::UpdateProgress& progress) override {
    const auto component = device->get_firmware_component();
    // This return and the throw for a missing image both come before enter_maintenance, so neither
    // leaves the device in maintenance.
    if (is_update_required(component, "", bundle, options, true)) return;
    const auto image = bundle.get_component(component);
    if (!image) throw dci::dci_exception(dci::result_e::FirmwareBundleInvalid, "no image for the firmware component");
    device->enter_maintenance();
    progress.start_component(component);
    // Holds the outcome too: kFinished only ends the loop, and any state but Succeeded is then
    // reported as a failure.
    dci::retry_counters_t counters{dci::fwu_state_e::InProgress};
    // The clock's wait function does nothing, so waits made through it cost no time.
    dci::DfuUpdater updater(counters, progress, *image, dci::dfu_device_ids_t{component.vendor_id, component.product_id},
                            dci::dfu_clock_t{{}, [](std::chrono::milliseconds) {}});
    updater.set_transport(transport());
    long step = 0;
    for (int r = updater.run(); r != dci::DfuUpdater::kFinished; r = updater.run()) {
      // The device has to be opened again after re-enumerating, before the next run.
      if (r == dci::DfuUpdater::kWaitForReenumeration) updater.set_transport(transport());
      // Bounds a download that never finishes: 10000000 unfinished steps pass, the next one
      // throws.
      if (++step > 10000000) throw dci::dci_exception(dci::result_e::GenericFailure, "the download never ended");
    }
    device->exit_maintenance();
    if (counters.state == dci::fwu_state_e::Succeeded) {
      progress.complete_component(dci::result_e::Success, dci::fw_update_status_e::UpdatedWithoutReboot);
    } else {
      progress.complete_component(dci::result_e::GenericFailure, "the DFU download failed");
    }
  }

 private:
  std::unique_ptr<dci::DfuTransport> transport() {
    return std::make_unique<dci::testing::UsbDfuTransport>(
        std::make_unique<dci::PUSBIO>(dfu_->open(), dci::kDfuInterfaceClass, dci::kDfuInterfaceSubclass));
  }
  std::shared_ptr<platform::sim::VirtualDfuDevice> dfu_;
};

// An idle headset of the family: no settings, its firmware updated into the DFU device.
class TestFamilyUpdatableHeadset : public dci::PUnknownUsbDevice {
 public:
  TestFamilyUpdatableHeadset(std::weak_ptr<dci::EnumerationDeviceInterface> e, const dci::hardware_id_t& id,
                             std::shared_ptr<platform::sim::VirtualDfuDevice> dfu)
      : PUnknownUsbDevice(std::move(e), id), dfu_(std::move(dfu)) {}
  bool has_update_capability() override { return true; }
  std::shared_ptr<dci::FirmwareUpdate> get_fwupdate_interface() override {
    // Held across lookup and creation, so simultaneous callers get the same update.
    std::lock_guard lock(mutex_);
    if (auto live = update_.lock()) return live;
    // The headset must already be owned by a shared_ptr, otherwise this conversion throws
    // bad_weak_ptr.
    auto update = std::make_shared<TestFamilyUpdate>(
        std::static_pointer_cast<TestFamilyUpdatableHeadset>(std::shared_ptr<CDevice>(weak_from_this())), dfu_);
    update_ = update;
    return update;
  }
  dci::device_status_e get_device_status() override { return dci::device_status_e::Idle; }

 private:
  std::mutex mutex_;
  // Weak because the update is given a shared_ptr to this headset, and a strong one here could
  // keep both alive. Once the last caller lets go, the next request builds a new update.
  std::weak_ptr<dci::FirmwareUpdate> update_;
  std::shared_ptr<platform::sim::VirtualDfuDevice> dfu_;
};

}  // namespace ulvor::ulvorlink::testing
