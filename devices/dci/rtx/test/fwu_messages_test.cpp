// The firmware-update messages in both device-number widths: the bodies the host sends,
// the parsers of what a module sends with their length and status checks, the mode
// conversion, and the dispatcher over an update queue.

#include <gtest/gtest.h>

#include "dci/common/datagram_status.h"
#include "dci/common/errors.h"
#include "dci/rtx/fwu_messages.h"
#include "dci/rtx/rtx_protocol_traits.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;
using protocol::Rtx;
using protocol::Trennic;

const std::uint8_t date[5] = {0x23, 0x11, 0x05, 0x14, 0x30};

TEST(FwuMessages, RequestBodiesInBothWidths) {
    struct {
        const char* name;
        std::shared_ptr<RtxEapMessage> message;
        bytes_t body;
        std::uint16_t confirm;
    } cases[] = {
        {"enable on", std::make_shared<FwuEnableRequest>(1, 3), {0x00, 0x4F, 0x01, 0x03}, 0x4F01},
        {"enable off", std::make_shared<FwuEnableRequest>(0, 0), {0x00, 0x4F, 0x00, 0x00}, 0x4F01},
        {"features", std::make_shared<FwuSetFeaturesRequest>(1), {0x10, 0x4F, 0x01}, 0x4F11},
        {"update request rtx", std::make_shared<FwuUpdateRequest<Rtx>>(2, 1), {0x03, 0x4F, 0x02, 0x01}, 0x4F04},
        {"update request trennic", std::make_shared<FwuUpdateRequest<Trennic>>(2, 1),
         {0x03, 0x4F, 0x02, 0x00, 0x01}, 0x4F04},
        {"update response rtx",
         std::make_shared<FwuUpdateResponse<Rtx>>(1, date, 0x01020304,
                                                  std::vector<fwu_block_t>{{0x1000, 0x200}, {0x8000, 0x10}}),
         {0x06, 0x4F, 0x01, 0x23, 0x11, 0x05, 0x14, 0x30, 0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00,
          0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},
         0},
        {"rejecting update response trennic",
         std::make_shared<FwuUpdateResponse<Trennic>>(0x0102, date, 0, std::vector<fwu_block_t>{}),
         {0x06, 0x4F, 0x02, 0x01, 0x23, 0x11, 0x05, 0x14, 0x30, 0, 0, 0, 0, 0, 0, 0, 0},
         0},
        {"block rtx",
         std::make_shared<FwuGetBlockResponse<Rtx>>(0, 7, 0x100, 3, bytes_t{0xA1, 0xA2, 0xA3}.data()),
         {0x08, 0x4F, 0x00, 7, 0, 0, 0, 0x00, 0x01, 0, 0, 3, 0, 0, 0, 0xA1, 0xA2, 0xA3},
         0},
        {"block trennic",
         std::make_shared<FwuGetBlockResponse<Trennic>>(0, 7, 0x100, 1, bytes_t{0xA1}.data()),
         {0x08, 0x4F, 0x00, 0x00, 7, 0, 0, 0, 0x00, 0x01, 0, 0, 1, 0, 0, 0, 0xA1},
         0},
        {"crc rtx", std::make_shared<FwuGetCrcResponse<Rtx>>(1, 2, 0x10, 0x20, 0xBEEF),
         {0x0A, 0x4F, 0x01, 2, 0, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0xEF, 0xBE}, 0},
        {"multi crc trennic",
         std::make_shared<FwuMultiCrcResponse<Trennic>>(3, 2, 0x40, std::vector<fwu_crc_entry_t>{{0x100, 0x1234}, {0x80, 0xABCD}}),
         {0x0E, 0x4F, 0x03, 0x00, 2, 0, 0, 0, 0x40, 0, 0, 0, 0x02, 0x00, 0x01, 0x34, 0x12, 0x80, 0x00, 0xCD, 0xAB},
         0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message->get_payload(), c.body) << c.name;
        EXPECT_EQ(c.message->get_service(), rtx_service_fwu) << c.name;
        EXPECT_EQ(c.message->get_confirm_primitive(), c.confirm) << c.name;
        EXPECT_EQ(c.message->to_bytes()[5], 0x01) << c.name;
    }
    EXPECT_THROW(FwuMultiCrcResponse<Rtx>(0, 1, 0, std::vector<fwu_crc_entry_t>(256)), dci_exception);
    EXPECT_NO_THROW(FwuMultiCrcResponse<Rtx>(0, 1, 0, std::vector<fwu_crc_entry_t>(255)));
}

