#pragma once
// A device's settings as the adapter reads and writes them; owned by the caller that asked
// the device for it.

namespace ulvor::dci {

class DeviceSettings {
public:
    virtual ~DeviceSettings() = default;
};

}  // namespace ulvor::dci
