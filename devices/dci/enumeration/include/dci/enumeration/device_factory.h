#pragma once
// Builds the device object of a physical device from its USB identity through a table of
// rows, each a family's rule and the class it makes; the families contribute the rows and
// their registry (devices/dci/registry) holds the table. The factory holds no state that
// changes once made; any thread may call it.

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

// The program's settings the families read, by the keys the families name.
using family_settings_t = std::map<std::string, std::string>;

// What a row's maker is given for one device; valid for the call only.
struct device_make_t {
    std::weak_ptr<EnumerationDeviceInterface> enumerator;
    const hardware_id_t& id;
    device_connection_e connection;
    const family_settings_t& settings;

    // The setting under `key`; empty when the program gave none.
    std::string setting(std::string_view key) const;
};

// One rule of a family: the identities it claims, the class it chooses for them and how
// that class is made.
struct device_factory_row_t {
    device_class_e device_class;
    std::function<bool(const hardware_id_t&)> claims;
    std::function<std::shared_ptr<CDevice>(const device_make_t&)> make;
};
using device_factory_table_t = std::vector<device_factory_row_t>;

// The class of the first row that claims the id; the generic device when none does,
// logging why.
device_class_e choose_device_class(const device_factory_table_t& table, const hardware_id_t& id);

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

    // `constructors` replaces the table's maker of any class (tests hand in their own);
    // `family_settings` are handed to the rows' makers.
    explicit DeviceFactoryForEnumeratorImpl(device_factory_table_t table,
                                            std::map<device_class_e, constructor_t> constructors = {},
                                            family_settings_t family_settings = {});

    std::shared_ptr<CDevice> create_device(const std::weak_ptr<EnumerationDeviceInterface>& enumerator,
                                           const hardware_id_t& id, device_connection_e connection) override;

private:
    const device_factory_table_t table_;
    const std::map<device_class_e, constructor_t> constructors_;
    const family_settings_t family_settings_;
};

}  // namespace ulvor::dci
