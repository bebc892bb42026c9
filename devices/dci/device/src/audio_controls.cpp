#include <algorithm>
#include <cmath>
#include <list>

#include "dci/common/device_setting.h"
#include "dci/device/audio_endpoint.h"

namespace ulvor::dci::pulse {

namespace {

constexpr int percent_max = 100;
// The maximum a state report carries when the level could not be read.
constexpr std::int32_t unread_level_max = 1;

}  // namespace

int volume_percent_from_fraction(double fraction) {
    const double percent = std::round(fraction * percent_max);
    return static_cast<int>(std::clamp(percent, 0.0, static_cast<double>(percent_max)));
}

int sidetone_percent_from_db(float db, float min_db, float max_db) {
    if (!(max_db > min_db)) {
        return percent_max;
    }
    const float a = static_cast<float>(std::pow(10.0, static_cast<double>((max_db - min_db) / 20.0f)));
    const float amplitude = static_cast<float>(std::pow(10.0, static_cast<double>((db - min_db) / 20.0f)));
    const float p = (amplitude - 1.0f) / (a - 1.0f) * static_cast<float>(percent_max);
    // The integer part of p + 0.5, taken in a wide type so that no level can overflow it.
    const double rounded = std::trunc(static_cast<double>(p + 0.5f));
    if (std::isnan(rounded)) {
        return 0;
    }
    return static_cast<int>(std::clamp(rounded, 0.0, static_cast<double>(percent_max)));
}

float sidetone_db_from_percent(int percent, float min_db, float max_db) {
    if (!(max_db > min_db)) {
        return min_db;
    }
    // Beyond 0..100 the amplitude would leave the range or turn negative (no logarithm).
    const float p = static_cast<float>(std::clamp(percent, 0, percent_max)) / static_cast<float>(percent_max);
    const float a = static_cast<float>(std::pow(10.0, static_cast<double>((max_db - min_db) / 20.0f)));
    const float db = min_db + 20.0f * static_cast<float>(std::log10(static_cast<double>(a * p + 1.0f - p)));
    return std::clamp(db, min_db, max_db);
}

void report_control_state(audio::Control& control, device_feature_e feature, const audio_event_callback_t& on_event) {
    volume_level_t value;
    value.channel = channel_number_e::master;
    int percent = 0;
    if (control.get_volume_level_percent(percent) == result_e::Success) {
        value.flag = 1;
        value.level = percent;
        value.max_level = percent_max;
    } else {
        value.flag = 0;
        value.level = 0;
        value.max_level = unread_level_max;
    }
    bool muted = false;
    if (control.get_mute(muted) == result_e::Success) {
        value.has_mute = 1;
        value.muted = muted ? 1 : 0;
    }
    device_setting_t setting;
    setting.feature = feature;
    setting.value = value;
    if (on_event) {
        on_event(enumerator_event_t(std::list<device_setting_t>{setting}));
    }
}

}  // namespace ulvor::dci::pulse
