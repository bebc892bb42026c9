#pragma once
// The settings of a Conexant CX2077x/CX2198x device: which it offers (the capability
// table matched to its product and firmware) and reading and writing the EU limiter,
// convenient call and the LED colour through its memory operation. The EU limiter can be
// locked: one hour after locking the device is checked once and a limiter changed on it
// is put back; the value read is reported to the device's callback.

#include <functional>
#include <mutex>
#include <optional>

#include "dci/common/feature_registry.h"
#include "dci/common/hardware_id.h"
#include "dci/common/task_queue.h"
#include "dci/conexant/cxnt_feature_tables.h"
#include "dci/conexant/cxnt_memory_operation.h"
#include "dci/device/device_settings.h"

namespace ulvor::dci {

class LockableEULimiter {
public:
    // Value 1 on, 2 off.
    using callback_t = std::function<void(std::uint32_t)>;

    // How long after locking the device is checked.
    static constexpr std::chrono::milliseconds check_delay{3'600'000};

    LockableEULimiter(CxntMemoryOperation& memop, TaskQueue& queue) : queue_(queue), memop_(memop) {}

    void set_callback(callback_t callback);
    result_e set_eu_limiter(std::uint32_t value);
    void lock();
    void unlock();
    bool is_locked();
    // Touches only the handle of the check; any thread.
    void stop_polling();

private:
    void start_polling();
    void enforce_eu_limiter();

    TaskQueue& queue_;
    // 0 last set or seen on, 1 off, 2 never set.
    int disabled_ = 2;
    // 0 locked; 2 at construction, 1 after an unlock.
    int unlocked_ = 2;
    std::optional<callback_t> callback_;
    std::mutex mutex_;
    CxntMemoryOperation& memop_;
    std::mutex handle_mutex_;
    TaskHandle check_;
};

class CxntFeatures : public DeviceFeatures {
public:
    CxntFeatures(LockableEULimiter& limiter, CxntMemoryOperation& memop);

    result_e is_feature_supported(device_feature_e feature) override;
    result_e get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e lock_feature(device_feature_e feature) override;
    result_e unlock_feature(device_feature_e feature) override;
    result_e is_feature_locked(device_feature_e feature, bool& locked) override;
    // Throws std::bad_variant_access when the value is not a feature_value_e.
    result_e set_setting(const device_setting_t& setting) override;
    result_e get_setting(device_setting_t& setting) override;

    void set_device_details(const hardware_id_t& id, const FirmwareVersion& version);

private:
    LockableEULimiter& limiter_;
    CxntMemoryOperation& memop_;
    feature_registry<cxnt_feature_t> registry_;
};

}  // namespace ulvor::dci
