#pragma once
// The RTX DECT base stations and the RTX DECT USB dongle: USB HID devices whose DECT radio
// is an RTX module, driven with the RTX command set over the vendor interface (page
// 0xFF58, usage 1), opened on first use and again after the I/O was invalidated. A device
// tells which protocol features its module firmware offers, reads its identity and call
// status, lists its components and keeps the one headset that may be connected to it.
// Owned by a shared_ptr; the headset pointer has its own mutex, the protocol's I/O
// attachment another, and device commands run outside both.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "dci/device/cdevice.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dci/rtx/rtx_protocol.h"
#include "dci/rtx/rtx_timing.h"

namespace ulvor::dci {

inline constexpr usage_t rtx_protocol_usage{0xFF58, 0x0001};
inline constexpr usage_t rtx_trennic_headset_usage{0xFFE9, 0x0001};
inline constexpr std::uint16_t rtx_dongle_product_id = 0x009C;

// Protocol features whose availability depends on the module firmware.
enum class rtx_device_feature_e : std::int32_t {
    DipSwitchValue = 0,
    HeadsetEnumeration = 1,
    CradleStatus = 2,
    BaseStationId = 3,
    HeadsetId = 4,
    NewCallStatus = 5,
    OldCallStatus = 6,
    HeadsetModel = 7,
};

// The module's call status byte.
enum class rtx_call_status_e : std::int32_t {
    Idle = 0,
    InCall1 = 1,
    InCall2 = 2,
    AudioPlaying = 3,
};

// Makes the device object of a headset of another family that an RTX dongle reaches on an
// interface of its own (the Trennic headset behind the dongle), the dongle its parent; the
// family that owns the headset supplies it, as the dongle's family knows nothing of it.
using headset_via_dongle_maker_t = std::function<std::shared_ptr<CDevice>(
    std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> dongle,
    std::function<std::unique_ptr<RawDeviceIO>()> create_io, const hardware_id_t& id, const FirmwareVersion& version)>;

// The base of every RTX device object, the headset behind a base included.
class RtxDeviceCommon : public CDevice {
public:
    virtual std::shared_ptr<IRtxProtocol<protocol::Rtx>> get_rtx_protocol() = 0;
    virtual bool is_portable_part() = 0;
    // The device's own firmware at or above `version`; false, with a log line, while the
    // version is unknown.
    virtual bool is_fw_version_above_or_equal(const FirmwareVersion& version);
    // The clock of the module's pauses.
    virtual std::shared_ptr<const RtxTiming> get_rtx_timing() { return RtxTiming::system(); }

protected:
    RtxDeviceCommon(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details);
    RtxDeviceCommon(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
                    const internal_device_details_t& details, device_connection_e connection);
};

class RtxDevice : public RtxDeviceCommon {
public:
    // `timing` paces the module commands (tests hand in a clock of their own);
    // `confirm_timeout` is the wait of one try for a module's confirm.
    RtxDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
              std::shared_ptr<const RtxTiming> timing = RtxTiming::system(),
              std::chrono::milliseconds confirm_timeout = rtx_confirm_timeout);

    // RtxDeviceCommon
    std::shared_ptr<IRtxProtocol<protocol::Rtx>> get_rtx_protocol() override;
    bool is_portable_part() override { return false; }

    // Whether the module offers the feature; `reason` tells why not (0 when it is not a
    // matter of versions).
    virtual bool is_feature_supported(rtx_device_feature_e feature, result_e& reason);
    virtual std::unique_ptr<RawDeviceIO> create_protocol_io();
    virtual result_e get_headset_model(std::optional<std::uint8_t>& modic);
    virtual bool is_dongle() { return false; }
    // The lowest module firmware with settings.
    virtual FirmwareVersion min_settings_version();

    // Device / CDevice
    bool supports_nested_devices() override { return true; }
    bool has_nested_devices() override { return get_headset_device() != nullptr; }
    device_status_e get_device_status() override;
    bool has_update_capability() override { return true; }
    // The updater while anyone holds it, else a new one; throws std::bad_weak_ptr when the
    // device is no longer owned.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    bool supports_settings() override;
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    bool supports_callcontrol() override { return true; }
    void invalidate_io_interfaces() override;
    component_t get_firmware_component() override;
    void query_details() override;
    void query_components() override;
    // Tracks the headset and the module's events until told to stop or the device is gone.
    void enumerate_nested_devices() override;

    bool is_rtx_headset_above_or_equal(const FirmwareVersion& version);
    // The raw call status byte of the module.
    result_e get_call_status(std::uint32_t& status);
    std::shared_ptr<CDevice> get_headset_device();
    void remove_headset();
    void attach_headset();
    // The device object of the master headset now connected (not attached); none when it
    // cannot be identified.
    virtual std::shared_ptr<CDevice> create_rtx_device_pp();
    // The interface a Trennic headset behind the dongle is reached on.
    virtual std::unique_ptr<RawDeviceIO> create_trennic_headset_io();
    // Who makes a Trennic headset found behind the dongle; without one such a headset is
    // not made. Set before the device is started.
    void set_headset_via_dongle_maker(headset_via_dongle_maker_t maker) { via_dongle_maker_ = std::move(maker); }

    std::shared_ptr<const RtxTiming> get_rtx_timing() override { return timing_; }

protected:
    // How long one cycle of the enumeration loop lasts (the first one polls once); the
    // wait for the enumerator's next action within it.
    std::chrono::milliseconds enumeration_cycle{1000};
    std::chrono::milliseconds enumeration_action_wait{200};

private:
    const std::shared_ptr<const RtxTiming> timing_;
    headset_via_dongle_maker_t via_dongle_maker_;
    std::mutex headset_mutex_;
    std::shared_ptr<CDevice> headset_;
    std::mutex io_mutex_;
    std::shared_ptr<RtxDatagramIo> datagram_io_;
    std::shared_ptr<IRtxProtocol<protocol::Rtx>> protocol_;
};

// The master headset registered to an RTX base or dongle, a nested device of it reached
// through the base's protocol.
class RtxDevicePp : public RtxDeviceCommon {
public:
    RtxDevicePp(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
                const hardware_id_t& id, std::uint16_t model_code, component_type_e component_type);

    // Throws dci_exception DeviceIsInaccessible once the base is gone.
    std::shared_ptr<RtxDevice> base_station_device();

    device_status_e get_device_status() override { return base_station_device()->get_device_status(); }
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override;
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    bool supports_callcontrol() override { return false; }
    component_t get_firmware_component() override { return make_component(component_type_); }
    std::shared_ptr<IRtxProtocol<protocol::Rtx>> get_rtx_protocol() override {
        return base_station_device()->get_rtx_protocol();
    }
    bool is_portable_part() override { return true; }
    bool is_fw_version_above_or_equal(const FirmwareVersion& version) override;
    std::shared_ptr<const RtxTiming> get_rtx_timing() override { return base_station_device()->get_rtx_timing(); }
    void query_details() override;
    void query_components() override {}

    std::uint16_t model_code() const { return model_code_; }

private:
    std::weak_ptr<RtxDevice> base_;
    const std::uint16_t model_code_;
    const component_type_e component_type_;
};

class RtxDongle : public RtxDevice {
public:
    using RtxDevice::RtxDevice;

    bool is_feature_supported(rtx_device_feature_e feature, result_e& reason) override;
    result_e get_headset_model(std::optional<std::uint8_t>& modic) override;
    bool is_dongle() override { return true; }
    FirmwareVersion min_settings_version() override;
    void post_audio_event(const enumerator_event_t& event) override;
};

}  // namespace ulvor::dci
