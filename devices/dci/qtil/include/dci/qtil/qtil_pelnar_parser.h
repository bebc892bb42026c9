#pragma once
// The typed Pelnar command interface of one Qtil endpoint: each operation sends one or two
// commands through the generated command layer (which it owns) and gives the answer its
// meaning: status words checked, values checked against those the system knows, widths,
// booleans, Bluetooth addresses, names and versions converted, failures logged. Outputs
// are written only on Success unless an operation says otherwise. No state and no lock:
// any thread may call it; the device's broker lets one exchange run at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dci/common/device_enums.h"
#include "dci/common/device_setting.h"
#include "dci/common/firmware_version.h"
#include "dci/common/result.h"
#include "dci/common/text.h"
#include "dci/qtil/qtil_pelnar_generated.h"

namespace ulvor::dci {

using bdaddr_t = bd_address_t;

// One component as the device describes it.
struct component_info_t {
    std::uint16_t index = 0;
    std::uint16_t subcomponent = 0;
    std::uint16_t component = 0;
    std::uint16_t interface = 0;
    std::uint16_t status = 0;
    std::uint16_t upgrade_type = 0;
    std::uint16_t pid = 0;
    FirmwareVersion version;
    std::string serial_number;
    // Filled by the device that makes a component device of it.
    std::string product_name;
    std::string vendor_name;
    std::uint16_t vid = 0;
    std::uint16_t bcd = 0;
};


class IQtilPelnarParser {
public:
    using upgrade_activation_type_e = ulvor::dci::upgrade_activation_type_e;
    // The data commands a device takes for an over-the-air transfer.
    enum class upgrade_capabilities_command_e : std::int32_t {
        ProcessData = 0,
        ProcessData232 = 1,
        ProcessData488 = 2,
        ProcessData620 = 3,
        GetProtocolVersion = 4,
    };
    using words40_t = std::array<std::uint16_t, 40>;
    using unit_t = std::array<std::uint16_t, 4>;

