#pragma once
// DFU requests carried in HID feature reports, for a Qtil device (or a base station) that
// has rebooted into its DFU mode: report 2 reads the DFU status and state, report 1 carries
// one download block, report 3 clears the status or resets the device into its application.
// Owns the HID interface; used by one DfuUpdater on the update thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "dci/update/dfu_updater.h"

namespace ulvor::dci {

class HIDDeviceIO;

class QtilHidDfuTransport : public DfuTransport {
public:
    static constexpr std::uint8_t download_report_id = 0x01;
    static constexpr std::uint8_t status_report_id = 0x02;
    static constexpr std::uint8_t control_report_id = 0x03;
    static constexpr std::uint32_t status_report_length = 7;
    // Report id, the download marker, block number and byte count.
    static constexpr std::uint32_t block_header = 6;
    static constexpr std::uint32_t smallest_report = 12;

    // Throws dci_exception GenericFailure for a feature report too small for a block.
    explicit QtilHidDfuTransport(std::unique_ptr<HIDDeviceIO> io);
    ~QtilHidDfuTransport() override;

    result_e get_state_and_status(std::uint8_t& state, std::uint8_t& status) override;
    result_e clear_device_status() override;
    // Already in DFU mode: nothing to do.
    result_e detach() override { return result_e::Success; }
    // A block longer than the transfer size is refused with InvalidParameter and nothing
    // is written.
    result_e send_fw_data(const std::uint8_t* data, std::uint32_t length, std::uint16_t block_number) override;
    // Sent once per transport; a device that leaves the bus before answering has taken it.
    result_e reset_device() override;
    std::uint32_t get_transfer_size() override { return transfer_size_; }
    bool is_manifestation_tolerant() override { return false; }
    // bwPollTimeout of the last status report.
    std::chrono::milliseconds poll_timeout() override { return poll_timeout_; }

private:
    std::unique_ptr<HIDDeviceIO> io_;
    std::uint32_t report_length_ = 0;
    std::vector<std::uint8_t> report_;
    bool reset_sent_ = false;
    std::uint32_t transfer_size_ = 0;
    std::chrono::milliseconds poll_timeout_{0};
};

}  // namespace ulvor::dci
