// A Conexant CX2077x/CX2198x headset chip answering its memory operations with the
// reports the input holds, for a device type the first byte chooses: the subfamily check,
// the custom-info block, version, serial, call status and value reads and an EEPROM
// verify each end in a result or the device library's error, never in a read outside a
// report, and a serial read carries no NUL.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_replies.h"
#include "dci/common/errors.h"
#include "dci/conexant/cxnt_memory_operation.h"
#include "virtual_cxnt_timing.h"

using namespace ulvor::dci;

namespace {

constexpr std::uint32_t device_types[] = {cxnt_type_cx2198x, cxnt_type_cx2077x, cxnt_type_cx2077x_2,
                                          cxnt_type_cx2077x_3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    auto replies = std::make_shared<ulvor::fuzz::DeviceReplies>(data + 1, size - 1);
    CxntMemoryOperation chip(std::make_shared<ulvor::fuzz::VirtualCxntTiming>());
    try {
        chip.attach_io(device_types[data[0] % std::size(device_types)],
                       std::make_unique<ulvor::fuzz::DeviceReplyIO>(replies, 64));
        chip.read_custom_info();
        std::uint16_t major = 0;
        std::uint16_t minor = 0;
        std::uint16_t build = 0;
        chip.get_firmware_version(major, minor, build);
        std::string serial;
        if (chip.get_serial(serial) == result_e::Success && serial.find('\0') != std::string::npos) {
            __builtin_trap();
        }
        std::uint32_t value = 0;
        chip.get_call_status(value);
        chip.read_value(CxntMemoryOperation::value_e::EULimiter, value);
        chip.read_value(CxntMemoryOperation::value_e::LEDColor, value);
        chip.device_command(CxntMemoryOperation::command_e::QueryStatus);
        const std::vector<std::uint8_t> expected(100, 0xA5);
        chip.verify_eeprom(0x1000, static_cast<std::uint32_t>(expected.size()), expected.data());
        std::vector<std::uint8_t> block(64);
        chip.memory_operation(CxntMemoryOperation::memory_op_e::Read, CxntMemoryOperation::memory_e::Eeprom, 0, 64,
                              block.data(), static_cast<std::uint32_t>(block.size()));
    } catch (const dci_exception&) {
        // An unknown subfamily or a chip gone ends the run, as it ends the device's start.
    }
    return 0;
}
