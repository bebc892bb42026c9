#pragma once
// The common record of a Bluetooth device found by the Bluetooth sources and of a
// Bluetooth audio endpoint: its USB-style identity, its address and name. Two records are
// the same device when their addresses are equal.

#include <string>

#include "dci/device/os_interface.h"

namespace ulvor::dci {

class CBluetoothInterface : public os_interface_t, public bt_interface_t {
public:
    enum kind_e : int { socket_device = 0, audio_endpoint = 2 };

    CBluetoothInterface(int kind, hardware_id_t id, bd_address_t address, std::string name, std::string interface_id)
        : kind_(kind),
          hardware_id_(std::move(id)),
          address_(address),
          name_(std::move(name)),
          id_(std::move(interface_id)) {}

    const hardware_id_t& query_hardware_id() override { return get_hardware_id(); }
    const hardware_id_t& get_hardware_id() override { return hardware_id_; }
    std::string description() override { return name_ + " [" + format_bd_address(address_) + "]"; }
    std::string id() override { return id_; }
    bool is_same_device(os_interface_t& other) override {
        auto* o = dynamic_cast<CBluetoothInterface*>(&other);
        return o != nullptr && o->address_ == address_;
    }
    bool is_monitored() override { return true; }
    bd_address_t get_bd_address() override { return address_; }
    int kind() const { return kind_; }

private:
    int kind_;
    hardware_id_t hardware_id_;
    bd_address_t address_;
    std::string name_;
    std::string id_;
};

// The value of a hexadecimal digit of either case; -1 for any other character.
inline int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "12:34:56:78:9A:BC" as an address, first byte most significant; false when malformed.
bool parse_bd_address(const std::string& text, bd_address_t& address);

// "bt:<kind>_<address>", the interface id of a Bluetooth device; every source passes 0.
std::string make_bt_interface_id(int kind, const bd_address_t& address);

// The longest name a Bluetooth device can give; longer names are cut (on a character
// boundary) before they are kept or logged.
inline constexpr std::size_t max_bt_name_bytes = 248;
std::string bounded_bt_name(const std::string& name);

}  // namespace ulvor::dci
