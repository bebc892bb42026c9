#pragma once
// The Xandrel video camera: picture, framing and zoom settings through the camera's video
// interface, its own audio endpoints tracked by the base, and a firmware update over a
// vendor HID interface with feature reports. Owned by a shared_ptr like every device; the
// protocol object and the update object are made on first use, the protocol anew after
// the I/O was dropped (a reboot brings a new HID interface).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "dci/camera/xandrel_protocol.h"
#include "dci/device/cdevice.h"
#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class XandrelDevice : public CDevice {
public:
    XandrelDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details);

    device_capabilities_t get_device_capabilities() override;
    device_status_e get_device_status() override { return device_status_e::Idle; }
    bool has_update_capability() override { return true; }
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    bool supports_settings() override { return true; }
    // Throws DeviceIsInaccessible when the camera's video interface cannot be found; the
    // camera is then read again once its capture node joins.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    void capture_node_joined() override;
    bool supports_callcontrol() override { return false; }
    void invalidate_io_interfaces() override;
    void query_details() override;

    virtual std::shared_ptr<XandrelProtocol> get_protocol();
    // Whether the camera's capture node is among its interfaces.
    virtual bool has_capture_node();
    // The update interface (usage page 0xFFC0, usage 1); throws DeviceIsInaccessible.
    virtual std::unique_ptr<HIDDeviceIO> create_io_interface();

private:
    friend class XandrelFirmwareUpdate;

    // Posts the camera's queries again, its details and listing with them, if it was read
    // without its capture node since it was last asked again; once for each such reading.
    void read_again_if_read_without_capture_node();

    std::mutex mutex_;
    // The capture nodes that have joined the camera, and whether a reading of it has found
    // none since it was last asked again.
    std::atomic<unsigned> capture_joins_{0};
    std::atomic<bool> read_without_capture_node_{false};
    std::shared_ptr<XandrelProtocol> protocol_;
};

// One firmware run: update mode, the image's name, MD5 and data, the flashing polled to
// its end, the reboot with the whole camera waited for (its update interface and its
// capture node, within one wait), and the rebooted camera's acknowledgement. Reports failures by
// throwing dci_exception, which the base turns into the update's result.
class XandrelFirmwareUpdate : public CFirmwareUpdate {
public:
    explicit XandrelFirmwareUpdate(std::shared_ptr<XandrelDevice> device);

    virtual std::chrono::milliseconds get_status_poll_interval() const;
    // How long the camera may take to come back from its reboot, all of its nodes.
    virtual std::chrono::milliseconds get_return_wait() const;

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override;

private:
    // Sends the image's packets, the last one as the exchange after which the camera may
    // restart (its leaving the bus then waited for as its restart).
    void send_packet_loop(XandrelProtocol& protocol, const std::vector<std::uint8_t>& image,
                          std::uint8_t transfer_id, UpdateProgress& progress);
    // The returned camera's protocol once its update interface and its capture node are
    // both back; at `deadline`, DeviceDidNotReturn without its update interface, and
    // DeviceIsInaccessible with it but without its capture node (the camera stays).
    std::shared_ptr<XandrelProtocol> wait_for_whole_camera(std::chrono::steady_clock::time_point deadline);

    XandrelDevice* xandrel_;
};

}  // namespace ulvor::dci
