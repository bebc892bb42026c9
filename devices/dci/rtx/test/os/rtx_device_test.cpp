// The RTX base and dongle devices against a simulated base: which protocol features the
// module version offers, the call status by version and its mapping, the details and
// components queried, the headset model of the dongle, the protocol I/O opened on first
// use and again after it was invalidated, and the device factory's choice.

#include <gtest/gtest.h>

#include "../../../common/test/recording_logger.h"
#include "dci/enumeration/device_factory.h"
#include "dci/rtx/rtx_device.h"
#include "rtx_base_simulator.h"
#include "rtx_simulated_device.h"
#include "rtx_test_timing.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using F = rtx_device_feature_e;


// Counts the lines that have exactly this level and contain the text. A line counts once even if
// the text occurs in it twice.
int count(const test::RecordingLogger& log, Logger::warning_level_e level, const std::string& text) {
    int n = 0;
    for (const auto& l : log.lines()) {
        n += l.level == level && l.text.find(text) != std::string::npos;
    }
    return n;
}

// The headset's version matters only while it is connected: base 0x165 offers NewCallStatus with
// no headset, refuses it with a headset at 0x164 and offers it again at 0x165. HeadsetId needs
// base 0x150 and headset 0x146, and the rows with 0x14F and 0x145 miss one limit each by one.
// HeadsetModel is refused with the reason Success, so callers must go by the returned bool, not by
// the reason.
TEST(RtxDevice, FeaturesByModuleVersion) {
    struct {
        std::optional<std::uint16_t> base;
        bool headset_connected;
        std::uint16_t headset;
        F feature;
        bool supported;
        result_e reason;
    } cases[] = {
        {0x140, false, 0x170, F::HeadsetEnumeration, true, result_e::Success},
        {0x140, false, 0x170, F::BaseStationId, true, result_e::Success},
        {0x140, false, 0x170, F::DipSwitchValue, false, result_e::CommandNotSupported},
        {0x140, false, 0x170, F::CradleStatus, false, result_e::CommandNotSupported},
        {0x140, false, 0x170, F::OldCallStatus, false, result_e::CommandNotSupported},
        {0x140, false, 0x170, F::NewCallStatus, false, result_e::CommandNotSupported},
        {0x152, false, 0x170, F::DipSwitchValue, true, result_e::Success},
        {0x165, false, 0x100, F::NewCallStatus, true, result_e::Success},
        {0x165, true, 0x164, F::NewCallStatus, false, result_e::CommandNotSupported},
        {0x165, true, 0x165, F::NewCallStatus, true, result_e::Success},
        {0x150, true, 0x145, F::HeadsetId, false, result_e::CommandNotSupported},
        {0x150, true, 0x146, F::HeadsetId, true, result_e::Success},
        {0x14F, true, 0x146, F::HeadsetId, false, result_e::CommandNotSupported},
        {0x199, true, 0x199, F::HeadsetModel, false, result_e::Success},
        {0x199, true, 0x199, static_cast<F>(8), false, result_e::CommandNotSupported},
        {std::nullopt, true, 0x199, F::HeadsetEnumeration, false, result_e::CommandNotSupported},
        {std::nullopt, true, 0x199, F::OldCallStatus, false, result_e::CommandNotSupported},
    };
    for (const auto& c : cases) {
        RtxBaseSimulator sim;
        sim.change([&](auto& s) {
            s.headset_connected = c.headset_connected;
            s.headset_version = c.headset;
        });
        auto device = std::make_shared<SimBase>(sim, 0x0077);
        // Without a value the details keep no version, and the base then refuses even features
        // that its oldest supported module would offer.
        if (c.base) {
            device->details().set_firmware_version(FirmwareVersion::make_rtx(*c.base));
        }
        test::ScopedRecordingLogger log;
        // GenericFailure is expected in no row, so a path that forgets to set the reason fails the
        // comparison below.
        result_e reason = result_e::GenericFailure;
        EXPECT_EQ(device->is_feature_supported(c.feature, reason), c.supported)
            << int(c.feature) << " at " << (c.base ? *c.base : 0);
        EXPECT_EQ(reason, c.reason) << int(c.feature) << " at " << (c.base ? *c.base : 0);
        // The warning tells a missing version apart from one that is too old, as both give
        // CommandNotSupported.
        if (!c.base) {
            EXPECT_EQ(count(*log, Logger::warning_level_e::Warning, "invalid base firmware version"), 1);
        }
    }
}

