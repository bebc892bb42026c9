#pragma once
// A USB headset or speakerphone on a Conexant CX31993 chip, driven through the chip's
// Zoltrik command channel. It reads the firmware, DSP and bootloader versions, the
// active firmware partition (offering the other one for update), the serial number,
// product GUID and display name; it puts itself in the Recovery state when its DSP is
// silent or out of step with the main firmware. Owned by a shared_ptr.

#include <atomic>
#include <memory>
#include <optional>

#include "dci/conexant/cxnt31993_features.h"
#include "dci/conexant/cxnt_timing.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "dci/device/audio_features.h"
#include "dci/device/cdevice.h"

namespace ulvor::dci {

class Cxnt31993Device : public CDevice {
public:
    enum class firmware_type_e : std::int32_t { Device = 0, Dsp = 1, Bootloader = 2 };

    // Throws dci_exception DeviceUnsupported for a product outside the chip's lists.
    Cxnt31993Device(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
                    std::shared_ptr<const CxntTiming> timing = CxntTiming::system());
    ~Cxnt31993Device() override;

    device_status_e get_device_status() override;
    bool has_update_capability() override { return true; }
    // The update object while anyone holds it, else a new one; throws std::bad_weak_ptr
    // when the device is no longer owned.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    bool supports_settings() override { return true; }
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    void invalidate_io_interfaces() override;
    // Also ends the protocol's command in progress, for good.
    void abort_io() override;
    // The HID interface of the command channel; throws as the interface search throws.
    virtual std::unique_ptr<HIDDeviceIO> create_protocol_io();

    void initialize_io() override;
    void query_details() override;
    void query_components() override;

    CxntZoltrikProtocol& get_protocol() { return protocol_; }
    bool has_dsp() const { return dsp_present_.load(); }
    component_t get_main_component() const { return main_component_; }
    std::optional<component_t> get_dsp_component() const;
    std::optional<component_t> get_bootloader_component() const;

    result_e query_firmware_version(FirmwareVersion& version, firmware_type_e type);
    result_e query_device_version(FirmwareVersion& v) { return query_firmware_version(v, firmware_type_e::Device); }
    result_e query_dsp_version(FirmwareVersion& v) { return query_firmware_version(v, firmware_type_e::Dsp); }
    result_e query_bootloader_version(FirmwareVersion& v) {
        return query_firmware_version(v, firmware_type_e::Bootloader);
    }
    // The component to update: the partition that is not running, or the only firmware.
    // Throws dci_exception when the partition cannot be read.
    component_t query_firmware_component();
    const CxntTiming& timing() const { return *timing_; }

private:
    component_t filled(component_t record, const FirmwareVersion& version);

    const std::shared_ptr<const CxntTiming> timing_;
    component_t main_component_;
    component_t dsp_component_;
    std::atomic<bool> dsp_present_{false};
    component_t bootloader_component_;
    std::atomic<bool> bootloader_present_{false};
    CxntZoltrikProtocol protocol_;
    std::shared_ptr<Cxnt31993Features> zoltrik_features_;
    std::shared_ptr<AudioFeatures> audio_features_;
    std::unique_ptr<CombinedDeviceFeatures> features_;
};

}  // namespace ulvor::dci
