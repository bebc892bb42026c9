#pragma once
// The shape of each family's check over its product table: every feature a row lists is
// written and then read through the family's own operation, and answers Success. A family
// that serves a listed feature without one of the two (an action has nothing to read, a
// status nothing to write) names it in its table of exceptions with the reason, and, where
// its answer is fixed, the answer it gives instead; a feature the exceptions name must not
// answer Success, so that a table of exceptions cannot outlive the code it excuses.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "dci/common/device_feature.h"
#include "dci/common/device_setting.h"
#include "dci/common/enum_names.h"
#include "dci/common/result.h"

namespace ulvor::dci::test {

enum class feature_operation_e { set, get };

struct without_operation_t {
    device_feature_e feature;
    feature_operation_e operation;
    const char* reason;
    std::optional<result_e> answer = std::nullopt;
};

// A product a row of the family's table names, and the features the row lists for it.
struct listed_row_t {
    std::string name;
    std::size_t table_row = 0;
    std::uint16_t product_id = 0;
    std::vector<device_feature_e> features;
};

// The products a row of a family's table names: its USB ids, its product ids, or (a table of
// pairs) the one product it is keyed by.
template <class Row>
std::vector<std::uint16_t> listed_products(const Row& row) {
    if constexpr (requires { row.usb_ids; }) {
        std::vector<std::uint16_t> products;
        for (const auto& id : row.usb_ids) {
            products.push_back(id.product_id);
        }
        return products;
    } else if constexpr (requires { row.product_ids; }) {
        return {row.product_ids.begin(), row.product_ids.end()};
    } else {
        return {row.first};
    }
}

// The features a row of a family's table lists, whatever its records carry with them.
template <class Row>
std::vector<device_feature_e> listed_row_features(const Row& row) {
    const auto& records = [&]() -> const auto& {
        if constexpr (requires { row.features; }) {
            return row.features;
        } else {
            return row.second;
        }
    }();
    std::vector<device_feature_e> features;
    for (const auto& record : records) {
        if constexpr (requires { record.description.feature; }) {
            features.push_back(record.description.feature);
        } else {
            features.push_back(record.feature);
        }
    }
    return features;
}

// One row for each product each row of the table names.
template <class Table>
std::vector<listed_row_t> listed_rows(const Table& table) {
    std::vector<listed_row_t> rows;
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (const auto product : listed_products(table[i])) {
            rows.push_back({fmt::format("row {} product {:#06x}", i, product), i, product, listed_row_features(table[i])});
        }
    }
    return rows;
}

// The family's answer to one operation on one listed feature of the row.
using feature_probe_t =
    std::function<result_e(const listed_row_t& row, device_feature_e feature, feature_operation_e operation)>;

// The value a check writes: a level for a volume setting, the camera value held for a
// camera value setting, else the first allowed value other than the one the device holds
// (so that the write reaches the device), Undefined for a feature without values.
inline setting_value_t value_to_write(const std::vector<feature_value_e>& allowed, const setting_value_t& held) {
    if (allowed.size() == 1 && allowed.front() == feature_value_e::VideoSetting) {
        const auto* video = std::get_if<video_value_t>(&held);
        return video ? *video : video_value_t{};
    }
    if (allowed.size() == 1 && allowed.front() == feature_value_e::VolumeSetting) {
        volume_level_t level;
        level.flag = 1;
        level.level = 50;
        level.max_level = 100;
        return level;
    }
    for (const auto value : allowed) {
        if (!std::holds_alternative<feature_value_e>(held) || std::get<feature_value_e>(held) != value) {
            return value;
        }
    }
    return allowed.empty() ? feature_value_e::Undefined : allowed.front();
}

// One probe through a family's settings object: a read, or a read and then a write of
// another allowed value.
template <typename Settings>
result_e read_or_write(Settings& settings, device_feature_e feature, feature_operation_e operation) {
    device_setting_t setting;
    setting.feature = feature;
    if (operation == feature_operation_e::get) {
        return settings.get_setting(setting);
    }
    settings.get_setting(setting);
    std::vector<feature_value_e> values;
    settings.get_list_of_values(feature, values);
    setting.value = value_to_write(values, setting.value);
    return settings.set_setting(setting);
}

inline void expect_listed_features_answer(const std::vector<listed_row_t>& rows,
                                          const std::vector<without_operation_t>& exceptions,
                                          const feature_probe_t& probe) {
    for (const auto& row : rows) {
        for (const auto feature : row.features) {
            for (const auto operation : {feature_operation_e::set, feature_operation_e::get}) {
                const without_operation_t* excused = nullptr;
                for (const auto& e : exceptions) {
                    if (e.feature == feature && e.operation == operation) {
                        excused = &e;
                    }
                }
                const result_e answer = probe(row, feature, operation);
                const std::string named = fmt::format("{}: {} {}", row.name, feature,
                                                      operation == feature_operation_e::get ? "read" : "written");
                if (!excused) {
                    EXPECT_EQ(answer, result_e::Success) << named;
                } else if (excused->answer) {
                    EXPECT_EQ(answer, *excused->answer) << named << " (" << excused->reason << ")";
                } else {
                    EXPECT_NE(answer, result_e::Success) << named << " (" << excused->reason << ")";
                }
            }
        }
    }
}

}  // namespace ulvor::dci::test
