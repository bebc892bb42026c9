/*
 * Runs CCallControl against FakeHid, a HID interface that replays scripted reports, and then runs
 * the interface search of SearchingDevice against SearchedInterfaces, which counts its passes. The
 * first half checks how the report ids are chosen, which bytes go out and come back, and that one
 * deadline covers a whole receive. The second half checks how many passes the search makes before
 * it succeeds or gives up, and how an interface without HID is matched. A fake is scripted before
 * it is handed over, because the control takes ownership of it and settles the ids during
 * construction.
 */
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/device/call_control.h"
#include "dci/device/cdevice.h"
#include "dci/enumeration/scripted_source.h"
#include "dci/io/raw_device_io.h"
#include "fake_raw_io.h"
#include "recording_logger.h"
#include "searching_device.h"

namespace ulvor::dci::test {
namespace {

// A HID interface whose report ids and input reports the test scripts.
class FakeHid : public HIDDeviceIO {
public:
    result_e cancel_io() override { return result_e::Success; }
    result_e set_feature(const std::uint8_t*, std::uint32_t) override { return result_e::Success; }
    result_e get_feature(std::uint8_t*, std::uint32_t) override { return result_e::Success; }
    result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t) override {
        sent.assign(data, data + length);
        transferred = length;
        return result_e::Success;
    }
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& received,
                       io_timeout_t timeout) override {
        // Ends a caller that would loop for ever: with an empty queue each read succeeds, so only
        // the caller's own deadline or this IoError can stop it.
        if (++reads > 10000) {
            return result_e::IoError;
        }
        // Kept for the deadline test, which compares the timeout of each read with that of the
        // read before.
        timeouts.push_back(timeout);
        std::fill(buffer, buffer + length, 0);
        if (inputs.empty()) {
            // A chatty device: a report of another id every short tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            buffer[0] = 0x7F;
            received = length;
            return result_e::Success;
        }
        auto report = inputs.front();
        inputs.pop_front();
        // A scripted report must be no longer than length. Behind a shorter one the buffer stays
        // zero from the fill above.
        std::copy(report.begin(), report.end(), buffer);
        received = static_cast<std::uint32_t>(report.size());
        return result_e::Success;
    }
    result_e get_report_descriptor(std::vector<std::uint8_t>&) override { return result_e::Success; }
    std::uint32_t get_feature_report_length() override { return 0; }
    std::uint32_t get_output_report_length() override { return output_length; }
    std::uint32_t get_input_report_length() override { return input_length; }
    result_e get_report_id_for_usage(hid_report_type_e type, std::uint16_t, std::uint16_t,
                                     std::uint8_t& id) override {
        // Zero means that the descriptor names no id: the caller gets FeatureUnsupported and its
        // id is left untouched. Any type other than Input is answered from detected_out.
        const std::uint8_t found = type == hid_report_type_e::Input ? detected_in : detected_out;
        if (found == 0) {
            return result_e::FeatureUnsupported;
        }
        id = found;
        return result_e::Success;
    }
    result_e get_indexed_string(std::string&, std::uint32_t) override { return result_e::Success; }

    // Three bytes hold the id, the value and one byte more, so scripted reports look like {0x05,
    // 0x06, 0x00}.
    std::uint32_t input_length = 3;
    std::uint32_t output_length = 3;
    std::uint8_t detected_in = 0;
    std::uint8_t detected_out = 0;
    std::deque<std::vector<std::uint8_t>> inputs;
    std::vector<std::uint8_t> sent;
    std::vector<io_timeout_t> timeouts;
    int reads = 0;
};

// One row holds the ids passed to the constructor, the ids the descriptor gives, the ids that must
// be in use afterwards and the level of the last log line. An id of zero means none.
struct ids_case_t {
    const char* name;
    std::uint8_t predefined_in, predefined_out, detected_in, detected_out;
    std::uint8_t used_in, used_out;
    Logger::warning_level_e level;
};

class ReportIds : public ::testing::TestWithParam<ids_case_t> {};

