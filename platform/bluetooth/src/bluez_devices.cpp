/*
 * Asks BlueZ for its whole object tree with one GetManagedObjects call, on a bus connection opened
 * for that call, and makes a device entry of each object that carries org.bluez.Device1. The reply
 * is a nest of containers read with a cursor kept inside the message, so a container has to be
 * read to its end and left before the one after it can be entered. The property reader shares that
 * cursor: it starts at a property array and, when it succeeds, leaves the cursor just past it.
 */
#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>

#include "platform/bluetooth/bluez_devices.h"
#include "sd_bus_handles.h"

namespace ulvor::platform::bluetooth {

namespace {

// Copies at most max_remote_name_bytes, so a longer text is cut rather than refused, and null
// becomes an empty string. The copy is needed because the text points into the message and goes
// away with it.
std::string bounded(const char* text) {
    if (text == nullptr) {
        return {};
    }
    return std::string(text, strnlen(text, max_remote_name_bytes));
}

// Reads the Device1 properties (a{sv}) this list keeps.
bool read_device_properties(sd_bus_message* m, bluez_device_t& device) {
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) {
        return false;
    }
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) {
            return false;
        }
        const bool text = std::strcmp(key, "Name") == 0 || std::strcmp(key, "Address") == 0 ||
                          std::strcmp(key, "Modalias") == 0 || std::strcmp(key, "AddressType") == 0;
        const bool object = std::strcmp(key, "Adapter") == 0;
        const bool flag = std::strcmp(key, "Paired") == 0 || std::strcmp(key, "Connected") == 0;
        const bool bytes = std::strcmp(key, "AdvertisingFlags") == 0;
        // A key is handled only if its variant also holds the expected type. Entering it with
        // another type fails, and the chain then falls through to the skip at its end. "RSSI" sets
        // none of the four flags and is skipped the same way; without the skip the cursor would
        // stay on its value and the entry could not be left.
        if (text && sd_bus_message_enter_container(m, 'v', "s") > 0) {
            const char* value = nullptr;
            if (sd_bus_message_read(m, "s", &value) < 0) {
                return false;
            }
            if (std::strcmp(key, "Name") == 0) {
                device.name = bounded(value);
            } else if (std::strcmp(key, "Address") == 0) {
                device.address = bounded(value);
            } else if (std::strcmp(key, "AddressType") == 0) {
                device.address_type = bounded(value);
            } else {
                device.modalias = bounded(value);
            }
            sd_bus_message_exit_container(m);
        } else if (object && sd_bus_message_enter_container(m, 'v', "o") > 0) {
            const char* value = nullptr;
            if (sd_bus_message_read(m, "o", &value) < 0) {
                return false;
            }
            device.adapter = bounded(value);
            sd_bus_message_exit_container(m);
        } else if (flag && sd_bus_message_enter_container(m, 'v', "b") > 0) {
            // sd-bus writes a D-Bus boolean as a full int, so a bool variable here would be too
            // small for it.
            int value = 0;
            if (sd_bus_message_read(m, "b", &value) < 0) {
                return false;
            }
            (std::strcmp(key, "Paired") == 0 ? device.paired : device.connected) = value != 0;
            sd_bus_message_exit_container(m);
        } else if (bytes && sd_bus_message_enter_container(m, 'v', "ay") > 0) {
            const void* data = nullptr;
            std::size_t size = 0;
            if (sd_bus_message_read_array(m, 'y', &data, &size) < 0) {
                return false;
            }
            // An empty array leaves the field at its default; otherwise the first byte alone is
            // kept.
            if (size > 0) {
                device.advertising_flags = *static_cast<const std::uint8_t*>(data);
            }
            sd_bus_message_exit_container(m);
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return false;
        }
        sd_bus_message_exit_container(m);
    }
    // Leaving the array fails if the loop stopped before its end, so a malformed entry is reported
    // as a failure and not as a device with fewer properties.
    return sd_bus_message_exit_container(m) >= 0;
}

}  // namespace

// Gives nullopt when the bus or BlueZ does not answer, and an empty list when BlueZ answers but
// knows no device, so a caller can tell the two apart.
std::optional<std::vector<bluez_device_t>> read_bluez_devices() {
    std::vector<bluez_device_t> devices;
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0) {
        return std::nullopt;
    }
    std::unique_ptr<sd_bus, bus_deleter> bus(raw);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply_raw = nullptr;
    const int r = sd_bus_call_method(bus.get(), "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                     "GetManagedObjects", &error, &reply_raw, "");
    // Freed before the result is looked at, so that both the failing and the successful path
    // release it.
    sd_bus_error_free(&error);
    if (r < 0) {
        return std::nullopt;
    }
    std::unique_ptr<sd_bus_message, message_deleter> reply(reply_raw);
    sd_bus_message* m = reply.get();
    if (sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}") < 0) {
        return std::nullopt;
    }
    while (sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}") > 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) < 0 || sd_bus_message_enter_container(m, 'a', "{sa{sv}}") < 0) {
            return std::nullopt;
        }
        while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
            const char* iface = nullptr;
            if (sd_bus_message_read(m, "s", &iface) < 0) {
                return std::nullopt;
            }
            if (std::strcmp(iface, "org.bluez.Device1") == 0) {
                bluez_device_t device;
                device.object_path = path;
                // Gives up the whole list, because after a failed read the cursor stands somewhere
                // inside this device and the following objects cannot be found.
                if (!read_device_properties(m, device)) {
                    return std::nullopt;
                }
                devices.push_back(std::move(device));
            } else if (sd_bus_message_skip(m, "a{sv}") < 0) {
                return std::nullopt;
            }
            sd_bus_message_exit_container(m);
        }
        // Two levels are left here, innermost first: the object's array of interfaces, then the
        // object's own entry. The loop can enter the next object only from the outer array.
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
    }
    return devices;
}

// For callers that need not know why there are no devices: a failed read looks the same as an
// empty list.
std::vector<bluez_device_t> list_bluez_devices() {
    return read_bluez_devices().value_or(std::vector<bluez_device_t>{});
}

}  // namespace ulvor::platform::bluetooth
