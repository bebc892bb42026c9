#pragma once
// How log lines show a setting's value and a battery report's state. Pure functions.

#include <string>

#include "dci/common/battery_status.h"
#include "dci/common/device_setting.h"

namespace ulvor::dci {

// A setting's value as log lines show it.
std::string format_setting_value(const device_setting_t& setting);

// The text of a battery report's state, with its discharging detail where it has one.
std::string battery_state_text(const battery_status_t& battery);

}  // namespace ulvor::dci
