#pragma once
// One device setting as the library reads and writes it: a feature id and its value. The
// value is one of ten kinds; reading the wrong kind raises std::bad_variant_access.

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dci/common/battery_status.h"
#include "dci/common/device_enums.h"
#include "dci/common/device_feature.h"
#include "dci/common/feature_value.h"
#include "dci/common/text.h"

namespace ulvor::dci {

using bdaddr_t = bd_address_t;

struct rgb_setting_t {
    std::array<std::uint8_t, 3> color{};
    friend bool operator==(const rgb_setting_t&, const rgb_setting_t&) = default;
};

struct volume_level_t {
    channel_number_e channel = channel_number_e::master;
    std::uint8_t flag = 0;
    // The next byte says whether a mute state is given, the one after is that state.
    std::uint8_t has_mute = 0;
    std::uint8_t muted = 0;
    std::int32_t level = 0;
    std::int32_t max_level = 0;
    friend bool operator==(const volume_level_t&, const volume_level_t&) = default;
};

struct video_value_t {
    std::int32_t value = 0;
    bool automatic = false;
    friend bool operator==(const video_value_t&, const video_value_t&) = default;
};

struct fft_value_t {
    std::vector<std::int32_t> bins;
    friend bool operator==(const fft_value_t&, const fft_value_t&) = default;
};

struct adjustable_slider_value_t {
    std::int32_t value = 0;
    friend bool operator==(const adjustable_slider_value_t&, const adjustable_slider_value_t&) = default;
};

// A text with the longest length the device takes.
struct constrained_string_t {
    std::string text;
    std::size_t max_length = 0;
    friend bool operator==(const constrained_string_t&, const constrained_string_t&) = default;
};

struct paired_device_t {
    std::string name;
    bdaddr_t address{};
    bool locked = false;
    friend bool operator==(const paired_device_t&, const paired_device_t&) = default;
};

struct pairing_list_t {
    std::vector<paired_device_t> devices;
    bool locking_supported = false;
    friend bool operator==(const pairing_list_t&, const pairing_list_t&) = default;
};

using setting_value_t = std::variant<feature_value_e, rgb_setting_t, volume_level_t, std::vector<battery_status_t>,
                                     video_value_t, fft_value_t, adjustable_slider_value_t, constrained_string_t,
                                     pairing_list_t, bdaddr_t>;

struct device_setting_t {
    device_feature_e feature = device_feature_e::Undefined;
    setting_value_t value;
};

}  // namespace ulvor::dci
