#pragma once
// The firmware update of a Conexant CX2077x/CX2198x device from a Motorola S-record
// image (S3 data records, an S7 end record) of EEPROM addresses. A parse pass checks the
// records and learns the chip family the image is for and the EEPROM areas the update
// must keep (the application status byte, the first three bytes and the serial-number
// descriptor); a write pass writes every other byte with read-back comparison; then the
// chip is restarted. Runs on the update base's worker thread; made by CxntDevice, at most
// one per device, and keeps its device alive.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class CxntDevice;

class CxntFirmwareUpdate : public CFirmwareUpdate {
public:
    enum class pass_e : std::int32_t { Write = 1, Parse = 3, Verify = 4 };

    struct ignore_entry_t {
        std::uint16_t start = 0;
        std::uint16_t end = 0;
    };

    explicit CxntFirmwareUpdate(std::shared_ptr<CxntDevice> device);

    fw_update_capabilities_t get_update_capabilities(component_type_e component) override;

    // One pass over the image set by `set_image`; false when a write failed. Throws
    // dci_exception (and the standard conversion errors for bad hex digits).
    bool parse_fwbundle(pass_e pass, fw_update_status_e& status, UpdateProgress& progress);
    void set_image(std::shared_ptr<const std::vector<std::uint8_t>> image) { image_ = std::move(image); }
    std::uint32_t file_type() const { return file_type_; }
    const std::vector<ignore_entry_t>& ignore_list() const { return ignore_; }
    bool is_ignored(std::uint32_t address, std::uint32_t length) const;
    static unsigned long parse_hex(const char* characters, std::size_t count);

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override;

private:
    std::size_t build_ignore_list();
    void get_devicefamily();

    std::shared_ptr<const std::vector<std::uint8_t>> image_;
    std::uint32_t records_ = 0;
    std::uint32_t payload_ = 0;
    std::uint32_t handled_ = 0;
    std::uint32_t high_address_ = 0;
    std::uint32_t checksum_errors_ = 0;
    std::uint32_t write_failures_ = 0;
    std::uint32_t file_type_ = 0;
    std::uint8_t family_character_ = 0;
    std::vector<ignore_entry_t> ignore_;
    std::array<std::uint8_t, 1024> copy_{};
    CxntDevice* cxnt_;
};

}  // namespace ulvor::dci
