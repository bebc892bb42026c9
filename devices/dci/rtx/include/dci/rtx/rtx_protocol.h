#pragma once
// The command set of one RTX DECT module over its transport: identity, versions and
// addresses, the master headset's state, the DIP switches and parameters behind the
// parameter sub-command 0xFC, battery, reboot, the service connection, and the senders of
// the firmware-update messages with the queue their answers arrive on. `P` selects the
// dialect (protocol::Rtx or protocol::Trennic). No lock and no state besides the
// transport: the device's tasks, its settings, its poller and its updater call it at once.
// The transport matches a confirm by its primitive alone; the hardware-test exchanges on
// one module never overlap because the device's broker runs one exchange at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/firmware_version.h"
#include "dci/common/result.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/fwu_messages.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dci/rtx/rtx_protocol_traits.h"
#include "dci/rtx/rtx_timing.h"

namespace ulvor::dci {

struct rtx_headset_model_t {
    std::uint16_t manic = 0;
    std::uint8_t modic = 0;
    friend bool operator==(const rtx_headset_model_t&, const rtx_headset_model_t&) = default;
};

using rtx_address_t = std::array<std::uint8_t, 5>;

namespace rtx_subcommand {
inline constexpr std::uint8_t firmware_version = 0x16;
inline constexpr std::uint8_t wireless_address = 0x1C;
inline constexpr std::uint8_t reboot = 0x28;
inline constexpr std::uint8_t release_service_connection = 0xD1;
inline constexpr std::uint8_t service_connection_active = 0xD2;
inline constexpr std::uint8_t headset_info = 0xDF;
inline constexpr std::uint8_t headset_firmware_version = 0xE3;
inline constexpr std::uint8_t dip_switch_mask_and_setting = 0xF4;
inline constexpr std::uint8_t dip_switch_override = 0xF5;
inline constexpr std::uint8_t parameter = 0xFC;
}  // namespace rtx_subcommand

namespace rtx_parameter {
inline constexpr std::uint8_t set_usb_auto_link_mode = 0x02;
inline constexpr std::uint8_t set_usb_hid_enable = 0x2C;
inline constexpr std::uint8_t get_usb_hid_enable = 0x2D;
inline constexpr std::uint8_t base_device_id = 0x2F;
inline constexpr std::uint8_t set_ehs_mode = 0x30;
inline constexpr std::uint8_t set_charge_boost_mode = 0x32;
inline constexpr std::uint8_t get_active_call_status = 0x37;
inline constexpr std::uint8_t get_connect_status = 0x38;
inline constexpr std::uint8_t get_on_cradle_status = 0x39;
inline constexpr std::uint8_t get_dip_switch_status = 0x3A;
inline constexpr std::uint8_t set_usb_auto_link_mode_lock = 0x3B;
inline constexpr std::uint8_t get_usb_auto_link_mode_lock = 0x3C;
inline constexpr std::uint8_t set_ehs_mode_lock = 0x3D;
inline constexpr std::uint8_t get_ehs_mode_lock = 0x3E;
inline constexpr std::uint8_t set_boost_mode_lock = 0x41;
inline constexpr std::uint8_t get_boost_lock = 0x42;
inline constexpr std::uint8_t set_hid_mode_lock = 0x43;
inline constexpr std::uint8_t get_hid_mode_lock = 0x44;
inline constexpr std::uint8_t get_battery_level = 0x4A;
inline constexpr std::uint8_t get_call_status_new = 0x4D;
inline constexpr std::uint8_t set_periodically_mute_tone = 0x4E;
inline constexpr std::uint8_t get_periodically_mute_tone = 0x4F;
// The headset-identity page code of sub-command 0xDF, and its model request.
inline constexpr std::uint8_t headset_id = 0x08;
inline constexpr std::uint8_t headset_model = 0x0B;
}  // namespace rtx_parameter

// The hardware-test request of the headset's wireless address: test id 0x3C, its data.
inline constexpr std::uint16_t rtx_headset_address_test_id = 0x3C;
inline const std::vector<std::uint8_t> rtx_headset_address_data = {0x00, 0x05, 0x1A, 0x02};

// The pauses and poll counts of the module commands.
inline constexpr int rtx_version_attempts = 9;
inline constexpr std::chrono::milliseconds rtx_version_pause{15 * 200};
inline constexpr int rtx_address_attempts = 4;
inline constexpr std::chrono::milliseconds rtx_address_pause{5 * 200};
inline constexpr int rtx_headset_connection_polls = 76;
inline constexpr std::chrono::milliseconds rtx_headset_connection_pause{200};
inline constexpr std::uint8_t rtx_battery_accuracy = 5;

template <typename P>
class IRtxProtocol {
public:
    using devicenr_t = typename P::devicenr_t;

