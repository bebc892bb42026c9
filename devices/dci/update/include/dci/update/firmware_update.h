#pragma once
// The base of every device family's firmware updater: the update thread, the checks before
// an update, the listener protocol through UpdateProgress, the system-sleep guard, the
// capture of failures and the hand-back of the device afterwards. A family supplies the
// transfer in perform_actual_firmware_update. An object serves any number of successive
// updates, one at a time; it must be owned by a shared_ptr for asynchronous updates.
// is_update_running, cancel_update and wait_for_update may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "dci/common/device_enums.h"
#include "dci/common/firmware_version.h"
#include "dci/common/update_listener.h"
#include "dci/common/worker_thread.h"
#include "dci/update/firmware_bundle.h"
#include "dci/update/updatable_device.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {

struct fw_update_options_t {
    bool asynchronous = false;
    // The first pair of a feature counts.
    std::vector<std::pair<fw_update_feature_e, fw_update_value_e>> feature_values;
    // The one component to update; Unknown for all.
    component_type_e update_component = component_type_e::Unknown;
};

struct fw_update_capabilities_t {
    bool can_be_updated_now = false;
    std::uint32_t background_update_mode = 0;
    bool requires_manual_reconnect = false;
    bool requires_legacy_tool = false;
    bool requires_usb_connection = false;
    bool charging_only_mode = false;
    bool recovery_mode_update = false;
    bool requires_docking = false;
    bool legacy_dfu_update = false;
    bool temporarily_missing_components = false;
    bool multiple_devices_connected = false;
    bool over_the_air_flags[3] = {false, false, false};
};

class FirmwareUpdate {
public:
    virtual ~FirmwareUpdate() = default;
    virtual result_e update_firmware_from_bundle(std::shared_ptr<FirmwareBundle> bundle,
                                                 std::shared_ptr<fw_update_options_t> options,
                                                 std::shared_ptr<UpdateListener> listener) = 0;
    virtual bool is_update_running() = 0;
    virtual result_e cancel_update() = 0;
    virtual void wait_for_update() = 0;
    virtual fw_update_capabilities_t get_update_capabilities(component_type_e component) = 0;
};

class CFirmwareUpdate : public FirmwareUpdate, public std::enable_shared_from_this<CFirmwareUpdate> {
public:
    explicit CFirmwareUpdate(std::shared_ptr<UpdatableDevice> device);
    ~CFirmwareUpdate() override;

    // Asynchronous: UpdateAlreadyRunning while an update runs, else Success at once.
    // Synchronous: the update's result.
    result_e update_firmware_from_bundle(std::shared_ptr<FirmwareBundle> bundle,
                                         std::shared_ptr<fw_update_options_t> options,
                                         std::shared_ptr<UpdateListener> listener) override;
    bool is_update_running() override { return update_running.load(); }
    // InvalidParameter unless a cancellable phase runs.
    result_e cancel_update() override;
    void wait_for_update() override;
    fw_update_capabilities_t get_update_capabilities(component_type_e component) override;

    // How the process keeps the system awake while updates run: called with true when
    // the first update starts and with false when the last one ends. Empty: nothing.
    static void set_stay_awake(std::function<void(bool)> stay_awake);

protected:
    // The family's transfer. The base has none: it reports the update as not supported.
    virtual void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                                UpdateProgress& progress);

    // True: skip this component. Throws InvalidComponent or FirmwareBundleInvalid when
    // the component cannot be skipped.
    bool is_update_required(const component_t& component, const std::string& component_version,
                            FirmwareBundle& bundle, const fw_update_options_t& options, bool single_component);
    // What a device back from its update's restart says it runs, against what it ran: the
    // release the bundle brought for `component` when the device is back at the one it ran
    // and the bundle names another (the image did not take), else empty.
    static std::string release_not_taken(const component_t& component, const FirmwareVersion& ran,
                                         const FirmwareVersion& back, FirmwareBundle& bundle);
    void verify_fw_update_options(const fw_update_options_t& options);
    void verify_device_state();

    std::shared_ptr<UpdatableDevice> device;
    WorkerThread worker;
    std::atomic<bool> cancel_requested{false};
    std::atomic<bool> update_running{false};

private:
    void update_firmware(FirmwareBundle& bundle, const fw_update_options_t& options,
                         const std::shared_ptr<UpdateProgress>& progress);
    // `gone`: the device went away during the update and is being removed.
    void hand_back(const std::shared_ptr<UpdateProgress>& progress, bool gone);
};

}  // namespace ulvor::dci
