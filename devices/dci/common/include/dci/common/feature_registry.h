#pragma once
// The matching engine over a family's capability table: which rows name the connected
// device, which of them its firmware allows, and whether a feature of such a row is
// available. A family may install a probe that asks the device; its verdicts are cached
// until the device is set again. Every operation takes the registry's own mutex.

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dci/common/product_support.h"

namespace ulvor::dci {

template <typename F>
class feature_registry {
public:
    // trust: a matched record is available; probe: ask the probe every time; check: the
    // cached verdict, or the probe's once.
    enum class mode_e { trust, probe, check };
    using probe_t = std::function<result_e(const F&)>;

    explicit feature_registry(std::vector<product_support_t<F>> table, probe_t probe = {})
        : records_(std::move(table)), probe_(std::move(probe)) {}

    void set_device(std::uint16_t product_id, std::optional<FirmwareVersion> firmware,
                    std::optional<FirmwareVersion> second_version) {
        std::lock_guard lock(mutex_);
        product_id_ = product_id;
        firmware_ = std::move(firmware);
        second_version_ = std::move(second_version);
        matched_.clear();
        for (const auto& row : records_) {
            if (row.names_product(product_id_)) {
                matched_.push_back(&row);
            }
        }
        availability_.clear();
    }

    // FeatureUnsupported when no matched row holds the feature, SettingRequiresFwUpdate
    // when none of those the firmware allows; else the availability of the first one's.
    result_e lookup(device_feature_e feature, const F*& record, mode_e mode) {
        std::lock_guard lock(mutex_);
        return lookup_unlocked(feature, record, mode);
    }

    // Whether any row names the device set last.
    bool has_matched() {
        std::lock_guard lock(mutex_);
        return !matched_.empty();
    }

    std::vector<device_feature_e> supported_features() {
        std::lock_guard lock(mutex_);
        std::vector<device_feature_e> features;
        for (const auto* row : matched_) {
            if (!row->is_eligible(firmware_, second_version_)) {
                continue;
            }
            for (const auto& record : row->features) {
                const auto id = description_of(record).feature;
                if (availability(record, mode_e::check) == result_e::Success) {
                    features.push_back(id);
                }
            }
        }
        return features;
    }

private:
    enum verdict_e { unavailable = 0, available = 1, failed = 2 };

    result_e lookup_unlocked(device_feature_e feature, const F*& record, mode_e mode) {
        bool held = false;
        for (const auto* row : matched_) {
            const F* found = row->find(feature);
            if (found == nullptr) {
                continue;
            }
            held = true;
            if (!row->is_eligible(firmware_, second_version_)) {
                continue;
            }
            const auto result = availability(*found, mode);
            if (result == result_e::Success) {
                record = found;
            }
            return result;
        }
        return held ? result_e::SettingRequiresFwUpdate : result_e::FeatureUnsupported;
    }

    result_e availability(const F& record, mode_e mode) {
        if (mode == mode_e::trust) {
            return result_e::Success;
        }
        if (mode == mode_e::probe) {
            return probe_ ? probe_(record) : result_e::Success;
        }
        const auto id = description_of(record).feature;
        if (const auto it = availability_.find(id); it != availability_.end()) {
            if (it->second == unavailable) {
                return result_e::FeatureUnsupported;
            }
            if (it->second == available) {
                return result_e::Success;
            }
        }
        if (!probe_) {
            return result_e::Success;
        }
        const auto result = probe_(record);
        if (result == result_e::Success) {
            availability_[id] = available;
            return result;
        }
        if (result == result_e::FeatureUnsupported || result == result_e::CommandUnknown ||
            result == result_e::CommandNotSupported) {
            availability_[id] = unavailable;
            return result_e::FeatureUnsupported;
        }
        availability_[id] = failed;
        return result;
    }

    std::mutex mutex_;
    std::uint16_t product_id_ = 0;
    std::optional<FirmwareVersion> firmware_;
    std::optional<FirmwareVersion> second_version_;
    const std::vector<product_support_t<F>> records_;
    std::vector<const product_support_t<F>*> matched_;
    probe_t probe_;
    std::unordered_map<device_feature_e, verdict_e> availability_;
};

}  // namespace ulvor::dci
