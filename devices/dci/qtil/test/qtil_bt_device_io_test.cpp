#include "dci/qtil/qtil_bt_device_io.h"

#include <deque>

#include <gtest/gtest.h>

#include "dci/common/checksum.h"
#include "dci/qtil/qtil_bt_framing.h"
#include "qtil_test_datagrams.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;
using test::qtil_datagram;
using test::words_bytes;

// An RFCOMM socket whose reads are scripted and whose writes are kept.
class ScriptedSocket : public RawDeviceIO {
public:
    struct state_t {
        std::deque<bytes_t> reads;
        std::vector<bytes_t> writes;
        result_e send_result = result_e::Success;
        int short_by = 0;
        int read_calls = 0;
        std::uint32_t mtu = 127;
    };
    explicit ScriptedSocket(std::shared_ptr<state_t> s) : s_(std::move(s)) {}

    result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent, io_timeout_t) override {
        if (s_->send_result != result_e::Success) {
            return s_->send_result;
        }
        s_->writes.emplace_back(data, data + length);
        sent = length - static_cast<std::uint32_t>(s_->short_by);
        return result_e::Success;
    }
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& received, io_timeout_t) override {
        ++s_->read_calls;
        if (s_->reads.empty()) {
            return result_e::IoAborted;
        }
        const bytes_t next = s_->reads.front();
        s_->reads.pop_front();
        EXPECT_LE(next.size(), length);
        std::copy(next.begin(), next.end(), buffer);
        received = static_cast<std::uint32_t>(next.size());
        return result_e::Success;
    }
    result_e cancel_io() override { return result_e::Success; }
    std::uint32_t get_output_report_length() override { return s_->mtu; }
    std::uint32_t get_input_report_length() override { return s_->mtu; }

private:
    std::shared_ptr<state_t> s_;
};

class QtilBTDeviceIOTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedSocket::state_t> socket = std::make_shared<ScriptedSocket::state_t>();
    QtilBTDeviceIO io{std::make_unique<ScriptedSocket>(socket)};
    test::ScopedRecordingLogger log;

    result_e send(const bytes_t& d) {
        std::uint32_t sent = 0;
        const result_e r = io.send_data(d.data(), static_cast<std::uint32_t>(d.size()), sent);
        if (r == result_e::Success) {
            EXPECT_EQ(sent, d.size());
        }
        return r;
    }
    result_e receive(bytes_t& out, std::uint32_t length = 1024) {
        out.assign(length, 0);
        std::uint32_t received = 0;
        const result_e r = io.recv_data(out.data(), length, received);
        out.resize(r == result_e::Success ? received : 0);
        return r;
    }
};

TEST(QtilBTFraming, EscapingAndUnescaping) {
    bytes_t out;
    qtil_bt_escape_frame(bytes_t{0x2A, 0x3F, 0x41}, true, out);
    EXPECT_EQ(out, (bytes_t{0x2A, 0x3F, 0x2F, 0x3F, 0x3F, 0x41, 0x2A}));
    bytes_t back;
    EXPECT_TRUE(qtil_bt_unescape_frame(bytes_t{0x3F, 0x2F, 0x3F, 0x3F, 0x41, 0x3F, 0x42, 0x43}, back));
    EXPECT_EQ(back, (bytes_t{0x2A, 0x3F, 0x41, 0x43}));  // ? before another byte stands for nothing
    back.clear();
    EXPECT_FALSE(qtil_bt_unescape_frame(bytes_t{0x41, 0x3F}, back));
}

TEST_F(QtilBTDeviceIOTest, EmptyPayloadSendsTheHeaderAloneAndOnlyTheFirstFrameOpensWithADelimiter) {
    const auto d = qtil_datagram(0x00, {}, 0x01, 64);
    ASSERT_EQ(send(d), result_e::Success);
    ASSERT_EQ(send(d), result_e::Success);
    ASSERT_EQ(socket->writes.size(), 2u);
    bytes_t header(d.begin() + 1, d.begin() + 13);
    bytes_t first{0x2A};
    first.insert(first.end(), header.begin(), header.end());
    first.push_back(0x2A);
    EXPECT_EQ(socket->writes[0], first);
    EXPECT_EQ(socket->writes[1], bytes_t(first.begin() + 1, first.end()));
}

TEST_F(QtilBTDeviceIOTest, HeaderBytesAreEscapedLikePayload) {
    // A payload whose CRC is the delimiter.
    bytes_t payload{0x00, 0x00};
    for (int v = 0; v < 0x10000 && crc8(payload.data(), 2) != 0x2A; ++v) {
        payload = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    }
    ASSERT_EQ(crc8(payload.data(), 2), 0x2A);
    ASSERT_EQ(send(qtil_datagram(0x00, payload)), result_e::Success);
    const bytes_t& w = socket->writes.at(0);
    // Opening delimiter, ten header bytes, then the escaped CRC.
    EXPECT_EQ(w[11], 0x3F);
    EXPECT_EQ(w[12], 0x2F);
}

TEST_F(QtilBTDeviceIOTest, RefusesShortOrOverstatedDatagramsUnsent) {
    EXPECT_EQ(send(bytes_t(12, 0x01)), result_e::CommandInvalidPacket);
    auto d = qtil_datagram(0x00, words_bytes({6, 20}));
    d.pop_back();
    EXPECT_EQ(send(d), result_e::CommandInvalidPacket);
    EXPECT_TRUE(socket->writes.empty());
}

