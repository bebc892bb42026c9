#pragma once
// The Quelb busylight: LEDs in a colour and pattern, four ringtone slots and a ringing
// volume behind one vendor HID interface. It reads its serial number and firmware
// version when it starts, offers the Busylight interface and a firmware update that also
// loads ringtones; it has no settings and no call control. Owned by a shared_ptr like
// every device; the protocol object and the update object are made on first use.

#include <memory>
#include <mutex>

#include "dci/common/device_interfaces.h"
#include "dci/device/cdevice.h"
#include "dci/quelb/quelb_protocol.h"

namespace ulvor::dci {

class QuelbFirmwareUpdate;

class QuelbDevice : public CDevice {
public:
    QuelbDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details);

    device_capabilities_t get_device_capabilities() override { return {}; }
    bool has_update_capability() override { return true; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return nullptr; }
    bool supports_callcontrol() override { return false; }
    bool has_busylight() override { return true; }
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::unique_ptr<Busylight> get_busylight_interface() override;
    void invalidate_io_interfaces() override;
    void abort_io() override;
    void query_details() override;

    // The vendor HID interface (usage page 0xFF00, usage 1); throws DeviceIsInaccessible.
    virtual std::unique_ptr<RawDeviceIO> create_io_interface();

    std::shared_ptr<quelb::Protocol> get_protocol();
    result_e play_ringtone(const quelb::PlayRingtone::Request& request);
    result_e set_volume(const quelb::SetVolume::Request& request);
    result_e set_led_lights(const quelb::LedLights::Request& request);

private:
    std::mutex mutex_;
    std::shared_ptr<quelb::Protocol> protocol_;
};

// The busylight of one QuelbDevice; keeps the device object alive, not the hardware.
class CBusylight : public Busylight {
public:
    explicit CBusylight(std::shared_ptr<CDevice> device);
    // InvalidParameter, with nothing sent, for a part of the state outside its list; else
    // the LED, volume and ringtone requests in turn, the first failure returned.
    result_e set_state(const busylight_state_t& state) override;

private:
    std::shared_ptr<CDevice> device_;
    QuelbDevice* quelb_;
};

}  // namespace ulvor::dci
