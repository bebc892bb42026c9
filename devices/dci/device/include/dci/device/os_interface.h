#pragma once
// An operating-system interface as the discovery sources report it: a HID interface, a
// firmware-update or serial interface, a camera, an audio endpoint or a Bluetooth device.
// Owned by the source, then by the interface map. Fields other than the hardware id are
// constant after construction; query_hardware_id writes the id without a lock and is
// called only on the thread that runs the enumerator's tasks.

#include <list>
#include <memory>
#include <string>

#include "dci/common/errors.h"
#include "dci/common/hardware_id.h"
#include "dci/common/text.h"

namespace ulvor::dci {

class RawDeviceIO;
class HIDDeviceIO;
class USBIO;
class IVideoSettings;

class os_interface_t {
public:
    virtual ~os_interface_t() = default;
    // Refreshes the identity from the system and returns it.
    virtual const hardware_id_t& query_hardware_id() = 0;
    virtual const hardware_id_t& get_hardware_id() = 0;
    // Names the interface in log lines.
    virtual std::string description() = 0;
    // The id by which a later removal of this interface is reported.
    virtual std::string id() = 0;
    virtual bool is_same_device(os_interface_t& other) = 0;
    // Whether the interface identifies a device; audio endpoints do not.
    virtual bool is_monitored() = 0;
    // Where the physical device sits on the USB tree ("1-2.3"); empty when not on USB.
    // Tells two identical devices apart when neither has a valid serial.
    virtual std::string port_path() { return {}; }
    // The syspath of the USB device the interface belongs to; empty when not on USB. All
    // interfaces of one USB device (HID, audio endpoints) share it.
    virtual std::string usb_device_path() { return {}; }
};

class hid_interface_t {
public:
    virtual ~hid_interface_t() = default;
    virtual std::list<usage_t> get_usages() = 0;
    virtual std::unique_ptr<HIDDeviceIO> create_hid_io() = 0;
};

class raw_interface_t {
public:
    virtual ~raw_interface_t() = default;
    virtual std::unique_ptr<RawDeviceIO> create_raw_io() = 0;
};

// A USB interface of a device in firmware-update mode (class 0xFE, subclass 0x01).
class legacy_dfu_interface_t {
public:
    virtual ~legacy_dfu_interface_t() = default;
    virtual std::unique_ptr<USBIO> create_usb_io() = 0;
};

// A serial port (a tty node) of a USB device.
class com_interface_t {
public:
    virtual ~com_interface_t() = default;
    // A serial I/O whose reads ask for `read_length` bytes; throws as ComIO does.
    virtual std::unique_ptr<RawDeviceIO> create_com_io(unsigned read_length) = 0;
};

// A camera's capture interface.
class video_interface_t {
public:
    virtual ~video_interface_t() = default;
    // The camera's settings; empty when the camera could not be opened.
    virtual std::unique_ptr<IVideoSettings> create_settings() = 0;
};

class audio_endpoint_interface_t {
public:
    virtual ~audio_endpoint_interface_t() = default;
    virtual std::string get_endpoint_id() = 0;
};

class enumerator_interface_t {
public:
    virtual ~enumerator_interface_t() = default;
    virtual std::string get_enumerator_id() = 0;
};

class bt_interface_t {
public:
    virtual ~bt_interface_t() = default;
    virtual bd_address_t get_bd_address() = 0;
};

// A Bluetooth device's record that knows the PC's radio the device is connected through.
class bt_radio_interface_t {
public:
    virtual ~bt_radio_interface_t() = default;
    virtual bd_address_t get_radio_bdaddr() = 0;
};

// The object as the requested kind; throws dci_exception InvalidParameter when it is not.
template <typename T>
T& interface_cast(os_interface_t& object) {
    auto* cast = dynamic_cast<T*>(&object);
    if (cast == nullptr) {
        throw dci_exception(result_e::InvalidParameter, "Object does not implement requested interface");
    }
    return *cast;
}

inline bool is_hid_interface(os_interface_t& object) { return dynamic_cast<hid_interface_t*>(&object) != nullptr; }

}  // namespace ulvor::dci
