#pragma once
// The PC's Bluetooth radios as the kernel's HCI layer describes them: versions, the
// radio's maker, its supported LMP features and its name. A radio that is down reports
// what the kernel keeps without asking it. No radios (or no Bluetooth sockets at all)
// gives an empty list. Any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace ulvor::platform::bluetooth {

struct hci_radio_t {
    std::string device;  // "hci0"
    std::string address;  // "12:34:56:78:9A:BC"
    std::uint16_t hci_revision = 0;
    std::uint8_t hci_version = 0;
    std::uint16_t lmp_subversion = 0;
    std::uint8_t lmp_version = 0;
    std::uint64_t lmp_features = 0;
    std::uint16_t manufacturer = 0;
    std::string name;
};

std::vector<hci_radio_t> list_hci_radios();

}  // namespace ulvor::platform::bluetooth
