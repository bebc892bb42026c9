// The RTX EAP layer without a device: the little-endian writers and bounded readers, the
// request frames and their cutting into reports, the received-message view and the filter
// that gathers, joins and sorts received reports.

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/rtx/rtx_byte_buffer.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dci/rtx/rtx_eap.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;

// A request carrying any payload, to size frames at will.
class RawRequest : public RtxEapMessage {
public:
    // Both fields are inherited, so they are set in the body and not in an initializer list. An
    // empty `confirm` makes a request that expects no confirm.
    RawRequest(bytes_t bytes, std::optional<std::uint16_t> confirm) {
        payload = std::move(bytes);
        confirm_primitive = confirm;
    }
};

// The resize works both ways: a short head is padded with the fill byte, and a head longer than
// `size` is cut. With size 8 a head of 13 bytes loses its last five, which is how the length tests
// get their truncated reports.
bytes_t report(std::initializer_list<std::uint8_t> head, std::size_t size = rtx_report_size) {
    bytes_t r(head);
    r.resize(size, rtx_report_fill);
    return r;
}

// Matches a part of the text, so a test can leave out whatever else the logged line holds.
int count_logged(const test::RecordingLogger& log, Logger::warning_level_e level, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) {
        n += line.level == level && line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

TEST(RtxByteBuffer, WritersAppendLowByteFirst) {
    // The byte already in the buffer shows that the writers append and do not overwrite.
    bytes_t out{0xAA};
    write_u8(out, 0x1FF & 0xFF);
    write_u16_le(out, 0x1234);
    write_u32_le(out, 0x01020304);
    const bytes_t tail{0x09, 0x08};
    write_bytes(out, tail);
    write_bytes(out, tail.data(), 1);
    // A null pointer is accepted with a length of zero and adds nothing.
    write_bytes(out, nullptr, 0);
    EXPECT_EQ(out, (bytes_t{0xAA, 0xFF, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 0x09, 0x08, 0x09}));
}

// The eight bytes are used up as 1 + 2 + 4, which leaves the single 0x77 for the read that must
// fail.
TEST(RtxByteBuffer, ReadersShrinkTheViewAndRefuseToReadPastItsEnd) {
    const bytes_t bytes{0x01, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 0x77};
    BufferView view(bytes.data(), bytes.size());
    std::uint8_t b = 0;
    std::uint16_t w = 0;
    std::uint32_t d = 0;
    read_u8(view, b);
    read_u16_le(view, w);
    read_u32_le(view, d);
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(d, 0x01020304u);
    EXPECT_EQ(consume_bytes(view, 0).size(), 0u);
    EXPECT_EQ(view.size(), 1u);

    // A two-byte read over one byte throws after taking it.
    try {
        read_u16_le(view, w);
        FAIL() << "read past the end";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandInvalidPacket);
        EXPECT_EQ(e.message(), "Attempting to consume past the end of buffer");
    }
    // The multi-byte read takes its bytes one by one, so a failed read has already used up the
    // last byte and cannot be repeated on the same view. consume_bytes below differs: it checks
    // the size first and leaves the view whole when it throws.
    EXPECT_TRUE(view.empty());

    BufferView two(bytes.data(), 2);
    EXPECT_THROW(consume_bytes(two, 3), dci_exception);
    EXPECT_EQ(two.size(), 2u);  // left as it was
    const BufferView front = consume_bytes(two, 2);
    // The returned view points into the original bytes and copies nothing, so those bytes must
    // outlive it.
    EXPECT_EQ(front.data(), bytes.data());
    EXPECT_TRUE(two.empty());
}

// The frame has two length fields with opposite byte orders. Bytes 1 and 2 hold 0x000E high byte
// first, the 14 bytes that follow them in a frame of 17. The 0x03 0x00 after the function 0x5D is
// low byte first and counts the 0xFC together with the two data bytes.
TEST(RtxEap, HwTestRequestFrameAndReport) {
    auto request = std::make_shared<HwTestRequest>(0x5D, 0xFC, bytes_t{0x42, 0x00});
    EXPECT_EQ(request->to_bytes(),
              (bytes_t{0x10, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x66, 0xF0, 0x01, 0x00, 0x5D, 0x00, 0x03, 0x00, 0xFC, 0x42,
                       0x00}));
    EXPECT_EQ(request->get_confirm_primitive(), rtx_hw_test_cfm);

    // Cutting a request needs no device, so the io is built on a null one.
    RtxDatagramIo io(nullptr);
    const auto reports = io.split_request_into_packets(request);
    ASSERT_EQ(reports.size(), 1u);
    bytes_t expected{0x58, 0x10, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x66, 0xF0, 0x01,
                     0x00, 0x5D, 0x00, 0x03, 0x00, 0xFC, 0x42, 0x00};
    // The report id in front moves each frame byte up by one, and the 18 bytes are then filled up
    // to a whole report.
    expected.resize(64, 0xEE);
    EXPECT_EQ(reports[0], expected);
}

