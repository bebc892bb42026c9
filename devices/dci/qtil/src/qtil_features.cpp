#include "dci/qtil/qtil_features.h"

#include <variant>

#include "dci/common/enum_names.h"
#include "dci/common/logger.h"
#include "dci/qtil/qtil_feature_operations.h"
#include "dci/qtil/qtil_pelnar_parser.h"

namespace ulvor::dci {

namespace {

using F = device_feature_e;
using mode_e = feature_registry<qtil_feature_t>::mode_e;

// A feature the device reports as momentarily unavailable still counts as offered.
result_e probe_availability(IQtilPelnarParser& parser, const qtil_feature_t& record) {
    if (!record.getter) {
        return result_e::Success;
    }
    setting_value_t scratch = feature_value_e::Undefined;
    const auto r = record.getter(parser, scratch);
    return r == result_e::FeatureUnavailable ? result_e::Success : r;
}

std::vector<product_support_t<qtil_feature_t>> bound_table() {
    static const QtilFeatureOperations operations;
    return bind_qtil_capability_table(operations);
}

}  // namespace

QtilFeatures::QtilFeatures(IQtilPelnarParser& parser)
    : parser_(parser),
      registry_(bound_table(), [this](const qtil_feature_t& record) { return probe_availability(parser_, record); }) {}

void QtilFeatures::update_device_info(const hardware_id_t& id, std::optional<FirmwareVersion> sw_version,
                                      std::optional<FirmwareVersion> protocol_version) {
    {
        std::lock_guard lock(range_mutex_);
        range_cache_.clear();
    }
    registry_.set_device(id.product_id, std::move(sw_version), std::move(protocol_version));
}

bool QtilFeatures::has_supported_products() {
    return registry_.has_matched();
}

result_e QtilFeatures::find_feature(device_feature_e feature, const qtil_feature_t*& record, mode_e mode) {
    return registry_.lookup(feature, record, mode);
}

result_e QtilFeatures::is_feature_supported(device_feature_e feature) {
    const qtil_feature_t* record = nullptr;
    if (find_feature(feature, record, mode_e::check) == result_e::Success) {
        return result_e::Success;
    }
    std::uint8_t level = 0;
    if (feature == F::AdjustableANCLevel) {
        return parser_.get_adjustable_anc_level(level);
    }
    if (feature == F::AdjustableTalkThroughLevel) {
        return parser_.get_adjustable_hear_through_level(level);
    }
    return result_e::FeatureUnsupported;
}

result_e QtilFeatures::get_feature_properties(device_feature_e feature, feature_description_t& description) {
    const qtil_feature_t* record = nullptr;
    if (const auto r = find_feature(feature, record, mode_e::check); r != result_e::Success) {
        return r;
    }
    description = record->description;
    return get_feature_ranges(feature, description.properties.range);
}

result_e QtilFeatures::get_feature_ranges(device_feature_e feature, std::optional<value_range_t>& range) {
    {
        std::lock_guard lock(range_mutex_);
        if (const auto it = range_cache_.find(feature); it != range_cache_.end()) {
            range = it->second;
            return result_e::Success;
        }
    }
    std::uint8_t maximum = 0;
    if (feature == F::AdjustableANCLevel) {
        if (const auto r = parser_.get_max_adjustable_anc_level(maximum); r != result_e::Success) {
            GlobalLogger::error("QtilFeatures:get_feature_ranges: Failed to get maximum adjustable anc level, error {}",
                                r);
            return r;
        }
    } else if (feature == F::AdjustableTalkThroughLevel) {
        if (const auto r = parser_.get_max_adjustable_hear_through_level(maximum); r != result_e::Success) {
            GlobalLogger::error(
                "QtilFeatures:get_feature_ranges: Failed to get maximum adjustable talk through level, error {}", r);
            return r;
        }
    } else {
        range.reset();
        return result_e::Success;
    }
    range = value_range_t{0, maximum, 1, maximum, false};
    std::lock_guard lock(range_mutex_);
    range_cache_.emplace(feature, range);
    return result_e::Success;
}

result_e QtilFeatures::get_list_of_features(std::vector<device_feature_e>& features) {
    features = registry_.supported_features();
    return result_e::Success;
}

result_e QtilFeatures::get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    const qtil_feature_t* record = nullptr;
    if (const auto r = find_feature(feature, record, mode_e::check); r != result_e::Success) {
        return r;
    }
    values = record->description.values;
    return result_e::Success;
}

