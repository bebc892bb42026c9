#pragma once
// How a Qtil device is updated: the four methods, what the device said of each, and the
// decisions over them that need nothing but those answers (the choice from the connection,
// the voice prompts in the bundle and the caller's background option; the switch a
// compatibility answer asks for; the encryption of an image). They throw dci_exception
// with the update's result when no method fits.

#include <cstdint>
#include <span>

#include "dci/common/device_enums.h"

namespace ulvor::dci {

enum class update_method_e : std::int32_t { Undefined = 0, HIDDFU = 1, Application = 2, LegacyDFU = 3, OTAU = 10 };

// Each 0 not yet known, 1 supported, 2 not supported.
struct update_support_t {
    std::uint32_t legacy_dfu = 0;
    std::uint32_t hid_dfu = 0;
    std::uint32_t application = 0;
    std::uint32_t otau = 0;
    // `application` as first detected, before the connection and interface checks.
    std::uint32_t application_reported = 0;
};

inline constexpr std::uint32_t support_unknown = 0;
inline constexpr std::uint32_t supported = 1;
inline constexpr std::uint32_t not_supported = 2;

// The voice-prompt component types in the order the bundle is searched.
inline constexpr component_type_e voice_prompt_types[] = {
    component_type_e::VP_Chinese, component_type_e::VP_English,  component_type_e::VP_French,
    component_type_e::VP_German,  component_type_e::VP_Japanese, component_type_e::VP_Korean,
    component_type_e::VP_Russian, component_type_e::VP_Spanish,
};
bool is_voice_prompt_type(component_type_e type);

// The code the compatibility query carries for a method; 0 for Undefined.
std::uint16_t compatibility_method_code(update_method_e method);

// The first method that fits; InvalidFirmwareUpdateMethod when none does. `background` is
// the caller's BackgroundUpdate option, Undefined when absent.
update_method_e choose_update_method(const update_support_t& support, bool usb, bool need_vp,
                                     fw_update_value_e background);

// The method the device asked for by its code (3: the HID_BIN image, installed by the
// application upgrade; 4: over the air).
update_method_e adjust_update_method(const update_support_t& support, bool usb, std::uint16_t required);

// An image whose header names itself "Imag" at bytes 96 to 99 is unencrypted.
inline constexpr std::size_t encryption_mark_offset = 96;
inline constexpr std::size_t encryption_check_size = 100;
bool image_is_encrypted(std::span<const std::uint8_t> image);

}  // namespace ulvor::dci
