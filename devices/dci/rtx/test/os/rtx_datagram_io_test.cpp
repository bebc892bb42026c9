// The RTX transport against a simulated RTX module through the Linux HID I/O and the real
// broker: confirms in one or two reports, the cut response, reports of another id and
// foreign messages while a confirm is awaited, silence and its tries, a late confirm,
// removal, and sends without a confirm.

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "../../../common/test/recording_logger.h"
#include "rtx_module_simulator.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using bytes_t = std::vector<std::uint8_t>;

// The simulator's I/O joins the real broker before each test and leaves it after. The destructor
// body runs before the members go, so the broker drops that I/O while the simulator still exists.
// The order of the members matters too: `io` is built from `broker` and so must stand below it.
struct RtxIoFixture : ::testing::Test {
    RtxIoFixture() { broker->add_io(sim.open_io()); }
    ~RtxIoFixture() override { broker->remove_io(); }

    RtxModuleSimulator sim;
    std::shared_ptr<DeviceIOBroker> broker = std::make_shared<DeviceIOBroker>("rtx_sim");
    // A short wait per try: the tries are what is counted, not the time.
    RtxDatagramIo io{broker, 50ms};
};

// The request carries 0xFC as its sub-command and 42 00 as data, and the module answers with three
// data bytes. The cut response starts at the function: FC 00 is the function and 03 00 the length,
// both low byte first, followed by 01 02 03. The header before them and the fill after them are
// gone.
TEST_F(RtxIoFixture, ConfirmIsCutToFunctionLengthAndData) {
    sim.on_hw_test(0xFC, [](const rtx_frame_t& r) {
        EXPECT_EQ(r.data(), (bytes_t{0x42, 0x00}));
        return std::vector<bytes_t>{rtx_hw_test_confirm(0xFC, {0x01, 0x02, 0x03})};
    });
    bytes_t response;
    ASSERT_EQ(io.send_request_receive_response(std::make_shared<HwTestRequest>(0x5D, 0xFC, bytes_t{0x42, 0x00}),
                                               response, 0),
              result_e::Success);
    EXPECT_EQ(response, (bytes_t{0xFC, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03}));
    ASSERT_EQ(sim.frames_received().size(), 1u);
    // The frame as sent: 0x0E is 14, the number of bytes that follow it. The opcode 0xF066 stands
    // low byte first as 66 F0, and so does the function 0x5D as 5D 00. The length 03 00 counts the
    // sub-command 0xFC together with the two data bytes.
    EXPECT_EQ(sim.frames_received()[0],
              (bytes_t{0x10, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x66, 0xF0, 0x01, 0x00, 0x5D, 0x00, 0x03, 0x00, 0xFC, 0x42,
                       0x00}));
}

