#pragma once
// The public face of a device as the listeners and the adapter see it: its identity,
// connection, family, state and status. Every device family's object implements it; all
// operations may be called from any thread.

#include <cstdint>
#include <string>

#include "dci/common/device_enums.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class Device {
public:
    virtual ~Device() = default;
    virtual result_e is_device_accessible() = 0;
    virtual device_state_e get_device_state() = 0;
    virtual device_connection_e get_device_connection() = 0;
    virtual device_family_e get_device_family() = 0;
    virtual std::uint16_t get_vendor_id() = 0;
    virtual std::uint16_t get_product_id() = 0;
    virtual std::uint16_t get_version_number() = 0;
    virtual std::string get_vendor_name() = 0;
    virtual std::string get_product_name() = 0;
    virtual std::string get_usb_serial_number() = 0;
    virtual device_status_e get_device_status() = 0;
};

}  // namespace ulvor::dci