// A report carries 63 frame bytes behind its id, so the cases sit on both sides of that limit. A
// frame of 63 fills one report exactly, while one of 64 needs two, which hold 126 and leave 62
// bytes of fill. 127 needs three: 189 - 127 = 62 again.
TEST(RtxEap, ReportCutting) {
    struct {
        std::size_t frame_size;
        std::size_t reports;
        std::size_t fill_in_last;
    } cases[] = {
        {17, 1, 46},
        {62, 1, 1},
        {63, 1, 0},
        {64, 2, 62},
        {126, 2, 0},
        {127, 3, 62},
    };
    for (const auto& c : cases) {
        bytes_t payload(c.frame_size - rtx_frame_header_size);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<std::uint8_t>(i);  // never 0xEE in the tail checked below
        }
        auto request = std::make_shared<RawRequest>(payload, std::nullopt);
        // A fresh io stamps its first send with 0x00, the same value to_bytes() gives, so the
        // joined frame can be compared with it below.
        RtxDatagramIo io(nullptr);
        const auto reports = io.split_request_into_packets(request);
        ASSERT_EQ(reports.size(), c.reports) << c.frame_size;
        bytes_t frame;
        for (const auto& r : reports) {
            ASSERT_EQ(r.size(), 64u);
            EXPECT_EQ(r[0], 0x58);
            // Drops the report id, which is not part of the frame.
            frame.insert(frame.end(), r.begin() + 1, r.end());
        }
        EXPECT_EQ(frame.size() - c.frame_size, c.fill_in_last) << c.frame_size;
        EXPECT_TRUE(std::all_of(frame.begin() + static_cast<std::ptrdiff_t>(c.frame_size), frame.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
        frame.resize(c.frame_size);
        EXPECT_EQ(frame, request->to_bytes()) << c.frame_size;
    }
}

// Index 4 of a report is byte 3 of the frame, behind the id. The counter goes into the high
// nibble: send 1 gives 0x10, send 15 gives 0xF0, and send 16 wraps to 0x00. Eighteen sends are
// enough to see the wrap and the step after it.
TEST(RtxEap, EverySendIsStampedWithTheNextNibble) {
    auto request = std::make_shared<RawRequest>(bytes_t{0x01, 0x02}, std::nullopt);
    RtxDatagramIo io(nullptr);
    std::vector<std::uint8_t> stamps;
    for (int i = 0; i < 18; ++i) {
        stamps.push_back(io.split_request_into_packets(request)[0][4]);
    }
    EXPECT_EQ(stamps[0], 0x00);
    EXPECT_EQ(stamps[1], 0x10);
    EXPECT_EQ(stamps[15], 0xF0);
    EXPECT_EQ(stamps[16], stamps[0]);  // counter values 16 apart give the same byte
    EXPECT_EQ(stamps[17], stamps[1]);
}

TEST(RtxEap, APayloadTheLengthFieldCannotCountIsRefused) {
    // The length field counts the payload and three header bytes, so 0xFFFC payload bytes give
    // exactly 0xFFFF. One byte more would need 0x10000, which does not fit in 16 bits, and must be
    // refused rather than wrapped to a small length.
    auto fits = std::make_shared<RawRequest>(bytes_t(0xFFFF - 3, 0x00), std::nullopt);
    const auto frame = fits->to_bytes();
    EXPECT_EQ(frame[1], 0xFF);
    EXPECT_EQ(frame[2], 0xFF);

    auto too_big = std::make_shared<RawRequest>(bytes_t(0xFFFF - 2, 0x00), std::nullopt);
    RtxDatagramIo io(nullptr);
    try {
        io.split_request_into_packets(too_big);
        FAIL() << "an oversized payload was cut";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
    }
}

// A hardware test confirm names the sub-function when the request has one and the function
// otherwise. The request 0x5D with 0xFC is thus answered by 0xFC and not by 0x5D, while 0x31 with
// 0x00 is answered by 0x31. The primitive must match as well.
TEST(RtxEap, ConfirmMatching) {
    const auto confirm = [](std::uint16_t primitive, std::uint16_t function) {
        return std::make_shared<RtxCfm>(report({0x58, 0x10, 0x00, 0x0A, 0x00, 0x00, 0x00,
                                                static_cast<std::uint8_t>(primitive & 0xFF),
                                                static_cast<std::uint8_t>(primitive >> 8),
                                                static_cast<std::uint8_t>(function & 0xFF),
                                                static_cast<std::uint8_t>(function >> 8), 0x00, 0x00}));
    };
    const HwTestRequest sub(0x5D, 0xFC, {});
    const HwTestRequest plain(0x31, 0x00, {});
    EXPECT_TRUE(sub.is_matching_confirm(confirm(0xF067, 0xFC)));
    EXPECT_FALSE(sub.is_matching_confirm(confirm(0xF067, 0x5D)));
    EXPECT_FALSE(sub.is_matching_confirm(confirm(0xF063, 0xFC)));
    EXPECT_TRUE(plain.is_matching_confirm(confirm(0xF067, 0x31)));
    EXPECT_FALSE(plain.is_matching_confirm(confirm(0xF067, 0x00)));

    const RawRequest expects(bytes_t{0x00, 0x4F}, 0x4F01);
    const RawRequest none(bytes_t{0x00, 0x4F}, std::nullopt);
    EXPECT_TRUE(expects.is_matching_confirm(confirm(0x4F01, 0)));
    EXPECT_FALSE(expects.is_matching_confirm(confirm(0x4F02, 0)));
    // get_confirm_primitive() gives 0 for a request without a confirm, yet a message whose
    // primitive is 0 does not match it: here 0 stands for "none" and is not a value to compare
    // with.
    EXPECT_FALSE(none.is_matching_confirm(confirm(0x0000, 0)));
    EXPECT_EQ(none.get_confirm_primitive(), 0);
}

// Counted from the report id, the opcode is at bytes 7 and 8, the function at 9 and 10, the length
// at 11 and 12, and the payload starts at 13. Each accessor checks only as far as its own field,
// hence the limits of 9, 11 and 13 bytes in the table.
TEST(RtxCfm, AccessorsAndTheirLengthChecks) {
    const RtxCfm full(report({0x58, 0x10, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x67, 0xF0, 0xFC, 0x00, 0x02, 0x00, 0xAB, 0xCD}));
    EXPECT_TRUE(full.is_rtx_message());
    EXPECT_EQ(full.opcode(), 0xF067);
    EXPECT_EQ(full.getFunc(), 0x00FC);
    EXPECT_EQ(full.getLen(), 2);
    // The view runs to the end of the report, 51 bytes here although the field says 2, so a reader
    // that wants only the message's data has to apply getLen() itself.
    EXPECT_EQ(full.payload().size(), 64u - 13u);  // not cut to the length field
    EXPECT_EQ(full.payload()[0], 0xAB);
    EXPECT_EQ(full.body().size(), 64u - 7u);

    struct {
        std::size_t size;
        bool opcode, func, len;
    } cases[] = {{8, false, false, false}, {9, true, false, false}, {11, true, true, false}, {13, true, true, true}};
    for (const auto& c : cases) {
        const RtxCfm m(report({0x58, 0x10, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x67, 0xF0, 0xFC, 0x00, 0x02, 0x00}, c.size));
        // The lambda turns "threw" into true, which is compared with the negated expectation of
        // the case.
        EXPECT_EQ(!c.opcode, [&] { try { m.opcode(); return false; } catch (const dci_exception&) { return true; } }()) << c.size;
        EXPECT_EQ(!c.func, [&] { try { m.getFunc(); return false; } catch (const dci_exception&) { return true; } }()) << c.size;
        EXPECT_EQ(!c.len, [&] { try { m.getLen(); return false; } catch (const dci_exception&) { return true; } }()) << c.size;
    }
    try {
        RtxCfm(bytes_t{0x58, 0x10}).getLen();
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandInvalidPacket);
        EXPECT_EQ(e.message(), "RtxCfm::getLen: Length (2 bytes) too short for RTX report: 58 10");
    }
    // body() does not throw on a short message as the field accessors do; it gives an empty view.
    EXPECT_TRUE(RtxCfm(bytes_t{0x58}).body().empty());
}

