#pragma once
// One property of a device BlueZ knows, read afresh from its D-Bus object
// (org.bluez.Device1 at its object path) over the system bus. Any thread.

#include <string>

namespace ulvor::platform::bluetooth {

enum class property_result_e {
    ok,
    // No system bus, no BlueZ, or no such device object.
    no_device,
    // The object has no value for the property (yet).
    no_property,
    // The property is not of the type asked for.
    wrong_type,
};

// A text property ("Address", "Modalias", "Name"), cut to 248 bytes.
property_result_e read_device_text_property(const std::string& object_path, const std::string& name,
                                            std::string& value);

}  // namespace ulvor::platform::bluetooth