BufferView view_of(const bytes_t& b) { return BufferView(b.data(), b.size()); }

TEST(FwuMessages, ParsersInBothWidths) {
    const bytes_t notify_rtx = {0x02, 0x4F, 0x01, 0x02, 0x44, 0x33, 0x22, 0x11, 0x09, 0, 0, 0, 0x10,
                                0x23, 0x11, 0x05, 0x14, 0x30, 0x00, 0x10, 0, 0, 0x00, 0x80, 0, 0,
                                0x34, 0x12, 0x56, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xEE};
    const auto n = parse_device_notify_ind<Rtx>(view_of(notify_rtx));
    EXPECT_EQ(n.present, 1);
    EXPECT_EQ(n.devicenr, 2);
    EXPECT_EQ(n.deviceid, 0x11223344u);
    EXPECT_EQ(n.targetdata, 9u);
    EXPECT_EQ(n.fwumode, fwu_mode_e::Aux10);
    EXPECT_EQ(n.date, (fwu_date_t{0x23, 0x11, 0x05, 0x14, 0x30}));
    EXPECT_EQ(n.range_start, 0x1000u);
    EXPECT_EQ(n.range_size, 0x8000u);
    EXPECT_EQ(n.extra16, 0x1234);
    EXPECT_EQ(n.extra8, 0x56);
    EXPECT_EQ(n.extra_bytes[14], 15);

    // The same notification with a 16-bit device number, and cut before its last bytes.
    bytes_t notify_trennic = notify_rtx;
    notify_trennic.insert(notify_trennic.begin() + 4, 0x01);
    EXPECT_EQ(parse_device_notify_ind<Trennic>(view_of(notify_trennic)).devicenr, 0x0102);
    EXPECT_EQ(parse_device_notify_ind<Trennic>(view_of(notify_trennic)).extra_bytes[14], 15);
    const bytes_t cut(notify_rtx.begin(), notify_rtx.end() - 2);
    try {
        parse_device_notify_ind<Rtx>(view_of(cut));
        FAIL() << "a short notification was parsed";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandInvalidPacket);
    }

    const bytes_t update_ind = {0x05, 0x4F, 0x00, 0x00, 4, 3, 2, 1, 8, 0, 0, 0, 0x01, 0xFF, 0, 0, 0, 0,
                                0x00, 0x20, 0, 0, 0x00, 0x01, 0, 0};
    const auto u = parse_update_ind<Trennic>(view_of(update_ind));
    EXPECT_EQ(u.devicenr, 0);
    EXPECT_EQ(u.deviceid, 0x01020304u);
    EXPECT_EQ(u.fwumode, fwu_mode_e::Main);
    EXPECT_EQ(u.date[0], 0xFF);
    EXPECT_EQ(u.range_start, 0x2000u);
    EXPECT_EQ(u.range_size, 0x100u);

    const bytes_t block = {0x07, 0x4F, 0x01, 5, 0, 0, 0, 0x00, 0x30, 0, 0, 0x00, 0x02, 0, 0};
    const auto b = parse_get_block_ind<Rtx>(view_of(block));
    EXPECT_EQ(b.devicenr, 1);
    EXPECT_EQ(b.prvcontext, 5u);
    EXPECT_EQ(b.address, 0x3000u);
    EXPECT_EQ(b.size, 0x200u);

    const bytes_t multi = {0x0D, 0x4F, 0x01, 0x00, 5, 0, 0, 0, 0x00, 0x30, 0, 0, 3, 0x00, 0x01, 0x00, 0x02, 0x00, 0x40};
    const auto m = parse_multi_crc_ind<Trennic>(view_of(multi));
    EXPECT_EQ(m.devicenr, 1);
    EXPECT_EQ(m.crcsizes, (std::vector<std::uint16_t>{0x100, 0x200, 0x4000}));
    const bytes_t multi_short = {0x0D, 0x4F, 0x01, 5, 0, 0, 0, 0x00, 0x30, 0, 0, 3, 0x00, 0x01};
    EXPECT_THROW(parse_multi_crc_ind<Rtx>(view_of(multi_short)), dci_exception);

    EXPECT_EQ(parse_complete_ind(view_of({0x0B, 0x4F, 0x78, 0x56, 0x34, 0x12})), 0x12345678u);
    EXPECT_EQ(parse_enable_cfm(view_of({0x01, 0x4F, 0x00})), RsStatusType::Success);
    const auto f = parse_set_features_cfm(view_of({0x11, 0x4F, 0x00, 0x01}));
    EXPECT_EQ(f.feature, 1);
    const auto uc = parse_update_cfm<Trennic>(view_of({0x04, 0x4F, 0x03, 0x00, 0x33}));
    EXPECT_EQ(uc.devicenr, 3);
    EXPECT_EQ(static_cast<int>(uc.status), 0x33);
}

