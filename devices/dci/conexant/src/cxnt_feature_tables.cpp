#include "dci/conexant/cxnt_feature_tables.h"

#include <algorithm>
#include <stdexcept>

#include "dci/common/product_ids.h"

namespace ulvor::dci {

namespace {

using F = device_feature_e;
using V = feature_value_e;
using C = feature_control_type_e;
using K = device_feature_category_e;
using G = device_feature_group_e;
using Z = zoltrik_record_e;

std::vector<std::uint16_t> without(std::span<const std::uint16_t> ids, const std::vector<std::uint16_t>& removed) {
    std::vector<std::uint16_t> kept;
    for (const auto id : ids) {
        if (std::find(removed.begin(), removed.end(), id) == removed.end()) {
            kept.push_back(id);
        }
    }
    return kept;
}

template <typename F_>
product_support_t<F_> row(const std::vector<std::uint16_t>& product_ids, std::optional<FirmwareVersion> minimum,
                          std::vector<F_> features) {
    product_support_t<F_> support;
    support.with_product_ids(product_ids).with_features(std::move(features));
    if (minimum) {
        support.with_version_ranges({version_range_t(*minimum)});
    }
    return support;
}

std::vector<zoltrik_feature_t> records(std::initializer_list<zoltrik_record_e> labels) {
    std::vector<zoltrik_feature_t> features;
    for (const auto label : labels) {
        features.push_back(zoltrik_feature_record(label));
    }
    return features;
}

}  // namespace

const std::vector<std::uint16_t>& cxnt_limiter_fw_ids() {
    static const std::vector<std::uint16_t> ids{0x0083, 0x0084, 0x0085, 0x003D, 0x00C9, 0x00CA, 0x00CB};
    return ids;
}

const std::vector<std::uint16_t>& zoltrik_excluded_ids() {
    static const std::vector<std::uint16_t> ids{0x029A, 0x02A1};
    return ids;
}

const std::vector<std::uint16_t>& zoltrik_limited_ids() {
    static const std::vector<std::uint16_t> ids{0x029F, 0x02A0};
    return ids;
}

std::vector<std::uint16_t> zoltrik_product_ids() {
    return without(without(zoltrik_product_ids_1, zoltrik_excluded_ids()), zoltrik_limited_ids());
}

const std::vector<cxnt_feature_t>& cxnt_feature_records() {
    // Feature, control, category, allowed values, lock mode, reboot mode.
    static const std::vector<cxnt_feature_t> records{
        describe(F::EULimiter, C::Toggle, K::CallAndAudio, {V::EULimiterEnabled, V::EULimiterDisabled}, 2, 2),
        describe(F::ConvenientCall, C::Toggle, K::CallAndAudio, {V::ConvenientCallEnabled, V::ConvenientCallDisabled}, 0, 2),
    };
    return records;
}

const std::vector<zoltrik_feature_t>& zoltrik_feature_records() {
    static const std::vector<zoltrik_feature_t> records = [] {
        // Feature, control, category, allowed values, lock mode, reboot mode, flag bytes, group.
        const std::vector<std::pair<zoltrik_record_e, feature_description_t>> entries{
            {Z::AudioLimiter, describe(F::AudioLimiter, C::List, K::CallAndAudio, {V::AudioLimiterDisabled, V::AudioLimiterEU, V::AudioLimiterAU}, 0, 2)},
            {Z::ConvenientCall, describe(F::ConvenientCall, C::Toggle, K::General, {V::ConvenientCallEnabled, V::ConvenientCallDisabled}, 0, 2)},
            {Z::LEDAndButtonStatus, describe(F::LEDAndButtonStatus, C::Toggle, K::SoundsAndNotifications, {V::LEDAndButtonEnabled, V::LEDAndButtonDisabled}, 0, 2)},
            {Z::BusylightState2, describe(F::BusylightState, C::List, K::SoundsAndNotifications, {V::BusylightStateBusy, V::BusylightStateAuto}, 0, 2)},
            {Z::BusylightState3, describe(F::BusylightState, C::List, K::SoundsAndNotifications, {V::BusylightStateBusy, V::BusylightStateAuto, V::BusylightStateFree}, 0, 2)},
            {Z::BoomArmAnswerCall, describe(F::BoomArmAnswerCall, C::Toggle, K::CallAndAudio, {V::BoomArmAnswerCallEnabled, V::BoomArmAnswerCallDisabled}, 0, 2, flag_patterns::setting, G::AnswerCallTrigger)},
            {Z::SetPostUpdateLED, describe(F::SetPostUpdateLED, C::Button, K::Internal, {}, 0, 2, flag_patterns::action)},
            {Z::Sidetone, describe(F::Sidetone, C::Volume, K::CallAndAudio, {V::VolumeSetting}, 0, 2)},
        };
        std::vector<zoltrik_feature_t> list;
        for (const auto& [label, description] : entries) {
            if (static_cast<std::size_t>(label) != list.size()) {
                throw std::logic_error("zoltrik feature records out of order");
            }
            list.push_back({description, {}, {}, label});
        }
        return list;
    }();
    return records;
}

const zoltrik_feature_t& zoltrik_feature_record(zoltrik_record_e record) {
    return zoltrik_feature_records().at(static_cast<std::size_t>(record));
}

const std::vector<product_support_t<cxnt_feature_t>>& cxnt_feature_table() {
    static const std::vector<product_support_t<cxnt_feature_t>> table{
        row<cxnt_feature_t>(without(cxnt_product_ids, cxnt_limiter_fw_ids()), std::nullopt, {cxnt_feature_records()[0]}),
        row<cxnt_feature_t>(cxnt_limiter_fw_ids(), FirmwareVersion::cxnt(44, 5, 17, 0), {cxnt_feature_records()[0]}),
        row<cxnt_feature_t>({0x0082}, std::nullopt, {cxnt_feature_records()[1]}),
    };
    return table;
}

const std::vector<product_support_t<zoltrik_feature_t>>& zoltrik_feature_table() {
    const auto zoltrik = [](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        return FirmwareVersion::cxnt31993(a, b, c, 0);
    };
    static const std::vector<product_support_t<zoltrik_feature_t>> table{
        row(zoltrik_product_ids(), std::nullopt, records({Z::AudioLimiter, Z::LEDAndButtonStatus})),
        row(zoltrik_limited_ids(), std::nullopt, records({Z::AudioLimiter})),
        row({0x0780, 0x0781, 0x0782, 0x0783}, std::nullopt, records({Z::AudioLimiter, Z::BusylightState2, Z::BoomArmAnswerCall, Z::SetPostUpdateLED})),
        row({0x0780, 0x0781, 0x0782, 0x0783}, zoltrik(7, 52, 55), records({Z::Sidetone})),
        row({0x0784, 0x0785, 0x0786, 0x0787}, std::nullopt, records({Z::AudioLimiter, Z::SetPostUpdateLED})),
        row({0x0784, 0x0785, 0x0786, 0x0787}, zoltrik(7, 52, 61), records({Z::Sidetone})),
        row({0x028D}, zoltrik(8, 41, 26), records({Z::ConvenientCall})),
        row({0x0980}, std::nullopt, records({Z::AudioLimiter, Z::Sidetone, Z::BusylightState3})),
    };
    return table;
}

std::vector<product_support_t<zoltrik_feature_t>> bind_zoltrik_feature_table(const IZoltrikFeatureOperations& operations) {
    auto table = zoltrik_feature_table();
    for (auto& support : table) {
        for (auto& feature : support.features) {
            feature.getter = operations.getter(feature.record);
            feature.setter = operations.setter(feature.record);
        }
    }
    return table;
}

}  // namespace ulvor::dci