// payload() warns and returns what there is instead of throwing. In the first message 14 bytes
// leave one behind the 13-byte head while the field claims 9; the second is one byte short of that
// head and gives nothing.
TEST(RtxCfm, PayloadOfAShortOrOverlongMessage) {
    test::ScopedRecordingLogger log;
    const RtxCfm overlong(bytes_t{0x58, 0x10, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x67, 0xF0, 0xFC, 0x00, 0x09, 0x00, 0x01});
    EXPECT_EQ(overlong.payload().size(), 1u);
    EXPECT_EQ(count_logged(*log, Logger::warning_level_e::Warning, "RtxCfm::payload: Length field (9) too big for actual payload size (1)"), 1);

    const RtxCfm short_one(bytes_t(12, 0x58));
    EXPECT_TRUE(short_one.payload().empty());
    EXPECT_EQ(count_logged(*log, Logger::warning_level_e::Warning, "RtxCfm::payload: Length (12 bytes) too short"), 1);
}

// An empty message or a foreign id is refused without a log line, since neither is taken for an
// RTX message. Only a message with the right id and fewer than 13 bytes is logged. The last case
// shows that the id and the size are all that is looked at: 13 bytes of 0x58 pass.
TEST(RtxCfm, IsRtxMessage) {
    test::ScopedRecordingLogger log;
    EXPECT_FALSE(RtxCfm::is_rtx_message(bytes_t{}));
    EXPECT_FALSE(RtxCfm::is_rtx_message(bytes_t(13, 0x01)));
    EXPECT_TRUE(log->lines().empty());
    EXPECT_FALSE(RtxCfm::is_rtx_message(bytes_t(12, 0x58)));
    EXPECT_EQ(count_logged(*log, Logger::warning_level_e::Critical, "RtxCfm::is_rtx_message: Length (12 bytes) too short"), 1);
    EXPECT_TRUE(RtxCfm::is_rtx_message(bytes_t(13, 0x58)));
}