TEST_F(RtxIoFixture, ConfirmInTwoReportsAndDataShorterThanItsLength) {
    bytes_t data(80);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    // The handler holds `data` by reference, so `data` has to outlive the request below.
    sim.on_hw_test(0x31, [&](const rtx_frame_t&) { return std::vector<bytes_t>{rtx_hw_test_confirm(0x31, data)}; });
    std::shared_ptr<RtxCfm> confirm;
    ASSERT_EQ(io.send_request_receive_raw_response(std::make_shared<HwTestRequest>(0x31, 0, bytes_t{}), confirm, 0),
              result_e::Success);
    // The raw confirm keeps the fill: 64 bytes of the first report and 63 of the second, 127 in
    // all. Its true data size is only in getLen(), so the comparison below runs over the 80 bytes
    // of `data` and not over the whole payload.
    EXPECT_EQ(confirm->bytes().size(), 64u + 63u);
    EXPECT_EQ(confirm->getLen(), 80);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), confirm->payload().data()));

    // A module that claims more data than it sends: the data that is there, and a log line.
    test::ScopedRecordingLogger log;
    sim.on_hw_test(0x32, [](const rtx_frame_t&) {
        bytes_t frame = rtx_hw_test_confirm(0x32, {0x07});
        // Byte 11 is the low byte of the length field, and the data starts at byte 13. A 64-byte
        // report therefore has room for 51 data bytes, far fewer than the 200 claimed.
        frame[11] = 0xC8;  // 200 claimed; a short frame, so 50 fill bytes and 1 data byte remain
        return std::vector<bytes_t>{frame};
    });
    bytes_t response;
    ASSERT_EQ(io.send_request_receive_response(std::make_shared<HwTestRequest>(0x32, 0, bytes_t{}), response, 0),
              result_e::Success);
    // The response begins at byte 9 of the frame, which leaves 55 bytes: 2 of function, 2 of
    // length and 51 of data and fill. The claimed length does not make it longer, and the call
    // still succeeds.
    EXPECT_EQ(response.size(), 64u - 9u);
    EXPECT_EQ(response[4], 0x07);
    bool logged = false;
    for (const auto& l : log->lines()) {
        logged |= l.level == Logger::warning_level_e::Critical && l.text.find("Got too short payload buffer (55 bytes)") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// Three things arrive ahead of the confirm: a report of another id, a message with another opcode
// and an event. The last argument of the request is 0, so there is one try, and the confirm must
// be found within it.
TEST_F(RtxIoFixture, ForeignReportsAndMessagesDoNotEndTheWait) {
    test::ScopedRecordingLogger log;
    sim.on_hw_test(0x31, [](const rtx_frame_t&) { return std::vector<bytes_t>{rtx_hw_test_confirm(0x31, {0x05})}; });
    sim.foreign_report_before_answer();
    // The opcode is read low byte first, so 02 4F shows up in the log as 0x4f02.
    bytes_t fwu_payload{0x02, 0x4F, 0x00, 0x00};
    sim.before_answer(rtx_module_frame(fwu_payload, rtx_service_fwu));
    sim.before_answer(rtx_function_message(rtx_event_ind, 0x0001, {0x00}));
    bytes_t response;
    ASSERT_EQ(io.send_request_receive_response(std::make_shared<HwTestRequest>(0x31, 0, bytes_t{}), response, 0),
              result_e::Success);
    EXPECT_EQ(response, (bytes_t{0x31, 0x00, 0x01, 0x00, 0x05}));
    int mismatches = 0;
    for (const auto& l : log->lines()) {
        mismatches += l.text.find("Not expected opcode for response (is 0x4f02, expected 0xf067)") != std::string::npos;
        mismatches += l.text.find("Not expected opcode for response (is 0xf063, expected 0xf067)") != std::string::npos;
    }
    // One line for each of the two foreign messages. The report of another id adds no such line.
    EXPECT_EQ(mismatches, 2);
}

TEST_F(RtxIoFixture, SilenceCostsEveryTryThenTimesOut) {
    sim.set_silent(true);
    std::shared_ptr<RtxCfm> confirm;
    // The last argument counts the tries after the first: 5 gives six requests here, and 0 below
    // gives one more, seven in total. The confirm pointer stays null on a timeout, so a caller has
    // to check the result before using it.
    EXPECT_EQ(io.send_request_receive_raw_response(std::make_shared<HwTestRequest>(0x31, 0, bytes_t{}), confirm, 5),
              result_e::CommandTimedOut);
    EXPECT_EQ(sim.requests().size(), 6u);
    EXPECT_EQ(confirm, nullptr);

    bytes_t response;
    EXPECT_EQ(io.send_request_receive_response(std::make_shared<HwTestRequest>(0x31, 0, bytes_t{}), response, 0),
              result_e::CommandTimedOut);
    EXPECT_EQ(sim.requests().size(), 7u);
}

TEST_F(RtxIoFixture, ALateConfirmIsTakenWithinItsTry) {
    // With the fixture's 50 ms the only try could run out before the answer is released, hence a
    // separate I/O with a long wait on the same broker.
    RtxDatagramIo patient(broker, 60s);
    sim.on_hw_test(0x31, [](const rtx_frame_t&) { return std::vector<bytes_t>{rtx_hw_test_confirm(0x31, {0x09})}; });
    sim.hold_answers(true);
    // The request blocks until its confirm comes, so it needs its own thread while this one
    // releases the answer. Without std::launch::async it might not start before get(), and the
    // loop below would wait for it in vain.
    auto sent = std::async(std::launch::async, [&] {
        bytes_t response;
        const auto r = patient.send_request_receive_response(std::make_shared<HwTestRequest>(0x31, 0, bytes_t{}),
                                                             response, 0);
        return std::make_pair(r, response);
    });
    // Releasing only once an answer is held makes sure that the request was already sent and is
    // waiting.
    while (sim.held() == 0) {
        std::this_thread::yield();
    }
    sim.release();
    const auto [r, response] = sent.get();
    EXPECT_EQ(r, result_e::Success);
    EXPECT_EQ(response, (bytes_t{0x31, 0x00, 0x01, 0x00, 0x09}));
    // One request means that the confirm was taken by the first try and nothing was sent again.
    EXPECT_EQ(sim.requests().size(), 1u);
}

TEST_F(RtxIoFixture, RemovalThrowsWhileAConfirmIsAwaitedButIsASendResult) {
    sim.device->unplug();
    std::shared_ptr<RtxCfm> confirm;
    // The same removal reaches the caller in two ways: as an exception when a confirm is awaited,
    // with tries still left, and as a plain result when nothing is awaited. Callers of the first
    // kind need a handler as well as a check of the result.
    try {
        io.send_request_receive_raw_response(std::make_shared<HwTestRequest>(0x31, 0, bytes_t{}), confirm, 2);
        FAIL() << "no exception for a removed device";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
        EXPECT_EQ(e.message(), "Device was removed during communication");
    }
    EXPECT_EQ(io.send_request_without_response(std::make_shared<HwTestRequest>(0x31, 0, bytes_t{})),
              result_e::DeviceRemoved);
}

TEST_F(RtxIoFixture, SendWithoutConfirmAndSubscription) {
    // The subscription has to exist before the frames are pushed further down.
    auto events = io.subscribe(RtxPacketFilter(RtxPacketFilter::kind_e::event, nullptr));
    bytes_t long_data(70, 0x11);
    ASSERT_EQ(io.send_request_without_response(std::make_shared<HwTestRequest>(0x40, 0x01, long_data)),
              result_e::Success);
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0].data(), long_data);
    // 15 bytes up to and including the sub-command plus 70 of data make 85, more than one 64-byte
    // report holds, so the request goes out in two.
    EXPECT_EQ(sim.device->outputs().size(), 2u);

    // The confirm comes first and must be held back by the event filter, or pop() would return it
    // instead. The event's 60 data bytes after a 13-byte header need two reports, which must be
    // joined before the event is delivered.
    sim.push_frame(rtx_function_message(rtx_hw_test_cfm, 0x0001, {0x00}));
    sim.push_frame(rtx_function_message(rtx_event_ind, 0x0002, bytes_t(60, 0x22)));
    const auto item = events->pop(60s);
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(std::holds_alternative<packet_t>(*item));
    const RtxCfm event(std::get<packet_t>(*item));
    EXPECT_EQ(event.opcode(), rtx_event_ind);
    EXPECT_EQ(event.getFunc(), 2);
    EXPECT_EQ(event.getLen(), 60);
    broker->unsubscribe(events);
}

}  // namespace
}  // namespace ulvor::dci::testing
