/*
 * Picks a device class for a hardware id from an ordered table and builds the matching device
 * object. choose_device_class takes the class from the first row that claims the id; create_device
 * then prefers a constructor registered for that class over the row's own make function, and ends
 * at PUnknownUsbDevice.
 */
#include "dci/enumeration/device_factory.h"

#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/device/unknown_usb_device.h"

namespace ulvor::dci {

std::string device_make_t::setting(std::string_view key) const {
    const auto it = settings.find(std::string(key));
    return it != settings.end() ? it->second : std::string();
}

device_class_e choose_device_class(const device_factory_table_t& table, const hardware_id_t& id) {
    // Row order decides: when two rows claim the same id, the earlier one wins.
    for (const auto& row : table) {
        if (row.claims(id)) {
            return row.device_class;
        }
    }
    if (id.vendor_id != ulvor_vendor_id) {
        GlobalLogger::info(
            "Enum: device vendor is not supported by DCI, but matches application filter, use generic handler");
    } else {
        GlobalLogger::error("Enum: device has our VID but is not supported by DCI, generic handler will be used");
    }
    return device_class_e::PUnknownUsbDevice;
}

DeviceFactoryForEnumeratorImpl::DeviceFactoryForEnumeratorImpl(device_factory_table_t table,
                                                               std::map<device_class_e, constructor_t> constructors,
                                                               family_settings_t family_settings)
    : table_(std::move(table)), constructors_(std::move(constructors)), family_settings_(std::move(family_settings)) {}

std::shared_ptr<CDevice> DeviceFactoryForEnumeratorImpl::create_device(
    const std::weak_ptr<EnumerationDeviceInterface>& enumerator, const hardware_id_t& id,
    device_connection_e connection) {
    const auto chosen = choose_device_class(table_, id);
    if (auto it = constructors_.find(chosen); it != constructors_.end()) {
        return it->second(enumerator, id, connection);
    }
    for (const auto& row : table_) {
        // Comparing the class alone could pick another row of the same class; adding claims(id)
        // leads back to the row that made the choice.
        if (row.device_class == chosen && row.claims(id)) {
            return row.make(device_make_t{enumerator, id, connection, family_settings_});
        }
    }
    // Reached when no row claimed the id and constructors_ has no entry for the unknown class.
    return std::make_shared<PUnknownUsbDevice>(enumerator, id);
}

}  // namespace ulvor::dci