    virtual ~IQtilPelnarParser() = default;
    virtual std::shared_ptr<broker_queue_t> subscribe_events() = 0;
    virtual void dump_upgrade_resume_info(const std::string& label) = 0;
    virtual result_e get_device_state(std::uint16_t& state) = 0;
    virtual result_e get_protocol_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) = 0;
    virtual result_e upgrade_is_supported() = 0;
    virtual result_e get_dfu_type(std::uint32_t& mode) = 0;
    virtual result_e enter_dfu() = 0;
    virtual result_e get_sw_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) = 0;
    virtual result_e get_system_release_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) = 0;
    virtual result_e get_num_partition_handles(std::uint16_t& count) = 0;
    virtual result_e get_partition_handle(std::uint16_t index, std::uint16_t& handle) = 0;
    virtual result_e get_partition_info(std::uint16_t handle, Component_Component_e& component,
                                        Component_Subcomponent_e& subcomponent, std::uint16_t& major,
                                        std::uint16_t& minor, std::uint16_t& patch) = 0;
    virtual result_e get_activation_status(std::uint8_t& status) = 0;
    virtual result_e get_available_partition_handle(Component_Component_e component, Component_Subcomponent_e subcomponent,
                                                    std::uint16_t major, std::uint16_t minor, std::uint16_t patch,
                                                    bool& upgrade_needed, std::uint16_t& handle) = 0;
    virtual result_e get_active_partition_handle(Component_Component_e component, std::uint16_t& handle) = 0;
    virtual result_e get_vp_language(std::uint16_t& language) = 0;
    virtual result_e set_vp_language(std::uint16_t language) = 0;
    virtual result_e get_upgrade_capabilities(std::set<upgrade_capabilities_command_e>& commands,
                                              std::uint16_t& max_payload_size) = 0;
    virtual result_e upgrade_connect(Component_Subcomponent_e subcomponent, std::uint16_t partition_handle,
                                     std::uint32_t total_size, std::uint16_t max_packet_size,
                                     const std::array<std::uint8_t, 8>& checksum, std::uint16_t major,
                                     std::uint16_t minor, std::uint16_t patch, std::uint16_t& status,
                                     std::uint32_t& offset) = 0;
    virtual result_e process_data(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                  Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) = 0;
    virtual result_e process_data232(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                     Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) = 0;
    virtual result_e process_data488(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                     Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) = 0;
    virtual result_e process_data620(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                     Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) = 0;
    virtual result_e upgrade_activate(upgrade_activation_type_e type, std::uint16_t& status) = 0;
    virtual result_e get_device_audio_mode(std::uint32_t& mode) = 0;
    virtual result_e get_bd_address(bdaddr_t& address) = 0;
    virtual result_e get_serial(std::array<std::uint8_t, 8>& serial) = 0;
    virtual result_e serial_get(std::array<std::uint8_t, 32>& serial) = 0;
    // Sends the units given (at most 17).
    virtual result_e serial_set(std::span<const std::uint16_t> serial) = 0;
    virtual result_e get_device_id(std::array<std::uint8_t, 48>& id) = 0;
    virtual result_e get_boot_mode(std::uint16_t& mode) = 0;
    virtual result_e set_boot_mode(const std::uint16_t& mode) = 0;
    virtual result_e clear_link_keys() = 0;
    virtual result_e enable_pairing() = 0;
    virtual result_e get_connected_device_bd_address(bdaddr_t& address) = 0;
    virtual result_e warm_reboot() = 0;
    virtual result_e get_pskey(std::uint16_t key, std::uint16_t& length, words40_t& data) = 0;
    // InvalidParameter, unsent, for a count above 40 or above the words given.
    virtual result_e set_pskey(std::uint16_t key, std::uint16_t count, std::span<const std::uint16_t> words) = 0;
    virtual result_e get_number_of_sub_devices(std::uint16_t& count) = 0;
    virtual result_e get_sub_devices_connected(std::uint16_t& mask) = 0;
    virtual result_e get_vendor_id(std::uint16_t& id) = 0;
    virtual result_e get_product_id(std::uint16_t& id) = 0;
    virtual result_e get_product_string(words40_t& text) = 0;
    virtual result_e get_manufacturer_string(words40_t& text) = 0;
    virtual result_e set_multipoint_connection_in_sco(bool on) = 0;
    virtual result_e get_multipoint_connection_in_sco(bool& on) = 0;
    virtual result_e get_bt_support_status(bool& on) = 0;
    virtual result_e configure_bt_support(std::uint8_t option) = 0;
    virtual result_e get_device_pdl_mode(std::uint32_t& mode) = 0;
    virtual result_e set_device_pdl_mode(std::uint8_t mode) = 0;
    virtual result_e get_ring_feature_support(bool& on) = 0;
    virtual result_e configure_ring_feature_support(std::uint8_t option) = 0;
    virtual result_e get_audio_prompts_mode(std::uint32_t& mode) = 0;
    virtual result_e set_audio_prompts_mode(std::uint8_t mode) = 0;
    virtual result_e configure_call_merge(std::uint8_t mode) = 0;
    virtual result_e get_call_merge_state(bool& on) = 0;
    virtual result_e factory_reset() = 0;
    virtual result_e set_optimized_mic_setting(bool on) = 0;
    virtual result_e get_optimized_mic_setting(bool& on) = 0;
    virtual result_e set_volume_limiter(std::uint8_t limiter) = 0;
    virtual result_e get_volume_limiter(std::uint32_t& limiter) = 0;
    virtual result_e set_anc_state(std::uint16_t state) = 0;
    virtual result_e get_anc_state(std::uint32_t& state) = 0;
    virtual result_e set_sidetone_gain(std::uint32_t gain) = 0;
    virtual result_e get_sidetone_gain(std::uint8_t& gain) = 0;
    virtual result_e set_pc_sound_priority(std::uint8_t priority) = 0;
    virtual result_e get_pc_sound_priority(std::uint32_t& priority) = 0;
    virtual result_e get_component_info(std::uint16_t index, component_info_t& info) = 0;
    // CommandInvalidPacket for a count the answer cannot hold (42 and 21 subcomponents).
    virtual result_e get_sub_component_list(std::uint8_t category, std::uint16_t subcategory,
                                            std::vector<std::uint16_t>& list) = 0;
    virtual result_e get_all_sub_components_list(std::vector<std::uint16_t>& active,
                                                 std::vector<std::uint16_t>& inactive) = 0;
    virtual result_e configure_pc_sound_priority_mmi(std::uint8_t state) = 0;
    virtual result_e get_general_setting_word3_bit2(bool& on) = 0;
    virtual result_e configure_device_pdl_mode_mmi(std::uint8_t option) = 0;
    virtual result_e get_device_pdl_mode_mmi_state(bool& on) = 0;
    virtual result_e get_general_setting_word2_bit9(bool& on) = 0;
    virtual result_e configure_clear_pairing_list_mmi(std::uint8_t option) = 0;
    virtual result_e get_clear_pairing_list_mmi_support(bool& on) = 0;
    virtual result_e configure_factory_reset_mmi(std::uint8_t option) = 0;
    virtual result_e get_factory_reset_mmi_support(bool& on) = 0;
    virtual result_e configure_optimized_mic_setting_mmi(std::uint8_t mode) = 0;
    virtual result_e get_general_setting_word3_bit13(bool& on) = 0;
    virtual result_e configure_audio_prompts_mode_mmi(std::uint32_t mode) = 0;
    virtual result_e get_general_setting_word2_bit5(bool& on) = 0;
    virtual result_e get_bt_local_name(std::string& name) = 0;
    virtual result_e set_bt_local_name(const std::string& name) = 0;
    virtual result_e lock_unlock_remote_device(const bdaddr_t& address, bool lock) = 0;
    virtual result_e delete_paired_device(const bdaddr_t& address) = 0;
    virtual result_e get_remote_ag_attribute_values(std::uint8_t index, paired_device_t& device) = 0;
    virtual result_e override_link_policy(const bdaddr_t& address, bool on) = 0;
    virtual result_e get_number_of_link_keys(std::uint32_t& count) = 0;
    virtual result_e device_event_control(std::uint32_t mode) = 0;
    virtual result_e enable_disable_auto_power_off_timer(std::uint8_t option) = 0;
    virtual result_e get_auto_power_off_status(std::uint8_t& status) = 0;
    virtual result_e set_auto_power_off_timer_value(std::uint16_t value) = 0;
    virtual result_e get_auto_power_off_timer_value(std::uint32_t& value) = 0;
    virtual result_e configure_auto_pause_pcmusic_on_pccall(std::uint8_t state) = 0;
    virtual result_e get_auto_pause_pcmusic_on_pccall(std::uint8_t& state) = 0;
    virtual result_e get_remote_device_info(std::uint8_t tdl_position, std::uint8_t& cpl_index,
                                            std::uint8_t& connection_status, std::string& name) = 0;
    virtual result_e get_dongle_boot_audio_mode(std::uint32_t& mode) = 0;
    virtual result_e set_dongle_boot_audio_mode(std::uint8_t mode) = 0;
    virtual result_e set_noise_reduction(std::uint8_t level) = 0;
    virtual result_e get_noise_reduction(std::uint32_t& level) = 0;
    virtual result_e set_bidir_audio_link_latency(std::uint16_t latency) = 0;
    virtual result_e get_bidir_audio_link_latency(std::uint16_t& latency) = 0;
    virtual result_e get_proximity_mode(std::uint32_t& mode) = 0;
    virtual result_e set_proximity_mode(std::uint16_t mode) = 0;
    virtual result_e get_wearing_detection_behaviour(std::uint8_t control_type, std::uint32_t& behaviour) = 0;
    virtual result_e set_wearing_detection_behaviour(std::uint8_t control_type, std::uint8_t mode) = 0;
    virtual result_e get_battery_percent(std::uint8_t& percent) = 0;
    virtual result_e get_charging_status(std::uint32_t& status) = 0;
    virtual result_e set_input_events_state(std::uint8_t state, std::uint8_t event_id) = 0;
    virtual result_e get_input_events(std::uint8_t event_id, std::uint32_t& state) = 0;
    virtual result_e set_battery_events(std::uint8_t mode) = 0;
    virtual result_e get_battery_events(std::uint32_t& mode) = 0;
    virtual result_e set_virtual_sound_mode(std::uint8_t mode) = 0;
    virtual result_e get_virtual_sound_mode(std::uint16_t& mode) = 0;
    virtual result_e set_boom_arm_placement(std::uint8_t placement) = 0;
    virtual result_e get_boom_arm_placement(std::uint8_t& placement) = 0;
    virtual result_e set_sound_normalizer(std::uint8_t state) = 0;
    virtual result_e get_sound_normalizer(std::uint8_t& state) = 0;
    virtual result_e set_tone_state_during_call(std::uint8_t state) = 0;
    virtual result_e get_tone_state_during_call(std::uint8_t& state) = 0;
    virtual result_e set_boom_arm_action(std::uint8_t action, std::uint8_t state) = 0;
    virtual result_e get_boom_arm_action(std::uint8_t action, std::uint8_t& state) = 0;
    virtual result_e get_anc_and_talk_through_mode(std::uint8_t& mode) = 0;
    virtual result_e set_anc_and_talk_through_mode(std::uint8_t mode) = 0;
    virtual result_e get_adjustable_anc_level(std::uint8_t& level) = 0;
    virtual result_e set_adjustable_anc_level(std::uint8_t level) = 0;
    virtual result_e get_max_adjustable_anc_level(std::uint8_t& level) = 0;
    virtual result_e get_adjustable_hear_through_level(std::uint8_t& level) = 0;
    virtual result_e set_adjustable_hear_through_level(std::uint8_t level) = 0;
    virtual result_e get_max_adjustable_hear_through_level(std::uint8_t& level) = 0;
    virtual result_e set_talk_while_mute_led_indication(std::uint8_t state) = 0;
    virtual result_e get_talk_while_mute_led_indication(std::uint8_t& state) = 0;
    virtual result_e set_interrupt_music_state(std::uint8_t state) = 0;
    virtual result_e get_interrupt_music_state(std::uint8_t& state) = 0;
    virtual result_e set_disable_hear_through_in_Call(std::uint8_t state) = 0;
    virtual result_e get_disable_hear_through_in_Call(std::uint8_t& state) = 0;
    virtual result_e set_adaptive_anc_status(std::uint8_t state) = 0;
    virtual result_e get_adaptive_anc_status(std::uint8_t& state) = 0;
    virtual result_e set_boomarm_action(std::uint8_t action, std::uint8_t state) = 0;
    virtual result_e get_dock_undock_action(std::uint8_t action, std::uint8_t& state) = 0;
    virtual result_e cancel_pairing_mode() = 0;
    virtual result_e production_reset() = 0;
    virtual result_e set_output_control_led(std::uint8_t led, std::uint8_t state) = 0;
    virtual result_e set_out_of_range_notification(std::uint8_t state) = 0;
    virtual result_e get_out_of_range_notification(std::uint8_t& state) = 0;
    virtual result_e set_speech_enhancement_status(std::uint8_t state) = 0;
    virtual result_e get_speech_enhancement_status(std::uint8_t& state) = 0;
    virtual result_e disconnect() = 0;
    virtual result_e set_busylight_state(std::uint8_t state) = 0;
    virtual result_e get_busylight_state(std::uint8_t& state) = 0;
    virtual result_e get_battery_level_and_state(std::uint16_t& valid_entries, unit_t& unit_1, unit_t& unit_2,
                                                 unit_t& unit_3, unit_t& unit_4) = 0;
    virtual result_e set_incoming_call_ringtone_type(std::uint8_t type) = 0;
    virtual result_e get_incoming_call_ringtone_type(std::uint8_t& type) = 0;
    virtual result_e get_mmi_actions(std::uint8_t mode, std::uint8_t device, std::uint8_t button, std::uint8_t gesture,
                                     std::uint16_t& action) = 0;
    virtual result_e set_mmi_actions(std::uint8_t mode, std::uint8_t device, std::uint8_t button, std::uint8_t gesture,
                                     std::uint16_t action) = 0;
    virtual result_e get_sound_preset(std::uint32_t& preset) = 0;
    virtual result_e set_sound_preset(std::uint16_t preset) = 0;
    virtual result_e upgrade_claim(std::uint32_t client_id) = 0;
    virtual result_e upgrade_release(std::uint32_t client_id) = 0;
    virtual result_e get_encryption_state(std::uint16_t& state) = 0;
    virtual result_e get_button_control(std::uint16_t& control) = 0;
    virtual result_e configure_button_control(std::uint16_t control) = 0;
    virtual result_e get_display_name(words40_t& text) = 0;
    virtual result_e get_product_guid(std::array<std::uint16_t, 36>& text) = 0;
    virtual result_e get_bt_role_switch(std::uint8_t& mode) = 0;
    virtual result_e set_bt_role_switch(std::uint8_t mode) = 0;
    virtual result_e get_dictation_mode(std::uint8_t& mode) = 0;
    virtual result_e set_dictation_mode(std::uint8_t mode) = 0;
    virtual result_e is_firmware_compatible(std::uint16_t major, std::uint16_t minor, std::uint16_t patch,
                                            std::uint16_t method, std::uint16_t& status,
                                            std::optional<std::uint16_t>& suggested_method) = 0;
    virtual result_e activate_kovrand_blacklisting() = 0;
};

