#include "dci/qtil/qtil_battery_status.h"

#include "dci/common/logger.h"
#include "dci/qtil/qtil_pelnar_parser.h"

namespace ulvor::dci {

namespace {

using state_e = battery_status_t::state_e;
using mode_e = battery_status_t::charging_info_t::mode_e;
using type_e = battery_status_t::charging_info_t::type_e;
using charging_t = battery_status_t::charging_info_t;

// The charging status a device without the charging-status command stands for.
constexpr std::uint32_t charging_status_unknown = 8;
// How far the old firmware's percentage may be off.
constexpr std::uint8_t old_accuracy = 5;

}  // namespace

std::vector<battery_status_t> QtilOldBatteryStatus::create_battery_status(std::uint8_t level,
                                                                          std::uint32_t charging_status) {
    GlobalLogger::info(
        "QtilOldBatteryStatus::create_battery_status: charging_status received from PelnarParser is {:#06x}, battery "
        "level is {}%",
        charging_status, level);
    battery_status_t s;
    s.device_type = battery_status_t::device_type_e::DefaultDevice;
    s.percent = level;
    s.accuracy = old_accuracy;
    switch (charging_status) {
    case 0:
        s.state = state_e::Discharging;
        s.detail = battery_status_t::discharging_info_e::Normal;
        break;
    case 1:
    case 2:
        s.state = state_e::Charging;
        s.detail = charging_t{mode_e::Normal, type_e::Wired};
        break;
    case 3:
    case 6:
    case 7:
        s.state = state_e::Charging;
        s.detail = charging_t{mode_e::Fast, type_e::Wired};
        break;
    case 4:
    case 5:
        s.state = state_e::FullyCharged;
        s.detail = charging_t{mode_e::Normal, type_e::Wired};
        break;
    case charging_status_unknown:
        break;
    default:
        GlobalLogger::error(
            "QtilOldBatteryStatus::create_battery_status: received unsupported status from Pelnarparser, charging status "
            "= '{}', continuing with battery_status_t::state_e::Unknown",
            charging_status);
        break;
    }
    return {s};
}

result_e QtilOldBatteryStatus::get_battery_statuses(std::vector<battery_status_t>& statuses) {
    std::uint32_t charging = 0;
    result_e r = parser_->get_charging_status(charging);
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        charging = charging_status_unknown;
    } else if (r != result_e::Success) {
        GlobalLogger::error("QtilOldBatteryStatus:get_battery_statuses: failed to get the charging status value, error {}", r);
        return r;
    }
    std::uint8_t level = 0;
    r = parser_->get_battery_percent(level);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilOldBatteryStatus:get_battery_statuses: failed to get the battery level value, error {}", r);
        return r;
    }
    statuses = create_battery_status(level, charging);
    return result_e::Success;
}

qtil_battery_state_t extract_state_substate(std::uint16_t word) {
    if ((word & 0xFF) == 0x40) {
        return {state_e::ErrorCharging, static_cast<battery_status_t::charging_error_e>(word >> 8)};
    }
    switch (word) {
    case 0x0000:
        return {state_e::Unknown, std::monostate{}};
    case 0x0001:
        return {state_e::Discharging, battery_status_t::discharging_info_e::Normal};
    case 0x0101:
        return {state_e::Discharging, battery_status_t::discharging_info_e::LowPower};
    case 0x0002:
        return {state_e::FullyCharged, std::monostate{}};
    case 0x0003:
        return {state_e::Charging, charging_t{mode_e::Normal, type_e::Wired}};
    case 0x0103:
        return {state_e::Charging, charging_t{mode_e::Slow, type_e::Wired}};
    case 0x0203:
        return {state_e::Charging, charging_t{mode_e::Fast, type_e::Wired}};
    case 0x0803:
        return {state_e::Charging, charging_t{mode_e::Normal, type_e::Wireless}};
    case 0x1003:
        return {state_e::Charging, charging_t{mode_e::Fast, type_e::Wireless}};
    default:
        GlobalLogger::error("extract_state_substate: Unsupported state and substate: {}'", word);
        return {state_e::Unknown, std::monostate{}};
    }
}

battery_status_t make_battery_status(const qtil_battery_unit_t& unit) {
    battery_status_t s;
    switch (unit[0]) {
    case 2:
        s.device_type = battery_status_t::device_type_e::LeftEarbud;
        break;
    case 3:
        s.device_type = battery_status_t::device_type_e::RightEarbud;
        break;
    case 4:
        s.device_type = battery_status_t::device_type_e::ChargingCase;
        break;
    default:
        s.device_type = battery_status_t::device_type_e::DefaultDevice;
        break;
    }
    const auto state = extract_state_substate(unit[1]);
    s.state = state.state;
    s.detail = state.detail;
    s.percent = static_cast<std::uint8_t>(unit[2] & 0xFF);
    s.accuracy = static_cast<std::uint8_t>(unit[3] & 0xFF);
    return s;
}

result_e QtilNewBatteryStatus::get_battery_statuses(std::vector<battery_status_t>& statuses) {
    statuses.clear();
    std::uint16_t valid = 0;
    std::array<qtil_battery_unit_t, 4> units{};
    const result_e r = parser_->get_battery_level_and_state(valid, units[0], units[1], units[2], units[3]);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "QtilNewBatteryStatus:get_battery_statuses: failed to get the battery level value and state, error {}", r);
        return r;
    }
    for (const auto& unit : units) {
        if (unit[0] != 0) {
            statuses.push_back(make_battery_status(unit));
        }
    }
    return result_e::Success;
}

}  // namespace ulvor::dci
