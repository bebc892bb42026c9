/*
 * Connects device features to the protocol commands that read and write them.
 * ZoltrikFeatureOperations supplies a getter and a setter for a record kind, and the constructor
 * binds them into the registry's table. After set_device_details has told the registry the product
 * and version, the query methods answer from the table alone, while get_setting and set_setting
 * look up the record and run its callable on protocol_. Locking is refused throughout.
 */
#include "dci/conexant/cxnt31993_features.h"

#include "dci/common/logger.h"

namespace ulvor::dci {
namespace {

using R = zoltrik_record_e;
using P = CxntZoltrikProtocol;
using mode_e = feature_registry<zoltrik_feature_t>::mode_e;

// Turns a protocol member function into a table entry. The function is a template argument, so the
// lambda captures nothing and receives the protocol with each call; get<&P::get_sidetone>() yields
// a callable that runs p.get_sidetone(s).
template <result_e (P::*Get)(device_setting_t&)>
zoltrik_getter_t get() {
    return [](CxntZoltrikProtocol& p, device_setting_t& s) { return (p.*Get)(s); };
}

// Counterpart of get() for writing; the setting is const here, so a setter cannot change the
// caller's value.
template <result_e (P::*Set)(const device_setting_t&)>
zoltrik_setter_t set() {
    return [](CxntZoltrikProtocol& p, const device_setting_t& s) { return (p.*Set)(s); };
}

// Text for log lines only. A volume at level 3 of 10 becomes "3/10"; get_if returns null for a
// type that is not held, so other kinds of value end as "?" instead of throwing.
std::string setting_text(const device_setting_t& setting) {
    if (const auto* v = std::get_if<feature_value_e>(&setting.value)) {
        return fmt::format("{}", *v);
    }
    if (const auto* v = std::get_if<volume_level_t>(&setting.value)) {
        return fmt::format("{}/{}", v->level, v->max_level);
    }
    return "?";
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new record kind is not handled; the
// return after it covers values outside the enumeration.
zoltrik_getter_t ZoltrikFeatureOperations::getter(zoltrik_record_e record) const {
    switch (record) {
    case R::AudioLimiter: return get<&P::get_audio_limiter>();
    case R::ConvenientCall: return get<&P::get_convenient_call>();
    case R::LEDAndButtonStatus: return get<&P::get_led_button_status>();
    case R::BusylightState2: return get<&P::get_busylight_state>();
    case R::BusylightState3: return get<&P::get_extended_busylight_state>();
    case R::BoomArmAnswerCall: return get<&P::get_boom_arm_answer_call>();
    case R::Sidetone: return get<&P::get_sidetone>();
    // This record is an action that can only be written. Its empty getter is caught in
    // get_setting.
    case R::SetPostUpdateLED: return {};
    }
    return {};
}

// Each record kind listed here has a setter, so an empty result means an unknown record. A new
// kind needs an entry here and in getter().
zoltrik_setter_t ZoltrikFeatureOperations::setter(zoltrik_record_e record) const {
    switch (record) {
    case R::AudioLimiter: return set<&P::set_audio_limiter>();
    case R::ConvenientCall: return set<&P::set_convenient_call>();
    case R::LEDAndButtonStatus: return set<&P::set_led_button_status>();
    case R::BusylightState2: return set<&P::set_busylight_state>();
    case R::BusylightState3: return set<&P::set_extended_busylight_state>();
    case R::BoomArmAnswerCall: return set<&P::set_boom_arm_answer_call>();
    case R::Sidetone: return set<&P::set_sidetone>();
    case R::SetPostUpdateLED: return set<&P::set_post_update_led>();
    }
    return {};
}

// The bound callables do not hold the protocol; it is passed in when a setting is read or written.
Cxnt31993Features::Cxnt31993Features(CxntZoltrikProtocol& protocol)
    : registry_(bind_zoltrik_feature_table(ZoltrikFeatureOperations())), protocol_(protocol) {}

// Must be repeated when the firmware version changes, since the registry is given both product and
// version; query_details does so on each run.
void Cxnt31993Features::set_device_details(const hardware_id_t& id, const FirmwareVersion& version) {
    registry_.set_device(id.product_id, version, std::nullopt);
}

// The lookup result is itself the answer; the record it finds is not needed.
result_e Cxnt31993Features::is_feature_supported(device_feature_e feature) {
    const zoltrik_feature_t* record = nullptr;
    return registry_.lookup(feature, record, mode_e::check);
}

// Fills in only the properties; the other fields of description stay as the caller set them, and a
// failed lookup changes nothing.
result_e Cxnt31993Features::get_feature_properties(device_feature_e feature, feature_description_t& description) {
    const zoltrik_feature_t* record = nullptr;
    const auto r = registry_.lookup(feature, record, mode_e::check);
    if (r == result_e::Success) {
        description.properties = record->description.properties;
    }
    return r;
}

// Replaces the caller's list and reports Success even if that list is empty.
result_e Cxnt31993Features::get_list_of_features(std::vector<device_feature_e>& features) {
    features = registry_.supported_features();
    return result_e::Success;
}

// Copies the values recorded in the table and does not ask the device. The caller's vector is kept
// when the lookup fails.
result_e Cxnt31993Features::get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    const zoltrik_feature_t* record = nullptr;
    const auto r = registry_.lookup(feature, record, mode_e::check);
    if (r == result_e::Success) {
        values = record->description.values;
    }
    return r;
}

result_e Cxnt31993Features::lock_feature(device_feature_e) {
    GlobalLogger::error("Cxnt31993Features::lock_feature: device does not support locking");
    return result_e::FeatureUnsupported;
}

result_e Cxnt31993Features::unlock_feature(device_feature_e) {
    GlobalLogger::error("Cxnt31993Features::unlock_feature: device does not support locking");
    return result_e::FeatureUnsupported;
}

// The bool is left unwritten, so callers have to look at the result before using it.
result_e Cxnt31993Features::is_feature_locked(device_feature_e, bool&) {
    GlobalLogger::error("Cxnt31993Features::is_feature_locked: device does not support locking");
    return result_e::FeatureUnsupported;
}

// The setting goes in with its feature chosen and comes back with the value filled in by the
// getter. Lookup and getter errors are passed on unchanged.
result_e Cxnt31993Features::get_setting(device_setting_t& setting) {
    const zoltrik_feature_t* record = nullptr;
    if (const auto r = registry_.lookup(setting.feature, record, mode_e::trust); r != result_e::Success) {
        GlobalLogger::warning("Cxnt31993Features::get_setting: failed to lookup feature: '{}', error: '{}'",
                              setting.feature, r);
        return r;
    }
    // A record can be found and still have no getter, as with SetPostUpdateLED; the check keeps an
    // empty callable from being called.
    if (!record->getter) {
        GlobalLogger::critical("Cxnt31993Features::get_setting: getter unavailable for feature '{}'", setting.feature);
        return result_e::InvalidParameter;
    }
    if (const auto r = record->getter(protocol_, setting); r != result_e::Success) {
        GlobalLogger::error("Cxnt31993Features:get_setting: failed to get feature '{}', error '{}'", setting.feature, r);
        return r;
    }
    GlobalLogger::debug("Cxnt31993Features::get_setting: feature: {}, value: {}", setting.feature,
                        setting_text(setting));
    return result_e::Success;
}

result_e Cxnt31993Features::set_setting(const device_setting_t& setting) {
    const zoltrik_feature_t* record = nullptr;
    if (const auto r = registry_.lookup(setting.feature, record, mode_e::trust); r != result_e::Success) {
        GlobalLogger::warning("Cxnt31993Features::set_setting: failed to lookup feature: '{}', error: '{}'",
                              setting.feature, r);
        return r;
    }
    // Same guard as in get_setting, for a record kind that setter() does not know.
    if (!record->setter) {
        GlobalLogger::critical("Cxnt31993Features::set_setting: setter unavailable for feature '{}'", setting.feature);
        return result_e::InvalidParameter;
    }
    if (const auto r = record->setter(protocol_, setting); r != result_e::Success) {
        GlobalLogger::error("Cxnt31993Features:set_setting: failed to set feature '{}' to value '{}', error: '{}'",
                            setting.feature, setting_text(setting), r);
        return r;
    }
    // An action carries no meaningful value, so its log line names just the feature.
    if (record->record == R::SetPostUpdateLED) {  // the one action record
        GlobalLogger::debug("Cxnt31993Features::set_setting: feature: {}", setting.feature);
    } else {
        GlobalLogger::debug("Cxnt31993Features::set_setting: feature: {}, value: {}", setting.feature,
                            setting_text(setting));
    }
    return result_e::Success;
}

}  // namespace ulvor::dci
