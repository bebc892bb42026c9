#include "dci/common/setting_text.h"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "dci/common/enum_names.h"
#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

int to_percent(const volume_level_t& v) {
    if (v.max_level <= 0) {
        return 0;
    }
    return static_cast<int>(std::lround(100.0 * v.level / v.max_level));
}

}  // namespace

std::string battery_state_text(const battery_status_t& battery) {
    using s = battery_status_t::state_e;
    const auto* discharging = std::get_if<battery_status_t::discharging_info_e>(&battery.detail);
    switch (battery.state) {
    case s::Unknown:
        return "Unknown";
    case s::Discharging:
        if (!discharging) {
            return "Discharging";
        }
        switch (*discharging) {
        case battery_status_t::discharging_info_e::Normal:
            return "Discharging (Normal)";
        case battery_status_t::discharging_info_e::LowPower:
            return "Low Battery";
        default:
            return "Discharging (Unknown)";
        }
    case s::FullyCharged:
        return "Fully Charged";
    case s::Charging:
        return "Charging";
    case s::ErrorCharging:
        return "Error Charging";
    default:
        return "Invalid State";
    }
}

std::string format_setting_value(const device_setting_t& setting) {
    const auto& v = setting.value;
    switch (v.index()) {
    case 0: {
        const auto value = std::get<0>(v);
        return fmt::format("{} ({:#06x})", value, static_cast<std::uint32_t>(value));
    }
    case 1: {
        const auto& c = std::get<1>(v).color;
        return fmt::format("{:#04x}{:#04x}{:#04x}", c[0], c[1], c[2]);
    }
    case 2: {
        const auto& volume = std::get<2>(v);
        const int p = to_percent(volume);
        std::string text = volume.max_level == 100 ? fmt::format("{}%", p)
                                                   : fmt::format("{}% ({}/{})", p, volume.level, volume.max_level);
        if (volume.has_mute != 0) {
            text = fmt::format("{} ({})", text, volume.muted != 0 ? "muted" : "unmuted");
        }
        return text;
    }
    case 3: {
        std::string text;
        for (const auto& battery : std::get<3>(v)) {
            text += fmt::format("{} [{}%(+/-{}) {}]", battery.device_type, battery.percent, battery.accuracy,
                                battery_state_text(battery));
        }
        return text;
    }
    case 4: {
        const auto& video = std::get<4>(v);
        return fmt::format("{}{}", video.value, video.automatic ? " (auto)" : "");
    }
    case 6:
        return fmt::format("{}", std::get<6>(v).value);
    case 7:
        return std::get<7>(v).text;
    case 8: {
        std::string text;
        for (const auto& entry : std::get<8>(v).devices) {
            text += fmt::format("[{} {} {}] ", entry.name, format_bd_address(entry.address),
                                entry.locked ? "locked" : "unlocked");
        }
        return text;
    }
    case 9:
        return format_bd_address(std::get<9>(v));
    default:
        GlobalLogger::error("Unknown device_feature_e value type (index {})", v.index());
        return {};
    }
}

}  // namespace ulvor::dci
