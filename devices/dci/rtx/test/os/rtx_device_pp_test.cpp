// The headset behind an RTX base or dongle: its identification by the base's product text
// or the dongle's model code, the Trennic headset chosen by versions behind the dongle, the
// details it reads through its base with the placeholder version read again, and a base
// that is gone.

#include <gtest/gtest.h>

#include "../../../common/test/recording_logger.h"
#include "dci/common/dect_devices.h"
#include "dci/common/errors.h"
#include "dci/rtx/rtx_device.h"
#include "dci/rtx/rtx_versions.h"
#include "dci/trennic/trennic_headset_via_dongle.h"
#include "rtx_simulated_device.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;

// A base text that is not recognised gives "Unknown headset". For "USB Ulvor Skarn 9300 T" the
// leading "USB " is dropped and " Headset" is added. The product id is the same in both cases, so
// only the name tells the headsets of different bases apart.
TEST(RtxDevicePp, HeadsetBehindABaseIsNamedAfterTheBase) {
    struct {
        std::string base_name;
        std::string headset_name;
    } cases[] = {{"Some Base", "Unknown headset"}, {"USB Ulvor Skarn 9300 T", "Ulvor Skarn 9300 T Headset"}};
    for (const auto& c : cases) {
        RtxBaseSimulator sim;
        auto base = std::make_shared<SimBase>(sim, 0x0077, std::make_shared<SteppedRtxTiming>(), c.base_name);
        base->details().set_firmware_version(FirmwareVersion::make_rtx(0x0170));
        const auto headset = std::dynamic_pointer_cast<RtxDevicePp>(base->create_rtx_device_pp());
        ASSERT_NE(headset, nullptr);
        EXPECT_EQ(headset->get_product_id(), rtx_base_headset_product_id);
        EXPECT_EQ(headset->get_product_name(), c.headset_name);
        EXPECT_EQ(headset->get_vendor_id(), 0x1395);
        EXPECT_EQ(headset->get_firmware_component().type, component_type_e::HeadsetFirmware);
        EXPECT_EQ(headset->get_device_connection(), device_connection_e::DECT);
        EXPECT_EQ(headset->get_usb_serial_number(), "HS0001");
        EXPECT_TRUE(headset->is_portable_part());
        EXPECT_FALSE(headset->supports_settings());
    }
}

// The dongle identifies its headset by the model code, not by its own product text. Code 2 selects
// the second row of the table, index 1, with product id 0x00CF; code 1 gives 0x00CE in the Trennic
// test below.
TEST(RtxDevicePp, DongleHeadsetByModelCode) {
    RtxBaseSimulator sim;
    sim.change([](auto& s) { s.headset_model = rtx_headset_model_t{0x0001, 2}; });
    auto dongle = std::make_shared<SimDongle>(sim, rtx_dongle_product_id);
    dongle->details().set_firmware_version(FirmwareVersion::make_rtx(0x0040));
    const auto headset = std::dynamic_pointer_cast<RtxDevicePp>(dongle->create_rtx_device_pp());
    ASSERT_NE(headset, nullptr);
    EXPECT_EQ(headset->get_product_id(), 0x00CF);
    EXPECT_EQ(headset->get_product_name(), dect_device_table()[1].product_name);
    EXPECT_EQ(headset->get_firmware_component().type, component_type_e::HeadsetKrevaFirmware);
    EXPECT_EQ(headset->model_code(), 2);

    test::ScopedRecordingLogger log;
    // A code outside the table gives no headset at all, not one with a default name, so callers
    // must expect null.
    sim.change([](auto& s) { s.headset_model = rtx_headset_model_t{0x0001, 9}; });
    EXPECT_EQ(dongle->create_rtx_device_pp(), nullptr);
    int unknown = 0;
    for (const auto& l : log->lines()) {
        unknown += l.text.find("unknown modic code (9)") != std::string::npos;
    }
    // One call logs the unknown code on three lines. A change in how often the code is looked up
    // or logged will show here.
    EXPECT_EQ(unknown, 3);
    // Without a model the result is null as well, so the pointer alone does not tell an unknown
    // headset from a missing one.
    sim.change([](auto& s) { s.headset_model.reset(); });
    EXPECT_EQ(dongle->create_rtx_device_pp(), nullptr);
}