TEST(FwuMessages, StatusBytesAboveTheRangeAreRefused) {
    const auto s = parse_status_ind<Rtx>(view_of({0x0C, 0x4F, 0x00, 0x04, 0x00, 0x11, 0x01, 0x09}));
    EXPECT_EQ(s.alldevicesstatus,
              (std::vector<RsStatusType>{RsStatusType::Success, RsStatusType::UpdatePending,
                                         static_cast<RsStatusType>(1), RsStatusType::NoDevice}));
    EXPECT_TRUE(parse_status_ind<Trennic>(view_of({0x0C, 0x4F, 0x00, 0x00, 0x00})).alldevicesstatus.empty());

    const bytes_t bad[] = {
        {0x0C, 0x4F, 0x00, 0x02, 0x00, 0x34},
        {0x01, 0x4F, 0x34},
        {0x11, 0x4F, 0x34, 0x01},
        {0x04, 0x4F, 0x00, 0x34},
    };
    for (const auto& b : bad) {
        try {
            if (b[0] == 0x0C) {
                parse_status_ind<Rtx>(view_of(b));
            } else if (b[0] == 0x01) {
                parse_enable_cfm(view_of(b));
            } else if (b[0] == 0x11) {
                parse_set_features_cfm(view_of(b));
            } else {
                parse_update_cfm<Rtx>(view_of(b));
            }
            ADD_FAILURE() << "status 0x34 passed, primitive " << int(b[0]);
        } catch (const dci_exception& e) {
            EXPECT_EQ(e.code(), result_e::CommandIllegal);
            EXPECT_EQ(e.message(), "Invalid RsStatusType 0x34");
        }
    }
    EXPECT_EQ(parse_enable_cfm(view_of({0x01, 0x4F, 51})), static_cast<RsStatusType>(51));
}

TEST(FwuMessages, ModeConversion) {
    struct {
        std::uint8_t byte;
        fwu_mode_e mode;
        bool logged;
    } cases[] = {
        {0x00, fwu_mode_e::MainForced, false}, {0x01, fwu_mode_e::Main, false},
        {0x10, fwu_mode_e::Aux10, false},      {0x20, fwu_mode_e::Aux20, false},
        {0x4D, fwu_mode_e::AFM_UNSPECIFIED, false}, {0xFF, fwu_mode_e::AFM_UNSPECIFIED, false},
        {0x02, fwu_mode_e::AFM_UNSPECIFIED, true},  {0x11, fwu_mode_e::AFM_UNSPECIFIED, true},
    };
    for (const auto& c : cases) {
        test::ScopedRecordingLogger log;
        EXPECT_EQ(to_fwu_mode(c.byte), c.mode) << int(c.byte);
        EXPECT_EQ(log->lines().size(), c.logged ? 1u : 0u) << int(c.byte);
        if (c.logged && !log->lines().empty()) {
            EXPECT_NE(log->lines()[0].text.find(fmt::format("Failed to convert {:#x} to fwu_mode_e", c.byte)),
                      std::string::npos);
        }
    }
}

TEST(FwuMessages, SharedConversions) {
    EXPECT_EQ(make_u16(0x34, 0x12), 0x1234);
    EXPECT_EQ(make_u32(0x04, 0x03, 0x02, 0x01), 0x01020304u);
    EXPECT_EQ(datagram_status_to_result(6), result_e::CommandIllegal);
    EXPECT_EQ(datagram_status_to_result(9), result_e::CommandIllegal);
    EXPECT_EQ(datagram_status_to_result(8), result_e::CommandRetry);
}

