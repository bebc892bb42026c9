#pragma once
// Writes a CX31993 main-firmware image straight into the chip's serial flash through the
// SPI-memory tunnel. Flash and image are SFS file systems of 4096-byte blocks with one or
// two partitions, each described by a header block ("SFSE" valid, "SFSA" invalidated or
// temporary). The updater compares the flash's and the image's layout, picks an upgrade
// type, turns it into ordered actions (invalidate, write, verify, validate a partition)
// over block-mapping steps, and runs them with read-back verification. Runs on the update
// thread; every failure is a thrown dci_exception.

#include <array>
#include <cstdint>
#include <vector>

#include "dci/conexant/cxnt_zoltrik_protocol.h"

namespace ulvor::dci {

class UpdateProgress;

class CxntSpiUpdater {
public:
    static constexpr std::uint32_t block_size = 4096;
    static constexpr std::size_t header_size = 64;

    struct entry_t {
        std::uint16_t first = 0;
        std::uint16_t length = 0;
    };

    struct sfs_partition_info_t {
        std::array<std::uint8_t, header_size> header{};
        entry_t sfsj, sfsh, sfsm, sfsk, sfso;
        std::uint32_t file_count = 0;
    };

    struct sfs_combined_info_t {
        std::uint32_t version = 0;
        std::uint16_t marker = 256;
        std::array<std::uint16_t, 8> words{};
        std::uint16_t end = 0;
    };

    struct sfs_info_t {
        bool whole_sfs = false;
        bool partial_sfs = true;
        std::uint32_t version = 0;
        std::uint32_t partition_count = 0;
        std::uint32_t kind = 0;
        std::uint16_t partition_size = 0;
        std::uint16_t sfs_size = 0;
        std::uint32_t active_partition = 0;
        std::array<sfs_partition_info_t, 2> partitions{};
        sfs_combined_info_t combined;
        std::uint16_t trailing_first = 0;
        std::uint32_t trailing_length = 0;
        std::uint32_t trailing_count = 0;
    };

    struct step_t {
        entry_t image;
        std::array<entry_t, 2> flash;
    };

    struct upgrade_info_t {
        int type = 0;
        std::vector<std::uint32_t> actions;
        std::vector<step_t> steps;
        std::uint32_t block_operations = 0;
        bool half_upgrade = false;
    };

    // Throws dci_exception FirmwareBundleInvalid for an image that is no SFS image.
    CxntSpiUpdater(const std::uint8_t* image, std::size_t length, CxntZoltrikProtocol& protocol,
                   UpdateProgress& progress, std::size_t stage);

    void update();

    void initialize();
    void validate_firmware();
    void prepare_for_update();
    void execute_upgrade_actions();
    void finalize_update();

    result_e get_flash_info(sfs_info_t& info);
    result_e read_and_verify_magic(std::uint32_t block, std::uint32_t expected);
    result_e read_block(std::uint32_t block, std::uint8_t* buffer, std::size_t length);
    result_e write_block(std::uint32_t block, const std::uint8_t* data, std::size_t length);
    sfs_info_t get_fw_file_info();
    static sfs_combined_info_t generate_combined_info(const std::uint8_t* header);
    upgrade_info_t generate_upgrade_info(const sfs_info_t& flash);

    const sfs_info_t& image_info() const { return image_info_; }

private:
    std::vector<std::uint8_t> image_block(std::uint32_t block) const;
    std::size_t image_blocks() const { return (length_ + block_size - 1) / block_size; }

    const std::uint8_t* image_;
    std::size_t length_;
    CxntZoltrikProtocol& protocol_;
    UpdateProgress& progress_;
    std::size_t stage_;
    sfs_info_t image_info_;
};

}  // namespace ulvor::dci
