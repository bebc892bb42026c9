#pragma once
// The firmware update of a Quelb busylight, which also loads ringtones: the image goes
// over in 60-byte chunks; a firmware image is then committed by its checksum and the
// device reboots into it, a ringtone (a WAV file checked against its slot) is kept at
// once. Runs on the update base's worker thread; made by QuelbDevice, at most one per
// device, and keeps its device alive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class QuelbDevice;

namespace quelb {

// The 32-bit sum of the image read as little-endian words, the last padded with zeros.
std::uint32_t image_checksum(const std::vector<std::uint8_t>& image);
// The largest ringtone a slot holds, in bytes.
std::uint32_t ringtone_slot_limit(std::uint8_t slot);
// Empty when the WAV file fits the slot and is a format the device plays; else the text
// that reports why not.
std::string check_ringtone(const std::vector<std::uint8_t>& wav, std::uint8_t slot);

}  // namespace quelb

class QuelbFirmwareUpdate : public CFirmwareUpdate {
public:
    explicit QuelbFirmwareUpdate(std::shared_ptr<QuelbDevice> device);

protected:
    void perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                        UpdateProgress& progress) override;

private:
    QuelbDevice* quelb_;
};

}  // namespace ulvor::dci