    virtual ~IRtxProtocol() = default;
    virtual result_e get_base_device_id(std::string& id) = 0;
    virtual result_e get_device_firmware_version(FirmwareVersion& version) = 0;
    virtual result_e get_device_wireless_address(rtx_address_t& address) = 0;
    virtual result_e get_master_headset_wireless_address(rtx_address_t& address) = 0;
    virtual result_e get_trennic_master_headset_firmware_version(FirmwareVersion& version) = 0;
    virtual result_e get_rtx_master_headset_firmware_version(FirmwareVersion& version) = 0;
    virtual result_e get_master_headset_id(std::string& id) = 0;
    virtual result_e get_master_headset_model(std::optional<rtx_headset_model_t>& model) = 0;
    virtual result_e get_master_headset_on_cradle_status(bool& on_cradle) = 0;
    virtual result_e get_master_headset_connect_status(bool& connected) = 0;
    virtual result_e get_master_headset_active_call_status(bool& active) = 0;
    virtual result_e get_dip_switch_status(std::vector<std::uint8_t>& status) = 0;
    virtual result_e get_dip_switch_override(std::uint8_t& mask, std::uint8_t& setting) = 0;
    virtual result_e get_ehs_mode_lock(bool& locked) = 0;
    virtual result_e get_boost_lock(bool& locked) = 0;
    virtual result_e get_master_headset_periodically_mute_tone(bool& on) = 0;
    virtual result_e get_usb_auto_link_mode_lock(bool& locked) = 0;
    virtual result_e get_usb_hid_enable(bool& enabled) = 0;
    virtual result_e get_hid_mode_lock(bool& locked) = 0;
    virtual result_e get_battery_level(std::uint8_t& level, std::optional<std::uint8_t>& extra1,
                                       std::optional<std::uint8_t>& extra2) = 0;
    virtual result_e get_call_status_new(int& status) = 0;
    virtual result_e set_dip_switch_mask_and_setting(std::uint8_t mask, std::uint8_t setting) = 0;
    virtual result_e set_ehs_mode(std::uint8_t value) = 0;
    virtual result_e set_ehs_mode_lock(std::uint8_t value) = 0;
    virtual result_e set_usb_auto_link_mode(std::uint8_t value) = 0;
    virtual result_e set_usb_auto_link_mode_lock(std::uint8_t value) = 0;
    virtual result_e set_hid_mode_lock(std::uint8_t value) = 0;
    virtual result_e set_usb_hid_enable(std::uint8_t value) = 0;
    virtual result_e set_charge_boost_mode() = 0;
    virtual result_e set_boost_mode_lock(std::uint8_t value) = 0;
    virtual result_e set_master_headset_periodically_mute_tone(std::uint8_t value) = 0;
    virtual bool is_headset_version_above_or_equal(const FirmwareVersion& version) = 0;
    virtual result_e wait_for_master_headset_connection() = 0;
    virtual result_e reboot() = 0;
    virtual result_e close_service_connection() = 0;
    virtual result_e fwu_enable(std::uint8_t enable, std::uint8_t mode) = 0;
    virtual result_e fwu_set_features(std::uint8_t features) = 0;
    virtual result_e fwu_update_request(devicenr_t devicenr, std::uint8_t available) = 0;
    virtual result_e fwu_update_response(devicenr_t devicenr, const std::uint8_t* date, std::uint32_t prvcontext,
                                         const std::vector<fwu_block_t>& blocks) = 0;
    virtual result_e fwu_get_crc_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                          std::uint32_t size, std::uint16_t crc) = 0;
    virtual result_e fwu_multi_crc_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                            const std::vector<fwu_crc_entry_t>& entries) = 0;
    virtual result_e fwu_get_block_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                            std::uint32_t size, const std::uint8_t* data) = 0;
    virtual std::uint8_t get_battery_accuracy() = 0;
    // Every firmware-update message the module sends from now on; the caller unsubscribes
    // through close_fwu_queue.
    virtual std::shared_ptr<broker_queue_t> open_fwu_queue() = 0;
    virtual void close_fwu_queue(const std::shared_ptr<broker_queue_t>& queue) = 0;
};

template <typename P>
class RtxProtocol : public IRtxProtocol<P> {
public:
    using devicenr_t = typename P::devicenr_t;

    explicit RtxProtocol(std::shared_ptr<RtxDatagramIo> datagram_io,
                         std::shared_ptr<const RtxTiming> timing = RtxTiming::system());

