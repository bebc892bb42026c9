#pragma once
// The settings the Trennic dongle feature layer offers, by product id and the second
// version the dongle layer reports: one UsageMode record whose lock is the usage-mode
// button on the device. The record's four operations are the Trennic family's; they are
// bound into a copy of the table through ITrennicDongleFeatureOperations.

#include <cstdint>
#include <functional>
#include <vector>

#include "dci/common/device_setting.h"
#include "dci/common/feature_description.h"
#include "dci/common/product_support.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class ITrennicPelnarparser;
// The Trennic unit a command is addressed to; its values belong to the Trennic protocol.
enum class trennic_slave_e : std::uint8_t;

struct trennic_dongle_feature_t {
    // 0 is locked, 1 unlocked.
    enum class lock_mode_e : std::int32_t {
        locked = 0,
        unlocked = 1,
    };

    feature_description_t description;
    std::function<result_e(ITrennicPelnarparser&, trennic_slave_e, device_setting_t&)> get_setting;
    std::function<result_e(ITrennicPelnarparser&, trennic_slave_e, const device_setting_t&)> set_setting;
    std::function<result_e(ITrennicPelnarparser&, trennic_slave_e, lock_mode_e)> set_lock_mode;
    std::function<result_e(ITrennicPelnarparser&, trennic_slave_e, lock_mode_e&)> get_lock_mode;
};

// The family's operations for a record (the table has only UsageMode).
class ITrennicDongleFeatureOperations {
public:
    virtual ~ITrennicDongleFeatureOperations() = default;
    // Fills the four operations of the record of `description.feature`.
    virtual void bind(trennic_dongle_feature_t& record) const = 0;
};

const trennic_dongle_feature_t& trennic_dongle_usage_mode_feature();

// With unbound records.
const std::vector<product_support_t<trennic_dongle_feature_t>>& trennic_dongle_feature_table();
std::vector<product_support_t<trennic_dongle_feature_t>> bind_trennic_dongle_feature_table(
    const ITrennicDongleFeatureOperations& operations);

}  // namespace ulvor::dci