const char* upgrade_capabilities_command_text(IQtilPelnarParser::upgrade_capabilities_command_e command);
std::string to_string(IQtilPelnarParser::upgrade_capabilities_command_e command);

class QtilPelnarParser : public IQtilPelnarParser {
public:
    explicit QtilPelnarParser(std::unique_ptr<IQtilPelnarparserGenerated> generated);
    ~QtilPelnarParser() override;

    std::shared_ptr<broker_queue_t> subscribe_events() override;
    void dump_upgrade_resume_info(const std::string& label) override;
    result_e get_device_state(std::uint16_t& state) override;
    result_e get_protocol_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) override;
    result_e upgrade_is_supported() override;
    result_e get_dfu_type(std::uint32_t& mode) override;
    result_e enter_dfu() override;
    result_e get_sw_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) override;
    result_e get_system_release_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) override;
    result_e get_num_partition_handles(std::uint16_t& count) override;
    result_e get_partition_handle(std::uint16_t index, std::uint16_t& handle) override;
    result_e get_partition_info(std::uint16_t handle, Component_Component_e& component, Component_Subcomponent_e& subcomponent, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) override;
    result_e get_activation_status(std::uint8_t& status) override;
    result_e get_available_partition_handle(Component_Component_e component, Component_Subcomponent_e subcomponent, std::uint16_t major, std::uint16_t minor, std::uint16_t patch, bool& upgrade_needed, std::uint16_t& handle) override;
    result_e get_active_partition_handle(Component_Component_e component, std::uint16_t& handle) override;
    result_e get_vp_language(std::uint16_t& language) override;
    result_e set_vp_language(std::uint16_t language) override;
    result_e get_upgrade_capabilities(std::set<upgrade_capabilities_command_e>& commands, std::uint16_t& max_payload_size) override;
    result_e upgrade_connect(Component_Subcomponent_e subcomponent, std::uint16_t partition_handle, std::uint32_t total_size, std::uint16_t max_packet_size, const std::array<std::uint8_t, 8>& checksum, std::uint16_t major, std::uint16_t minor, std::uint16_t patch, std::uint16_t& status, std::uint32_t& offset) override;
    result_e process_data(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count, Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) override;
    result_e process_data232(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count, Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) override;
    result_e process_data488(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count, Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) override;
    result_e process_data620(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count, Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) override;
    result_e upgrade_activate(upgrade_activation_type_e type, std::uint16_t& status) override;
    result_e get_device_audio_mode(std::uint32_t& mode) override;
    result_e get_bd_address(bdaddr_t& address) override;
    result_e get_serial(std::array<std::uint8_t, 8>& serial) override;
    result_e serial_get(std::array<std::uint8_t, 32>& serial) override;
    result_e serial_set(std::span<const std::uint16_t> serial) override;
    result_e get_device_id(std::array<std::uint8_t, 48>& id) override;
    result_e get_boot_mode(std::uint16_t& mode) override;
    result_e set_boot_mode(const std::uint16_t& mode) override;
    result_e clear_link_keys() override;
    result_e enable_pairing() override;
    result_e get_connected_device_bd_address(bdaddr_t& address) override;
    result_e warm_reboot() override;
    result_e get_pskey(std::uint16_t key, std::uint16_t& length, words40_t& data) override;
    result_e set_pskey(std::uint16_t key, std::uint16_t count, std::span<const std::uint16_t> words) override;
    result_e get_number_of_sub_devices(std::uint16_t& count) override;
    result_e get_sub_devices_connected(std::uint16_t& mask) override;
    result_e get_vendor_id(std::uint16_t& id) override;
    result_e get_product_id(std::uint16_t& id) override;
    result_e get_product_string(words40_t& text) override;
    result_e get_manufacturer_string(words40_t& text) override;
    result_e set_multipoint_connection_in_sco(bool on) override;
    result_e get_multipoint_connection_in_sco(bool& on) override;
    result_e get_bt_support_status(bool& on) override;
    result_e configure_bt_support(std::uint8_t option) override;
    result_e get_device_pdl_mode(std::uint32_t& mode) override;
    result_e set_device_pdl_mode(std::uint8_t mode) override;
    result_e get_ring_feature_support(bool& on) override;
    result_e configure_ring_feature_support(std::uint8_t option) override;
    result_e get_audio_prompts_mode(std::uint32_t& mode) override;
    result_e set_audio_prompts_mode(std::uint8_t mode) override;
    result_e configure_call_merge(std::uint8_t mode) override;
    result_e get_call_merge_state(bool& on) override;
    result_e factory_reset() override;
    result_e set_optimized_mic_setting(bool on) override;
    result_e get_optimized_mic_setting(bool& on) override;
    result_e set_volume_limiter(std::uint8_t limiter) override;
    result_e get_volume_limiter(std::uint32_t& limiter) override;
    result_e set_anc_state(std::uint16_t state) override;
    result_e get_anc_state(std::uint32_t& state) override;
    result_e set_sidetone_gain(std::uint32_t gain) override;
    result_e get_sidetone_gain(std::uint8_t& gain) override;
    result_e set_pc_sound_priority(std::uint8_t priority) override;
    result_e get_pc_sound_priority(std::uint32_t& priority) override;
    result_e get_component_info(std::uint16_t index, component_info_t& info) override;
    result_e get_sub_component_list(std::uint8_t category, std::uint16_t subcategory, std::vector<std::uint16_t>& list) override;
    result_e get_all_sub_components_list(std::vector<std::uint16_t>& active, std::vector<std::uint16_t>& inactive) override;
    result_e configure_pc_sound_priority_mmi(std::uint8_t state) override;
    result_e get_general_setting_word3_bit2(bool& on) override;
    result_e configure_device_pdl_mode_mmi(std::uint8_t option) override;
    result_e get_device_pdl_mode_mmi_state(bool& on) override;
    result_e get_general_setting_word2_bit9(bool& on) override;
    result_e configure_clear_pairing_list_mmi(std::uint8_t option) override;
    result_e get_clear_pairing_list_mmi_support(bool& on) override;
    result_e configure_factory_reset_mmi(std::uint8_t option) override;
    result_e get_factory_reset_mmi_support(bool& on) override;
    result_e configure_optimized_mic_setting_mmi(std::uint8_t mode) override;
    result_e get_general_setting_word3_bit13(bool& on) override;
    result_e configure_audio_prompts_mode_mmi(std::uint32_t mode) override;
    result_e get_general_setting_word2_bit5(bool& on) override;
    result_e get_bt_local_name(std::string& name) override;
    result_e set_bt_local_name(const std::string& name) override;
    result_e lock_unlock_remote_device(const bdaddr_t& address, bool lock) override;
    result_e delete_paired_device(const bdaddr_t& address) override;
    result_e get_remote_ag_attribute_values(std::uint8_t index, paired_device_t& device) override;
    result_e override_link_policy(const bdaddr_t& address, bool on) override;
    result_e get_number_of_link_keys(std::uint32_t& count) override;
    result_e device_event_control(std::uint32_t mode) override;
    result_e enable_disable_auto_power_off_timer(std::uint8_t option) override;
    result_e get_auto_power_off_status(std::uint8_t& status) override;
    result_e set_auto_power_off_timer_value(std::uint16_t value) override;
    result_e get_auto_power_off_timer_value(std::uint32_t& value) override;
    result_e configure_auto_pause_pcmusic_on_pccall(std::uint8_t state) override;
    result_e get_auto_pause_pcmusic_on_pccall(std::uint8_t& state) override;
    result_e get_remote_device_info(std::uint8_t tdl_position, std::uint8_t& cpl_index, std::uint8_t& connection_status, std::string& name) override;
    result_e get_dongle_boot_audio_mode(std::uint32_t& mode) override;
    result_e set_dongle_boot_audio_mode(std::uint8_t mode) override;
    result_e set_noise_reduction(std::uint8_t level) override;
    result_e get_noise_reduction(std::uint32_t& level) override;
    result_e set_bidir_audio_link_latency(std::uint16_t latency) override;
    result_e get_bidir_audio_link_latency(std::uint16_t& latency) override;
    result_e get_proximity_mode(std::uint32_t& mode) override;
    result_e set_proximity_mode(std::uint16_t mode) override;
    result_e get_wearing_detection_behaviour(std::uint8_t control_type, std::uint32_t& behaviour) override;
    result_e set_wearing_detection_behaviour(std::uint8_t control_type, std::uint8_t mode) override;
    result_e get_battery_percent(std::uint8_t& percent) override;
    result_e get_charging_status(std::uint32_t& status) override;
    result_e set_input_events_state(std::uint8_t state, std::uint8_t event_id) override;
    result_e get_input_events(std::uint8_t event_id, std::uint32_t& state) override;
    result_e set_battery_events(std::uint8_t mode) override;
    result_e get_battery_events(std::uint32_t& mode) override;
    result_e set_virtual_sound_mode(std::uint8_t mode) override;
    result_e get_virtual_sound_mode(std::uint16_t& mode) override;
    result_e set_boom_arm_placement(std::uint8_t placement) override;
    result_e get_boom_arm_placement(std::uint8_t& placement) override;
    result_e set_sound_normalizer(std::uint8_t state) override;
    result_e get_sound_normalizer(std::uint8_t& state) override;
    result_e set_tone_state_during_call(std::uint8_t state) override;
    result_e get_tone_state_during_call(std::uint8_t& state) override;
    result_e set_boom_arm_action(std::uint8_t action, std::uint8_t state) override;
    result_e get_boom_arm_action(std::uint8_t action, std::uint8_t& state) override;
    result_e get_anc_and_talk_through_mode(std::uint8_t& mode) override;
    result_e set_anc_and_talk_through_mode(std::uint8_t mode) override;
    result_e get_adjustable_anc_level(std::uint8_t& level) override;
    result_e set_adjustable_anc_level(std::uint8_t level) override;
    result_e get_max_adjustable_anc_level(std::uint8_t& level) override;
    result_e get_adjustable_hear_through_level(std::uint8_t& level) override;
    result_e set_adjustable_hear_through_level(std::uint8_t level) override;
    result_e get_max_adjustable_hear_through_level(std::uint8_t& level) override;
    result_e set_talk_while_mute_led_indication(std::uint8_t state) override;
    result_e get_talk_while_mute_led_indication(std::uint8_t& state) override;
    result_e set_interrupt_music_state(std::uint8_t state) override;
    result_e get_interrupt_music_state(std::uint8_t& state) override;
    result_e set_disable_hear_through_in_Call(std::uint8_t state) override;
    result_e get_disable_hear_through_in_Call(std::uint8_t& state) override;
    result_e set_adaptive_anc_status(std::uint8_t state) override;
    result_e get_adaptive_anc_status(std::uint8_t& state) override;
    result_e set_boomarm_action(std::uint8_t action, std::uint8_t state) override;
    result_e get_dock_undock_action(std::uint8_t action, std::uint8_t& state) override;
    result_e cancel_pairing_mode() override;
    result_e production_reset() override;
    result_e set_output_control_led(std::uint8_t led, std::uint8_t state) override;
    result_e set_out_of_range_notification(std::uint8_t state) override;
    result_e get_out_of_range_notification(std::uint8_t& state) override;
    result_e set_speech_enhancement_status(std::uint8_t state) override;
    result_e get_speech_enhancement_status(std::uint8_t& state) override;
    result_e disconnect() override;
    result_e set_busylight_state(std::uint8_t state) override;
    result_e get_busylight_state(std::uint8_t& state) override;
    result_e get_battery_level_and_state(std::uint16_t& valid_entries, unit_t& unit_1, unit_t& unit_2, unit_t& unit_3, unit_t& unit_4) override;
    result_e set_incoming_call_ringtone_type(std::uint8_t type) override;
    result_e get_incoming_call_ringtone_type(std::uint8_t& type) override;
    result_e get_mmi_actions(std::uint8_t mode, std::uint8_t device, std::uint8_t button, std::uint8_t gesture, std::uint16_t& action) override;
    result_e set_mmi_actions(std::uint8_t mode, std::uint8_t device, std::uint8_t button, std::uint8_t gesture, std::uint16_t action) override;
    result_e get_sound_preset(std::uint32_t& preset) override;
    result_e set_sound_preset(std::uint16_t preset) override;
    result_e upgrade_claim(std::uint32_t client_id) override;
    result_e upgrade_release(std::uint32_t client_id) override;
    result_e get_encryption_state(std::uint16_t& state) override;
    result_e get_button_control(std::uint16_t& control) override;
    result_e configure_button_control(std::uint16_t control) override;
    result_e get_display_name(words40_t& text) override;
    result_e get_product_guid(std::array<std::uint16_t, 36>& text) override;
    result_e get_bt_role_switch(std::uint8_t& mode) override;
    result_e set_bt_role_switch(std::uint8_t mode) override;
    result_e get_dictation_mode(std::uint8_t& mode) override;
    result_e set_dictation_mode(std::uint8_t mode) override;
    result_e is_firmware_compatible(std::uint16_t major, std::uint16_t minor, std::uint16_t patch, std::uint16_t method, std::uint16_t& status, std::optional<std::uint16_t>& suggested_method) override;
    result_e activate_kovrand_blacklisting() override;

