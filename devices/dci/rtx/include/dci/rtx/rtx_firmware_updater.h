#pragma once
// The firmware update of an RTX base or dongle and of the headset connected to it: picks
// the components the bundle holds, pauses the base's enumeration, runs the DECT update
// engine per component over the base's protocol, waits for a base that took new firmware
// to restart twice and finalises the update. Runs on the update thread of its base class.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class CDevice;
class RtxDevice;

// The engine's time limit of one component, the waits for a restarted base and the
// finalisation's limit.
inline constexpr std::chrono::seconds rtx_fwu_timeout{1500};
inline constexpr std::chrono::milliseconds rtx_fwu_first_reboot_wait{90000};
inline constexpr std::chrono::milliseconds rtx_fwu_second_reboot_wait{5000};
inline constexpr std::chrono::seconds rtx_fwu_finalize_timeout{20};

struct update_component_t {
    std::shared_ptr<CDevice> device;
    component_t component;
    bool is_base = false;
    std::string version;
};

enum class update_component_result_e : std::int32_t { Continue = 0, Stop = 1 };

class RtxFirmwareUpdater : public CFirmwareUpdate {
public:
    explicit RtxFirmwareUpdater(std::shared_ptr<RtxDevice> device);

    void wait_for_update() override;
    fw_update_capabilities_t get_update_capabilities(component_type_e component) override;

    std::vector<update_component_t> select_components(FirmwareBundle& bundle, const fw_update_options_t& options);
    update_component_result_e update_component(const update_component_t& entry, FirmwareBundle& bundle,
                                               UpdateProgress& progress);

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override;

private:
    RtxDevice* rtx_device_;
};

}  // namespace ulvor::dci
