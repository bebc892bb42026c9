// A Trennic headset behind the simulated RTX dongle, its Trennic link simulated on report
// 0xE9: the dongle makes it, the first command opens the link once, battery events by
// firmware and protocol version, the boom arm, and the dongle gone.

#include <gtest/gtest.h>

#include <thread>

#include "CoreUtil/IConfigFileData.h"
#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/rtx_device.h"
#include "dci/trennic/trennic_headset_via_dongle.h"
#include "dci/trennic/trennic_versions.h"
#include "../../../common/test/recording_logger.h"
#include "../../../rtx/test/os/rtx_simulated_device.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;

// The RTX dongle whose Trennic interface is the simulated headset link.
class DongleWithTrennicLink : public SimDongle {
public:
    // Both simulators are held by reference and stay owned by the caller, so they must outlive the
    // dongle.
    DongleWithTrennicLink(RtxBaseSimulator& sim, TrennicBaseSimulator& link)
        : SimDongle(sim, rtx_dongle_product_id), link(link) {
        // The tests that call create_rtx_device_pp depend on this maker: it is what lets the
        // dongle hand out a TrennicHeadsetViaDongle.
        set_headset_via_dongle_maker(trennic_headset_via_dongle_maker({}));
    }
    std::unique_ptr<RawDeviceIO> create_trennic_headset_io() override {
        // Counted before the link is opened, so an attempt that later fails is counted too.
        ++trennic_opened;
        return link.open_io();
    }

private:
    TrennicBaseSimulator& link;
};

// Only the product id varies between tests; vendor and name stay fixed.
hardware_id_t headset_id(std::uint16_t pid) {
    hardware_id_t id;
    id.vendor_id = 0x1395;
    id.product_id = pid;
    id.product_name = "Ulvor Skarn 10";
    return id;
}

// Writes three numbers as two bytes each, low byte first with the high byte fixed at 0, so each
// number must fit in one byte. For example, 2, 3, 69 gives 02 00 03 00 45 00.
sim_bytes_t version_fields(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return {static_cast<std::uint8_t>(a), 0, static_cast<std::uint8_t>(b), 0, static_cast<std::uint8_t>(c), 0};
}