// A dongle answers from a fixed list. No version is set here and the module gets no request, as
// the last line checks.
TEST(RtxDongle, FeaturesWithoutVersions) {
    RtxBaseSimulator sim;
    auto dongle = std::make_shared<SimDongle>(sim, 0x009C);
    const std::pair<F, bool> cases[] = {{F::DipSwitchValue, false}, {F::CradleStatus, false},
                                        {F::HeadsetEnumeration, true}, {F::BaseStationId, true},
                                        {F::HeadsetId, true},       {F::NewCallStatus, true},
                                        {F::OldCallStatus, true},   {F::HeadsetModel, true}};
    for (const auto& [feature, supported] : cases) {
        result_e reason = result_e::GenericFailure;
        EXPECT_EQ(dongle->is_feature_supported(feature, reason), supported) << int(feature);
        // The reason is Success even for the two refused features, where a base would give
        // CommandNotSupported.
        EXPECT_EQ(reason, result_e::Success);
    }
    // The start value is now Success, so the change to FeatureUnsupported can be seen. A base
    // gives CommandNotSupported for the same unknown value.
    result_e reason = result_e::Success;
    EXPECT_FALSE(dongle->is_feature_supported(static_cast<F>(8), reason));
    EXPECT_EQ(reason, result_e::FeatureUnsupported);
    EXPECT_TRUE(sim.module().requests().empty());
}

// The version picks one of three ways. At 0x140 the status is Idle without a request, even with a
// call active. At 0x160 only the active-call flag counts: call status 3 gives InACall or Idle
// depending on the flag. At 0x170 only the call status counts: 0 is Idle although the flag is set,
// and 1 is InACall although it is not.
TEST(RtxDevice, CallStatusAndDeviceStatus) {
    struct {
        std::uint16_t base;
        std::uint8_t call_status;
        bool active;
        device_status_e status;
    } cases[] = {
        {0x140, 3, true, device_status_e::Idle},  // too old: idle without asking
        {0x160, 3, true, device_status_e::InACall},
        {0x160, 3, false, device_status_e::Idle},
        {0x170, 0, true, device_status_e::Idle},
        {0x170, 1, false, device_status_e::InACall},
        {0x170, 2, false, device_status_e::InACall},
        {0x170, 3, false, device_status_e::PlayingMusic},
        {0x170, 4, false, device_status_e::Unknown},
    };
    for (const auto& c : cases) {
        RtxBaseSimulator sim;
        sim.change([&](auto& s) {
            s.call_status = c.call_status;
            s.active_call = c.active;
        });
        auto device = std::make_shared<SimBase>(sim, 0x0077);
        device->details().set_firmware_version(FirmwareVersion::make_rtx(c.base));
        test::ScopedRecordingLogger log;
        EXPECT_EQ(device->get_device_status(), c.status) << c.base << " " << int(c.call_status);
        // A value outside the mapping becomes Unknown and leaves a Critical line; it does not
        // throw.
        if (c.call_status == 4) {
            EXPECT_EQ(count(*log, Logger::warning_level_e::Critical, "rtx_call_status_e value unsuported 0x04"), 1);
        }
        if (c.base == 0x140) {
            EXPECT_TRUE(sim.module().requests().empty());
        }
    }
    // A module that does not answer also gives Unknown, so a caller cannot tell silence from an
    // unmapped value by the status.
    RtxBaseSimulator silent;
    silent.module().set_silent(true);
    auto device = std::make_shared<SimBase>(silent, 0x0077);
    device->details().set_firmware_version(FirmwareVersion::make_rtx(0x160));
    EXPECT_EQ(device->get_device_status(), device_status_e::Unknown);
}