private:
    // One bit of the general settings; `absent_is_false` reads a word the device lacks as false.
    result_e general_setting_bit(std::size_t word, unsigned bit, bool absent_is_false, bool& on);
    result_e process_data_block(const char* name, std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset);

    std::unique_ptr<IQtilPelnarparserGenerated> generated_;
};

// The conversions the parser's callers share.
void uint16_to_bdaddr(const std::uint16_t* words, std::size_t count, std::size_t start, bdaddr_t& address);
void bdaddr_to_lap_uap_nap(const bdaddr_t& address, std::uint32_t& lap, std::uint8_t& uap, std::uint16_t& nap);
bdaddr_t lap_uap_nap_to_bdaddr(std::uint32_t lap, std::uint8_t uap, std::uint16_t nap);
// The low bytes of the 32 units up to the first 0 unit.
std::string narrow_string_from_units(const std::array<std::uint16_t, 32>& units);
bool vp_component_subcomponent_to_component_type(std::uint16_t component, std::uint16_t subcomponent,
                                                 component_type_e& type);
bool component_type_to_vp_index(component_type_e type, std::size_t& index);
bool vp_index_to_component_subcomponent(std::size_t index, std::uint16_t& component, std::uint16_t& subcomponent);
bool vp_index_to_component_type(std::size_t index, component_type_e& type);

}  // namespace ulvor::dci
