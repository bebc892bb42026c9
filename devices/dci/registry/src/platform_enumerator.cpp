#include "dci/camera/camera_factory_rows.h"
#include "dci/enumeration/bluez_socket_enumerator.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/endpoint_enumerator.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "dci/qtil/qtil_factory_rows.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci {

std::shared_ptr<DeviceEnumerator> create_platform_enumerator(const DeviceEnumerator::configuration_t& configuration) {
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    if (configuration.disable_audio_endpoints == 0) {
        sources.push_back(std::make_unique<EndpointEnumerator>());
    }
    sources.push_back(std::make_unique<UdevInterfaceEnumerator>(configuration, open_v4l2_camera_settings));
    if (configuration.disable_bluetooth == 0) {
        sources.push_back(std::make_unique<BluezSocketEnumerator>(qtil_frame_rfcomm_stream));
    }
    return std::make_shared<CDeviceEnumerator>(configuration, std::move(sources),
                                               make_device_factory({}, configuration.family_settings));
}

}  // namespace ulvor::dci