// Both versions must be high enough: dongle 0x0053 with headset patch 0x4B gives the Trennic
// class, while 0x4A or dongle 0x0052 falls back to the plain RTX headset. Each limit is tested
// with the value just below it while the other one is met.
TEST(RtxDevicePp, TrennicHeadsetBehindTheDongleByVersions) {
    struct {
        std::uint16_t dongle;
        std::uint8_t headset_patch;
        bool trennic;
    } cases[] = {{0x0053, 0x4B, true}, {0x0053, 0x4A, false}, {0x0052, 0x4B, false}};
    for (const auto& c : cases) {
        RtxBaseSimulator sim;
        sim.change([&](auto& s) {
            s.headset_model = rtx_headset_model_t{0x0001, 1};
            s.headset_version_bytes = std::vector<std::uint8_t>{0x02, 0x01, c.headset_patch, 0x00};
        });
        auto dongle = std::make_shared<SimDongle>(sim, rtx_dongle_product_id);
        // The maker is what builds the Trennic class, so it is handed to the dongle before the
        // headset is created.
        dongle->set_headset_via_dongle_maker(trennic_headset_via_dongle_maker({}));
        dongle->details().set_firmware_version(FirmwareVersion::make_rtx(c.dongle));
        const auto headset = dongle->create_rtx_device_pp();
        ASSERT_NE(headset, nullptr);
        const auto trennic = std::dynamic_pointer_cast<TrennicHeadsetViaDongle>(headset);
        EXPECT_EQ(trennic != nullptr, c.trennic) << std::hex << c.dongle << " " << int(c.headset_patch);
        // The two classes exclude each other: a headset made by the maker is not an RtxDevicePp,
        // so code that casts to that type gets null for it.
        EXPECT_EQ(std::dynamic_pointer_cast<RtxDevicePp>(headset) != nullptr, !c.trennic);
        if (trennic) {
            EXPECT_EQ(trennic->get_device_family(), device_family_e::Trennic);
            EXPECT_EQ(trennic->get_product_id(), 0x00CE);
            // Decided on the dongle's raw 2.1.0x4B, kept as the headset's own link reads it.
            EXPECT_EQ(trennic->details().firmware_version().to_string(), "2.1.75");
            // The first command opens the dongle's Trennic interface, which this dongle lacks.
            EXPECT_THROW(trennic->get_pelnarparser_interface(), dci_exception);
            // The attempt is counted although it failed.
            EXPECT_EQ(dongle->trennic_opened, 1);
            // The headset does not keep its dongle alive. Once this last pointer is dropped, the
            // same call reports DeviceRemoved.
            dongle.reset();
            try {
                trennic->get_pelnarparser_interface();
                // ADD_FAILURE() does not leave the function, unlike FAIL(), so the remaining cases
                // still run.
                ADD_FAILURE() << "opened without its dongle";
            } catch (const dci_exception& e) {
                EXPECT_EQ(e.code(), result_e::DeviceRemoved);
            }
        }
    }
}

TEST(RtxDevicePp, DetailsThroughTheBase) {
    RtxBaseSimulator sim;
    sim.change([](auto& s) {
        s.headset_connected = true;
        s.headset_id = {'H', 'S', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4'};
    });
    auto base = std::make_shared<SimBase>(sim, 0x0077);
    base->details().set_firmware_version(FirmwareVersion::make_rtx(0x0170));
    const auto headset = std::dynamic_pointer_cast<RtxDevicePp>(base->create_rtx_device_pp());
    ASSERT_NE(headset, nullptr);
    // These are the answers to the next version reads, in order. They are set after the headset
    // was created, so reads made during its creation cannot use them up.
    sim.change([](auto& s) { s.headset_versions_next = {0x0100, 0x0100}; });
    headset->query_details();
    // 0x0100 is the placeholder. It is read again once, after 100 ms, and when the second read
    // gives it too, it is kept as the version. The single sleep below shows that there is no third
    // read.
    EXPECT_EQ(headset->details().firmware_version().to_string(), "100");
    EXPECT_EQ(base->stepped->sleeps(), 1);
    EXPECT_EQ(base->stepped->slept(), 100ms);
    EXPECT_EQ(headset->get_dect_address(), (dect_address_t{0x0A, 0x0B, 0x0C, 0x0D, 0x0E}));
    EXPECT_EQ(headset->details().effective_serial(), "HS12345678901234");

    // The real version on the second read.
    sim.change([](auto& s) { s.headset_versions_next = {0x0100, 0x0172}; });
    headset->query_details();
    EXPECT_EQ(headset->details().firmware_version().to_string(), "172");

    // Both need the headset's and the base's version.
    EXPECT_TRUE(headset->is_fw_version_above_or_equal(FirmwareVersion::make_rtx(0x0170)));
    EXPECT_FALSE(headset->is_fw_version_above_or_equal(FirmwareVersion::make_rtx(0x0171)));

    // The headset does not own its base either, but here the error is DeviceIsInaccessible,
    // whereas a Trennic headset without its dongle gives DeviceRemoved.
    base.reset();
    try {
        headset->get_device_status();
        FAIL() << "a status without its base";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceIsInaccessible);
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
