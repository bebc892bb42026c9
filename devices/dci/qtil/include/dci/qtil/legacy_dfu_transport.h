#pragma once
// The standard USB DFU 1.1 class requests to the DFU interface of a device that the USB
// firmware-update driver serves (a Qtil device in its legacy DFU mode). The interface and
// its settings (transfer size, manifestation tolerance, detach timeout) come from the
// configuration descriptor at construction. Owns the USB interface; used by one DfuUpdater
// on the update thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dci/update/dfu_updater.h"

namespace ulvor::dci {

class USBIO;

class LegacyDfuTransport : public DfuTransport {
public:
    using clock_t = std::chrono::steady_clock;

    // The longest detach timeout the transport asks for; a device may ask for less.
    static constexpr std::chrono::milliseconds default_detach_timeout{15000};
    // A download block is given at least this long before the next request.
    static constexpr std::chrono::milliseconds download_pacing{10};
    static constexpr std::uint8_t functional_descriptor_type = 0x21;
    static constexpr std::uint8_t functional_descriptor_length = 9;

    // Throws dci_exception with the failing result when the device has no usable DFU
    // interface or cannot be claimed.
    explicit LegacyDfuTransport(std::unique_ptr<USBIO> io);
    // As above, pacing downloads on the given clock and sleep.
    LegacyDfuTransport(std::unique_ptr<USBIO> io, std::function<clock_t::time_point()> now,
                       std::function<void(std::chrono::milliseconds)> sleep);
    ~LegacyDfuTransport() override;

    result_e get_state_and_status(std::uint8_t& state, std::uint8_t& status) override;
    result_e clear_device_status() override;
    // DFU_DETACH with the detach timeout, then a reset of the device.
    result_e detach() override;
    // DFU_DETACH with the given timeout and no reset.
    result_e detach(std::chrono::milliseconds timeout);
    result_e send_fw_data(const std::uint8_t* data, std::uint32_t length, std::uint16_t block_number) override;
    result_e reset_device() override;
    // wTransferSize, at most what one control transfer carries: DFU lets the host send
    // blocks shorter than the device takes, and a longer one could never be sent.
    std::uint32_t get_transfer_size() override { return transfer_size_; }
    bool is_manifestation_tolerant() override { return manifestation_tolerant_; }
    // bwPollTimeout of the last DFU_GETSTATUS answer.
    std::chrono::milliseconds poll_timeout() override { return poll_timeout_; }

    result_e get_interface_number(const std::vector<std::uint8_t>& configuration);
    // The first DFU functional descriptor; IoNoInterface without one, IoBadDescriptor for a
    // descriptor too short or a chain that breaks (a length of 0, or past the end).
    result_e init_dfu_settings(const std::vector<std::uint8_t>& configuration);

    std::uint8_t interface_number() const { return interface_number_; }
    std::chrono::milliseconds detach_timeout() const { return detach_timeout_; }

private:
    void construct();
    result_e out_request(std::uint8_t request, std::uint16_t value, const std::uint8_t* data, std::uint32_t length);

    std::chrono::milliseconds detach_timeout_ = default_detach_timeout;
    std::unique_ptr<USBIO> io_;
    std::uint8_t interface_number_ = 0;
    bool manifestation_tolerant_ = false;
    std::uint16_t transfer_size_ = 0;
    std::chrono::milliseconds poll_timeout_{0};
    std::function<clock_t::time_point()> now_;
    std::function<void(std::chrono::milliseconds)> sleep_;
};

}  // namespace ulvor::dci
