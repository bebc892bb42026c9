#pragma once
// The volume and mute controls of a device's audio endpoints as the device library sees
// them: the ids that name them, the two views a caller takes of a control (its level, its
// mute), and the change subscription every control offers. A control's volume id and
// mute id name the same object; the id only says which view the caller wants.

#include <functional>

#include "dci/common/enumerator_event.h"
#include "dci/common/result.h"

namespace ulvor::dci {

enum class audio_control_e : int {
    PlaybackVolume = 0,
    PlaybackMute = 1,
    SidetoneVolume = 2,
    SidetoneMute = 3,
    RecordingVolume = 4,
    RecordingMute = 5,
};

// Where a control reports its state, and every change of it, as a SettingsChanged event;
// called on whatever thread saw the change.
using audio_event_callback_t = std::function<void(const enumerator_event_t&)>;

namespace audio {

class VolumeLevel {
public:
    virtual ~VolumeLevel() = default;
    virtual result_e get_volume_level_db(float& db) = 0;
    virtual result_e set_volume_level_db(float db) = 0;
    // 0..100; a level outside is clamped.
    virtual result_e get_volume_level_percent(int& percent) = 0;
    virtual result_e set_volume_level_percent(int percent) = 0;
};

class Mute {
public:
    virtual ~Mute() = default;
    virtual result_e get_mute(bool& muted) = 0;
    virtual result_e set_mute(bool muted) = 0;
};

class Control : public VolumeLevel, public Mute {};

}  // namespace audio

namespace pulse {

class ControlListener {
public:
    virtual ~ControlListener() = default;
    // The handler runs after every change of the control, on a thread of the sound
    // system's; the change itself is not passed, the handler reads the control again.
    virtual void subscribe_control_change_event(const std::function<void()>& handler) = 0;
    // Harmless when nothing is subscribed.
    virtual void unsubscribe_control_change_event() = 0;
};

class ControlWithEvents : public audio::Control, public ControlListener {};

}  // namespace pulse

}  // namespace ulvor::dci
