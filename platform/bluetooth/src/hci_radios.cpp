/*
 * Lists the radios through a raw HCI socket and fills each entry in two steps: first what the
 * kernel holds (name of the device, address, features), then what the radio itself must answer
 * (versions and its own name). The second step may fail without losing the entry, whose fields
 * then keep their defaults.
 */
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/bluetooth/hci_radios.h"

namespace ulvor::platform::bluetooth {

namespace {

// Closes its descriptor at the end of the scope and accepts -1 for a failed open. It must not be
// copied, as both copies would close the same descriptor.
struct fd_t {
    int fd;
    ~fd_t() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// How long a radio may take to answer a version or name request.
constexpr int hci_request_timeout_ms = 1000;

}  // namespace

std::vector<hci_radio_t> list_hci_radios() {
    std::vector<hci_radio_t> radios;
    fd_t control{::socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, BTPROTO_HCI)};
    if (control.fd < 0) {
        return radios;
    }
    constexpr int max_devices = 16;
    auto list = std::make_unique<char[]>(sizeof(hci_dev_list_req) + max_devices * sizeof(hci_dev_req));
    auto* request = reinterpret_cast<hci_dev_list_req*>(list.get());
    // Tells the kernel how many entries fit in the buffer; the ioctl replaces it with the number
    // it filled in.
    request->dev_num = max_devices;
    if (::ioctl(control.fd, HCIGETDEVLIST, request) < 0) {
        return radios;
    }
    for (int i = 0; i < request->dev_num && i < max_devices; ++i) {
        hci_dev_info info{};
        info.dev_id = request->dev_req[i].dev_id;
        // A radio can be unplugged between the listing and this call, so it is left out and the
        // others are still read.
        if (::ioctl(control.fd, HCIGETDEVINFO, &info) < 0) {
            continue;
        }
        hci_radio_t radio;
        radio.device.assign(info.name, strnlen(info.name, sizeof info.name));
        // Six bytes as two hex digits each, five colons and the terminator make 18.
        char address[18] = {};
        ba2str(&info.bdaddr, address);
        radio.address = address;
        std::uint64_t features = 0;
        // Byte 0 ends up lowest: features beginning FF 8F with zeros after them give 0x8FFF.
        for (int b = 0; b < 8; ++b) {
            features |= static_cast<std::uint64_t>(info.features[b]) << (8 * b);
        }
        radio.lmp_features = features;
        fd_t dev{hci_open_dev(info.dev_id)};
        if (dev.fd >= 0) {
            hci_version version{};
            // Each of the two requests may wait for its own timeout, so a silent radio can hold up
            // the call for about 2 seconds.
            if (hci_read_local_version(dev.fd, &version, hci_request_timeout_ms) == 0) {
                radio.hci_version = version.hci_ver;
                radio.hci_revision = version.hci_rev;
                radio.lmp_version = version.lmp_ver;
                radio.lmp_subversion = version.lmp_subver;
                radio.manufacturer = version.manufacturer;
            }
            std::array<char, 249> name{};
            if (hci_read_local_name(dev.fd, static_cast<int>(name.size()), name.data(), hci_request_timeout_ms) == 0) {
                radio.name.assign(name.data(), strnlen(name.data(), name.size()));
            }
        }
        radios.push_back(std::move(radio));
    }
    return radios;
}

}  // namespace ulvor::platform::bluetooth
