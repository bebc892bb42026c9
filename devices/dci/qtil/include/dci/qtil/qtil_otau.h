#pragma once
// The over-the-air update of a Qtil device through its command protocol. The device keeps
// each updatable component (the application's subcomponents, each voice-prompt language)
// in partitions: OTAU logs the device's update state and makes one OTAComponentUpdater per
// component of the bundle; an updater asks the device for a free partition, connects to it
// with the image's size and checksum, sends the image in the blocks the device asks for
// and, for the update as a whole, asks the device to activate what it received. Used on
// the update thread for one update; failures leave as dci_exception.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dci/common/component.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "dci/update/firmware_bundle.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {

struct partition_id_t {
    std::uint16_t component = 0;
    std::uint16_t subcomponent = 0;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
};
std::string to_string(const partition_id_t& partition);

inline constexpr std::uint16_t application_component = 0x0000;
inline constexpr std::uint16_t voice_prompt_component = 0x0100;
// The application subcomponents the update knows: a headset (or earbud set) and its parts,
// and the category and subcategory under which the device lists them.
inline constexpr std::uint16_t last_application_subcomponent = 0x0002;
inline constexpr std::uint8_t application_subcomponent_category = 0x00;
inline constexpr std::uint16_t application_subcomponent_subcategory = 0x0000;

// The data command of a transfer and the largest block the device takes.
struct upgrade_capabilities_t {
    IQtilPelnarParser::upgrade_capabilities_command_e command =
        IQtilPelnarParser::upgrade_capabilities_command_e::ProcessData;
    std::uint16_t max_payload_size = 64;
};
// What a device that cannot tell its capabilities takes.
inline constexpr upgrade_capabilities_t legacy_upgrade_capabilities{};

// The data command for a device's commands and largest block, the first of the preferred
// commands (ProcessData620, 488, 232, then the plain one for up to 84 bytes) that the
// device takes and that carries its block; with a parent's commands, only those both
// take. Throws ParentChildCapabilitiesDontMatch or FirmwarePayloadCannotBeDeduced.
upgrade_capabilities_t agree_upgrade_capabilities(
    const std::set<IQtilPelnarParser::upgrade_capabilities_command_e>* parent_commands,
    std::set<IQtilPelnarParser::upgrade_capabilities_command_e> commands, std::uint16_t max_payload_size);
std::string command_name(IQtilPelnarParser::upgrade_capabilities_command_e command);

// Status values of the data, connect and activate answers.
inline constexpr std::uint16_t process_data_ack = 0;
inline constexpr std::uint16_t process_data_nack = 1;
inline constexpr std::uint16_t process_data_disconnect = 3;
inline constexpr std::uint16_t activation_battery_low = 4;
inline constexpr std::uint16_t activation_missing_components = 5;

using pause_t = std::function<void(std::chrono::milliseconds)>;

class OTAU;

class OTAComponentUpdater {
public:
    // A busy device is asked again after the first pause, then up to the retries apart.
    static constexpr std::chrono::milliseconds busy_pause{2000};
    static constexpr int busy_retries = 15;
    // A block is sent at most this often while the device answers NACK.
    static constexpr int block_attempts = 3;
    // The transfer is given up when the device asks for one block this often in a row.
    static constexpr int stall_repeats = 5;

    // Throws InvalidComponent for an unknown component, FirmwareBundleInvalid without an
    // image and InvalidParameter for a data command the updater cannot send.
    OTAComponentUpdater(UpdateProgress& progress, IQtilPelnarParser& parser, const partition_id_t& partition,
                        std::shared_ptr<const std::vector<std::uint8_t>> image, const component_t& component,
                        bool depends_on_next, std::size_t stage, const OTAU& otau);

    // True when the partition is connected and the transfer may start, false when the
    // component is to be skipped.
    bool prepare();
    // Sends the image from where the device asked for it; UpdateCancelled once the flag is set.
    void update(const std::atomic<bool>& cancel);
    void activate(upgrade_activation_type_e type);

    const component_t& component() const { return component_; }
    bool depends_on_next() const { return depends_on_next_; }
    std::size_t stage() const { return stage_; }
    bool is_voice_prompt() const;
    std::uint16_t subcomponent() const { return partition_.subcomponent; }
    const partition_id_t& partition() const { return partition_; }
    std::uint32_t offset() const { return offset_; }
    std::string description() const;

private:
    using process_data_t = std::function<result_e(const std::uint8_t*, std::uint16_t, std::uint16_t&)>;

    result_e upgrade_get_partition_handle(std::uint16_t& handle, bool& upgrade_needed);
    result_e upgrade_connect(std::uint16_t handle, const std::array<std::uint8_t, 16>& md5);
    result_e send_fw_block();
    process_data_t get_process_data_command(IQtilPelnarParser::upgrade_capabilities_command_e command);

    UpdateProgress& progress_;
    IQtilPelnarParser& parser_;
    partition_id_t partition_;
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
    component_t component_;
    bool depends_on_next_;
    std::size_t stage_;
    std::uint16_t max_payload_size_;
    pause_t pause_;
    process_data_t process_data_;
    std::uint32_t offset_ = 0;
    std::uint32_t next_offset_ = 0;
};

using component_updaters_t = std::vector<std::unique_ptr<OTAComponentUpdater>>;

class OTAU {
public:
    OTAU(const upgrade_capabilities_t& capabilities, IQtilPelnarParser& parser, FirmwareBundle& bundle,
         pause_t pause = {});

    // Logs the software version, the activation status and the partition table; failures
    // are logged only.
    void log_device_state();
    void add_application_updaters(const component_t& component, UpdateProgress& progress,
                                  component_updaters_t& updaters);
    void add_voice_prompt_updater(const component_t& component, UpdateProgress& progress,
                                  component_updaters_t& updaters);

    const upgrade_capabilities_t& capabilities() const { return capabilities_; }
    // The pause between a busy device's retries; a real sleep unless replaced.
    const pause_t& pause() const { return pause_; }

private:
    bool component_version(const component_t& component, partition_id_t& partition);

    upgrade_capabilities_t capabilities_;
    IQtilPelnarParser& parser_;
    FirmwareBundle& bundle_;
    pause_t pause_;
};

}  // namespace ulvor::dci
