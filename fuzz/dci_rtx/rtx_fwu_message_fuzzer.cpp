// A DECT module's firmware-update service answering the host's update requests and then
// sending whatever messages the input holds, in either dialect (the first byte chooses):
// the reports are joined as the broker joins them, each message reaches its listener
// record or is refused with the device library's error, and a message's list fields never
// hold more entries than its bytes carry.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "device_replies.h"
#include "dci/common/errors.h"
#include "dci/rtx/fwu_messages.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dci/rtx/rtx_protocol.h"
#include "virtual_rtx_timing.h"

using namespace ulvor::dci;

namespace {

template <typename P>
class Listener : public IFwuIncomingListener<P> {
public:
    void set_features_cfm(const set_features_cfm_t&) override {}
    void complete_ind(const std::uint32_t&) override {}
    void status_ind(const status_ind_t<P>& m) override { bounded(m.alldevicesstatus.size()); }
    void get_block_ind(const get_block_ind_t<P>&) override {}
    void crc32_ind(const crc32_ind_t&) override {}
    void multi_crc_ind(const multi_crc_ind_t<P>& m) override { bounded(m.crcsizes.size() * 2); }
    void get_crc_ind(const get_crc_ind_t<P>&) override {}
    void update_cfm(const update_cfm_t<P>&) override {}
    void update_ind(const update_ind_t<P>&) override {}
    void device_notify_ind(const device_notify_ind_t<P>&) override {}
    void enable_cfm(const RsStatusType&) override {}
    void io_error(result_e) override {}

    std::size_t limit = 0;

private:
    void bounded(std::size_t bytes) const {
        if (bytes > limit) {
            __builtin_trap();
        }
    }
};

template <typename P>
void run(const std::uint8_t* data, std::size_t size) {
    auto replies = std::make_shared<ulvor::fuzz::DeviceReplies>(data, size);
    auto broker = std::make_shared<ulvor::fuzz::ReplyBroker>(replies);
    auto timing = std::make_shared<ulvor::fuzz::VirtualRtxTiming>();
    auto io = std::make_shared<RtxDatagramIo>(broker, std::chrono::milliseconds(1));
    RtxProtocol<P> rtx(io, timing);
    auto queue = rtx.open_fwu_queue();
    try {
        rtx.fwu_enable(1, 0);
        rtx.fwu_set_features(0x03);
        rtx.fwu_update_request(1, 1);
        broker->deliver_all();
    } catch (const dci_exception&) {
        // A module gone or a broken confirm ends the requests; the messages still count.
    }
    // The messages the update queue took, handed over one dispatch each.
    auto taken = std::make_shared<broker_queue_t>();
    int count = 0;
    while (auto item = queue->pop(std::chrono::milliseconds(0))) {
        taken->push(std::move(*item));
        ++count;
    }
    rtx.close_fwu_queue(queue);
    Listener<P> listener;
    listener.limit = size;
    FwuIncomingHandler<P> handler(&listener, taken, timing);
    for (; count > 0; --count) {
        try {
            handler.dispatch(std::chrono::milliseconds(0));
        } catch (const dci_exception& e) {
            if (e.code() != result_e::CommandInvalidPacket && e.code() != result_e::CommandIllegal) {
                __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    if (data[0] & 1) {
        run<protocol::Trennic>(data + 1, size - 1);
    } else {
        run<protocol::Rtx>(data + 1, size - 1);
    }
    return 0;
}
