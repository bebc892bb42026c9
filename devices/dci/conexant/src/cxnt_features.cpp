#include "dci/conexant/cxnt_features.h"

#include <variant>

#include "dci/common/logger.h"

namespace ulvor::dci {

using value_e = CxntMemoryOperation::value_e;
using mode_e = feature_registry<cxnt_feature_t>::mode_e;

void LockableEULimiter::set_callback(callback_t callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

result_e LockableEULimiter::set_eu_limiter(std::uint32_t value) {
    std::lock_guard lock(mutex_);
    disabled_ = value != 1 ? 1 : 0;
    const auto r = memop_.write_value(value_e::EULimiter, value);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "LockableEULimiter::set_eu_limiter: setting EULimiter failed, error code: [{}] eu limiter value: [{}]", r,
            value);
    }
    return r;
}

void LockableEULimiter::lock() {
    std::lock_guard lock(mutex_);
    unlocked_ = 0;
    if (disabled_ == 0) {
        start_polling();
    }
}

void LockableEULimiter::unlock() {
    {
        std::lock_guard lock(mutex_);
        unlocked_ = 1;
    }
    stop_polling();
}

bool LockableEULimiter::is_locked() {
    std::lock_guard lock(mutex_);
    return unlocked_ == 0;
}

void LockableEULimiter::start_polling() {
    std::lock_guard lock(handle_mutex_);
    if (check_.is_pending()) {
        GlobalLogger::debug("LockableEULimiter::start_polling: EULimiter polling already started");
        return;
    }
    GlobalLogger::info("LockableEULimiter::start_polling: EULimiter starting poller");
    check_ = queue_.post_delayed([this] { enforce_eu_limiter(); }, check_delay);
}

void LockableEULimiter::stop_polling() {
    std::lock_guard lock(handle_mutex_);
    if (!check_.is_pending()) {
        GlobalLogger::debug("LockableEULimiter::stop_polling: no EULimiter task in the queue, do nothing");
        return;
    }
    if (check_.cancel()) {
        GlobalLogger::info("LockableEULimiter::stop_polling: EULimiter stopped poller");
    } else {
        GlobalLogger::error("LockableEULimiter::stop_polling: signal_stop returned false");
    }
}

void LockableEULimiter::enforce_eu_limiter() {
    std::uint32_t value = 0;
    const auto r = memop_.read_value(value_e::EULimiter, value);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "LockableEULimiter::enforce_eu_limiter: failed to get EULimiter setting, error code: [{}] eu limiter "
            "value: [{}]",
            r, value);
        return;
    }
    std::optional<callback_t> callback;
    {
        std::lock_guard lock(mutex_);
        const std::uint32_t expected = disabled_ == 0 ? 1 : 2;
        if (value != expected) {
            if (unlocked_ != 0) {
                GlobalLogger::info(
                    "LockableEULimiter::enforce_eu_limiter: EU limiter has changed on the device, notify the "
                    "application with the setting: [{}]",
                    value);
                disabled_ = value != 1 ? 1 : 0;
            } else {
                GlobalLogger::info(
                    "LockableEULimiter::enforce_eu_limiter: Settings are locked and EU limiter has changed on the "
                    "device, reset enforced settings [{}] to device ",
                    expected);
                const auto w = memop_.write_value(value_e::EULimiter, expected);
                if (w != result_e::Success) {
                    GlobalLogger::error(
                        "LockableEULimiter::enforce_eu_limiter: setting EULimiter failed, error code: [{}] eu "
                        "limiter value: [{}]",
                        w, value);
                } else {
                    GlobalLogger::info("LockableEULimiter::enforce_eu_limiter: resetting EULimiter");
                }
            }
        }
        callback = callback_;
    }
    if (callback && *callback) {
        (*callback)(value);
    }
}

CxntFeatures::CxntFeatures(LockableEULimiter& limiter, CxntMemoryOperation& memop)
    : limiter_(limiter), memop_(memop), registry_(cxnt_feature_table()) {}

void CxntFeatures::set_device_details(const hardware_id_t& id, const FirmwareVersion& version) {
    registry_.set_device(id.product_id, version, std::nullopt);
}

result_e CxntFeatures::is_feature_supported(device_feature_e feature) {
    const cxnt_feature_t* record = nullptr;
    return registry_.lookup(feature, record, mode_e::check);
}

result_e CxntFeatures::get_feature_properties(device_feature_e feature, feature_description_t& description) {
    const cxnt_feature_t* record = nullptr;
    const auto r = registry_.lookup(feature, record, mode_e::check);
    if (r == result_e::Success) {
        description.properties = record->properties;
    }
    return r;
}

result_e CxntFeatures::get_list_of_features(std::vector<device_feature_e>& features) {
    features = registry_.supported_features();
    return result_e::Success;
}

