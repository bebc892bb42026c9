#pragma once
// Writes a new system partition into the free half of the AS33970 DSP's serial flash
// through the CX31993 chip's serial-flash upgrade commands, header block last, then
// resets the DSP twice and checks that it switched partitions. Also reads the DSP's
// image format: a whole-flash image ("EFLC", a bootloader and then a system partition
// on a block boundary) or a system partition alone ("EFSC"). Runs on the update thread;
// every failure is a thrown dci_exception.

#include <cstdint>
#include <span>

#include "dci/conexant/cxnt_zoltrik_protocol.h"

namespace ulvor::dci {

class UpdateProgress;

inline constexpr std::uint32_t as33970_block_size = 4096;

class CxntAs33970Updater {
public:
    struct config_t {
        std::uint32_t active_partition = 0;
        std::uint32_t blk_size = 0;
        std::uint32_t spi_addr = 0;
    };

    // Throws dci_exception FirmwareBundleInvalid for an image without a system partition.
    CxntAs33970Updater(const std::uint8_t* payload, std::size_t length, CxntZoltrikProtocol& protocol,
                       UpdateProgress& progress, std::size_t stage);

    void run();

    static std::span<const std::uint8_t> validate_image(std::span<const std::uint8_t> payload);
    void get_as33970_config();
    void parse_image();
    void perform_update();
    result_e wait_until_bootup();

    std::span<const std::uint8_t> partition() const { return partition_; }
    const config_t& config() const { return config_; }

private:
    UpdateProgress& progress_;
    std::span<const std::uint8_t> partition_;
    CxntZoltrikProtocol& protocol_;
    const std::uint8_t* header_ = nullptr;
    const std::uint32_t header_size_ = as33970_block_size;
    config_t config_;
    std::size_t stage_;
};

}  // namespace ulvor::dci
