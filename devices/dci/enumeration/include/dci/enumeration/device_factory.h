#pragma once
// Decides from a USB identity alone which device class represents a physical device, and
// builds it. Stateless; any thread may call it.

#include <functional>
#include <map>
#include <memory>

#include "dci/enumeration/enumeration_interfaces.h"

namespace ulvor::dci {

// The device classes the factory chooses between.
enum class device_class_e : int {
    PUnknownUsbDevice = 0,
    YkushDevice,
    CxntDevice,
    Cxnt31993Device,
    QuelbDevice,
    XandrelDevice,
    QtilCableDevice,
    QtilDevice,
    TrennicBaseStationDevice,
    RtxDongle,
    RtxDevice,
};

// The first rule that holds for the id; logs why when it falls back to the generic device.
device_class_e choose_device_class(const hardware_id_t& id);

class DeviceFactoryForEnumerator {
public:
    virtual ~DeviceFactoryForEnumerator() = default;
    virtual std::shared_ptr<CDevice> create_device(const std::weak_ptr<EnumerationDeviceInterface>& enumerator,
                                                   const hardware_id_t& id, device_connection_e connection) = 0;
};

class DeviceFactoryForEnumeratorImpl : public DeviceFactoryForEnumerator {
public:
    using constructor_t = std::function<std::shared_ptr<CDevice>(const std::weak_ptr<EnumerationDeviceInterface>&,
                                                                 const hardware_id_t&, device_connection_e)>;

    // Families whose classes are not part of the library yet are built as a device of
    // their family with the base's behaviour; `constructors` replaces any class.
    explicit DeviceFactoryForEnumeratorImpl(std::map<device_class_e, constructor_t> constructors = {});

    std::shared_ptr<CDevice> create_device(const std::weak_ptr<EnumerationDeviceInterface>& enumerator,
                                           const hardware_id_t& id, device_connection_e connection) override;

private:
    std::map<device_class_e, constructor_t> constructors_;
};

}  // namespace ulvor::dci
