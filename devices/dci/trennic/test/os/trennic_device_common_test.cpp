// What every Trennic device shares, and the DECT headset built on it (battery events by
// firmware, its details),, against the simulated base: the identity of an address
// read into the details (serial with its validator, DECT id with its status, Bluetooth
// address, firmware version of the right family), the parent's parser and status for a
// nested device, the reboot after a setting, and the boom-arm side of a configuration event.

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "dci/trennic/trennic_device_common.h"
#include "dci/trennic/trennic_headset_device.h"
#include "../../../common/test/recording_logger.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using slave_e = ITrennicPelnarparser::slave_e;

// A Trennic device of its own over the simulated base.
class CommonBase : public TrennicDeviceCommon {
public:
    // Passes an empty enumerator and a default hardware id. The parser is the one the fixture
    // made, so a test can compare pointers to see whether a nested device got hold of this very
    // object.
    CommonBase(std::shared_ptr<ITrennicPelnarparser> parser)
        : TrennicDeviceCommon({}, internal_device_details_t(hardware_id_t{}), slave_e::base), parser(std::move(parser)) {}
    std::shared_ptr<ITrennicPelnarparser> get_pelnarparser_interface() override { return parser; }
    // A status unlike the Unknown a device without a parent reports, so a nested device showing
    // InACall must have asked its parent.
    device_status_e get_device_status() override { return device_status_e::InACall; }
    result_e enable_events(bool) override { return result_e::Success; }
    component_type_e get_component_type() override { return component_type_e::Firmware; }
    void query_details() override {}
    void query_components() override {}

    std::shared_ptr<ITrennicPelnarparser> parser;
};

// Overrides neither the parser nor the status getter, so what the tests see of both is the
// inherited lookup through the parent.
class CommonNested : public TrennicDeviceCommon {
public:
    // The parent is held weakly: whoever creates a nested device must keep the parent alive
    // elsewhere, as the fixture does with its base member.
    CommonNested(std::weak_ptr<CDevice> parent, slave_e slave)
        : TrennicDeviceCommon({}, std::move(parent), hardware_id_t{}, slave, device_connection_e::DECT) {}
    result_e enable_events(bool) override { return result_e::Success; }
    component_type_e get_component_type() override { return component_type_e::HeadsetFirmware; }
    void query_details() override {}
    void query_components() override {}
};

// A parent of another family.
class ForeignParent : public CDevice {
public:
    // Still a valid CDevice, so a nested device can be given it as a parent; it just has no
    // Trennic parser to hand on.
    ForeignParent()
        : CDevice({}, internal_device_details_t(hardware_id_t{}), device_family_e::Unknown, 1,
                  device_connection_e::USB) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
    void query_components() override {}
};

// Member order matters here. The simulator and the broker exist before the constructor body
// connects them, and the base is built before the headset that refers to it.
struct TrennicCommonFixture : ::testing::Test {
    TrennicCommonFixture() { broker->add_io(sim.open_io()); }
    // Runs before any member is destroyed, so the broker gives up its IO while the simulator
    // behind it is still alive.
    ~TrennicCommonFixture() override { broker->remove_io(); }

