#pragma once
// The object namespace of device names ("\Device\CSR0") and the symbolic links user
// mode opens ("\DosDevices\CSR0"), and the registered device interfaces by class GUID.
// One namespace for the process; safe from any thread. Names compare exactly.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wdm/device.h"
#include "platform/wdm/status.h"

namespace ulvor::platform::wdm {

// The dongles' device interface class.
inline constexpr std::string_view kDongleInterfaceGuid = "{F12D3CF8-B11D-457E-8641-BE2AF2D6D204}";

namespace names {
// STATUS_OBJECT_NAME_COLLISION when the name exists.
NTSTATUS create_device(const std::string& name, std::shared_ptr<Device> object);
void delete_device(const std::string& name);
std::shared_ptr<Device> find_device(const std::string& name);

// STATUS_OBJECT_NAME_COLLISION when the link exists; links may name devices that do
// not exist (yet).
NTSTATUS create_link(const std::string& link, const std::string& device);
NTSTATUS delete_link(const std::string& link);
std::optional<std::string> link_target(const std::string& link);
std::vector<std::string> links();

// Registers the interface class for a physical device and returns its interface
// link name through `link`; registering the same pair again gives the same name.
NTSTATUS register_interface(const std::string& physical_device, std::string_view guid, std::string& link);
NTSTATUS set_interface_state(const std::string& link, bool enabled);
// The enabled interface links of a class, in registration order.
std::vector<std::string> interfaces(std::string_view guid);
}  // namespace names

}  // namespace ulvor::platform::wdm