TEST_P(ReportIds, AreSettledFromTheListAndTheDescriptor) {
    const auto& c = GetParam();
    // Must exist before the control, since the line it is asked for is logged while the
    // constructor settles the ids.
    ScopedRecordingLogger log;
    auto io = std::make_unique<FakeHid>();
    io->detected_in = c.detected_in;
    io->detected_out = c.detected_out;
    CCallControl control(std::move(io), c.predefined_in, c.predefined_out, false);
    EXPECT_EQ(control.input_report_id(), c.used_in);
    EXPECT_EQ(control.output_report_id(), c.used_out);
    EXPECT_EQ(log->lines().back().level, c.level);
}

// An id passed in wins over a detected one: with 4 and 5 given and 2 and 2 detected, 4 and 5 are
// used and the conflict is logged as Critical. The same level is expected when nothing is detected
// to confirm them. Detected ids are used only when none were given, as with 3 and 4 in the first
// row, and that is worth a Warning.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportIds,
    ::testing::Values(ids_case_t{"unknown_device", 0, 0, 3, 4, 3, 4, Logger::warning_level_e::Warning},
                      ids_case_t{"known_device", 2, 2, 2, 2, 2, 2, Logger::warning_level_e::Information},
                      ids_case_t{"mismatch", 4, 5, 2, 2, 4, 5, Logger::warning_level_e::Critical},
                      ids_case_t{"undetected", 4, 5, 0, 0, 4, 5, Logger::warning_level_e::Critical}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CallControl, WithoutIdsOrWithShortReportsTheDeviceIsRefused) {
    try {
        // Neither source has an id here: the arguments are zero and a fresh FakeHid detects none.
        CCallControl control(std::make_unique<FakeHid>(), 0, 0, false);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceUnsupported);
    }
    auto shorty = std::make_unique<FakeHid>();
    // A one-byte report has room for the id but not for a value, so valid ids do not help.
    shorty->input_length = 1;
    EXPECT_THROW(CCallControl(std::move(shorty), 2, 2, false), dci_exception);
}

TEST(CallControl, SendsIdAndValueAndSkipsOtherReports) {
    auto io = std::make_unique<FakeHid>();
    // The control owns the fake after the move; this pointer is good only while the control lives.
    auto* fake = io.get();
    // The first report carries id 9, not the control's 5, so the receive has to drop it and read
    // again.
    fake->inputs = {{0x09, 0x01, 0x00}, {0x05, 0x06, 0x00}};
    CCallControl control(std::move(io), 5, 5, true);
    // The value goes out unchanged behind the id, and the rest of the three-byte report is zero.
    EXPECT_EQ(control.send_value(0x21, std::chrono::milliseconds(0)), result_e::Success);
    EXPECT_EQ(fake->sent, (std::vector<std::uint8_t>{0x05, 0x21, 0x00}));
    std::uint8_t value = 0;
    EXPECT_EQ(control.receive_value(value, std::chrono::milliseconds(0)), result_e::Success);
    // With the last constructor argument true, the received byte 0x06 comes out as 0x03, one bit
    // position lower. The sent 0x21 was not shifted.
    EXPECT_EQ(value, 0x03);
}

TEST(CallControl, AChattyDeviceCannotStretchTheDeadline) {
    auto io = std::make_unique<FakeHid>();
    auto* fake = io.get();
    // Nothing is scripted, so the fake answers about every millisecond with id 0x7F. Those reads
    // succeed, and the time-out must therefore come from the control itself. Restarting the 20 ms
    // for each report would run into the read cap and give IoError instead.
    CCallControl control(std::move(io), 2, 2, false);
    std::uint8_t value = 0;
    EXPECT_EQ(control.receive_value(value, std::chrono::milliseconds(20)), result_e::IoSyncTimeOut);
    ASSERT_FALSE(fake->timeouts.empty());
    // Each read gets only what is left of the one deadline.
    for (std::size_t i = 1; i < fake->timeouts.size(); ++i) {
        EXPECT_LE(*fake->timeouts[i], *fake->timeouts[i - 1]);
    }
    EXPECT_LE(*fake->timeouts.front(), std::chrono::milliseconds(20));
}

