// The PC's Bluetooth as the identity functions reach it on Linux: BlueZ's device objects
// over the system bus, SDP records read from the device with libbluetooth, real pauses.

#include <stdexcept>
#include <thread>

#include "dci/enumeration/bluetooth_interface.h"
#include "dci/enumeration/bt_identity.h"
#include "platform/bluetooth/bluez_devices.h"
#include "platform/bluetooth/device_properties.h"
#include "platform/bluetooth/sdp_client.h"

namespace ulvor::dci {

namespace {

namespace bt = platform::bluetooth;

// Keeps the object path alone and reads each property on request, so no property values are
// cached.
class BluezDeviceInstance final : public bt_device_instance_t {
public:
    explicit BluezDeviceInstance(std::string object_path) : path_(std::move(object_path)) {}

    // Translates the read result into the cr_ codes the identity functions expect. value is
    // written only on success. A property of the wrong type throws instead of returning a code;
    // identify() in the socket enumerator catches such exceptions, logs them and ignores the
    // device.
    int read_property(const std::string& name, std::string& value) override {
        std::string text;
        switch (bt::read_device_text_property(path_, name, text)) {
        case bt::property_result_e::ok:
            value = std::move(text);
            return cr_success;
        case bt::property_result_e::no_property:
            return cr_no_such_value;
        case bt::property_result_e::wrong_type:
            throw std::logic_error("convert_property_to_stringt: invalid type");
        case bt::property_result_e::no_device:
            break;
        }
        return cr_no_such_devnode;
    }
    std::string path() const override { return path_; }

private:
    std::string path_;
};

// Owns one running SDP lookup and converts its attributes into the record type of the identity
// code.
class LibbluetoothLookup final : public bt_service_lookup_t {
public:
    explicit LibbluetoothLookup(std::unique_ptr<bt::SdpLookup> lookup) : lookup_(std::move(lookup)) {}

    int next(bt_sdp_record_t& record) override {
        bt::sdp_attributes_t attributes;
        const int result = lookup_->next(attributes);
        // Nonzero results go to the caller unchanged, and record keeps its earlier content.
        if (result != 0) {
            return result;
        }
        // The caller may reuse one record for several calls; clearing it keeps attributes of the
        // previous service from showing up in this one.
        record.clear();
        for (const auto& [id, element] : attributes) {
            record[id] = {element.descriptor, element.value};
        }
        return 0;
    }
    int end() override { return lookup_->end(); }

private:
    std::unique_ptr<bt::SdpLookup> lookup_;
};

class LibbluetoothSdp final : public bt_sdp_t {
public:
    int begin_lookup(const bd_address_t& address, std::uint16_t service_class,
                     std::unique_ptr<bt_service_lookup_t>& lookup) override {
        std::unique_ptr<bt::SdpLookup> found;
        const int result = bt::begin_sdp_lookup(address, service_class, found);
        // lookup is set only when the start succeeded, so the caller must check the result before
        // using it.
        if (result == 0) {
            lookup = std::make_unique<LibbluetoothLookup>(std::move(found));
        }
        return result;
    }
};

class BluezIdentitySystem final : public bt_identity_system_t {
public:
    // Lists the devices anew on each call and compares parsed addresses, not text, so differences
    // in spelling do not matter. Entries whose address cannot be parsed are skipped, and null
    // means that no listed device matched.
    std::shared_ptr<bt_device_instance_t> find_device_instance(const bd_address_t& address) override {
        for (const auto& device : bt::list_bluez_devices()) {
            bd_address_t listed{};
            if (parse_bd_address(device.address, listed) && listed == address) {
                return std::make_shared<BluezDeviceInstance>(device.object_path);
            }
        }
        return nullptr;
    }
    // The reference points into this object and is valid only while the system object lives.
    bt_sdp_t& sdp() override { return sdp_; }
    void sleep(std::chrono::milliseconds delay) override { std::this_thread::sleep_for(delay); }

private:
    LibbluetoothSdp sdp_;
};

}  // namespace

std::shared_ptr<bt_identity_system_t> make_bluez_bt_identity_system() {
    return std::make_shared<BluezIdentitySystem>();
}

}  // namespace ulvor::dci
