#pragma once
// The firmware update of a Conexant CX31993 device: the DSP behind the chip (with its
// bootloader through the boot ROM, or its system partition through the chip's flash
// commands) and the chip's own firmware, FM3: a 32-byte-header image sent through the
// firmware-update commands on dual-partition chips, a SNGL container (an SFS file and an
// optional signature) on single-image chips, or, for a few releases of one product,
// written straight into the chip's SPI flash. Runs on the update base's worker thread;
// made by Cxnt31993Device, at most one per device, and keeps its device alive.

#include <cstdint>
#include <memory>
#include <vector>

#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class Cxnt31993Device;
class UpdateProgress;

class Cxnt31993FirmwareUpdate : public CFirmwareUpdate {
public:
    struct cx31993_header_t {
        std::uint32_t vid = 0;
        std::uint32_t pid = 0;
        std::uint32_t fw_update_type = 0;
        std::uint32_t fw_signature = 0;
        std::uint32_t crc = 0;
        std::vector<std::uint8_t> bytes() const;
    };

    struct sngl_entry_t {
        std::uint32_t crc = 0;
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    static constexpr std::size_t sngl_header_size = 96;

    explicit Cxnt31993FirmwareUpdate(std::shared_ptr<Cxnt31993Device> device);

    // The image steps, public for the family's tools and tests; each throws dci_exception.
    void set_image(std::shared_ptr<const std::vector<std::uint8_t>> image) { image_ = std::move(image); }
    cx31993_header_t create_cx31993_header();
    cx31993_header_t create_cx2088x_header_sngl();
    void validate_sngl_file_header(const sngl_entry_t& entry);
    void start(const cx31993_header_t& header, UpdateProgress& progress, std::size_t stage);
    void send_signature(UpdateProgress& progress);
    void send_firmware(UpdateProgress& progress);
    void check_crc(UpdateProgress& progress);
    void finalize(UpdateProgress& progress);
    void reset(UpdateProgress& progress);
    void verify_after_update(bool fm3_updated, bool dsp_updated);
    // The command with up to 20 attempts while the device asks to try again.
    result_e send_firmware_packet(std::uint8_t command, const std::uint8_t* payload, std::uint32_t length);

    std::uint32_t payload_offset() const { return payload_offset_; }
    std::uint32_t payload_size() const { return payload_size_; }
    std::uint32_t signature_offset() const { return signature_offset_; }
    std::uint32_t signature_size() const { return signature_size_; }

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override;

private:
    Cxnt31993Device* cxnt_;
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
    std::uint32_t payload_offset_ = 0;
    std::uint32_t signature_offset_ = 0;
    std::uint32_t payload_size_ = 0;
    std::uint32_t signature_size_ = 0;
};

}  // namespace ulvor::dci
