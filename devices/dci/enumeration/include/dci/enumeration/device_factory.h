#pragma once
// Decides from a USB identity alone which device class represents a physical device, and
// builds it. Stateless; any thread may call it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dci/enumeration/enumeration_interfaces.h"

namespace ulvor::dci {

// The device classes the factory chooses between.
enum class device_class_e : int {
    PUnknownUsbDevice = 0,
    YkushDevice,
    CxntDevice,
    Cxnt31993Device,
    QuelbDevice,
    XandrelDevice,
    QtilCableDevice,
    QtilDevice,
    TrennicBaseStationDevice,
    RtxDongle,
    RtxDevice,
};

// The first rule that holds for the id; logs why when it falls back to the generic device.
device_class_e choose_device_class(const hardware_id_t& id);

class DeviceFactoryForEnumerator {
public:
    virtual ~DeviceFactoryForEnumerator() = default;
    virtual std::shared_ptr<CDevice> create_device(const std::weak_ptr<EnumerationDeviceInterface>& enumerator,
                                                   const hardware_id_t& id, device_connection_e connection) = 0;
};

class DeviceFactoryForEnumeratorImpl : public DeviceFactoryForEnumerator {
public:
    using constructor_t = std::function<std::shared_ptr<CDevice>(const std::weak_ptr<EnumerationDeviceInterface>&,
                                                                 const hardware_id_t&, device_connection_e)>;

    using family_settings_t = std::map<std::string, std::string>;

    // Families whose classes are not part of the library yet are built as a device of
    // their family with the base's behaviour; `constructors` replaces any class.
    // `family_settings` are the program's settings under family_setting_keys(), handed to
    // the devices the factory makes.
    explicit DeviceFactoryForEnumeratorImpl(std::map<device_class_e, constructor_t> constructors = {},
                                            family_settings_t family_settings = {});

    // The keys of the program's settings that the families read.
    static std::vector<std::string_view> family_setting_keys();

    std::shared_ptr<CDevice> create_device(const std::weak_ptr<EnumerationDeviceInterface>& enumerator,
                                           const hardware_id_t& id, device_connection_e connection) override;

private:
    std::string family_setting(std::string_view key) const;

    std::map<device_class_e, constructor_t> constructors_;
    family_settings_t family_settings_;
};

}  // namespace ulvor::dci
