/*
 * Builds a shared CDeviceEnumerator from the configuration, a new device factory and a source list
 * that is empty when it is moved in.
 */
#include "dci/enumeration/device_enumerator.h"

namespace ulvor::dci {

std::shared_ptr<DeviceEnumerator> DeviceEnumerator::create_platform_enumerator(const configuration_t& configuration) {
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    auto enumerator = std::make_shared<CDeviceEnumerator>(configuration, std::move(sources),
                                                          std::make_unique<DeviceFactoryForEnumeratorImpl>());
    return enumerator;
}

}  // namespace ulvor::dci