    result_e get_base_device_id(std::string& id) override;
    result_e get_device_firmware_version(FirmwareVersion& version) override;
    result_e get_device_wireless_address(rtx_address_t& address) override;
    result_e get_master_headset_wireless_address(rtx_address_t& address) override;
    result_e get_trennic_master_headset_firmware_version(FirmwareVersion& version) override;
    result_e get_rtx_master_headset_firmware_version(FirmwareVersion& version) override;
    result_e get_master_headset_id(std::string& id) override;
    result_e get_master_headset_model(std::optional<rtx_headset_model_t>& model) override;
    result_e get_master_headset_on_cradle_status(bool& on_cradle) override;
    result_e get_master_headset_connect_status(bool& connected) override;
    result_e get_master_headset_active_call_status(bool& active) override;
    result_e get_dip_switch_status(std::vector<std::uint8_t>& status) override;
    result_e get_dip_switch_override(std::uint8_t& mask, std::uint8_t& setting) override;
    result_e get_ehs_mode_lock(bool& locked) override;
    result_e get_boost_lock(bool& locked) override;
    result_e get_master_headset_periodically_mute_tone(bool& on) override;
    result_e get_usb_auto_link_mode_lock(bool& locked) override;
    result_e get_usb_hid_enable(bool& enabled) override;
    result_e get_hid_mode_lock(bool& locked) override;
    result_e get_battery_level(std::uint8_t& level, std::optional<std::uint8_t>& extra1,
                               std::optional<std::uint8_t>& extra2) override;
    result_e get_call_status_new(int& status) override;
    result_e set_dip_switch_mask_and_setting(std::uint8_t mask, std::uint8_t setting) override;
    result_e set_ehs_mode(std::uint8_t value) override;
    result_e set_ehs_mode_lock(std::uint8_t value) override;
    result_e set_usb_auto_link_mode(std::uint8_t value) override;
    result_e set_usb_auto_link_mode_lock(std::uint8_t value) override;
    result_e set_hid_mode_lock(std::uint8_t value) override;
    result_e set_usb_hid_enable(std::uint8_t value) override;
    result_e set_charge_boost_mode() override;
    result_e set_boost_mode_lock(std::uint8_t value) override;
    result_e set_master_headset_periodically_mute_tone(std::uint8_t value) override;
    bool is_headset_version_above_or_equal(const FirmwareVersion& version) override;
    result_e wait_for_master_headset_connection() override;
    result_e reboot() override;
    result_e close_service_connection() override;
    result_e fwu_enable(std::uint8_t enable, std::uint8_t mode) override;
    result_e fwu_set_features(std::uint8_t features) override;
    result_e fwu_update_request(devicenr_t devicenr, std::uint8_t available) override;
    result_e fwu_update_response(devicenr_t devicenr, const std::uint8_t* date, std::uint32_t prvcontext,
                                 const std::vector<fwu_block_t>& blocks) override;
    result_e fwu_get_crc_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                  std::uint32_t size, std::uint16_t crc) override;
    result_e fwu_multi_crc_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                    const std::vector<fwu_crc_entry_t>& entries) override;
    result_e fwu_get_block_response(devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                                    std::uint32_t size, const std::uint8_t* data) override;
    std::uint8_t get_battery_accuracy() override { return rtx_battery_accuracy; }
    std::shared_ptr<broker_queue_t> open_fwu_queue() override;
    void close_fwu_queue(const std::shared_ptr<broker_queue_t>& queue) override;

    // The answer data of a hardware-test request (after function and length); empty, with
    // `result` set, on failure.
    std::vector<std::uint8_t> send_hw_test_request(result_e& result, const std::shared_ptr<IRtxRequest>& request,
                                                   int retries);
    // The identity text gathered over pages 0 to 3 of `subcommand`/`code`, every second
    // byte from pair `offset` on.
    result_e get_device_id(std::uint8_t subcommand, std::uint8_t code, int offset, std::string& id);
    static result_e decode_device_id(const std::vector<std::uint8_t>& bytes, std::string& id);
    result_e get_wireless_address(const std::shared_ptr<IRtxRequest>& request, rtx_address_t& address);
    result_e get_master_headset_firmware_version(std::vector<std::uint8_t>& data, std::size_t expected_size);
    result_e set_parameter(const std::vector<std::uint8_t>& data, int retries);
    result_e PP_ServiceConnectionActive();
    result_e PP_ReleaseServiceConnection();

private:
    result_e read_parameter(std::uint8_t code, int retries, std::vector<std::uint8_t>& data);
    result_e read_flag(std::uint8_t code, int retries, bool& value);
    result_e send_without_answer(const std::shared_ptr<IRtxRequest>& request);

    std::shared_ptr<RtxDatagramIo> datagram_io;
    std::shared_ptr<const RtxTiming> timing_;
};

extern template class RtxProtocol<protocol::Rtx>;
extern template class RtxProtocol<protocol::Trennic>;

}  // namespace ulvor::dci