using verdict_t = std::variant<packet_t, multi_packet_filter_error_e>;

// The alternative is tested first because std::get throws when the variant holds a packet.
bool needs_more(const verdict_t& v) {
    return std::holds_alternative<multi_packet_filter_error_e>(v) &&
           std::get<multi_packet_filter_error_e>(v) == multi_packet_filter_error_e::NeedMoreData;
}
bool rejected(const verdict_t& v) {
    return std::holds_alternative<multi_packet_filter_error_e>(v) &&
           std::get<multi_packet_filter_error_e>(v) == multi_packet_filter_error_e::Discard;
}

// A message of the primitive whose frame spans `frame_size` bytes, cut into reports.
std::vector<packet_t> message_reports(std::uint16_t primitive, std::size_t frame_size) {
    // The length field leaves out the first three bytes and is written high byte first: a frame of
    // 100 gives 97, so 0x00 0x61. The primitive follows at bytes 6 and 7, low byte first, so
    // `frame_size` must be at least 8.
    bytes_t frame{0x10, static_cast<std::uint8_t>((frame_size - 3) >> 8), static_cast<std::uint8_t>((frame_size - 3) & 0xFF),
                  0x00, 0x00, 0x00, static_cast<std::uint8_t>(primitive & 0xFF), static_cast<std::uint8_t>(primitive >> 8)};
    for (std::size_t i = frame.size(); i < frame_size; ++i) {
        // Each further byte holds its own position, so a lost or doubled piece shows when the
        // bytes are compared.
        frame.push_back(static_cast<std::uint8_t>(i));
    }
    std::vector<packet_t> reports;
    // A frame of 100 is cut into 63 and 37 bytes, and the second report then gets 26 bytes of
    // fill.
    for (std::size_t at = 0; at < frame.size(); at += 63) {
        packet_t r{0x58};
        r.insert(r.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                 frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 63)));
        r.resize(64, 0xEE);
        reports.push_back(r);
    }
    return reports;
}

// The first report announces more than it holds, so alone it yields NeedMoreData. With both, the
// result is the first report whole plus the second without its id. The fill at the end is kept,
// which is why the size is 127 and not 101.
TEST(RtxPacketFilter, JoinsASplitMessage) {
    const auto reports = message_reports(rtx_hw_test_cfm, 100);
    ASSERT_EQ(reports.size(), 2u);
    const RtxPacketFilter filter(RtxPacketFilter::kind_e::response, std::make_shared<HwTestRequest>(0x31, 0, bytes_t{}));
    EXPECT_TRUE(needs_more(filter({reports[0]})));
    const auto joined = filter(reports);
    ASSERT_TRUE(std::holds_alternative<packet_t>(joined));
    const auto& bytes = std::get<packet_t>(joined);
    ASSERT_EQ(bytes.size(), 64u + 63u);
    EXPECT_EQ(bytes[0], 0x58);
    EXPECT_EQ(bytes[1], 0x10);
    EXPECT_TRUE(std::equal(reports[1].begin() + 1, reports[1].end(), bytes.begin() + 64));
}

