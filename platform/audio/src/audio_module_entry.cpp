/*
 * Hands the loader one constant table with the module's version and its three factories; the table
 * has static storage, so the pointer stays valid while the module is loaded.
 */
#include "audio_module.h"

namespace {

constexpr ulvor::platform::audio::audio_module_t module = {
    ulvor::platform::audio::audio_module_version,
    &ulvor::platform::audio::module_pulse_endpoint_source,
    &ulvor::platform::audio::module_pulse_endpoint_controls,
    &ulvor::platform::audio::module_alsa_sidetone_mixers,
};

}  // namespace

// The module's one exported symbol (audio_module_entry_name).
extern "C" __attribute__((visibility("default"))) const ulvor::platform::audio::audio_module_t* ulvor_platform_audio_module() {
    return &module;
}