struct TrennicViaDongleFixture : ::testing::Test {
    void SetUp() override {
        // The version bytes 02 01 4B are what the dongle reports for its headset, and they come
        // out as 2.1.75 because 0x4B is 75.
        rtx.change([](auto& s) {
            s.headset_model = rtx_headset_model_t{0x0001, 1};
            s.headset_version_bytes = std::vector<std::uint8_t>{0x02, 0x01, 0x4B, 0x00};
        });
        dongle->details().set_firmware_version(FirmwareVersion::make_rtx(0x0053));
    }
    // Runs while the simulators still exist. It reaches only headsets listed in made, so a test
    // that gets one from the dongle has to add it there itself. Some tests have already removed
    // the I/O by then, and it is simply removed again.
    void TearDown() override {
        for (const auto& h : made) {
            h->get_io_broker()->remove_io();
        }
    }
    // A headset made directly, sending its events to the recording enumerator.
    std::shared_ptr<TrennicHeadsetViaDongle> make(FirmwareVersion version, std::uint16_t pid = 0x00CE) {
        // The creator must not keep the dongle alive: the last test drops the fixture's pointer
        // and expects lock() to come back empty. Capturing the shared pointer here would hide the
        // removal.
        std::weak_ptr<DongleWithTrennicLink> weak = dongle;
        auto creator = [weak, this]() -> std::unique_ptr<RawDeviceIO> {
            const auto d = weak.lock();
            if (!d) {
                throw dci_exception(result_e::DeviceRemoved,
                                    "Cannot create TRENNIC I/O due to parent RTX device being removed");
            }
            return d->create_trennic_headset_io();
        };
        auto headset = std::make_shared<TrennicHeadsetViaDongle>(enumerator, dongle, creator, headset_id(pid), version,
                                                                 100ms);
        made.push_back(headset);
        return headset;
    }
    // Polls until the headset reacted to an event (or a bound of ticks passed).
    void poll_until_sent(TrennicHeadsetViaDongle& headset, std::size_t sent) {
        // The sent argument is the total since the enumerator was created, not the number of
        // further events. If that total is already reached, nothing is polled. At the bound, after
        // at least 2.5 s of sleeping (500 times 5 ms), it returns without failing, so callers
        // check the count themselves.
        for (int i = 0; i < 500 && enumerator->sent().size() < sent; ++i) {
            headset.poll_for_event();
            // Checked again so that no time is spent sleeping once the awaited event has arrived.
            if (enumerator->sent().size() < sent) {
                std::this_thread::sleep_for(5ms);
            }
        }
    }
    // Counts over all requests the link has recorded and matches only the leading bytes. A test
    // that shares the link between headsets must therefore compare the counts before and after a
    // step.
    std::size_t sent_to_link(const sim_bytes_t& command) {
        std::size_t n = 0;
        for (const auto& r : link.requests()) {
            n += r.starts_with(command) ? 1 : 0;
        }
        return n;
    }
    // Matches part of a line, anywhere in what this test has logged so far, so an earlier step can
    // satisfy it unless the text is distinct.
    bool logged(const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Members are built in this order and destroyed in reverse: the log is there before anything
    // can write to it, and the dongle goes before the two simulators it refers to.
    test::ScopedRecordingLogger log;
    RtxBaseSimulator rtx;
    TrennicBaseSimulator link{trennic_headset_link_report_id};
    std::shared_ptr<DongleWithTrennicLink> dongle = std::make_shared<DongleWithTrennicLink>(rtx, link);
    std::shared_ptr<RecordingEnumerator> enumerator = std::make_shared<RecordingEnumerator>();
    std::vector<std::shared_ptr<TrennicHeadsetViaDongle>> made;
};

TEST_F(TrennicViaDongleFixture, TheDongleMakesItAndTheFirstCommandOpensTheLinkOnce) {
    const auto headset = std::dynamic_pointer_cast<TrennicHeadsetViaDongle>(dongle->create_rtx_device_pp());
    ASSERT_TRUE(headset);
    made.push_back(headset);
    EXPECT_EQ(headset->get_product_id(), 0x00CE);
    EXPECT_EQ(headset->get_slave(), ITrennicPelnarparser::slave_e::master_headset);
    EXPECT_EQ(headset->get_parent_device(), dongle);
    EXPECT_EQ(dongle->trennic_opened, 0);  // nothing opened until a command needs it
    const auto first = headset->get_pelnarparser_interface();
    const auto second = headset->get_pelnarparser_interface();
    EXPECT_EQ(first, second);
    EXPECT_EQ(dongle->trennic_opened, 1);
    // Opening the link sends 01 04 once; the second call reuses the interface and sends nothing
    // more.
    EXPECT_EQ(sent_to_link({0x01, 0x04}), 1u);
    EXPECT_EQ(link.requests().at(0).address(), 0x15);
    EXPECT_TRUE(headset->supports_settings());

    // The serial goes over the headset's own link.
    link.answer({0x01, 0x0B}, {'H', 'S', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '4', '2'});
    EXPECT_EQ(headset->query_serial(), result_e::Success);
}

// The dongle reports the headset's version part by part as plain numbers; the headset has
// one text for its firmware from its creation on, whether its own read then answers or
// fails, and compares with the family's versions in their own form.
TEST_F(TrennicViaDongleFixture, OneFirmwareHasOneVersionFromCreationOn) {
    struct row_t {
        std::uint8_t patch;
        bool own_read;
        const char* text;
    };
    // 0x4B is 75 and 0x63 is 99. The last row has the patch number at which the comparison with
    // trennic_hid_dfu_update_fw below turns true.
    const row_t rows[] = {{0x4B, true, "2.1.75"}, {0x4B, false, "2.1.75"}, {0x63, false, "2.1.99"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + std::string(row.own_read ? " read" : " not read"));
        rtx.change([&](auto& s) { s.headset_version_bytes = std::vector<std::uint8_t>{0x02, 0x01, row.patch, 0x00}; });
        if (row.own_read) {
            link.answer({0x01, 0x03}, version_fields(2, 1, row.patch));
        } else {
            link.answer({0x01, 0x03}, {}, 3);
        }
        const auto headset = std::dynamic_pointer_cast<TrennicHeadsetViaDongle>(dongle->create_rtx_device_pp());
        ASSERT_TRUE(headset);
        made.push_back(headset);
        // Checked before query_details, so this text can only come from what the dongle reported.
        EXPECT_EQ(headset->details().firmware_version().to_string(), row.text);
        headset->query_details();
        const auto version = headset->details().firmware_version();
        EXPECT_EQ(version.to_string(), row.text);
        // Equal text is not enough: the value must also equal one built by make_rtx_fw, or
        // comparisons with the family's versions could go wrong.
        EXPECT_EQ(version, FirmwareVersion::make_rtx_fw(2, 1, row.patch));
        EXPECT_EQ(trennic_hid_dfu_update_fw <= version, row.patch >= 99);
        headset->get_io_broker()->remove_io();
    }
}

TEST_F(TrennicViaDongleFixture, BatteryEventsByFirmwareAndProtocol) {
    struct row_t {
        FirmwareVersion firmware;
        std::uint16_t pid;
        sim_bytes_t protocol;
        std::size_t battery_reads;
        std::size_t settings_events;
        const char* line;
    };
    // The first row is the one that works. Each later row changes a single thing from it: protocol
    // 2.3.68 instead of 2.3.69, another product id, or firmware 1.9.99 instead of 2.1.0. Each has
    // its own log line, so one row cannot pass on another's message.
    const std::vector<row_t> rows = {
        {FirmwareVersion::make_rtx_fw(2, 1, 0), 0x00CE, version_fields(2, 3, 69), 1, 1, nullptr},
        {FirmwareVersion::make_rtx_fw(2, 1, 0), 0x00CE, version_fields(2, 3, 68), 0, 0,
         "TrennicHeadsetViaDongle::update_headset_battery_status: Couldn't get the new battery status for headset"},
        {FirmwareVersion::make_rtx_fw(2, 1, 0), 0x00D1, version_fields(2, 3, 69), 0, 0,
         "TrennicHeadsetViaDongle::handle_battery_event: Error retrieving battery status"},
        {FirmwareVersion::make_rtx_fw(1, 9, 99), 0x00CE, version_fields(2, 3, 69), 0, 0,
         "TrennicHeadsetViaDongle::handle_battery_event: Battery status not supported"},
    };
    link.answer({0xEF, 0xE9, 0x07}, {0x40, 0x00});
    link.answer({0xEF, 0xE9, 0x08}, {0x02, 0x00});
    for (const auto& row : rows) {
        // Must be set before the interface is requested, because opening the link is when 01 04 is
        // asked.
        link.answer({0x01, 0x04}, row.protocol);
        const auto headset = make(row.firmware, row.pid);
        headset->get_pelnarparser_interface();
        // Taken after the link is open, so the differences below cover only what the battery event
        // causes.
        const std::size_t before_reads = sent_to_link({0xEF, 0xE9, 0x07});
        const std::size_t before_events = enumerator->sent().size();
        headset->handle_event(trennic_events::Trennic_Battery_Events_ChargingChanged_t{1});
        EXPECT_EQ(sent_to_link({0xEF, 0xE9, 0x07}) - before_reads, row.battery_reads) << row.firmware.to_string();
        EXPECT_EQ(enumerator->sent().size() - before_events, row.settings_events);
        if (row.line) {
            EXPECT_TRUE(logged(row.line)) << row.line;
        }
        headset->get_io_broker()->remove_io();
    }
    const auto sent = enumerator->sent();
    ASSERT_FALSE(sent.empty());
    // Only the first row sends an event, so entry 0 belongs to it.
    const auto& battery = std::get<std::list<device_setting_t>>(sent.at(0).event.payload);
    ASSERT_EQ(battery.size(), 1u);
    EXPECT_EQ(battery.front().feature, device_feature_e::BatteryStatus);
    // The first byte of the 07 answer arrives as the percentage: 0x40, which is 64.
    EXPECT_EQ(std::get<std::vector<battery_status_t>>(battery.front().value).at(0).percent, 0x40);
}

TEST_F(TrennicViaDongleFixture, PolledEventsOnePerTick) {
    link.answer({0x01, 0x04}, version_fields(2, 3, 70));
    const auto headset = make(FirmwareVersion::make_rtx_fw(2, 1, 0), 0x00CF);
    headset->get_pelnarparser_interface();
    headset->poll_for_event();  // nothing waiting: nothing happens
    EXPECT_TRUE(enumerator->sent().empty());
    // Two boom-arm events; each tick handles one.
    link.push_datagram(trennic_sim_event({0xEF, 0xDF, 0xF0, 0x02, 0x01, 0x00}, 0x15));
    // Differs from the event before only in its fifth byte: 01 is expected as left, 00 as right.
    link.push_datagram(trennic_sim_event({0xEF, 0xDF, 0xF0, 0x02, 0x00, 0x00}, 0x15));
    poll_until_sent(*headset, 1);
    poll_until_sent(*headset, 2);
    const auto sent = enumerator->sent();
    ASSERT_EQ(sent.size(), 2u);
    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value.
    const auto value = [&](std::size_t i) {
        const auto& list = std::get<std::list<device_setting_t>>(sent[i].event.payload);
        EXPECT_EQ(list.front().feature, device_feature_e::BoomArmPlacement);
        return std::get<feature_value_e>(list.front().value);
    };
    EXPECT_EQ(value(0), feature_value_e::BoomArmPlacementLeft);
    EXPECT_EQ(value(1), feature_value_e::BoomArmPlacementRight);
    // A known event cut short is logged and the polling goes on.
    link.push_datagram(trennic_sim_event({0x01, 0xF0, 0x01, 0x05}, 0x15));
    // Waits on the log, not on sent events, since the cut-short event is expected to show up only
    // there.
    for (int i = 0; i < 500 && !logged("Received invalid trennic event from device"); ++i) {
        headset->poll_for_event();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(logged("TrennicHeadsetViaDongle::poll_for_event: Received invalid trennic event from device"));
}

TEST_F(TrennicViaDongleFixture, TheLinkFailsWithoutItsDongleOrAnswer) {
    link.set_silent(true);
    const auto silent = make(FirmwareVersion::make_rtx_fw(2, 1, 0));
    EXPECT_THROW(silent->get_pelnarparser_interface(), dci_exception);
    // A link left in the broker after the failed opening would be taken as ready by the next
    // command.
    EXPECT_FALSE(silent->get_io_broker()->has_io());  // the next command tries again
    link.set_silent(false);
    EXPECT_TRUE(silent->get_pelnarparser_interface());
    // One count for the attempt that got no answer and one for the retry.
    EXPECT_EQ(dongle->trennic_opened, 2);
    // With the I/O gone, the next call has to run the creator again, which is where the missing
    // dongle is noticed.
    silent->get_io_broker()->remove_io();

    dongle.reset();
    try {
        silent->get_pelnarparser_interface();
        FAIL() << "opened without its dongle";
    } catch (const dci_exception& e) {
        // The creator's own exception must reach the caller with its code and text unchanged.
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
        EXPECT_STREQ(e.what(), "Cannot create TRENNIC I/O due to parent RTX device being removed");
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