// A response must carry the confirm primitive of its request and is discarded when there is no
// request to compare with. The other two kinds need none. For fwu the refused 0x4F00 and 0x4F03
// lie close to accepted codes, so the filter takes certain opcodes and not the whole 0x4F range.
// An event filter drops a foreign primitive silently, while the other refusals log one line.
TEST(RtxPacketFilter, SortsByKind) {
    const auto hw = std::make_shared<HwTestRequest>(0x31, 0, bytes_t{});
    using K = RtxPacketFilter::kind_e;
    struct {
        K kind;
        std::shared_ptr<IRtxRequest> request;
        std::uint16_t primitive;
        bool accepted;
        const char* logged;
    } cases[] = {
        {K::response, hw, 0xF067, true, nullptr},
        {K::response, hw, 0x4F02, false, "Not expected opcode for response (is 0x4f02, expected 0xf067)"},
        {K::response, nullptr, 0xF067, false, "We shouldn't get here for the response without request"},
        {K::event, nullptr, 0xF063, true, nullptr},
        {K::event, nullptr, 0xF067, false, nullptr},
        {K::fwu, nullptr, 0x4F02, true, nullptr},
        {K::fwu, nullptr, 0x4F11, true, nullptr},
        {K::fwu, nullptr, 0x4F14, true, nullptr},
        {K::fwu, nullptr, 0x4F00, false, "packet contains unknown fwu opcode, ignore 0x4f00"},
        {K::fwu, nullptr, 0x4F03, false, "packet contains unknown fwu opcode, ignore 0x4f03"},
    };
    for (const auto& c : cases) {
        test::ScopedRecordingLogger log;
        const RtxPacketFilter filter(c.kind, c.request);
        // Twenty bytes fit in one report, so the verdict depends on the opcode and never on
        // missing data.
        const auto verdict = filter(message_reports(c.primitive, 20));
        EXPECT_EQ(std::holds_alternative<packet_t>(verdict), c.accepted) << std::hex << c.primitive;
        if (!c.accepted) {
            EXPECT_TRUE(rejected(verdict));
        }
        if (c.logged != nullptr) {
            EXPECT_EQ(log->lines().size(), 1u) << c.logged;
            // The check above does not end the test when it fails, so an empty log must be handled
            // here before its first line is read.
            EXPECT_NE(log->lines().empty() ? std::string::npos : log->lines()[0].text.find(c.logged), std::string::npos)
                << c.logged;
        } else {
            EXPECT_TRUE(log->lines().empty()) << std::hex << c.primitive;
        }
    }
}

// The filter takes the list of reports gathered so far. An empty list and a list with one empty
// report are treated alike, which makes the count of 2 below.
TEST(RtxPacketFilter, RejectsEmptyForeignAndShortReports) {
    test::ScopedRecordingLogger log;
    const RtxPacketFilter filter(RtxPacketFilter::kind_e::event, nullptr);
    EXPECT_TRUE(rejected(filter({})));
    EXPECT_TRUE(rejected(filter({packet_t{}})));
    EXPECT_TRUE(rejected(filter({report({0x01, 0x10, 0x00, 0x0A})})));
    // The right id but 12 bytes, one less than the smallest RTX message, so this one is refused by
    // the length check.
    EXPECT_TRUE(rejected(filter({report({0x58, 0x10, 0x00, 0x0A}, 12)})));
    EXPECT_EQ(count_logged(*log, Logger::warning_level_e::Debug, "received empty packet, ignore"), 2);
    EXPECT_EQ(count_logged(*log, Logger::warning_level_e::Debug, "received packet with invalid report id [1], expected 88"), 1);
    EXPECT_EQ(count_logged(*log, Logger::warning_level_e::Critical, "Length (12 bytes) too short"), 1);
    // A continuation of another id ends the gathering of the first report as well.
    const auto split = message_reports(rtx_event_ind, 100);
    auto bad = split[1];
    bad[0] = 0x02;
    EXPECT_TRUE(rejected(filter({split[0], bad})));
}

}  // namespace
}  // namespace ulvor::dci