result_e CxntFeatures::get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    const cxnt_feature_t* record = nullptr;
    const auto r = registry_.lookup(feature, record, mode_e::check);
    if (r == result_e::Success) {
        values = record->values;
    }
    return r;
}

result_e CxntFeatures::lock_feature(device_feature_e feature) {
    if (feature != device_feature_e::EULimiter) {
        GlobalLogger::error("CxntFeatures:_lock_feature: unknown feature [{}]", feature);
        return result_e::InvalidParameter;
    }
    limiter_.lock();
    return result_e::Success;
}

result_e CxntFeatures::unlock_feature(device_feature_e feature) {
    if (feature != device_feature_e::EULimiter) {
        GlobalLogger::error("CxntFeatures:_unlock_feature: unknown feature [{}]", feature);
        return result_e::InvalidParameter;
    }
    limiter_.unlock();
    return result_e::Success;
}

result_e CxntFeatures::is_feature_locked(device_feature_e feature, bool& locked) {
    if (feature != device_feature_e::EULimiter) {
        GlobalLogger::error("CxntFeatures:_is_feature_locked: unknown feature [{}]", feature);
        return result_e::InvalidParameter;
    }
    locked = limiter_.is_locked();
    return result_e::Success;
}

result_e CxntFeatures::get_setting(device_setting_t& setting) {
    value_e item{};
    switch (setting.feature) {
    case device_feature_e::EULimiter: item = value_e::EULimiter; break;
    case device_feature_e::ConvenientCall: item = value_e::ProximitySensor; break;
    case device_feature_e::LEDColor: item = value_e::LEDColor; break;
    default: return result_e::InvalidParameter;
    }
    std::uint32_t value = 0;
    const auto r = memop_.read_value(item, value);
    if (r != result_e::Success) {
        return r;
    }
    feature_value_e out{};
    switch (item) {
    case value_e::EULimiter:
        if (value != 1 && value != 2) {
            GlobalLogger::error("CxntFeatures:get_Settings: unknown eulimiter value {}", value);
            return result_e::CommandUnexpectedPacket;
        }
        out = value == 1 ? feature_value_e::EULimiterEnabled : feature_value_e::EULimiterDisabled;
        break;
    case value_e::ProximitySensor:
        if (value != 1 && value != 2) {
            GlobalLogger::error("CxntFeatures:get_Settings: unknown convenientcall value {}", value);
            return result_e::CommandUnexpectedPacket;
        }
        out = value == 1 ? feature_value_e::ConvenientCallEnabled : feature_value_e::ConvenientCallDisabled;
        break;
    case value_e::LEDColor:
        if (value != 3 && value != 4) {
            GlobalLogger::error("CxntFeatures:get_Settings: unknown ledcolor value {}", value);
            return result_e::CommandUnexpectedPacket;
        }
        out = value == 3 ? feature_value_e::LEDColorBlue : feature_value_e::LEDColorRed;
        break;
    }
    setting.value = out;
    return result_e::Success;
}

result_e CxntFeatures::set_setting(const device_setting_t& setting) {
    const auto value = std::get<feature_value_e>(setting.value);
    switch (setting.feature) {
    case device_feature_e::EULimiter:
        if (value == feature_value_e::EULimiterDisabled) {
            return limiter_.set_eu_limiter(2);
        }
        if (value == feature_value_e::EULimiterEnabled) {
            return limiter_.set_eu_limiter(1);
        }
        GlobalLogger::error("CxntFeatures:set_Settings: unknown eulimiter value{}", value);
        return result_e::InvalidParameter;
    case device_feature_e::ConvenientCall:
        if (value == feature_value_e::ConvenientCallDisabled) {
            return memop_.write_value(value_e::ProximitySensor, 2);
        }
        if (value == feature_value_e::ConvenientCallEnabled) {
            return memop_.write_value(value_e::ProximitySensor, 1);
        }
        GlobalLogger::error("CxntFeatures:set_Settings: unknown convenientCall value{}", value);
        return result_e::InvalidParameter;
    case device_feature_e::LEDColor: {
        // On the chips the LED colour shares its addresses with the EU limiter; it is
        // written only where a product offers the setting.
        const cxnt_feature_t* record = nullptr;
        if (const auto r = registry_.lookup(setting.feature, record, mode_e::trust); r != result_e::Success) {
            return r;
        }
        if (value == feature_value_e::LEDColorBlue) {
            return memop_.write_value(value_e::LEDColor, 3);
        }
        if (value == feature_value_e::LEDColorRed) {
            return memop_.write_value(value_e::LEDColor, 4);
        }
        GlobalLogger::error("CxntFeatures:set_Settings: unknown led color value{}", value);
        return result_e::InvalidParameter;
    }
    default: return result_e::FeatureUnsupported;
    }
}

}  // namespace ulvor::dci
