#pragma once
// Replaces the whole flash of the AS33970 DSP behind a CX31993 chip: the DSP is reset
// into its boot ROM's download mode, the bootloader ("SFSH") is streamed to the boot ROM
// in checksummed 4096-byte blocks over I2C, and the flash loader it brings up then writes
// the DSP image ("EFLC") sector by sector with write-and-verify, sector 0 last. Runs on
// the update thread; every failure is a thrown dci_exception.

#include <array>
#include <cstdint>
#include <optional>

#include "dci/common/component.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"

namespace ulvor::dci {

class UpdateProgress;

class CxntAS33970FastUpdate {
public:
    static constexpr std::uint32_t sector_size = 4096;
    static constexpr std::uint8_t boot_rom_target = 65;

    // Throws dci_exception FirmwareBundleInvalid for images of the wrong kind.
    CxntAS33970FastUpdate(const std::uint8_t* dsp, std::size_t dsp_length, const std::uint8_t* bootloader,
                          std::size_t bootloader_length, CxntZoltrikProtocol& protocol, UpdateProgress& progress,
                          std::size_t dsp_stage, const component_t& dsp_component, std::size_t bootloader_stage,
                          const component_t& bootloader_component);

    void update();

    void prepare_download();
    void download_bootloader();
    void send_bl_block(std::uint32_t block, std::size_t offset);
    // A failure, a state, or nothing yet.
    result_e read_device_state(std::optional<std::uint8_t>& state);
    void wait_for_iflash();
    void download_firmware();
    void download_partition(const std::uint8_t* image, std::size_t length);
    void write_verify(std::uint16_t sector, std::uint32_t words, const std::uint8_t* data);
    void erase_sector(std::uint16_t sector);
    void load_image_start(std::uint16_t start, std::uint16_t first_sector, std::uint16_t total_sectors);
    void ping_flash();
    std::uint32_t read_flash_status();
    void write_flash_status(std::uint32_t mode);

private:
    void validate_bootloader();
    void validate_firmware();

    const std::uint8_t* dsp_;
    std::size_t dsp_length_;
    const std::uint8_t* bootloader_;
    std::size_t bootloader_length_;
    CxntZoltrikProtocol& protocol_;
    UpdateProgress& progress_;
    std::size_t dsp_stage_;
    component_t dsp_component_;
    std::size_t bootloader_stage_;
    component_t bootloader_component_;
    std::uint32_t flash_device_id_ = 0;
    std::array<std::uint8_t, 16> ping_data_{};
};

}  // namespace ulvor::dci
