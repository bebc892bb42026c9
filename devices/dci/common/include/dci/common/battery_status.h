#pragma once
// A device's battery report: which part it is for, the battery state with its
// discharging or charging detail or why charging fails, and the charge in percent.

#include <cstdint>
#include <variant>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

struct battery_status_t {
    enum class charging_error_e : std::uint8_t {
        Unknown = 0,
        GenericError = 1,
        InsufficientPower = 2,
        NoChargerConnected = 3,
        BatteryOverheating = 4,
        BatteryTooCold = 5,
        SafetyTimeout = 6,
        BatteryOverVoltage = 7,
        NoBattery = 8,
    };

    enum class device_type_e : std::int32_t {
        DefaultDevice = 0,
        LeftEarbud = 1,
        RightEarbud = 2,
        ChargingCase = 3,
    };

    enum class discharging_info_e : std::uint8_t {
        Normal = 0,
        LowPower = 1,
    };

    enum class state_e : std::uint8_t {
        Unknown = 0,
        Discharging = 1,
        FullyCharged = 2,
        Charging = 3,
        ErrorCharging = 64,
    };

    struct charging_info_t {
        enum class mode_e : std::int32_t {
            Normal = 0,
            Slow = 1,
            Fast = 2,
        };

        enum class type_e : std::int32_t {
            Wired = 0,
            Wireless = 1,
        };

        mode_e mode = mode_e::Normal;
        type_e type = type_e::Wired;
        friend bool operator==(const charging_info_t&, const charging_info_t&) = default;
    };

    state_e state = state_e::Unknown;
    // What the state says more: how it discharges, how it charges, or why charging fails.
    std::variant<std::monostate, discharging_info_e, charging_info_t, charging_error_e> detail;
    device_type_e device_type = device_type_e::DefaultDevice;
    // Charge in percent; 255 when the device doesn't know.
    std::uint8_t percent = 255;
    // The margin of `percent`, in percent either way.
    std::uint8_t accuracy = 0;

    friend bool operator==(const battery_status_t&, const battery_status_t&) = default;
};

inline constexpr enum_name_entry<battery_status_t::charging_error_e> battery_charging_error_e_names[] = {
    {battery_status_t::charging_error_e::Unknown, "Unknown"},
    {battery_status_t::charging_error_e::GenericError, "GenericError"},
    {battery_status_t::charging_error_e::InsufficientPower, "InsufficientPower"},
    {battery_status_t::charging_error_e::NoChargerConnected, "NoChargerConnected"},
    {battery_status_t::charging_error_e::BatteryOverheating, "BatteryOverheating"},
    {battery_status_t::charging_error_e::BatteryTooCold, "BatteryTooCold"},
    {battery_status_t::charging_error_e::SafetyTimeout, "SafetyTimeout"},
    {battery_status_t::charging_error_e::BatteryOverVoltage, "BatteryOverVoltage"},
    {battery_status_t::charging_error_e::NoBattery, "NoBattery"},
};

template <>
struct enum_names<battery_status_t::charging_error_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::battery_status_t::charging_error_e";
    static const enum_name_table<battery_status_t::charging_error_e>& table();
};

inline constexpr enum_name_entry<battery_status_t::device_type_e> battery_device_type_e_names[] = {
    {battery_status_t::device_type_e::DefaultDevice, "DefaultDevice"},
    {battery_status_t::device_type_e::LeftEarbud, "LeftEarbud"},
    {battery_status_t::device_type_e::RightEarbud, "RightEarbud"},
    {battery_status_t::device_type_e::ChargingCase, "ChargingCase"},
};

template <>
struct enum_names<battery_status_t::device_type_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::battery_status_t::device_type_e";
    static const enum_name_table<battery_status_t::device_type_e>& table();
};

inline constexpr enum_name_entry<battery_status_t::discharging_info_e> battery_discharging_info_e_names[] = {
    {battery_status_t::discharging_info_e::Normal, "Normal"},
    {battery_status_t::discharging_info_e::LowPower, "LowPower"},
};

template <>
struct enum_names<battery_status_t::discharging_info_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::battery_status_t::discharging_info_e";
    static const enum_name_table<battery_status_t::discharging_info_e>& table();
};

inline constexpr enum_name_entry<battery_status_t::state_e> battery_state_e_names[] = {
    {battery_status_t::state_e::Unknown, "Unknown"},
    {battery_status_t::state_e::Discharging, "Discharging"},
    {battery_status_t::state_e::FullyCharged, "FullyCharged"},
    {battery_status_t::state_e::Charging, "Charging"},
    {battery_status_t::state_e::ErrorCharging, "ErrorCharging"},
};

template <>
struct enum_names<battery_status_t::state_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::battery_status_t::state_e";
    static const enum_name_table<battery_status_t::state_e>& table();
};

inline constexpr enum_name_entry<battery_status_t::charging_info_t::mode_e> charging_info_mode_e_names[] = {
    {battery_status_t::charging_info_t::mode_e::Normal, "Normal"},
    {battery_status_t::charging_info_t::mode_e::Slow, "Slow"},
    {battery_status_t::charging_info_t::mode_e::Fast, "Fast"},
};

template <>
struct enum_names<battery_status_t::charging_info_t::mode_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::battery_status_t::charging_info_t::mode_e";
    static const enum_name_table<battery_status_t::charging_info_t::mode_e>& table();
};

inline constexpr enum_name_entry<battery_status_t::charging_info_t::type_e> charging_info_type_e_names[] = {
    {battery_status_t::charging_info_t::type_e::Wired, "Wired"},
    {battery_status_t::charging_info_t::type_e::Wireless, "Wireless"},
};

template <>
struct enum_names<battery_status_t::charging_info_t::type_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::battery_status_t::charging_info_t::type_e";
    static const enum_name_table<battery_status_t::charging_info_t::type_e>& table();
};

}  // namespace ulvor::dci