TEST(RtxDevice, DetailsAndComponents) {
    RtxBaseSimulator sim;
    auto device = std::make_shared<SimBase>(sim, 0x0077);
    device->query_details();
    EXPECT_EQ(device->details().firmware_version().to_string(), "170");
    EXPECT_EQ(device->get_dect_address(), (dect_address_t{1, 2, 3, 4, 5}));
    EXPECT_EQ(device->details().effective_serial(), "A123456789012345");
    // The component carries the same version text as the details read before it.
    device->query_components();
    const auto components = device->details().components();
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].type, component_type_e::BaseStationFirmware);
    EXPECT_EQ(components[0].version, "170");

    // An old module: no identity is asked for; a serial that fails validation is not kept.
    RtxBaseSimulator old;
    // Version 0x0130 is below the 0x140 at which BaseStationId is offered, so the short id set
    // here is not read by the first query.
    old.change([](auto& s) {
        s.version = 0x0130;
        s.base_id = {'A', 'B', 'C'};
    });
    auto old_device = std::make_shared<SimBase>(old, 0x0077);
    test::ScopedRecordingLogger log;
    old_device->query_details();
    EXPECT_EQ(count(*log, Logger::warning_level_e::Information, "unable to query base station id, not supported"), 1);
    // The second query on the same device reads the version anew. At 0x0170 the id is asked for,
    // and its three characters fail validation. The serial is then not taken over, and a warning
    // is all that reports it.
    old.change([](auto& s) { s.version = 0x0170; });
    old_device->query_details();
    EXPECT_GE(count(*log, Logger::warning_level_e::Warning, "via protocol does not pass validation"), 1);
    EXPECT_NE(old_device->details().effective_serial(), "ABC");

    RtxBaseSimulator dongle_sim;
    auto dongle = std::make_shared<SimDongle>(dongle_sim, 0x009C);
    // The dongle lists its components without a query for details before. Its component type is
    // Firmware, not BaseStationFirmware.
    dongle->query_components();
    EXPECT_EQ(dongle->details().components()[0].type, component_type_e::Firmware);
}

// Creating the device opens nothing, and two uses share one opening. After the invalidation the
// next use opens a second time, and the request has to work over the new I/O.
TEST(RtxDevice, ProtocolIoIsOpenedOnFirstUseAndAfterInvalidation) {
    RtxBaseSimulator sim;
    auto device = std::make_shared<SimBase>(sim, 0x0077);
    EXPECT_EQ(device->opened, 0);
    device->get_rtx_protocol();
    device->get_rtx_protocol();
    EXPECT_EQ(device->opened, 1);
    device->invalidate_io_interfaces();
    // Starts as true, so the expected false shows that the answer was written.
    bool connected = true;
    EXPECT_EQ(device->get_rtx_protocol()->get_master_headset_connect_status(connected), result_e::Success);
    EXPECT_FALSE(connected);
    EXPECT_EQ(device->opened, 2);
}

TEST(RtxDongle, HeadsetModel) {
    RtxBaseSimulator sim;
    auto dongle = std::make_shared<SimDongle>(sim, 0x009C);
    // Starts with a value, so the check below shows that the call clears it.
    std::optional<std::uint8_t> modic = 9;
    test::ScopedRecordingLogger log;
    // Success with an empty code means that no headset is paired, so callers have to look at both.
    EXPECT_EQ(dongle->get_headset_model(modic), result_e::Success);
    EXPECT_FALSE(modic.has_value());
    EXPECT_EQ(count(*log, Logger::warning_level_e::Information, "RtxDongle::get_headset_model: No headset paired"), 1);
    sim.change([](auto& s) { s.headset_model = rtx_headset_model_t{0x1234, 0x02}; });
    EXPECT_EQ(dongle->get_headset_model(modic), result_e::Success);
    // Only the second member of the model is returned; 0x1234 is not.
    EXPECT_EQ(modic, 0x02);

    RtxBaseSimulator base_sim;
    auto base = std::make_shared<SimBase>(base_sim, 0x0077);
    // A base has no such query. It still clears the 0x02 left from the dongle, so no old code
    // survives a failed call.
    EXPECT_EQ(base->get_headset_model(modic), result_e::NotImplemented);
    EXPECT_FALSE(modic.has_value());
}

// Vendor and connection are the same for both, and the product id decides: 0x009C makes a dongle,
// 0x0077 a base that is not one.
TEST(RtxDevice, FactoryMakesTheFamilyClasses) {
    const auto factory = make_device_factory();
    const auto dongle = factory->create_device({}, hardware_id_t{0x1395, 0x009C, 0x0100, {}, "", "", ""},
                                              device_connection_e::USB);
    const auto base = factory->create_device({}, hardware_id_t{0x1395, 0x0077, 0x0100, {}, "", "", ""},
                                            device_connection_e::USB);
    ASSERT_NE(std::dynamic_pointer_cast<RtxDongle>(dongle), nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<RtxDevice>(base), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<RtxDongle>(base), nullptr);
    EXPECT_EQ(base->get_device_family(), device_family_e::Rtx);
    EXPECT_TRUE(base->supports_nested_devices());
    // Supporting nested devices is a trait of the class, while having one depends on a headset
    // being attached, which has not happened here.
    EXPECT_FALSE(base->has_nested_devices());
}

}  // namespace
}  // namespace ulvor::dci::testing
