/*
 * Builds the Linux device enumerator from its sources, of which audio endpoints and Bluetooth
 * sockets can be switched off while the udev source is always included.
 */
#include "dci/enumeration/bluez_socket_enumerator.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/endpoint_enumerator.h"
#include "dci/enumeration/udev_interface_enumerator.h"

namespace ulvor::dci {

std::shared_ptr<DeviceEnumerator> DeviceEnumerator::create_platform_enumerator(const configuration_t& configuration) {
    // Filled in the order audio, udev, Bluetooth. Ownership of the sources passes to the
    // CDeviceEnumerator, together with a device factory that gets an empty constructor map and the
    // family settings.
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    if (configuration.disable_audio_endpoints == 0) {
        sources.push_back(std::make_unique<EndpointEnumerator>());
    }
    sources.push_back(std::make_unique<UdevInterfaceEnumerator>(configuration));
    if (configuration.disable_bluetooth == 0) {
        sources.push_back(std::make_unique<BluezSocketEnumerator>());
    }
    return std::make_shared<CDeviceEnumerator>(configuration, std::move(sources),
                                               std::make_unique<DeviceFactoryForEnumeratorImpl>(
                                                   std::map<device_class_e, DeviceFactoryForEnumeratorImpl::constructor_t>{},
                                                   configuration.family_settings));
}

}  // namespace ulvor::dci
