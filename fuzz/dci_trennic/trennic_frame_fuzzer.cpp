// A Trennic base station answering the commands of its Pelnar link with the reports the
// input holds, then sending the rest as events: the reports are joined, unstuffed and
// CRC-checked as the broker's filter does it, each command ends in a result with its
// answer read inside the reply, and every event taken decodes or is refused.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device_replies.h"
#include "dci/common/errors.h"
#include "dci/trennic/trennic_datagram_io.h"
#include "dci/trennic/trennic_event_reader.h"
#include "dci/trennic/trennic_pelnarparser.h"

using namespace ulvor::dci;
using slave_e = ITrennicPelnarparser::slave_e;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto replies = std::make_shared<ulvor::fuzz::DeviceReplies>(data, size);
    auto broker = std::make_shared<ulvor::fuzz::ReplyBroker>(replies);
    TrennicPelnarparser parser(std::make_shared<TrennicDatagramIO>(broker), trennic_base_report_id,
                               std::chrono::milliseconds(1));
    TrennicEventReader events(parser.subscribe_events());
    try {
        parser.refresh_protocol_version(slave_e::base);
        std::string text;
        parser.Service_GetProductId(text, slave_e::base);
        std::array<std::uint16_t, 3> version{};
        parser.Service_GetSwVersion(version, slave_e::base);
        std::uint16_t devices = 0;
        parser.Service_GetSubDevicesConnected(devices, slave_e::base);
        parser.Service_SerialGet(text, slave_e::master_headset);
        std::uint16_t number = 0;
        parser.Service_GetProductIdNumber(number, slave_e::base);
        std::array<std::uint16_t, 4> address{};
        parser.Device_GetBdAddr(address, slave_e::master_headset);
        std::uint8_t value = 0;
        std::uint8_t status = 0;
        parser.Trennic_Battery_GetBatteryPercent(value, status, slave_e::master_headset);
        std::array<std::uint8_t, 5> dect{};
        parser.Trennic_Rf_GetDectId(dect, status, slave_e::base);
        std::uint16_t vid = 0;
        std::uint16_t pid = 0;
        std::uint8_t mode = 0;
        parser.Trennic_Usb_Host_VidPid(vid, pid, status, mode, slave_e::base);
        std::uint8_t length = 0;
        parser.Trennic_Usb_Host_GetStringDescriptor(1, 2, status, length, text, slave_e::base);
        std::uint16_t key_length = 0;
        std::array<std::uint8_t, trennic_flash_key_size> key{};
        parser.Trennic_Flash_GetKey(0x10, key_length, key, status, slave_e::base);
        parser.USB_GetProductString(text, slave_e::base);
        broker->deliver_all();
    } catch (const dci_exception& e) {
        if (e.code() != result_e::DeviceRemoved) {
            __builtin_trap();
        }
    }
    while (auto item = events.queue()->pop(std::chrono::milliseconds(0))) {
        const auto* datagram = std::get_if<packet_t>(&*item);
        if (!datagram) {
            continue;
        }
        try {
            TrennicEventReader::decode(*datagram);
        } catch (const dci_exception& e) {
            if (e.code() != result_e::CommandInvalidPacket) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
