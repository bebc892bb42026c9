#pragma once
// The line between PlatformAudio and the module that holds its PulseAudio and ALSA forms
// (libPlatformAudioPulse.so, loaded beside libPlatformAudio.so the first time a program
// asks for one of them), so that a program that never uses audio maps neither library.
// The module answers its factories through one C entry; both sides are built together, and
// the version guards against a module of another build lying in the same folder.

#include <cstdint>
#include <memory>

#include "platform/audio/endpoint_controls.h"
#include "platform/audio/endpoint_source.h"
#include "platform/audio/sidetone_mixer.h"

namespace ulvor::platform::audio {

inline constexpr std::uint32_t audio_module_version = 1;
inline constexpr const char* audio_module_entry_name = "ulvor_platform_audio_module";

struct audio_module_t {
    std::uint32_t version;
    std::unique_ptr<EndpointSource> (*make_endpoint_source)();
    std::shared_ptr<EndpointControls> (*make_endpoint_controls)();
    std::shared_ptr<SidetoneMixers> (*make_sidetone_mixers)();
};

using audio_module_entry_t = const audio_module_t* (*)();

// The module's own factories (defined in the module only).
std::unique_ptr<EndpointSource> module_pulse_endpoint_source();
std::shared_ptr<EndpointControls> module_pulse_endpoint_controls();
std::shared_ptr<SidetoneMixers> module_alsa_sidetone_mixers();

}  // namespace ulvor::platform::audio
