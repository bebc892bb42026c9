// A Xandrel camera in update mode answering each request of the update protocol with the
// feature reports the input holds, on an interface whose feature report length the first
// two bytes choose: a length outside 48..4096 is refused at once; otherwise every request
// ends in a result, never in a read outside a report, and a progress read is a byte.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_replies.h"
#include "dci/camera/xandrel_protocol.h"
#include "dci/common/errors.h"

using namespace ulvor::dci;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(data[0] | (data[1] << 8)) % 4200;
    auto replies = std::make_shared<ulvor::fuzz::DeviceReplies>(data + 2, size - 2);
    auto io = std::make_shared<ulvor::fuzz::DeviceReplyIO>(replies, 64, length);
    std::unique_ptr<XandrelProtocol> protocol;
    try {
        protocol = std::make_unique<XandrelProtocol>(io);
    } catch (const dci_exception& e) {
        if (e.code() != result_e::DeviceUnsupported || (length >= 48 && length <= 4096)) {
            __builtin_trap();
        }
        return 0;
    }
    protocol->enter_update_mode();
    protocol->probe_update_mode();
    std::uint8_t status = 0;
    int progress = -1;
    for (int i = 0; i < 4; ++i) {
        protocol->get_update_status(status, progress);
        if (progress < -1 || progress > 255) {
            __builtin_trap();
        }
    }
    protocol->send_firmware_info("camera.img", 100000, 1);
    const std::uint8_t digest[16] = {0xD4, 0x1D, 0x8C, 0xD9};
    protocol->send_firmware_md5(digest, 100000, 1);
    const std::vector<std::uint8_t> chunk(protocol->max_payload(), 0x5A);
    protocol->send_firmware_packet(chunk, 0, 2, 1);
    protocol->send_firmware_packet(std::vector<std::uint8_t>(7, 0xA5), 1, 2, 1);
    protocol->commit_update();
    protocol->acknowledge_update();
    return 0;
}
