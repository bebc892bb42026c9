#pragma once
// The common base of every Trennic device: the base station, the units nested under it and
// the headsets reached through a dongle. It binds the device to its Trennic address and
// reads that address's identity (serial, DECT identity, Bluetooth address, firmware
// version) into the device details. A nested device reaches its parent's command parser
// and reports its parent's status. It keeps no state beyond the address; what it reads is
// stored in the details under their own lock.

#include <memory>
#include <mutex>
#include <string>

#include "dci/common/device_setting.h"
#include "dci/device/cdevice.h"
#include "dci/trennic/trennic_pelnarparser.h"

namespace ulvor::dci {

class TrennicDeviceCommon : public CDevice {
public:
    using slave_e = ITrennicPelnarparser::slave_e;

    // The parser this device's commands go through; for a nested device its parent's.
    // Throws dci_exception DeviceRemoved without a parent, InvalidParameter for a parent of
    // another family.
    virtual std::shared_ptr<ITrennicPelnarparser> get_pelnarparser_interface();
    virtual result_e enable_events(bool enable) = 0;
    virtual component_type_e get_component_type() = 0;

    device_status_e get_device_status() override;
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    bool supports_callcontrol() override { return false; }
    component_t get_firmware_component() override { return make_component(get_component_type()); }

    result_e query_serial();
    result_e get_dect_address_from_protocol(dect_address_t& address);
    result_e query_dect_address();
    result_e get_bd_address_from_protocol(bd_address_t& address);
    void query_bd_address();
    static result_e get_firmware_version_from_protocol(ITrennicPelnarparser& parser, slave_e slave,
                                                       FirmwareVersion& version);
    void query_firmware_version();
    // The cold reboot some settings need; throws dci_exception DeviceNotRebooted when the
    // base answers that it will not restart.
    result_e reboot_after_setting();

    // The boom-arm side a system-configuration event tells; the caller sets the feature.
    static device_setting_t handle_sysmancfgchanged_event(std::uint16_t value);
    static bool is_dect_headset_address(std::uint16_t address);

    slave_e get_slave() const { return slave; }

    // The keystore login rule the program handed over (the text of
    // trennic_keystore_login_key); empty for the units' own constants. Set once, before the
    // device is started; a device nested under a Trennic parent takes its parent's.
    void set_keystore_login(std::string text) { keystore_login = std::move(text); }
    const std::string& get_keystore_login() const { return keystore_login; }

    // Held by a settings object from its keystore login through the flash commands that
    // need it: the unit answers one login exchange at a time, and two settings objects of
    // one unit (a caller may make one per read) would otherwise answer each other's
    // challenge.
    std::recursive_mutex& keystore_session() { return keystore_session_; }

protected:
    // A device of its own (the base station), with the audio-endpoint part, over USB.
    TrennicDeviceCommon(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
                        slave_e slave);
    // A device nested under a Trennic parent.
    TrennicDeviceCommon(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
                        const hardware_id_t& id, slave_e slave, device_connection_e connection);

    const slave_e slave;

private:
    std::string keystore_login;
    std::recursive_mutex keystore_session_;
};

}  // namespace ulvor::dci
