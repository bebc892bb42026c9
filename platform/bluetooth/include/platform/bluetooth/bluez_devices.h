#pragma once
// The Bluetooth devices BlueZ knows (paired or seen), read from its D-Bus objects
// (org.bluez, org.bluez.Device1). Names come from the remote devices: they are cut to the
// 248 bytes a Bluetooth name can have and must be treated as data. No system bus or no
// BlueZ gives an empty list. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth/hci_radios.h"

namespace ulvor::platform::bluetooth {

inline constexpr std::size_t max_remote_name_bytes = 248;

struct bluez_device_t {
    std::string object_path;
    std::string address;  // "12:34:56:78:9A:BC"
    std::string name;
    bool paired = false;
    bool connected = false;
    // The device's Device ID record as BlueZ keeps it from SDP ("bluetooth:v1395p002Dd0112"
    // or "usb:v...p...d..."); empty when the device has none.
    std::string modalias;
    // The radio's object path ("/org/bluez/hci0").
    std::string adapter;
    // "public" or "random"; BR/EDR devices always have a public address.
    std::string address_type;
    // The Flags byte of the device's last LE advertisement; empty when BlueZ shows none
    // (it counts the property as experimental).
    std::optional<std::uint8_t> advertising_flags;
};

// BlueZ's devices; nothing when the system bus or BlueZ did not answer, or answered with
// a list that could not be read whole.
std::optional<std::vector<bluez_device_t>> read_bluez_devices();

// The same, with an unreadable list as an empty one.
std::vector<bluez_device_t> list_bluez_devices();

}  // namespace ulvor::platform::bluetooth