    // Matches a part of a line, so a test need not know what else the logger put into it.
    bool logged(const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Declared first so that it is in place while the other members are built, and goes last.
    test::ScopedRecordingLogger log;
    TrennicBaseSimulator sim;
    std::shared_ptr<DeviceIOBroker> broker = std::make_shared<DeviceIOBroker>("trennic_common_sim");
    std::shared_ptr<TrennicPelnarparser> parser =
        std::make_shared<TrennicPelnarparser>(std::make_shared<TrennicDatagramIO>(broker), trennic_base_report_id, 100ms);
    std::shared_ptr<CommonBase> base = std::make_shared<CommonBase>(parser);
    std::shared_ptr<CommonNested> headset = std::make_shared<CommonNested>(base, slave_e::master_headset);
};

TEST_F(TrennicCommonFixture, NestedDeviceUsesItsParentAndItsOwnAddress) {
    EXPECT_EQ(headset->get_pelnarparser_interface(), parser);
    EXPECT_EQ(headset->get_device_status(), device_status_e::InACall);
    // The answer is a fixed field of 16 bytes. The text ends at the first zero byte, so the
    // warning below quotes just 'ABC'.
    sim.answer({0x01, 0x0B}, sim_bytes_t{'A', 'B', 'C', 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(headset->query_serial(), result_e::Success);
    EXPECT_EQ(sim.requests().back().address(), 0x15);
    // A serial the validator refuses is warned about, and the query still succeeds.
    EXPECT_TRUE(logged("TrennicDeviceCommon::query_serial: invalid trennic serial for slave 0x15: 'ABC'"));

    // Declared outside the block so that it outlives its parent, whose last strong reference ends
    // at the closing brace.
    std::shared_ptr<CommonNested> orphan;
    {
        auto parent = std::make_shared<CommonBase>(parser);
        orphan = std::make_shared<CommonNested>(parent, slave_e::master_headset);
    }
    // With the parent gone the status falls back to Unknown without throwing, while a query, which
    // needs the parser, throws DeviceRemoved.
    EXPECT_EQ(orphan->get_device_status(), device_status_e::Unknown);
    try {
        orphan->query_serial();
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
    }
    // Kept in a named variable so that the parent is alive. The exception then comes from the
    // parent's type, InvalidParameter, and not from an expired pointer.
    auto foreign = std::make_shared<ForeignParent>();
    auto stray = std::make_shared<CommonNested>(foreign, slave_e::master_headset);
    try {
        stray->get_pelnarparser_interface();
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
    }
}

TEST_F(TrennicCommonFixture, DectIdOnlyStoredWithStatusZero) {
    // Five bytes of id, then the status. With status 2 the query fails and the id that came along
    // must not reach the details, which keep their default.
    sim.answer({0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x02});
    EXPECT_EQ(headset->query_dect_address(), result_e::CommandFailed);
    EXPECT_EQ(headset->get_dect_address(), dect_address_t{});
    // The same id again with only the status changed to 0, so the status alone decides whether it
    // is stored.
    sim.answer({0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x00});
    EXPECT_EQ(headset->query_dect_address(), result_e::Success);
    EXPECT_EQ(headset->get_dect_address(), (dect_address_t{1, 2, 3, 4, 5}));
}

TEST_F(TrennicCommonFixture, FirmwareVersionFamilyFollowsTheAddress) {
    // Three 16-bit words, low byte first: 01 00 is 1, 02 00 is 2 and 22 00 is 0x22, that is 34.
    // The answer is not tied to an address, so both units below receive the same bytes and only
    // the address asked can decide the family.
    sim.answer({0x01, 0x03}, {0x01, 0x00, 0x02, 0x00, 0x22, 0x00});
    FirmwareVersion dect, bluetooth;
    ASSERT_EQ(TrennicDeviceCommon::get_firmware_version_from_protocol(*parser, slave_e::master_headset, dect),
              result_e::Success);
    ASSERT_EQ(TrennicDeviceCommon::get_firmware_version_from_protocol(*parser, slave_e::dongle, bluetooth),
              result_e::Success);
    EXPECT_EQ(dect.family(), FirmwareVersion::family_e::rtx_fw);
    EXPECT_EQ(dect, FirmwareVersion::make_rtx_fw(1, 2, 34));
    EXPECT_EQ(bluetooth.family(), FirmwareVersion::family_e::qtil_sw);
    EXPECT_EQ(bluetooth.to_string(), "1.2.34");
    headset->query_firmware_version();
    EXPECT_EQ(headset->details().firmware_version(), FirmwareVersion::make_rtx_fw(1, 2, 34));
}

TEST_F(TrennicCommonFixture, BdAddressFromFourWords) {
    // Each word arrives low byte first: 56 34 is 0x3456, 12 00 is 0x0012, 78 00 is 0x0078 and BC
    // 9A is 0x9ABC.
    sim.answer({0x06, 0x14}, {0x56, 0x34, 0x12, 0x00, 0x78, 0x00, 0xBC, 0x9A});
    bd_address_t expected{};
    const std::array<std::uint16_t, 4> words = {0x3456, 0x0012, 0x0078, 0x9ABC};
    // The expected address is built with the library's own conversion, so this checks how the
    // words are read and their order, not how the conversion lays out the address bytes.
    uint16_to_bdaddr(words.data(), words.size(), 0, expected);
    headset->query_bd_address();
    EXPECT_EQ(headset->get_bd_address(), expected);
}

TEST_F(TrennicCommonFixture, RebootAfterSettingAcceptsAnyStatusButOne) {
    // 0 and 2 both pass as success; below, 1 is the status that turns into an exception.
    for (const std::uint8_t status : {0, 2}) {
        sim.answer({0xEF, 0xEE, 0x01}, {status});
        EXPECT_EQ(headset->reboot_after_setting(), result_e::Success) << int(status);
        // The request goes to 0x05, although the headset's own queries go to 0x15.
        EXPECT_EQ(sim.requests().back().address(), 0x05);
    }
    sim.answer({0xEF, 0xEE, 0x01}, {0x01});
    try {
        headset->reboot_after_setting();
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceNotRebooted);
    }
}

TEST_F(TrennicCommonFixture, HeadsetBatteryEventsFollowFirmwareAndConfirmation) {
    hardware_id_t id;
    id.product_id = 0x7777;  // no DECT model record
    // Version 1.9.5 lies below the 2.0.0 limit for battery events.
    auto old = std::make_shared<TrennicHeadsetDevice>(std::weak_ptr<EnumerationDeviceInterface>{}, base, id,
                                                      FirmwareVersion::make_rtx_fw(1, 9, 5), slave_e::master_headset);
    EXPECT_EQ(old->get_device_state(), device_state_e::Normal);
    old->enable_events(true);
    old->enable_events(false);
    // Covers everything since the fixture was set up: neither building the old headset nor its two
    // enable_events calls sent a request.
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(logged("TrennicHeadsetDevice::enable_events: battery events are not enabled because current fw < 2.0.0"));
    EXPECT_EQ(old->get_component_type(), component_type_e::Unknown);

    // Exactly 2.0.0, the lowest version for which the events are switched.
    auto current = std::make_shared<TrennicHeadsetDevice>(std::weak_ptr<EnumerationDeviceInterface>{}, base, id,
                                                          FirmwareVersion::make_rtx_fw(2, 0, 0), slave_e::master_headset);
    struct row_t {
        bool enable;
        std::uint8_t answered;
        result_e expected;
    };
    // The answer must repeat the state asked for. Asking for on and hearing 1 succeeds; asking for
    // on and hearing 0 is CommandUnexpectedPacket, and the same holds the other way round for off.
    for (const row_t& row : std::vector<row_t>{{true, 1, result_e::Success},
                                               {true, 0, result_e::CommandUnexpectedPacket},
                                               {false, 0, result_e::Success},
                                               {false, 1, result_e::CommandUnexpectedPacket}}) {
        // The scripted prefix stops before the on/off byte, so one answer serves both kinds of
        // request and each row replaces the one before.
        sim.answer({0xEF, 0xE9, 0x0F, 0x01}, {row.answered});
        EXPECT_EQ(current->enable_events(row.enable), row.expected) << row.enable << int(row.answered);
        EXPECT_EQ(sim.requests().back().payload(),
                  (sim_bytes_t{0xEF, 0xE9, 0x0F, 0x01, static_cast<std::uint8_t>(row.enable ? 1 : 0)}));
        EXPECT_EQ(sim.requests().back().address(), 0x15);
    }
    EXPECT_TRUE(logged("TrennicHeadsetDevice::enable_events: failed to Enable events for slave 0x15"));
}

TEST_F(TrennicCommonFixture, HeadsetDetailsAreReadFromItsAddress) {
    // Words 2, 1 and 5, low byte first, which gives version 2.1.5. The device is created with an
    // empty version, so the value must come from this query.
    sim.answer({0x01, 0x03}, {0x02, 0x00, 0x01, 0x00, 0x05, 0x00});
    sim.answer({0xEF, 0xE8, 0x03}, {0x09, 0x08, 0x07, 0x06, 0x05, 0x00});
    sim.answer({0x01, 0x0B}, sim_bytes_t(16, 0x00));
    auto h = std::make_shared<TrennicHeadsetDevice>(std::weak_ptr<EnumerationDeviceInterface>{}, base, hardware_id_t{},
                                                    FirmwareVersion{}, slave_e::master_headset);
    h->query_details();
    EXPECT_EQ(h->details().firmware_version(), FirmwareVersion::make_rtx_fw(2, 1, 5));
    EXPECT_EQ(h->get_dect_address(), (dect_address_t{9, 8, 7, 6, 5}));
    // One request for each of the three answers scripted above. A further query in query_details
    // would break this count.
    ASSERT_EQ(sim.requests().size(), 3u);
    for (const auto& r : sim.requests()) {
        EXPECT_EQ(r.address(), 0x15);
    }
}

TEST(TrennicCommonStatic, BoomArmAndHeadsetAddresses) {
    // Of the values tried, 3 is left and 2 is right, while 1 leaves the feature Undefined: bit 0
    // alone does not report a side.
    EXPECT_EQ(std::get<feature_value_e>(TrennicDeviceCommon::handle_sysmancfgchanged_event(0x0003).value),
              feature_value_e::BoomArmPlacementLeft);
    EXPECT_EQ(std::get<feature_value_e>(TrennicDeviceCommon::handle_sysmancfgchanged_event(0x0002).value),
              feature_value_e::BoomArmPlacementRight);
    EXPECT_EQ(TrennicDeviceCommon::handle_sysmancfgchanged_event(1).feature, device_feature_e::Undefined);
    // The counter is 16 bits wide because an 8-bit one would wrap from 0xFF to 0 and never end the
    // loop. All 256 one-byte addresses are tried, and exactly four may match.
    for (std::uint16_t a = 0; a < 0x100; ++a) {
        EXPECT_EQ(TrennicDeviceCommon::is_dect_headset_address(a), a == 0x15 || a == 0x65 || a == 0xA5 || a == 0xE5);
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
