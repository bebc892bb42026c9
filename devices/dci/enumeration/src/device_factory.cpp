#include "dci/enumeration/device_factory.h"

#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/camera/xandrel_device.h"
#include "dci/device/unknown_usb_device.h"
#include "dci/quelb/quelb_device.h"
#include "dci/conexant/cxnt31993_device.h"
#include "dci/conexant/cxnt_device.h"
#include "dci/qtil/qtil_cable_device.h"
#include "dci/qtil/qtil_device.h"
#include "dci/rtx/rtx_device.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_headset_via_dongle.h"
#include "dci/trennic/trennic_keystore.h"
#include "dci/ykush/ykush_device.h"

namespace ulvor::dci {

namespace {

device_class_e generic_for_foreign_vendor() {
    GlobalLogger::info("Enum: device vendor is not supported by DCI, but matches application filter, use generic handler");
    return device_class_e::PUnknownUsbDevice;
}

// A device of a family whose own class the library does not hold yet: the family, its
// audio part and its connection as the family's constructor would set them, with the
// base's behaviour otherwise.
class FamilyBaseDevice : public CDevice {
public:
    FamilyBaseDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const hardware_id_t& id,
                     device_family_e family, std::uint32_t without_audio, device_connection_e connection)
        : CDevice(std::move(enumerator), internal_device_details_t(id), family, without_audio, connection) {}

    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
};

struct family_row_t {
    device_family_e family;
    std::uint32_t without_audio;
    // Whether the class takes the requested connection; the others fix USB.
    bool takes_connection;
};

family_row_t family_of(device_class_e c) {
    switch (c) {
    case device_class_e::YkushDevice: return {device_family_e::Ykush, 1, false};
    case device_class_e::CxntDevice:
    case device_class_e::Cxnt31993Device: return {device_family_e::Cxnt, 0, false};
    case device_class_e::QuelbDevice: return {device_family_e::Quelb, 1, false};
    case device_class_e::XandrelDevice: return {device_family_e::Xandrel, 0, false};
    case device_class_e::QtilCableDevice:
    case device_class_e::QtilDevice: return {device_family_e::Qtil, 0, true};
    case device_class_e::TrennicBaseStationDevice: return {device_family_e::Trennic, 0, false};
    case device_class_e::RtxDongle:
    case device_class_e::RtxDevice: return {device_family_e::Rtx, 0, false};
    default: return {device_family_e::Unknown, 1, false};
    }
}

}  // namespace

device_class_e choose_device_class(const hardware_id_t& id) {
    const auto v = id.vendor_id;
    const auto p = id.product_id;
    if (v == ykush_vendor_id) {
        return contains_product_id(ykush_product_ids, p) ? device_class_e::YkushDevice : generic_for_foreign_vendor();
    }
    if (v == conexant_vendor_id) {
        return p == 0x1B08 && id.version_number == 0x0200 ? device_class_e::CxntDevice : generic_for_foreign_vendor();
    }
    if (v != ulvor_vendor_id) {
        return generic_for_foreign_vendor();
    }
    if (contains_product_id(quelb_product_ids, p)) {
        return device_class_e::QuelbDevice;
    }
    if (contains_product_id(xandrel_product_ids, p)) {
        return device_class_e::XandrelDevice;
    }
    if (p == 0x0030 && id.product_name == qtil_cable_product_text) {
        return device_class_e::QtilCableDevice;
    }
    if (contains_product_id(qtil_product_ids, p)) {
        return device_class_e::QtilDevice;
    }
    if (p == 0x0400 && id.vendor_name == cxnt31993_vendor_text) {
        return device_class_e::Cxnt31993Device;
    }
    if (contains_product_id(cxnt_product_ids, p)) {
        return device_class_e::CxntDevice;
    }
    if (contains_product_id(zoltrik_product_ids_1, p) || contains_product_id(zoltrik_product_ids_2, p) ||
        contains_product_id(zoltrik_product_ids_3, p)) {
        return device_class_e::Cxnt31993Device;
    }
    if (contains_product_id(trennic_base_product_ids, p)) {
        return device_class_e::TrennicBaseStationDevice;
    }
    if (contains_product_id(rtx_product_ids, p)) {
        return p == 0x009C ? device_class_e::RtxDongle : device_class_e::RtxDevice;
    }
    GlobalLogger::error("Enum: device has our VID but is not supported by DCI, generic handler will be used");
    return device_class_e::PUnknownUsbDevice;
}

DeviceFactoryForEnumeratorImpl::DeviceFactoryForEnumeratorImpl(std::map<device_class_e, constructor_t> constructors,
                                                               family_settings_t family_settings)
    : constructors_(std::move(constructors)), family_settings_(std::move(family_settings)) {}

std::vector<std::string_view> DeviceFactoryForEnumeratorImpl::family_setting_keys() {
    return {trennic_keystore_login_key};
}

std::string DeviceFactoryForEnumeratorImpl::family_setting(std::string_view key) const {
    const auto it = family_settings_.find(std::string(key));
    return it != family_settings_.end() ? it->second : std::string();
}

std::shared_ptr<CDevice> DeviceFactoryForEnumeratorImpl::create_device(
    const std::weak_ptr<EnumerationDeviceInterface>& enumerator, const hardware_id_t& id,
    device_connection_e connection) {
    const auto chosen = choose_device_class(id);
    if (auto it = constructors_.find(chosen); it != constructors_.end()) {
        return it->second(enumerator, id, connection);
    }
    switch (chosen) {
    case device_class_e::PUnknownUsbDevice:
        return std::make_shared<PUnknownUsbDevice>(enumerator, id);
    case device_class_e::YkushDevice:
        return std::make_shared<YkushDevice>(enumerator, internal_device_details_t(id));
    case device_class_e::QuelbDevice:
        return std::make_shared<QuelbDevice>(enumerator, internal_device_details_t(id));
    case device_class_e::CxntDevice:
        return std::make_shared<CxntDevice>(enumerator, internal_device_details_t(id));
    case device_class_e::Cxnt31993Device:
        return std::make_shared<Cxnt31993Device>(enumerator, internal_device_details_t(id));
    case device_class_e::XandrelDevice:
        return std::make_shared<XandrelDevice>(enumerator, internal_device_details_t(id));
    case device_class_e::QtilDevice:
        return std::make_shared<QtilDevice>(enumerator, internal_device_details_t(id), connection);
    case device_class_e::QtilCableDevice:
        return std::make_shared<QtilCableDevice>(enumerator, internal_device_details_t(id), connection);
    case device_class_e::RtxDevice:
        return std::make_shared<RtxDevice>(enumerator, internal_device_details_t(id));
    case device_class_e::RtxDongle: {
        auto dongle = std::make_shared<RtxDongle>(enumerator, internal_device_details_t(id));
        dongle->set_headset_via_dongle_maker(trennic_headset_via_dongle_maker(family_setting(trennic_keystore_login_key)));
        return dongle;
    }
    case device_class_e::TrennicBaseStationDevice: {
        // Bluetooth headsets behind the base's dongle are left to the dongle's own handling.
        auto base = std::make_shared<TrennicBaseStationDevice>(enumerator, internal_device_details_t(id), true);
        base->set_keystore_login(family_setting(trennic_keystore_login_key));
        return base;
    }
    default:
        break;
    }
    const auto row = family_of(chosen);
    return std::make_shared<FamilyBaseDevice>(enumerator, id, row.family, row.without_audio,
                                              row.takes_connection ? connection : device_connection_e::USB);
}

}  // namespace ulvor::dci
