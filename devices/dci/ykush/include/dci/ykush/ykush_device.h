#pragma once
// A YKUSH switchable USB hub board: each downstream port is switched on and off over a
// vendor HID interface, and the ports are offered as device settings. No firmware update,
// no audio, no call control. Every request opens the interface, sends one 65-byte report
// (report id 0 first), reads one back and closes it again, under the device's recursive
// mutex, so requests from the details query and from settings objects go one at a time.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dci/device/cdevice.h"
#include "dci/device/legacy_device_settings.h"

namespace ulvor::dci {

namespace ykush {

inline constexpr std::size_t report_size = 65;
// How long one request report and its reply are awaited, in seconds.
inline constexpr std::uint32_t request_timeout_seconds = 4;
using report_t = std::array<std::uint8_t, report_size>;

}  // namespace ykush

class YkushDevice : public CDevice {
public:
    YkushDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details);

    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return nullptr; }
    bool supports_settings() override { return true; }
    // Throws std::bad_weak_ptr when the device is not owned by a shared_ptr.
    std::unique_ptr<DeviceSettings> create_settings_interface() override;
    bool supports_callcontrol() override { return false; }
    void query_details() override;
    // Cancels the request's read in progress; every request after it is DeviceRemoved.
    void abort_io() override;

    // The hub's vendor HID interface (usage page 0xFF00, usage 1).
    virtual std::unique_ptr<RawDeviceIO> open_io();
    // Sends `request` and reads the reply into `response` without its report-id byte.
    // A receive of no bytes at all is IoUnexpectedSize, as a short send is.
    virtual result_e execute_request(const ykush::report_t& request, ykush::report_t& response,
                                     std::uint32_t timeout_seconds);
    // How long the board is given after its interface is opened, before each request.
    virtual std::chrono::milliseconds request_pause() const;
    // How long a failed request waits before it is tried again.
    virtual std::chrono::milliseconds retry_pause() const;

    // Empty when the board does not answer.
    FirmwareVersion query_firmware_version();

private:
    std::recursive_mutex request_mutex_;
    // The I/O of the request in progress and whether abort_io came; under io_mutex_.
    std::mutex io_mutex_;
    RawDeviceIO* current_io_ = nullptr;
    bool aborted_ = false;
};

class YkushSettings : public CLegacyDeviceSettings<YkushDevice> {
public:
    explicit YkushSettings(std::shared_ptr<CDevice> device);

protected:
    result_e _is_feature_supported(device_feature_e feature) override;
    result_e _get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e _get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e _get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e _get_setting(device_setting_t& setting) override;
    result_e _set_setting(const device_setting_t& setting) override;

private:
    const feature_description_t* description_of(device_feature_e feature);
    std::string serial();
};

}  // namespace ulvor::dci