TEST_F(QtilBTDeviceIOTest, AfterAFailedFirstSendTheNextStillOpensWithADelimiter) {
    socket->send_result = result_e::IoError;
    EXPECT_EQ(send(qtil_datagram(0x00, {})), result_e::IoError);
    socket->send_result = result_e::Success;
    socket->short_by = 1;
    EXPECT_EQ(send(qtil_datagram(0x00, {})), result_e::IoError);
    socket->short_by = 0;
    ASSERT_EQ(send(qtil_datagram(0x00, {})), result_e::Success);
    EXPECT_EQ(socket->writes.back().front(), 0x2A);
}

bytes_t framed(const bytes_t& datagram, bool leading) {
    bytes_t out;
    qtil_bt_escape_frame(std::span<const std::uint8_t>(datagram).subspan(1), leading, out);
    return out;
}

TEST_F(QtilBTDeviceIOTest, OneReadWithTwoFramesGivesBothWithoutReadingAgain) {
    const auto a = qtil_datagram(0x00, words_bytes({6, 20, 0x2A3F}));
    const auto b = qtil_datagram(0x01, words_bytes({6, 1}));
    bytes_t stream = framed(a, true);
    const auto fb = framed(b, false);
    stream.insert(stream.end(), fb.begin(), fb.end());
    socket->reads.push_back(stream);
    bytes_t got;
    ASSERT_EQ(receive(got), result_e::Success);
    EXPECT_EQ(got, a);
    ASSERT_EQ(receive(got), result_e::Success);
    EXPECT_EQ(got, b);
    EXPECT_EQ(socket->read_calls, 1);
}

TEST_F(QtilBTDeviceIOTest, DelimitersAloneReadOnAndAnEmptyReadIsAnUnexpectedSize) {
    socket->reads.push_back({0x2A, 0x2A, 0x2A});
    socket->reads.push_back({0x41, 0x2A});
    socket->reads.push_back({});
    bytes_t got;
    ASSERT_EQ(receive(got), result_e::Success);
    EXPECT_EQ(got, (bytes_t{0x01, 0x41}));
    EXPECT_EQ(receive(got), result_e::IoUnexpectedSize);
}

TEST_F(QtilBTDeviceIOTest, FrameLargerThanTheBufferIsRefused) {
    socket->reads.push_back([] {
        bytes_t f(100, 0x41);
        f.push_back(0x2A);
        return f;
    }());
    bytes_t got;
    EXPECT_EQ(receive(got, 100), result_e::IoUnexpectedSize);
    socket->reads.push_back({0x41, 0x2A});
    ASSERT_EQ(receive(got, 100), result_e::Success);
    EXPECT_EQ(got, (bytes_t{0x01, 0x41}));
}

TEST_F(QtilBTDeviceIOTest, EscapeAtAFrameEndIsAnInvalidPacketAndEarlierFramesStay) {
    socket->reads.push_back({0x2A, 0x41, 0x2A, 0x42, 0x3F, 0x2A});
    bytes_t got;
    EXPECT_EQ(receive(got), result_e::CommandInvalidPacket);
    ASSERT_EQ(receive(got), result_e::Success);
    EXPECT_EQ(got, (bytes_t{0x01, 0x41}));
}

TEST_F(QtilBTDeviceIOTest, BytesAfterTheLastDelimiterWaitForTheirFrame) {
    socket->reads.push_back({0x2A, 0x2A, 0x41, 0x2A, 0x42});
    socket->reads.push_back({0x43, 0x2A});
    bytes_t got;
    ASSERT_EQ(receive(got), result_e::Success);
    EXPECT_EQ(got, (bytes_t{0x01, 0x41}));
    ASSERT_EQ(receive(got), result_e::Success);
    EXPECT_EQ(got, (bytes_t{0x01, 0x42, 0x43}));
}

TEST_F(QtilBTDeviceIOTest, ADatagramCutAtEveryByteArrivesWhole) {
    const auto d = qtil_datagram(0x00, words_bytes({0x2A2A, 0x3F3F, 6, 20}));
    const auto stream = framed(d, true);
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        auto s = std::make_shared<ScriptedSocket::state_t>();
        QtilBTDeviceIO cut_io(std::make_unique<ScriptedSocket>(s));
        s->reads.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        s->reads.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());
        bytes_t got(1024, 0);
        std::uint32_t received = 0;
        ASSERT_EQ(cut_io.recv_data(got.data(), 1024, received), result_e::Success) << cut;
        got.resize(received);
        EXPECT_EQ(got, d) << cut;
    }
}

TEST_F(QtilBTDeviceIOTest, HidOnlyOperationsAreNotImplemented) {
    std::uint8_t report[8] = {};
    std::uint8_t id = 7;
    std::string text;
    bytes_t descriptor;
    EXPECT_EQ(io.set_feature(report, 8), result_e::NotImplemented);
    EXPECT_EQ(io.get_feature(report, 8), result_e::NotImplemented);
    EXPECT_EQ(io.get_report_descriptor(descriptor), result_e::NotImplemented);
    EXPECT_EQ(io.get_report_id_for_usage(hid_report_type_e::Input, 0xFF00, 1, id), result_e::NotImplemented);
    EXPECT_EQ(io.get_indexed_string(text, 1), result_e::NotImplemented);
    EXPECT_EQ(io.get_feature_report_length(), 0u);
    // A datagram's room, not the link's MTU.
    EXPECT_EQ(io.get_input_report_length(), 1024u);
    EXPECT_EQ(io.get_output_report_length(), 1024u);
}

}  // namespace
}  // namespace ulvor::dci
