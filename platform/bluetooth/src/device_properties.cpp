/*
 * Reads one text property with a single Properties.Get call on a connection opened for that call,
 * and sorts the ways it can fail into the result codes. `value` is written only on success and
 * otherwise keeps what it held.
 */
#include "platform/bluetooth/device_properties.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>

#include "platform/bluetooth/bluez_devices.h"
#include "sd_bus_handles.h"

namespace ulvor::platform::bluetooth {

property_result_e read_device_text_property(const std::string& object_path, const std::string& name,
                                            std::string& value) {
    // A malformed path can name no object, so it is answered without opening the bus.
    if (!sd_bus_object_path_is_valid(object_path.c_str())) {
        return property_result_e::no_device;
    }
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0) {
        return property_result_e::no_device;
    }
    std::unique_ptr<sd_bus, bus_deleter> bus(raw);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply_raw = nullptr;
    const int r = sd_bus_call_method(bus.get(), "org.bluez", object_path.c_str(), "org.freedesktop.DBus.Properties",
                                     "Get", &error, &reply_raw, "ss", "org.bluez.Device1", name.c_str());
    // BlueZ answers a property it has no value for with InvalidArgs; an unknown object or
    // interface, or no BlueZ at all, with another error.
    const bool no_value = r < 0 && sd_bus_error_has_name(&error, SD_BUS_ERROR_INVALID_ARGS);
    // Freed only after its name has been compared above, since freeing clears the name.
    sd_bus_error_free(&error);
    if (r < 0) {
        return no_value ? property_result_e::no_property : property_result_e::no_device;
    }
    std::unique_ptr<sd_bus_message, message_deleter> reply(reply_raw);
    // Get wraps its answer in a variant. Entering it as a string fails for a property such as
    // Connected, which holds a boolean, and that is how a wrong type is noticed.
    if (sd_bus_message_enter_container(reply.get(), 'v', "s") <= 0) {
        return property_result_e::wrong_type;
    }
    const char* text = nullptr;
    if (sd_bus_message_read(reply.get(), "s", &text) < 0 || text == nullptr) {
        return property_result_e::wrong_type;
    }
    value.assign(text, strnlen(text, max_remote_name_bytes));
    return property_result_e::ok;
}

}  // namespace ulvor::platform::bluetooth