// The scripted HID interface of a call-control device, seen after a number of passes.
std::shared_ptr<SearchedInterfaces> late_interfaces(int passes_before) {
    // The HID objects made here detect no ids, so a control built on one depends on the ids its
    // device supplies.
    scripted_interface_t r;
    r.id = "hid";
    r.usages = {{0xFFFF, 1}};
    r.create_hid_io = [] { return std::make_unique<FakeHid>(); };
    auto e = std::make_shared<SearchedInterfaces>(passes_before);
    e->interfaces.push_back(make_scripted_interface(r, "scripted"));
    return e;
}

std::shared_ptr<SearchedInterfaces> only(std::unique_ptr<os_interface_t> iface) {
    auto e = std::make_shared<SearchedInterfaces>();
    e->interfaces.push_back(std::move(iface));
    return e;
}

// A raw interface that is no HID interface, as a Bluetooth socket is: the usage it serves
// is in its identity.
class SocketLikeInterface : public os_interface_t, public raw_interface_t {
public:
    // Only the usages are filled in, so nothing else in the identity can cause a match.
    explicit SocketLikeInterface(std::list<usage_t> usages) { id_.usages = std::move(usages); }
    const hardware_id_t& query_hardware_id() override { return id_; }
    const hardware_id_t& get_hardware_id() override { return id_; }
    std::string description() override { return "socket"; }
    std::string id() override { return "socket"; }
    bool is_same_device(os_interface_t&) override { return true; }
    bool is_monitored() override { return true; }
    std::unique_ptr<RawDeviceIO> create_raw_io() override { return std::make_unique<FakeRaw>(); }

private:
    hardware_id_t id_;
};

TEST(InterfaceSearch, ALateInterfaceIsFoundOnALaterPass) {
    ScopedRecordingLogger log;
    auto e = late_interfaces(10);
    auto d = std::make_shared<SearchingDevice>(e, 0x0077);
    auto control = d->create_callcontrol_interface();
    ASSERT_TRUE(control);
    // Ten passes find nothing and the eleventh sees the interface.
    EXPECT_EQ(e->passes, 11);
    // The cast is unchecked and relies on the device building a CCallControl. Ids 4 and 5 must
    // come from the device, as the fake's descriptor gives none.
    EXPECT_EQ(static_cast<CCallControl&>(*control).input_report_id(), 4);
    EXPECT_EQ(static_cast<CCallControl&>(*control).output_report_id(), 5);
}

TEST(InterfaceSearch, ARawInterfaceWithoutHidIsMatchedByTheUsageInItsIdentity) {
    auto serving = only(std::make_unique<SocketLikeInterface>(std::list<usage_t>{{0xFFFF, 0x0001}}));
    auto d = std::make_shared<SearchingDevice>(serving, 0x0077);
    EXPECT_NE(d->create_raw_interface_by_usage({0xFFFF, 0x0001}), nullptr);
    EXPECT_EQ(serving->passes, 1);

    // Same usage number but another usage page, 0xFF00 instead of 0xFFFF: both halves have to
    // agree.
    auto other = only(std::make_unique<SocketLikeInterface>(std::list<usage_t>{{0xFF00, 0x0001}}));
    auto d2 = std::make_shared<SearchingDevice>(other, 0x0077);
    EXPECT_THROW(d2->create_raw_interface_by_usage({0xFFFF, 0x0001}), dci_exception);
}

TEST(InterfaceSearch, AnInterfaceThatNeverComesIsInaccessibleAfterThirtyOneTries) {
    // A thousand empty passes are far more than the search makes, so the interface stays out of
    // sight throughout.
    auto e = late_interfaces(1000);
    auto d = std::make_shared<SearchingDevice>(e, 0x0077);
    try {
        d->create_hid_interface_by_usage({0x000B, 0x0005});
        FAIL();
    } catch (const dci_exception& ex) {
        EXPECT_EQ(ex.code(), result_e::DeviceIsInaccessible);
    }
    EXPECT_EQ(e->passes, 31);
}

}  // namespace
}  // namespace ulvor::dci::test
