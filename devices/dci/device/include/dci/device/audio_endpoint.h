#pragma once
// One of the sound server's sinks (Render) or sources (Capture) that belongs to a device,
// turned into the device's volume and mute controls: the endpoint's own volume and mute
// through PulseAudio, and for a sink of a USB headset whose sound card has one, the
// sidetone level and switch on the card's ALSA mixer. Each control reports its state to
// the device's event sink when it is built and after every change. Built and owned by the
// device's audio part; its controls map does not change after construction.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dci/common/device_enums.h"
#include "dci/common/device_feature.h"
#include "dci/device/audio_control.h"

namespace ulvor::platform::audio {
class EndpointControl;
class EndpointControls;
class SidetoneMixer;
class SidetoneMixers;
}  // namespace ulvor::platform::audio

namespace ulvor::dci::pulse {

// Percent of the endpoint volume from the server's fraction (1.0 is 100 %): rounded half
// away from zero, clamped to 0..100.
int volume_percent_from_fraction(double fraction);

// The sidetone maps percent linearly onto amplitude between the ends of its dB range.
// A range without width reads 100 and sets its one level.
int sidetone_percent_from_db(float db, float min_db, float max_db);
float sidetone_db_from_percent(int percent, float min_db, float max_db);

// Reads the control and sends its state for the feature as one SettingsChanged event
// holding one master-channel volume_level_t.
void report_control_state(audio::Control& control, device_feature_e feature, const audio_event_callback_t& on_event);

// The master volume and mute of one sink or source. No lock of its own: the sound
// server's handle serialises.
class EndpointVolumeLevelControl : public ControlWithEvents {
public:
    // Throws dci_exception EndpointNotFound without a handle.
    explicit EndpointVolumeLevelControl(std::shared_ptr<platform::audio::EndpointControl> endpoint);

    result_e get_volume_level_db(float& db) override;
    result_e set_volume_level_db(float db) override;
    result_e get_volume_level_percent(int& percent) override;
    result_e set_volume_level_percent(int percent) override;
    result_e get_mute(bool& muted) override;
    result_e set_mute(bool muted) override;
    // A second subscription replaces the first.
    void subscribe_control_change_event(const std::function<void()>& handler) override;
    void unsubscribe_control_change_event() override;

private:
    std::shared_ptr<platform::audio::EndpointControl> endpoint_;
};

// A headset's sidetone: level in dB over the mixer's range, mute as its switch turned off.
// Every call is serialised; the range is read once, at construction.
class SidetoneLevelControl : public ControlWithEvents {
public:
    explicit SidetoneLevelControl(std::unique_ptr<platform::audio::SidetoneMixer> mixer);
    ~SidetoneLevelControl() override;

    result_e get_volume_level_db(float& db) override;
    result_e set_volume_level_db(float db) override;
    result_e get_volume_level_percent(int& percent) override;
    result_e set_volume_level_percent(int percent) override;
    result_e get_mute(bool& muted) override;
    result_e set_mute(bool muted) override;
    // Throws std::logic_error when already subscribed, and dci_exception
    // FailedToRegisterControlChangeCallback when the mixer refuses.
    void subscribe_control_change_event(const std::function<void()>& handler) override;
    void unsubscribe_control_change_event() override;

    float min_db() const { return min_db_; }
    float max_db() const { return max_db_; }

private:
    // Recursive: a change made here may call the change handler, which reads again, on
    // this same thread.
    std::recursive_mutex mutex_;
    std::unique_ptr<platform::audio::SidetoneMixer> mixer_;
    // Kept apart from mutex_: unsubscribing waits for a running handler, which may be
    // waiting for mutex_.
    std::mutex subscription_mutex_;
    bool subscribed_ = false;
    float min_db_ = 0;
    float max_db_ = 0;
};

class Endpoint {
public:
    // Opens the endpoint on the process's sound server and mixers. Throws when the
    // endpoint cannot be opened (std::runtime_error from the sound server, dci_exception
    // from a control); nothing is left subscribed then.
    Endpoint(const std::string& id, const audio_event_callback_t& on_event);
    Endpoint(const std::string& id, const audio_event_callback_t& on_event, platform::audio::EndpointControls& controls,
             platform::audio::SidetoneMixers& mixers);
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    audio_endpoint_e type() const { return type_; }
    // The server's description of the endpoint, as users see it.
    const std::string& name() const { return name_; }
    const std::string& id() const { return id_; }

    bool has_control(int id) const;
    std::shared_ptr<audio::Mute> get_mute_control(int id) const;
    std::shared_ptr<audio::VolumeLevel> get_volume_control(int id) const;
    void unregister_controls();

private:
    audio_endpoint_e type_ = audio_endpoint_e::Render;
    std::string name_;
    std::string id_;
    std::map<int, std::shared_ptr<ControlWithEvents>> controls_;
};

}  // namespace ulvor::dci::pulse
