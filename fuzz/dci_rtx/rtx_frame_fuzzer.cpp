// An RTX DECT base answering every query and setting of its hardware-test protocol with
// the reports the input holds, then sending the rest as unsolicited events: the frames are
// joined as the broker joins them, each request ends in a result, and every event message
// taken reads its fields or refuses them, never past the message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_replies.h"
#include "dci/common/errors.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dci/rtx/rtx_eap.h"
#include "dci/rtx/rtx_protocol.h"
#include "virtual_rtx_timing.h"

using namespace ulvor::dci;

namespace {

void read_event(const packet_t& message) {
    const RtxCfm event(message);
    try {
        event.opcode();
        event.getFunc();
        const std::uint16_t length = event.getLen();
        const BufferView payload = event.payload();
        const BufferView body = event.body();
        const auto& bytes = event.bytes();
        if (payload.data() + payload.size() > bytes.data() + bytes.size() ||
            body.data() + body.size() > bytes.data() + bytes.size()) {
            __builtin_trap();
        }
        static_cast<void>(length);
    } catch (const dci_exception& e) {
        if (e.code() != result_e::CommandInvalidPacket) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto replies = std::make_shared<ulvor::fuzz::DeviceReplies>(data, size);
    auto broker = std::make_shared<ulvor::fuzz::ReplyBroker>(replies);
    auto io = std::make_shared<RtxDatagramIo>(broker, std::chrono::milliseconds(1));
    RtxProtocol<protocol::Rtx> rtx(io, std::make_shared<ulvor::fuzz::VirtualRtxTiming>());
    auto events = io->subscribe(RtxPacketFilter(RtxPacketFilter::kind_e::event, nullptr));
    try {
        std::string id;
        rtx.get_base_device_id(id);
        FirmwareVersion version;
        rtx.get_device_firmware_version(version);
        rtx_address_t address{};
        rtx.get_device_wireless_address(address);
        rtx.get_master_headset_wireless_address(address);
        rtx.get_trennic_master_headset_firmware_version(version);
        rtx.get_rtx_master_headset_firmware_version(version);
        rtx.get_master_headset_id(id);
        std::optional<rtx_headset_model_t> model;
        rtx.get_master_headset_model(model);
        bool flag = false;
        rtx.get_master_headset_on_cradle_status(flag);
        rtx.get_master_headset_connect_status(flag);
        rtx.get_master_headset_active_call_status(flag);
        std::vector<std::uint8_t> dip;
        rtx.get_dip_switch_status(dip);
        std::uint8_t mask = 0;
        std::uint8_t setting = 0;
        rtx.get_dip_switch_override(mask, setting);
        rtx.get_ehs_mode_lock(flag);
        rtx.get_boost_lock(flag);
        rtx.get_master_headset_periodically_mute_tone(flag);
        rtx.get_usb_auto_link_mode_lock(flag);
        rtx.get_usb_hid_enable(flag);
        rtx.get_hid_mode_lock(flag);
        std::uint8_t level = 0;
        std::optional<std::uint8_t> extra1;
        std::optional<std::uint8_t> extra2;
        rtx.get_battery_level(level, extra1, extra2);
        int status = 0;
        rtx.get_call_status_new(status);
        rtx.set_dip_switch_mask_and_setting(0x0F, 0x05);
        rtx.set_ehs_mode(1);
        rtx.set_usb_hid_enable(1);
        rtx.get_battery_accuracy();
        broker->deliver_all();
    } catch (const dci_exception&) {
        // The device's own failures (gone, a broken confirm) end the run as they end a query.
    }
    while (auto item = events->pop(std::chrono::milliseconds(0))) {
        if (const auto* message = std::get_if<packet_t>(&*item)) {
            read_event(*message);
        }
    }
    return 0;
}
