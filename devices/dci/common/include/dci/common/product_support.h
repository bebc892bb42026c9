#pragma once
// One row of a family's capability table: the USB products it names, the firmware range
// and minimum second (protocol or base) version it needs, and the feature records it
// then offers. The selection rules below are shared by every family that keeps such a
// table: rows are kept in table order by product id, and the first eligible kept row that
// holds a feature answers for it.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "dci/common/feature_description.h"
#include "dci/common/firmware_version.h"
#include "dci/common/product_ids.h"
#include "dci/common/result.h"

namespace ulvor::dci {

// A USB identity of a capability row: vendor id, product id and a third word (0).
struct usb_id_t {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint16_t version = 0;
    friend bool operator==(const usb_id_t&, const usb_id_t&) = default;
};

// An optional minimum and an optional maximum, both inclusive.
struct version_range_t {
    std::optional<FirmwareVersion> min;
    std::optional<FirmwareVersion> max;

    version_range_t() = default;
    explicit version_range_t(FirmwareVersion minimum) : min(std::move(minimum)) {}

    bool holds(const FirmwareVersion& version) const {
        return (!min || version >= *min) && (!max || version <= *max);
    }
};

// The description of a record: the record itself or its `description` member.
template <typename F>
const feature_description_t& description_of(const F& record) {
    if constexpr (std::is_same_v<F, feature_description_t>) {
        return record;
    } else {
        return record.description;
    }
}

template <typename F>
struct product_support_t {
    std::vector<usb_id_t> usb_ids;
    std::vector<version_range_t> version_ranges;
    std::optional<FirmwareVersion> min_version;
    std::vector<F> features;

    product_support_t& with_product_ids(const std::vector<std::uint16_t>& product_ids) {
        usb_ids.clear();
        for (const auto product_id : product_ids) {
            usb_ids.push_back({ulvor_vendor_id, product_id, 0});
        }
        return *this;
    }
    product_support_t& with_version_ranges(std::vector<version_range_t> ranges) {
        version_ranges = std::move(ranges);
        return *this;
    }
    product_support_t& with_min_version(FirmwareVersion version) {
        min_version = std::move(version);
        return *this;
    }
    product_support_t& with_features(std::vector<F> records) {
        features = std::move(records);
        return *this;
    }

    // Only the product id is compared.
    bool names_product(std::uint16_t product_id) const {
        for (const auto& id : usb_ids) {
            if (id.product_id == product_id) {
                return true;
            }
        }
        return false;
    }

    // A version that was not reported (or is not valid) passes its check.
    bool is_eligible(const std::optional<FirmwareVersion>& firmware,
                     const std::optional<FirmwareVersion>& second_version) const {
        if (!version_ranges.empty() && firmware && firmware->is_valid()) {
            bool held = false;
            for (const auto& range : version_ranges) {
                held = held || range.holds(*firmware);
            }
            if (!held) {
                return false;
            }
        }
        if (min_version && second_version && second_version->is_valid() && *second_version < *min_version) {
            return false;
        }
        return true;
    }

    const F* find(device_feature_e feature) const {
        for (const auto& record : features) {
            if (description_of(record).feature == feature) {
                return &record;
            }
        }
        return nullptr;
    }
};

// What a device reports of itself for the selection.
struct device_versions_t {
    std::uint16_t product_id = 0;
    std::optional<FirmwareVersion> firmware;
    std::optional<FirmwareVersion> second_version;
};

// A feature's record, or why there is none.
template <typename F>
struct feature_lookup_t {
    const F* record = nullptr;
    result_e result = result_e::FeatureUnsupported;
};

// The first eligible row naming the product that holds the feature answers;
// FeatureUnsupported when no such row holds it, SettingRequiresFwUpdate when rows hold it
// but none is eligible.
template <typename F>
feature_lookup_t<F> find_feature(const std::vector<product_support_t<F>>& table, const device_versions_t& device,
                                 device_feature_e feature) {
    feature_lookup_t<F> answer;
    for (const auto& row : table) {
        if (!row.names_product(device.product_id)) {
            continue;
        }
        const F* record = row.find(feature);
        if (!record) {
            continue;
        }
        if (row.is_eligible(device.firmware, device.second_version)) {
            return {record, result_e::Success};
        }
        answer.result = result_e::SettingRequiresFwUpdate;
    }
    return answer;
}

// Every record of every eligible row naming the product, in row order.
template <typename F>
std::vector<const F*> list_features(const std::vector<product_support_t<F>>& table, const device_versions_t& device) {
    std::vector<const F*> records;
    for (const auto& row : table) {
        if (row.names_product(device.product_id) && row.is_eligible(device.firmware, device.second_version)) {
            for (const auto& record : row.features) {
                records.push_back(&record);
            }
        }
    }
    return records;
}

}  // namespace ulvor::dci
