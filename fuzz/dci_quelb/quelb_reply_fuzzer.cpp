// A Quelb busylight answering every request of its protocol with whatever reports the
// input holds: each exchange ends in a result, never in a read outside a report or an
// exception other than the device's removal, and a serial read is at most 20 characters
// without a NUL.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device_replies.h"
#include "dci/common/errors.h"
#include "dci/quelb/quelb_protocol.h"

using namespace ulvor::dci;
using namespace ulvor::dci::quelb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto replies = std::make_shared<ulvor::fuzz::DeviceReplies>(data, size);
    Protocol protocol(std::make_shared<ulvor::fuzz::DeviceReplyIO>(replies, static_cast<std::uint32_t>(report_size)));
    try {
        std::string serial;
        if (protocol.query_serial(serial) == result_e::Success &&
            (serial.size() > 20 || serial.find('\0') != std::string::npos)) {
            __builtin_trap();
        }
        FirmwareVersion version;
        protocol.query_firmware_version(version);
        const LedLights::color_t red{0xFF, 0, 0};
        const LedLights::color_t off{};
        protocol.set_led_lights(LedLights::Request(red, off, 2, 1000, 100, 100));
        protocol.set_led_lights(LedLights::Request(red, off, 3, std::int64_t{500}));
        protocol.play_ringtone(PlayRingtone::Request(1, 0, std::uint32_t{3000}));
        protocol.set_volume(SetVolume::Request(5));
        protocol.transmit_data(TransmitData::Request(firmware_slot, TransmitData::chunk_t{}));
        protocol.transmit_data(TransmitData::Request(1));
        std::uint32_t checksum = 0;
        protocol.read_checksum(Checksum::Request(firmware_slot, 0x12345678), checksum);
        protocol.upgrade_firmware();
    } catch (const dci_exception& e) {
        if (e.code() != result_e::DeviceRemoved) {
            __builtin_trap();
        }
    }
    return 0;
}
