#pragma once
// The USB-style identity of a Bluetooth device: its Device ID values (vendor id, product
// id, vendor id source) read from the operating system's device object with retries, or
// from the device itself through its SDP PnP Information record when the system has none;
// a Bluetooth SIG vendor id turned into a USB vendor id; and the known model the values
// name, taken only when it is served over Bluetooth. Free functions, reentrant, called on
// the discovery sources' threads; nothing is kept between calls.
//
// What they reach on the PC (device objects, SDP, the pause between attempts) is one
// `bt_identity_system_t`: BlueZ and libbluetooth unless another is installed (tests
// install the scripted one below).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dci/common/deferred_call.h"
#include "dci/common/hardware_id.h"
#include "dci/common/result.h"
#include "dci/common/text.h"

namespace ulvor {

// The error side of an `expected`.
template <typename E>
struct unexpected {
    explicit unexpected(E e) : error(std::move(e)) {}
    E error;
};

// A value or the error that stood in its way.
template <typename T, typename E>
class expected {
public:
    expected(const T& value) : v_(std::in_place_index<0>, value) {}
    expected(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    expected(unexpected<E> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

    bool has_value() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }
    T& value() {
        check();
        return std::get<0>(v_);
    }
    const T& value() const {
        check();
        return std::get<0>(v_);
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // Only meaningful without a value.
    E error() const { return has_value() ? E{} : std::get<1>(v_); }

private:
    void check() const {
        if (!has_value()) {
            throw std::logic_error("expected: no value");
        }
    }
    std::variant<T, E> v_;
};

}  // namespace ulvor

namespace ulvor::dci {

namespace bluetooth {

// A device's Device ID values as it reports them.
struct pnpinformation_t {
    // Meaning depends on `vendor_id_source`.
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    // Only the SDP record carries it.
    std::optional<std::uint16_t> version;
    // 1: Bluetooth SIG company id, 2: USB Implementers Forum vendor id.
    std::uint16_t vendor_id_source = 0;
};

}  // namespace bluetooth

// What is known of a device's identity; the Bluetooth path fills only `pnp`.
struct di_information_t {
    std::optional<bluetooth::pnpinformation_t> pnp;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
};

// Result codes of device-object reads, numbered as the Windows configuration manager
// numbers them, so logs read the same on every system.
inline constexpr int cr_success = 0;
inline constexpr int cr_no_such_devnode = 0x0D;
inline constexpr int cr_invalid_data = 0x1F;
inline constexpr int cr_no_such_value = 0x25;

// The operating system's object of one Bluetooth device (BlueZ's device object on Linux).
// Its properties are read afresh on every call: they appear some time after the device.
class bt_device_instance_t {
public:
    virtual ~bt_device_instance_t() = default;
    // A text property ("Address", "Modalias"): cr_success, or a code and `value` untouched.
    // A property of another type throws std::logic_error.
    virtual int read_property(const std::string& name, std::string& value) = 0;
    // The object's name for logs.
    virtual std::string path() const = 0;
};

// One attribute value of an SDP record: its data element descriptor as SDP writes it (type
// in the high five bits: 1 unsigned integer; size index in the low three) and, for an
// integer, its value (for 128-bit integers the low 64 bits).
struct bt_sdp_element_t {
    std::uint8_t descriptor = 0;
    std::uint64_t value = 0;
};

// An SDP service record: its attributes by id.
using bt_sdp_record_t = std::map<std::uint16_t, bt_sdp_element_t>;

inline constexpr std::uint8_t sdp_descriptor_uint8 = 0x08;
inline constexpr std::uint8_t sdp_descriptor_uint16 = 0x09;
inline constexpr std::uint8_t sdp_descriptor_uint32 = 0x0A;
inline constexpr std::uint8_t sdp_descriptor_uint64 = 0x0B;
inline constexpr std::uint8_t sdp_descriptor_uint128 = 0x0C;
inline constexpr std::uint8_t sdp_descriptor_text8 = 0x25;

// The records one SDP search found on a device, handed out one at a time; must be ended.
class bt_service_lookup_t {
public:
    virtual ~bt_service_lookup_t() = default;
    // 0 and the next record; ENODATA after the last one.
    virtual int next(bt_sdp_record_t& record) = 0;
    // Closes the lookup: 0 or an errno value.
    virtual int end() = 0;
};

class bt_sdp_t {
public:
    virtual ~bt_sdp_t() = default;
    // Searches the device's records of a 16-bit service class: 0 and a lookup, or an errno
    // value.
    virtual int begin_lookup(const bd_address_t& address, std::uint16_t service_class,
                             std::unique_ptr<bt_service_lookup_t>& lookup) = 0;
};

// The PC's Bluetooth as these functions use it.
class bt_identity_system_t {
public:
    virtual ~bt_identity_system_t() = default;
    // The device object of an address; nullptr when the system has none.
    virtual std::shared_ptr<bt_device_instance_t> find_device_instance(const bd_address_t& address) = 0;
    virtual bt_sdp_t& sdp() = 0;
    // The pause between two reads of a device's properties.
    virtual void sleep(std::chrono::milliseconds delay) = 0;
};

// The installed system; BlueZ and libbluetooth when none is installed.
std::shared_ptr<bt_identity_system_t> current_bt_identity_system();
// Installs a system for every later call; nullptr goes back to BlueZ.
void set_bt_identity_system(std::shared_ptr<bt_identity_system_t> system);
// BlueZ's device objects over the system bus and SDP through libbluetooth.
std::shared_ptr<bt_identity_system_t> make_bluez_bt_identity_system();

// The PnP Information service class and its record's attributes.
inline constexpr std::uint16_t pnp_information_service_class = 0x1200;
inline constexpr std::uint16_t sdp_attribute_vendor_id = 0x0201;
inline constexpr std::uint16_t sdp_attribute_product_id = 0x0202;
inline constexpr std::uint16_t sdp_attribute_version = 0x0203;
inline constexpr std::uint16_t sdp_attribute_vendor_id_source = 0x0205;

// The hardware id of a Bluetooth device (DetailNotAvailable, logged, when it has no
// identity or is not a supported model).
expected<hardware_id_t, result_e> query_hardware_id_for_bt_device(bt_device_instance_t& instance,
                                                                  const bd_address_t& address,
                                                                  const std::string& name);

// The Device ID values of a device: from its object's properties (three retries 100 ms
// apart), else over SDP.
expected<bluetooth::pnpinformation_t, result_e> query_pnp_info_for_bt_device(bt_device_instance_t& instance,
                                                                             const bd_address_t& address,
                                                                             const std::string& name);

// The Device ID values from the object's "Modalias" property ("bluetooth:v0082p0187d0100"
// gives source 1, "usb:v..." source 2); the version stays empty. cr_success or a code.
int get_bluetooth_device_usb_id(bt_device_instance_t& instance, bluetooth::pnpinformation_t& info);

// The address from the object's "Address" property. cr_success or a code; text without a
// hexadecimal digit throws std::invalid_argument, more than 64 bits std::out_of_range.
int get_bluetooth_device_bdaddr(bt_device_instance_t& instance, bd_address_t& address);

// An address text as hexadecimal digits (colons between them allowed): its low six bytes,
// most significant first. Throws as `get_bluetooth_device_bdaddr` says.
bd_address_t parse_bt_address_text(const std::string& text);

// The Device ID values (version included) from the device's PnP Information record.
// Success or DetailNotAvailable.
result_e query_pnp_info_using_sdp(const bd_address_t& address, bluetooth::pnpinformation_t& info);

// One unsigned-integer attribute of a record: an 8-bit value widened, a wider one cut to its
// low 16 bits. Success, or DetailNotAvailable for a missing attribute or another type.
result_e get_attribute(const bt_sdp_record_t& record, std::uint16_t attribute, std::uint16_t& value);

// Ends a lookup that is still open, logging a failure.
void close_service_lookup_handle(std::unique_ptr<bt_service_lookup_t>& lookup);

// The hardware id of a device's identity and name, by the known Bluetooth model they name.
expected<hardware_id_t, result_e> get_hardware_id_from_di_information(const di_information_t& information,
                                                                      const std::string& product_name);

// Installs a system for its own lifetime.
class ScopedBtIdentitySystem {
public:
    explicit ScopedBtIdentitySystem(std::shared_ptr<bt_identity_system_t> system) {
        set_bt_identity_system(std::move(system));
    }
    ~ScopedBtIdentitySystem() { set_bt_identity_system(nullptr); }
    ScopedBtIdentitySystem(const ScopedBtIdentitySystem&) = delete;
    ScopedBtIdentitySystem& operator=(const ScopedBtIdentitySystem&) = delete;
};

}  // namespace ulvor::dci
