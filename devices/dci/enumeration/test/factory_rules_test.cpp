/*
 * Checks how a USB identity is turned into a device class, and what the factory then builds from
 * it. The table tests call choose_device_class() alone and compare the chosen class and the log.
 * The remaining tests go through create_device() and check the concrete type, connection and
 * abilities of the result. No enumerator runs here: the factory gets an empty first argument, so
 * construction has to work without one.
 */
#include <gtest/gtest.h>

#include "dci/camera/xandrel_device.h"
#include "dci/common/product_ids.h"
#include "dci/conexant/cxnt_device.h"
#include "dci/device/cdevice.h"
#include "dci/enumeration/device_factory.h"
#include "dci/quelb/quelb_device.h"
#include "dci/ykush/ykush_device.h"
#include "recording_logger.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {

// Takes the second entry of the Qtil list, so the tests that use it need that list to hold at
// least two ids.
inline constexpr std::uint16_t qtil_pid = qtil_product_ids[1];
namespace {

struct factory_case_t {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::uint16_t vendor_id;
    std::uint16_t product_id;
    std::uint16_t version;
    std::string vendor_text;
    std::string product_text;
    device_class_e expected;
    // The level of the one line that explains a generic device; None when no line.
    Logger::warning_level_e line;
};

class FactoryRules : public ::testing::TestWithParam<factory_case_t> {};

// The recorder is installed before the choice is made, so whatever the choice logs is caught. A
// case with level None demands an empty log; the others demand exactly one line, so an extra
// message fails the test too.
TEST_P(FactoryRules, ChoosesTheClassOfTheFirstRuleThatHolds) {
    const auto& c = GetParam();
    ScopedRecordingLogger log;
    hardware_id_t id;
    id.vendor_id = c.vendor_id;
    id.product_id = c.product_id;
    id.version_number = c.version;
    id.vendor_name = c.vendor_text;
    id.product_name = c.product_text;
    EXPECT_EQ(choose_device_class(id), c.expected);
    if (c.line == Logger::warning_level_e::None) {
        EXPECT_TRUE(log->lines().empty());
    } else {
        // Fatal on purpose, since the next line indexes the first entry.
        ASSERT_EQ(log->lines().size(), 1u);
        EXPECT_EQ(log->lines()[0].level, c.line);
    }
}

constexpr auto no_line = Logger::warning_level_e::None;
constexpr auto info_line = Logger::warning_level_e::Information;
constexpr auto error_line = Logger::warning_level_e::Error;
const std::string cable{qtil_cable_product_text};

// Cases come in near pairs that differ in one input. Product 0x0030 is a cable only with the exact
// text, letter case included, and otherwise a QtilDevice. For 0x0572 and 0x1B08, version 0x0200
// gives CxntDevice while 0x0201 falls through to the generic class. The log level depends on the
// vendor: an unmatched product under 0x1395 is an error, under another vendor mere information.
INSTANTIATE_TEST_SUITE_P(
    Table, FactoryRules,
    ::testing::Values(
        factory_case_t{"cable", 0x1395, 0x0030, 0, "", cable, device_class_e::QtilCableDevice, no_line},
        factory_case_t{"cable_other_case", 0x1395, 0x0030, 0, "", "ulvor link cable cc-2", device_class_e::QtilDevice,
                       no_line},
        factory_case_t{"talv_31993", 0x1395, 0x0400, 0, "Talv A/S", "", device_class_e::Cxnt31993Device, no_line},
        factory_case_t{"other_vendor_text_cxnt", 0x1395, 0x0400, 0, "Talv", "", device_class_e::CxntDevice, no_line},
        factory_case_t{"rtx_dongle", 0x1395, 0x009C, 0, "", "", device_class_e::RtxDongle, no_line},
        factory_case_t{"rtx_device", 0x1395, 0x0077, 0, "", "", device_class_e::RtxDevice, no_line},
        factory_case_t{"qtil_recovery", 0x1395, 0x802D, 0, "", "", device_class_e::QtilDevice, no_line},
        factory_case_t{"unknown_maker_pid", 0x1395, 0x7777, 0, "", "", device_class_e::PUnknownUsbDevice, error_line},
        factory_case_t{"ykush", 0x04D8, ykush_product_ids[0], 0, "", "", device_class_e::YkushDevice, no_line},
        factory_case_t{"ykush_vendor_other_pid", 0x04D8, 0x0001, 0, "", "", device_class_e::PUnknownUsbDevice, info_line},
        factory_case_t{"conexant", 0x0572, 0x1B08, 0x0200, "", "", device_class_e::CxntDevice, no_line},
        factory_case_t{"conexant_other_version", 0x0572, 0x1B08, 0x0201, "", "", device_class_e::PUnknownUsbDevice,
                       info_line},
        factory_case_t{"foreign", 0x046D, 0x0A44, 0, "", "", device_class_e::PUnknownUsbDevice, info_line}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Factory, BluetoothQtilKeepsItsConnectionAndTheGenericDeviceReportsUsb) {
    const auto factory = make_device_factory();
    hardware_id_t qtil;
    qtil.vendor_id = 0x1395;
    qtil.product_id = qtil_pid;
    EXPECT_EQ(factory->create_device({}, qtil, device_connection_e::BluetoothClassic)->get_device_connection(),
              device_connection_e::BluetoothClassic);
    // Copies the Qtil identity and changes the product id alone, so the differing result can come
    // from nothing else.
    hardware_id_t unknown = qtil;
    unknown.product_id = 0x7777;
    // Bluetooth is asked for here as well, but the generic device ignores it and reports USB.
    auto generic = factory->create_device({}, unknown, device_connection_e::BluetoothClassic);
    EXPECT_EQ(generic->get_device_connection(), device_connection_e::USB);
    EXPECT_EQ(generic->get_device_family(), device_family_e::Unknown);
    EXPECT_FALSE(generic->get_audio_device());
}

TEST(Factory, TheAccessoriesGetTheirOwnDeviceClasses) {
    const auto factory = make_device_factory();
    // The identities are filled by position, so a change to the field order of hardware_id_t has
    // to be carried over to these lists.
    hardware_id_t quelb{0x1395, quelb_product_ids[0], 0, {}, "", "Busylight", ""};
    hardware_id_t xandrel{0x1395, xandrel_product_ids[2], 0x1234, {}, "", "Camera", ""};
    hardware_id_t ykush{0x04D8, ykush_product_ids[1], 0, {}, "", "YKUSH", ""};
    auto q = factory->create_device({}, quelb, device_connection_e::USB);
    auto x = factory->create_device({}, xandrel, device_connection_e::USB);
    auto y = factory->create_device({}, ykush, device_connection_e::USB);
    // The casts prove the concrete class; a generic device would give null and stop the test
    // before its abilities are looked at.
    ASSERT_TRUE(std::dynamic_pointer_cast<QuelbDevice>(q));
    ASSERT_TRUE(std::dynamic_pointer_cast<XandrelDevice>(x));
    ASSERT_TRUE(std::dynamic_pointer_cast<YkushDevice>(y));
    // The three differ in what they offer: the first has a busylight and no audio device, the
    // second has audio and settings, the third has no audio.
    EXPECT_TRUE(q->has_busylight());
    EXPECT_FALSE(q->get_audio_device());
    EXPECT_TRUE(x->get_audio_device());
    EXPECT_TRUE(x->supports_settings());
    EXPECT_FALSE(y->get_audio_device());
    EXPECT_EQ(y->get_device_family(), device_family_e::Ykush);
}

TEST(Factory, ConexantMemoryDevicesGetTheirDeviceClass) {
    const auto factory = make_device_factory();
    // Two different vendor ids lead to the same class. The second identity needs version 0x0200
    // exactly, as the table above shows with 0x0201.
    for (const hardware_id_t& id : {hardware_id_t{0x1395, 0x0050, 0x0100, {}, "", "Headset", ""},
                                    hardware_id_t{0x0572, 0x1B08, 0x0200, {}, "", "Recovery", ""}}) {
        auto d = std::dynamic_pointer_cast<CxntDevice>(factory->create_device({}, id, device_connection_e::USB));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->get_device_family(), device_family_e::Cxnt);
        EXPECT_TRUE(d->supports_settings());
    }
    auto recovery = std::dynamic_pointer_cast<CxntDevice>(
        factory->create_device({}, hardware_id_t{0x0572, 0x1B08, 0x0200, {}, "", "", ""}, device_connection_e::USB));
    // The recovery state is there as soon as the device is built, before any tracking or details
    // query.
    EXPECT_EQ(recovery->get_device_state(), device_state_e::Recovery);
}

}  // namespace
}  // namespace ulvor::dci::test