// Records each call in order, as its primitive (or the error code).
template <typename P>
struct RecordingListener : IFwuIncomingListener<P> {
    std::vector<int> calls;
    std::vector<std::uint32_t> contexts;
    void set_features_cfm(const set_features_cfm_t&) override { calls.push_back(0x4F11); }
    void complete_ind(const std::uint32_t& c) override {
        calls.push_back(0x4F0B);
        contexts.push_back(c);
    }
    void status_ind(const status_ind_t<P>&) override { calls.push_back(0x4F0C); }
    void get_block_ind(const get_block_ind_t<P>& m) override {
        calls.push_back(0x4F07);
        contexts.push_back(m.prvcontext);
    }
    void crc32_ind(const crc32_ind_t&) override { calls.push_back(0x4F14); }
    void multi_crc_ind(const multi_crc_ind_t<P>&) override { calls.push_back(0x4F0D); }
    void get_crc_ind(const get_crc_ind_t<P>&) override { calls.push_back(0x4F09); }
    void update_cfm(const update_cfm_t<P>&) override { calls.push_back(0x4F04); }
    void update_ind(const update_ind_t<P>&) override { calls.push_back(0x4F05); }
    void device_notify_ind(const device_notify_ind_t<P>&) override { calls.push_back(0x4F02); }
    void enable_cfm(const RsStatusType&) override { calls.push_back(0x4F01); }
    void io_error(result_e code) override { calls.push_back(-static_cast<int>(code)); }
};

// A received message as the broker queues it: report id, frame header, body, fill.
packet_t received(const bytes_t& body) {
    packet_t p(std::max<std::size_t>(7 + body.size(), 64), 0xEE);
    const std::uint8_t head[7] = {0x58, 0x10, 0x00, static_cast<std::uint8_t>(body.size() + 3), 0x00, 0x00, 0x01};
    std::copy(std::begin(head), std::end(head), p.begin());
    std::copy(body.begin(), body.end(), p.begin() + 7);
    return p;
}

TEST(FwuIncomingHandler, HandsEachItemToItsSlot) {
    test::ScopedRecordingLogger log;
    auto queue = std::make_shared<broker_queue_t>();
    RecordingListener<Trennic> listener;
    FwuIncomingHandler<Trennic> handler(&listener, queue);

    queue->push(received({0x01, 0x4F, 0x00}));
    queue->push(received({0x11, 0x4F, 0x00, 0x01}));
    queue->push(received({0x07, 0x4F, 0x01, 0x00, 9, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}));
    queue->push(received({0x0B, 0x4F, 9, 0, 0, 0}));
    queue->push(received({0x14, 0x4F}));
    queue->push(received({0x0F, 0x4F, 0x00}));  // unused primitive
    queue->push(received({0x06, 0x4F, 0x00}));  // a host-to-module primitive
    queue->push(result_e::IoTimedOut);
    for (int i = 0; i < 8; ++i) {
        handler.dispatch(std::chrono::milliseconds(0));
    }
    handler.dispatch(std::chrono::milliseconds(0));  // nothing left: returns
    EXPECT_EQ(listener.calls, (std::vector<int>{0x4F01, 0x4F11, 0x4F07, 0x4F0B, 0x4F14,
                                                -static_cast<int>(result_e::IoTimedOut)}));
    EXPECT_EQ(listener.contexts, (std::vector<std::uint32_t>{9, 9}));
    int unsupported = 0;
    for (const auto& l : log->lines()) {
        if (l.level == Logger::warning_level_e::Error &&
            l.text.find("FwuIncomingHandler::dispatch: received unsupported package on queue: 58 10 00 06 00 00 01 0f 4f 00 ee") !=
                std::string::npos) {
            ++unsupported;
        }
        unsupported += l.text.find("received unsupported package on queue: 58 10 00 06 00 00 01 06 4f") != std::string::npos;
    }
    EXPECT_EQ(unsupported, 2);
}

TEST(FwuIncomingHandler, MalformedMessagesLeaveDispatch) {
    auto queue = std::make_shared<broker_queue_t>();
    RecordingListener<Rtx> listener;
    FwuIncomingHandler<Rtx> handler(&listener, queue);
    queue->push(packet_t{0x58, 0x10, 0x00});
    EXPECT_THROW(handler.dispatch(std::chrono::milliseconds(0)), dci_exception);
    // A notification cut short inside its report: the fill is read as data, so the cut
    // shows only when the frame ends before the report does.
    packet_t cut{0x58, 0x10, 0x00, 0x08, 0x00, 0x00, 0x01, 0x02, 0x4F, 0x01, 0x02, 0x03, 0x04};
    queue->push(cut);
    EXPECT_THROW(handler.dispatch(std::chrono::milliseconds(0)), dci_exception);
    EXPECT_TRUE(listener.calls.empty());
}

}  // namespace
}  // namespace ulvor::dci