// `configure`: lock (unlock false) or unlock; otherwise read the lock state.
result_e QtilFeatures::lock_state(device_feature_e feature, bool configure, bool unlock, bool& locked) {
    const std::uint8_t option = unlock ? 1 : 0;
    bool flag = false;
    result_e r = result_e::Success;
    switch (feature) {
    case F::ClearPairingList:
        r = configure ? parser_.configure_clear_pairing_list_mmi(option) : parser_.get_clear_pairing_list_mmi_support(flag);
        break;
    case F::PCSoundPriority:
        r = configure ? parser_.configure_pc_sound_priority_mmi(option) : parser_.get_general_setting_word3_bit2(flag);
        break;
    case F::UsageMode:
        if (configure) {
            r = parser_.configure_device_pdl_mode_mmi(option);
        } else {
            r = parser_.get_device_pdl_mode_mmi_state(flag);
            if (r == result_e::CommandUnknown) {
                r = parser_.get_general_setting_word2_bit9(flag);
            }
        }
        break;
    case F::AudioNotifications:
    case F::VoicePrompts:
        r = configure ? parser_.configure_audio_prompts_mode_mmi(option) : parser_.get_general_setting_word2_bit5(flag);
        break;
    case F::FactoryReset:
        r = configure ? parser_.configure_factory_reset_mmi(option) : parser_.get_factory_reset_mmi_support(flag);
        break;
    case F::OptimizedMic:
        r = configure ? parser_.configure_optimized_mic_setting_mmi(option)
                      : parser_.get_general_setting_word3_bit13(flag);
        break;
    default:
        GlobalLogger::error("QtilFeatures:lock_feature: unknown feature [{}]", feature);
        return result_e::InvalidParameter;
    }
    if (!configure && r == result_e::Success) {
        locked = !flag;
    }
    return r;
}

result_e QtilFeatures::lock_feature(device_feature_e feature) {
    bool unused = false;
    return lock_state(feature, true, false, unused);
}

result_e QtilFeatures::unlock_feature(device_feature_e feature) {
    bool unused = false;
    return lock_state(feature, true, true, unused);
}

result_e QtilFeatures::is_feature_locked(device_feature_e feature, bool& locked) {
    return lock_state(feature, false, false, locked);
}

bool QtilFeatures::validate_value(std::int32_t level, const std::optional<value_range_t>& range) {
    if (!range || (level >= range->min_val && level <= range->max_val)) {
        return true;
    }
    GlobalLogger::error("QtilFeatures:validate_value: Slider value {} is not in the minimum {} and maximum {} range",
                        level, range->min_val, range->max_val);
    return false;
}

result_e QtilFeatures::set_setting(const device_setting_t& setting) {
    const qtil_feature_t* record = nullptr;
    if (const auto r = find_feature(setting.feature, record, mode_e::trust); r != result_e::Success) {
        return r;
    }
    if (record->description.properties.lock_mode == lock_mode_tenant) {
        unlock_feature(setting.feature);
    }
    if (record->setter) {
        return record->setter(parser_, setting.value);
    }
    if (setting.feature != F::AdjustableANCLevel && setting.feature != F::AdjustableTalkThroughLevel) {
        return result_e::InvalidParameter;
    }
    const auto level = std::get<adjustable_slider_value_t>(setting.value).value;
    std::optional<value_range_t> range;
    if (const auto r = get_feature_ranges(setting.feature, range); r != result_e::Success) {
        return r;
    }
    if (!validate_value(level, range)) {
        return result_e::InvalidParameter;
    }
    const auto byte = static_cast<std::uint8_t>(level);
    return setting.feature == F::AdjustableANCLevel ? parser_.set_adjustable_anc_level(byte)
                                                    : parser_.set_adjustable_hear_through_level(byte);
}

result_e QtilFeatures::get_setting(device_setting_t& setting) {
    const qtil_feature_t* record = nullptr;
    if (const auto r = find_feature(setting.feature, record, mode_e::trust); r != result_e::Success) {
        return r;
    }
    if (record->getter) {
        const auto r = record->getter(parser_, setting.value);
        if (r == result_e::FeatureUnavailable) {
            GlobalLogger::trace("QtilFeatures:get_settings: Feature {} is not currently available", setting.feature);
        } else if (r != result_e::Success) {
            GlobalLogger::error("QtilFeatures:get_settings: Failed to get {}, error {}", setting.feature, r);
        }
        return r;
    }
    std::uint8_t level = 0;
    result_e r = result_e::InvalidParameter;
    if (setting.feature == F::AdjustableANCLevel) {
        r = parser_.get_adjustable_anc_level(level);
    } else if (setting.feature == F::AdjustableTalkThroughLevel) {
        r = parser_.get_adjustable_hear_through_level(level);
    } else {
        return r;
    }
    if (r != result_e::Success) {
        return r;
    }
    std::optional<value_range_t> range;
    if (r = get_feature_ranges(setting.feature, range); r != result_e::Success) {
        return r;
    }
    setting.value = adjustable_slider_value_t{level};
    return result_e::Success;
}

}  // namespace ulvor::dci
