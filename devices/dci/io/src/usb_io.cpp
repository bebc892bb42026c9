#include <algorithm>

#include "dci/common/logger.h"
#include "dci/io/usb_io.h"

namespace ulvor::dci {

namespace {
constexpr std::size_t kInterfaceDescriptorLength = 9;
constexpr std::uint8_t kInterfaceDescriptorType = 4;
}  // namespace

result_e USBIO::find_interface_number(const std::vector<std::uint8_t>& d, std::uint8_t interface_class,
                                      std::uint8_t interface_subclass,
                                      const std::optional<std::vector<std::uint8_t>>& protocols,
                                      std::uint8_t& interface_number) {
    if (d.size() < kInterfaceDescriptorLength) {
        return result_e::IoNoInterface;
    }
    for (std::size_t offset = 0; d.size() - offset >= kInterfaceDescriptorLength;) {
        const std::uint8_t length = d[offset];
        // A length of 0 would never move the walk on: the chain is broken.
        if (length == 0) {
            return result_e::IoBadDescriptor;
        }
        if (d[offset + 1] == kInterfaceDescriptorType) {
            if (length != kInterfaceDescriptorLength) {
                return result_e::IoBadDescriptor;
            }
            if (d[offset + 5] == interface_class && d[offset + 6] == interface_subclass) {
                const std::uint8_t protocol = d[offset + 7];
                if (protocols && std::find(protocols->begin(), protocols->end(), protocol) == protocols->end()) {
                    GlobalLogger::error(
                        "USBIO::find_interface_number: USB interface found, but unsupported protocol version ({})",
                        protocol);
                    return result_e::IoBadDescriptor;
                }
                interface_number = d[offset + 2];
                return result_e::Success;
            }
        }
        offset += length;
    }
    return result_e::IoNoInterface;
}

}  // namespace ulvor::dci
