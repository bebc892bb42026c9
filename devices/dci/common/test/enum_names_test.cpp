/*
 * Checks the enum name tables and the generic functions that work on them. One template runs the
 * same round trip for each enum, from value to name and back, and compares the table size with a
 * fixed count. The other tests cover what happens outside the tables: `to_string` writes a
 * placeholder, `enum_name` and `from_string` throw, and `try_from_string` returns false. The
 * formatter and a vendor id check on device paths are tested at the end.
 */
#include <gtest/gtest.h>

#include "dci/common/audio_notification.h"
#include "dci/common/battery_status.h"
#include "dci/common/device_enums.h"
#include "dci/common/device_listener.h"
#include "dci/common/enumerator_event.h"
#include "dci/common/errors.h"
#include "dci/common/http_api.h"
#include "dci/common/logger.h"
#include "dci/common/result.h"
#include "dci/common/video_feature.h"

namespace ulvor::dci {
namespace {

// Every name of a table maps back to its value, and every value to its name.
template <typename E>
void expect_round_trip(std::size_t expected_names) {
    // `E` can't be deduced from the parameter, so callers name it. All instantiations share these
    // assertions, hence the type name in the message to tell which enum failed.
    const auto& table = enum_names<E>::table();
    EXPECT_EQ(table.size(), expected_names) << enum_names<E>::type_name;
    for (const auto& [value, name] : table) {
        EXPECT_EQ(to_string(value), name);
        // Compares addresses, not text: `enum_name` has to return a reference to the string in the
        // table. Returning a copy would break this.
        EXPECT_EQ(&enum_name(value), &name);
        EXPECT_EQ(from_string<E>(name), value) << name;
        // Starts at zero, which may itself be a named value, so the return value is checked as
        // well as the output.
        E out{};
        EXPECT_TRUE(try_from_string(name, out));
        EXPECT_EQ(out, value);
    }
}

// The number is the count of names in the table, so naming a new enumerator means raising it here.
// Where two names share a value only one is counted.
TEST(EnumNames, EveryShortTableRoundTripsWithItsSize) {
    expect_round_trip<audio_endpoint_e>(2);
    expect_round_trip<channel_number_e>(3);
    expect_round_trip<battery_status_t::charging_error_e>(9);
    expect_round_trip<DeviceListener::component_status_e>(3);
    expect_round_trip<component_type_e>(20);
    expect_round_trip<device_connection_e>(7);
    expect_round_trip<device_family_e>(10);
    expect_round_trip<device_feature_category_e>(10);
    expect_round_trip<device_feature_group_e>(5);
    expect_round_trip<windows::device_iface_kind_e>(6);
    expect_round_trip<DeviceListener::device_notification_e>(8);
    expect_round_trip<device_role_e>(10);
    expect_round_trip<device_state_e>(13);
    expect_round_trip<device_status_e>(5);
    expect_round_trip<battery_status_t::device_type_e>(4);
    expect_round_trip<battery_status_t::discharging_info_e>(2);
    expect_round_trip<http_api::error_e>(5);
    expect_round_trip<http_api::status_codes_e>(62);
    expect_round_trip<enumerator_event_t::event_e>(11);
    expect_round_trip<feature_control_type_e>(9);
    expect_round_trip<default_audio_device_notification_t::flow_e>(2);
    expect_round_trip<default_audio_device_notification_t::role_e>(3);
    expect_round_trip<fw_update_feature_e>(4);
    expect_round_trip<fw_update_stage_e>(10);
    expect_round_trip<fw_update_status_e>(8);
    expect_round_trip<fw_update_value_e>(15);
    expect_round_trip<lock_mechanism_e>(3);
    expect_round_trip<battery_status_t::charging_info_t::mode_e>(3);
    expect_round_trip<battery_status_t::charging_info_t::type_e>(2);
    expect_round_trip<reboot_option_e>(3);
    expect_round_trip<result_e>(124);
    expect_round_trip<battery_status_t::state_e>(5);
    expect_round_trip<uvc_request_codes_e>(8);
    expect_round_trip<Logger::warning_level_e>(8);
}

// `to_string` doesn't throw for a value without a name; it gives the decimal and then the hex
// form, as in 1014 and 0x3f6. Negative values show their 32-bit pattern in hex, so -1 becomes
// 0xffffffff.
TEST(EnumNames, UnknownValuesPrintTheirDecimalAndHexForm) {
    EXPECT_EQ(to_string(result_e::DeviceRemoved), "DeviceRemoved");
    EXPECT_EQ(to_string(static_cast<result_e>(1014)), "(unknown value 1014/0x3f6)");
    EXPECT_EQ(to_string(static_cast<result_e>(-1)), "(unknown value -1/0xffffffff)");
    EXPECT_EQ(to_string(static_cast<battery_status_t::state_e>(200)), "(unknown value 200/0xc8)");
    EXPECT_EQ(to_string(static_cast<video_feature_e>(1000)), "(unknown value 1000/0x3e8)");
}

// The same value 1014 that `to_string` turns into a placeholder makes `enum_name` throw. The
// message carries the value or text together with the qualified enum name, so a failure can be
// traced to its enum.
TEST(EnumNames, FailingLookupsThrowInvalidParameterNamingTheType) {
    try {
        (void)enum_name(static_cast<result_e>(1014));
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
        EXPECT_EQ(e.message(), "Unknown enumeration value 1014 in enum ulvor::dci::result_e");
    }
    // Lookup is exact: case matters, a leading space is not trimmed, and an empty string is no
    // name.
    for (const char* text : {"success", " Success", ""}) {
        try {
            (void)from_string<result_e>(text);
            // Fatal, so a text that is wrongly accepted ends the whole test, not just this pass of
            // the loop.
            FAIL() << text;
        } catch (const dci_exception& e) {
            EXPECT_EQ(e.code(), result_e::InvalidParameter);
            EXPECT_EQ(e.message(), std::string("No enumeration value for string ") + text +
                                       " in enum ulvor::dci::result_e");
        }
    }
    try {
        (void)from_string<battery_status_t::charging_error_e>("x");
        FAIL();
    } catch (const dci_exception& e) {
        // For a nested enum the enclosing struct is part of the reported name.
        EXPECT_EQ(e.message(), "No enumeration value for string x in enum ulvor::dci::battery_status_t::charging_error_e");
    }
}

TEST(EnumNames, TryFromStringLeavesOutputAloneOnMiss) {
    // Preset so that a write on a miss would show up. Callers can rely on this to keep a default
    // in `out`.
    result_e out = result_e::IoBusy;
    EXPECT_FALSE(try_from_string("NoSuchResult", out));
    EXPECT_EQ(out, result_e::IoBusy);
}

// When two enumerators share a value, one name stays in the table and the other is unknown to it.
// `BackgroundUpdateDefault` is usable in code but prints as "AutomaticBackgroundUpdate", and its
// own name can't be parsed. Text stored under a dropped name would make `from_string` throw.
TEST(EnumNames, SecondNameOfAValueIsDroppedBothWays) {
    EXPECT_EQ(to_string(fw_update_value_e::BackgroundUpdateDefault), "AutomaticBackgroundUpdate");
    EXPECT_EQ(to_string(static_cast<fw_update_value_e>(153)), "RingtoneSlot3");
    EXPECT_THROW((void)from_string<fw_update_value_e>("BackgroundUpdateDefault"), dci_exception);
    EXPECT_THROW((void)from_string<fw_update_value_e>("DefaultRingtoneSlot"), dci_exception);
}

// Both `{}` and `{:}` count as an empty spec and give the name; the other specs here go to integer
// formatting. In `{:#06x}` the width of 6 includes the "0x", so 0x3eb is padded by one zero to
// 0x03eb.
TEST(EnumNames, FormatterWritesNameForEmptySpecAndNumberOtherwise) {
    EXPECT_EQ(fmt::format("{}", result_e::DeviceRemoved), "DeviceRemoved");
    EXPECT_EQ(fmt::format("{:}", result_e::DeviceRemoved), "DeviceRemoved");
    EXPECT_EQ(fmt::format("{:#x}", result_e::DeviceRemoved), "0x3eb");
    EXPECT_EQ(fmt::format("{:#06x}", result_e::DeviceRemoved), "0x03eb");
    EXPECT_EQ(fmt::format("{:d}", battery_status_t::state_e::ErrorCharging), "64");
    // With an empty spec an unnamed value falls back to the `to_string` placeholder instead of
    // throwing.
    EXPECT_EQ(fmt::format("[{}]", static_cast<device_state_e>(99)), "[(unknown value 99/0x63)]");
}

// The search is case-sensitive, so a path in lower case is reported as not own even when the
// number is 1395. An empty path is simply false.
TEST(EnumNames, OwnVendorIdIsAnUpperCaseSubstring) {
    EXPECT_TRUE(has_own_vendor_id("USB\\VID_1395&PID_0074\\123"));
    EXPECT_FALSE(has_own_vendor_id("usb\\vid_1395&pid_0074"));
    EXPECT_FALSE(has_own_vendor_id("USB\\VID_047F&PID_0074"));
    EXPECT_FALSE(has_own_vendor_id(""));
}

}  // namespace
}  // namespace ulvor::dci
