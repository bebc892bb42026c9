// A Zoltrik (Conexant) headset chip, dual-partition or single-image as the first byte
// chooses, answering status, version, string and partition queries and the update paths'
// questions (serial-flash upgrade, the DSP bootloader behind I2C, the flash tunnel) with
// the reports the input holds: each ends in a result or the device library's error, with
// every answer read inside its report and every wait ended by its deadline.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_replies.h"
#include "dci/common/errors.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "virtual_cxnt_timing.h"

using namespace ulvor::dci;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    hardware_id_t id;
    id.vendor_id = 0x1395;
    id.product_id = (data[0] & 1) ? 0x0780 : 0x0980;
    auto replies = std::make_shared<ulvor::fuzz::DeviceReplies>(data + 1, size - 1);
    CxntZoltrikProtocol chip(id, std::make_shared<ulvor::fuzz::VirtualCxntTiming>());
    chip.add_io(std::make_unique<ulvor::fuzz::DeviceReplyIO>(replies, 64, 64));
    try {
        std::uint32_t status = 0;
        chip.get_device_status_new(status);
        chip.get_device_status_old(status);
        std::string text;
        chip.get_string_descriptor(2, text);
        CxntZoltrikProtocol::fw_partition_e partition{};
        chip.get_active_partition(partition);
        std::uint16_t a = 0, b = 0, c = 0, d = 0, e = 0;
        chip.get_firmware_version(a, b, c, d);
        chip.get_dsp_firmware_version(a, b, c, d);
        chip.get_tws_support(status);
        std::uint32_t state = 0;
        std::uint32_t error = 0;
        chip.sfwug_get_status(state, error);
        std::uint32_t x = 0, y = 0, z = 0;
        chip.sfwug_get_config(0, x, y, z);
        chip.sfwug_wait_for_complete(CxntZoltrikProtocol::sfwug_state_written, std::chrono::milliseconds(200));
        chip.sfwug_query_firmware_version(a, b, c, d);
        chip.sfwug_query_bootloader_version(e, a, b, c, d);
        std::uint8_t ping[16] = {};
        chip.i2c_ping(status, ping, sizeof ping);
        std::uint8_t words[40] = {};
        chip.i2c_read(0x10, words, 10);
        chip.i2c_read_status(status);
        chip.get_i2c_slave_boot_status(status);
        std::vector<std::uint8_t> reply;
        chip.wait_iflash_reply(reply, 16);
        chip.spimem_tunnel_auto_configure();
        std::uint8_t buffer[64] = {};
        std::uint32_t received = 0;
        chip.spimem_tunnel_read_buffer(buffer, sizeof buffer, received);
        if (received > sizeof buffer) {
            __builtin_trap();
        }
    } catch (const dci_exception&) {
        // A chip gone or a refused request ends the run, as it ends an update.
    }
    return 0;
}
