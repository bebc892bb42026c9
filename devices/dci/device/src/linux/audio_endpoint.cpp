/*
 * Gives one audio endpoint its volume, mute and sidetone controls on top of the platform's sound
 * layer. Endpoint opens the endpoint's handle, takes its direction from it, and builds a volume
 * control plus, for a render endpoint with a mixer, a sidetone control. Each control reports its
 * state once when created and again when the sound system signals a change. Sound-system errors
 * are logged and become GenericFailure, while a missing endpoint handle or a failed sidetone
 * subscription ends the construction with an exception.
 */
#include "dci/device/audio_endpoint.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "platform/audio/endpoint_controls.h"
#include "platform/audio/sidetone_mixer.h"

namespace ulvor::dci::pulse {

namespace {

namespace platform_audio = platform::audio;

// The sound server's property that names the ALSA card behind a sink.
constexpr const char sidetone_card_property[] = "alsa.card";
constexpr int percent_max = 100;

// A failed sound-system call: its text and the system's error number.
result_e failed(const char* text, int error) {
    // The cast gives negative error numbers a fixed eight-digit form: -2 is logged as 0xfffffffe,
    // and 5 as 0x00000005. The result is the same for each error, so the number is found in the
    // log alone.
    GlobalLogger::error("{}, error {:#010x}", text, static_cast<std::uint32_t>(error));
    return result_e::GenericFailure;
}

// Reports the state before subscribing, so the listener has a starting value without waiting for a
// first change. The handle comes in by value, which leaves the caller's copy usable for the
// sidetone lookup.
std::shared_ptr<ControlWithEvents> create_volume_control(device_feature_e feature,
                                                         std::shared_ptr<platform_audio::EndpointControl> handle,
                                                         const audio_event_callback_t& on_event) {
    auto control = std::make_shared<EndpointVolumeLevelControl>(std::move(handle));
    report_control_state(*control, feature, on_event);
    // The handler is registered through the control itself. A shared_ptr in it could keep the
    // control alive through its own subscription, so it holds a weak one and takes a strong one
    // just for the report.
    std::weak_ptr<EndpointVolumeLevelControl> weak = control;
    control->subscribe_control_change_event([weak, feature, on_event] {
        if (auto live = weak.lock()) {
            report_control_state(*live, feature, on_event);
        } else {
            GlobalLogger::error("Failed to process audio control event, control is not present for feature '{}' ",
                                feature);
        }
    });
    return control;
}

// A null return means that the endpoint has no sidetone, either because the handle names no card
// or because no mixer opens for it. This isn't treated as an error; the endpoint simply goes
// without the sidetone ids.
std::shared_ptr<ControlWithEvents> create_sidetone_control(const platform_audio::EndpointControl& handle,
                                                           platform_audio::SidetoneMixers& mixers,
                                                           const audio_event_callback_t& on_event) {
    const std::string card = handle.property(sidetone_card_property);
    if (card.empty()) {
        return nullptr;
    }
    auto mixer = mixers.open(card);
    if (!mixer) {
        return nullptr;
    }
    auto control = std::make_shared<SidetoneLevelControl>(std::move(mixer));
    report_control_state(*control, device_feature_e::Sidetone, on_event);
    std::weak_ptr<SidetoneLevelControl> weak = control;
    control->subscribe_control_change_event([weak, on_event] {
        if (auto live = weak.lock()) {
            report_control_state(*live, device_feature_e::Sidetone, on_event);
        } else {
            GlobalLogger::error("Failed to process sidetone event, the sidetone control is not present");
        }
    });
    return control;
}

}  // namespace

EndpointVolumeLevelControl::EndpointVolumeLevelControl(std::shared_ptr<platform_audio::EndpointControl> endpoint)
    : endpoint_(std::move(endpoint)) {
    // Throwing on a null handle lets the other methods use endpoint_ without testing it.
    if (!endpoint_) {
        GlobalLogger::error("Failed to register endpoint volume");
        throw dci_exception(result_e::EndpointNotFound, "EndpointVolumeLevelControl: Failed to activate volume endpoint");
    }
}

result_e EndpointVolumeLevelControl::get_volume_level_db(float& db) {
    double value = 0;
    if (const int error = endpoint_->get_volume_db(value); error != 0) {
        return failed("Failed to get volume level", error);
    }
    db = static_cast<float>(value);
    return result_e::Success;
}

result_e EndpointVolumeLevelControl::set_volume_level_db(float db) {
    if (const int error = endpoint_->set_volume_db(db); error != 0) {
        return failed("Failed to set volume level", error);
    }
    return result_e::Success;
}

// On failure percent is set to 0, unlike the dB getter, which leaves its output as it was. A 0
// therefore means silence only together with Success.
result_e EndpointVolumeLevelControl::get_volume_level_percent(int& percent) {
    double fraction = 0;
    if (const int error = endpoint_->get_volume(fraction); error != 0) {
        percent = 0;
        return failed("Failed to get scalar volume level", error);
    }
    percent = volume_percent_from_fraction(fraction);
    return result_e::Success;
}

result_e EndpointVolumeLevelControl::set_volume_level_percent(int percent) {
    // The server would take more than 100 % as amplification beyond the normal volume.
    const double fraction = static_cast<double>(std::clamp(percent, 0, percent_max)) / percent_max;
    if (const int error = endpoint_->set_volume(fraction); error != 0) {
        return failed("Failed to set scalar volume level", error);
    }
    return result_e::Success;
}

result_e EndpointVolumeLevelControl::get_mute(bool& muted) {
    if (const int error = endpoint_->get_mute(muted); error != 0) {
        return failed("Failed to get mute", error);
    }
    return result_e::Success;
}

result_e EndpointVolumeLevelControl::set_mute(bool muted) {
    if (const int error = endpoint_->set_mute(muted); error != 0) {
        return failed("Failed to set mute", error);
    }
    return result_e::Success;
}

// A failed subscription is only logged. The control can still be read and set, but its changes
// aren't announced.
void EndpointVolumeLevelControl::subscribe_control_change_event(const std::function<void()>& handler) {
    if (endpoint_->subscribe(handler) != 0) {
        GlobalLogger::critical(
            "EndpointVolumeLevelControl::subscribe_control_change_event: failed to register notification for the endpoint");
    }
}

void EndpointVolumeLevelControl::unsubscribe_control_change_event() { endpoint_->unsubscribe(); }

// The mixer must not be null, as it is used at once; create_sidetone_control tests it beforehand.
// The range is read this one time and serves the later conversions between percent and dB.
SidetoneLevelControl::SidetoneLevelControl(std::unique_ptr<platform_audio::SidetoneMixer> mixer)
    : mixer_(std::move(mixer)) {
    double lo = 0;
    double hi = 0;
    if (const int error = mixer_->get_range_db(lo, hi); error != 0) {
        failed("SidetoneLevelControl::get_volume_range_db: failed to get volume level range", error);
        // Both ends are reset together, so a failed call can't leave half a range behind. The
        // control is still built, with a range of 0 to 0 dB.
        lo = hi = 0;
    }
    min_db_ = static_cast<float>(lo);
    max_db_ = static_cast<float>(hi);
}

// The class is named because virtual calls in a destructor don't reach derived classes. mixer_ is
// still alive here, since members are destroyed after the body has run.
SidetoneLevelControl::~SidetoneLevelControl() { SidetoneLevelControl::unsubscribe_control_change_event(); }

result_e SidetoneLevelControl::get_volume_level_db(float& db) {
    std::lock_guard lock(mutex_);
    double value = 0;
    if (const int error = mixer_->get_level_db(value); error != 0) {
        return failed("SidetoneLevelControl::get_volume_level_db: failed to get volume level", error);
    }
    db = static_cast<float>(value);
    return result_e::Success;
}

result_e SidetoneLevelControl::set_volume_level_db(float db) {
    std::lock_guard lock(mutex_);
    if (const int error = mixer_->set_level_db(db); error != 0) {
        return failed("SidetoneLevelControl::set_volume_level_db: failed to set volume level", error);
    }
    return result_e::Success;
}

// Holds mutex_ while get_volume_level_db takes it again on the same thread, so mutex_ has to be of
// a recursive type. set_volume_level_percent relies on the same.
result_e SidetoneLevelControl::get_volume_level_percent(int& percent) {
    std::lock_guard lock(mutex_);
    float db = 0;
    if (const result_e r = get_volume_level_db(db); r != result_e::Success) {
        percent = 0;
        return r;
    }
    percent = sidetone_percent_from_db(db, min_db_, max_db_);
    return result_e::Success;
}

result_e SidetoneLevelControl::set_volume_level_percent(int percent) {
    std::lock_guard lock(mutex_);
    return set_volume_level_db(sidetone_db_from_percent(percent, min_db_, max_db_));
}

result_e SidetoneLevelControl::get_mute(bool& muted) {
    std::lock_guard lock(mutex_);
    bool on = true;
    if (const int error = mixer_->get_switch(on); error != 0) {
        return failed("SidetoneLevelControl::get_mute: failed to get mute state", error);
    }
    // The mixer's switch says whether sound passes, the opposite of mute: a switch that is on
    // gives muted = false. set_mute inverts its argument for the same reason.
    muted = !on;
    return result_e::Success;
}

result_e SidetoneLevelControl::set_mute(bool muted) {
    std::lock_guard lock(mutex_);
    if (const int error = mixer_->set_switch(!muted); error != 0) {
        return failed("SidetoneLevelControl::set_mute: failed to set mute", error);
    }
    return result_e::Success;
}

// Allows one subscription at a time; a second call without unsubscribing throws std::logic_error.
// The flag is set only after the mixer accepts the handler, so a failed attempt can be repeated.
// The exceptions aren't caught in create_sidetone_control and so leave Endpoint's constructor too.
void SidetoneLevelControl::subscribe_control_change_event(const std::function<void()>& handler) {
    std::lock_guard lock(subscription_mutex_);
    if (subscribed_) {
        throw std::logic_error("Already subscribed to audio control change notifications, need to unsubscribe first");
    }
    if (const int error = mixer_->subscribe(handler); error != 0) {
        failed("AudioControl::subscribe_control_change_event: failed to register control change callback for volume node",
               error);
        throw dci_exception(result_e::FailedToRegisterControlChangeCallback,
                            "SidetoneLevelControl::subscribe_control_change_event: failed to register control change "
                            "callback for volume node");
    }
    subscribed_ = true;
}

// May be called repeatedly, as the flag lets just the first call through to the mixer. This is
// needed because both unregister_controls and the destructor call it.
void SidetoneLevelControl::unsubscribe_control_change_event() {
    std::lock_guard lock(subscription_mutex_);
    if (subscribed_) {
        mixer_->unsubscribe();
        subscribed_ = false;
    }
}

Endpoint::Endpoint(const std::string& id, const audio_event_callback_t& on_event)
    : Endpoint(id, on_event, *platform_audio::process_endpoint_controls(), *platform_audio::process_sidetone_mixers()) {}

Endpoint::Endpoint(const std::string& id, const audio_event_callback_t& on_event,
                   platform_audio::EndpointControls& controls, platform_audio::SidetoneMixers& mixers)
    : id_(id) {
    // A throw below leaves nothing subscribed: the controls built so far go with the
    // half-built endpoint, and a sound server handle unsubscribes when it goes.
    std::shared_ptr<platform_audio::EndpointControl> handle = controls.open(id);
    // A flow other than render counts as Capture, which gets recording controls and no sidetone.
    type_ = handle->flow() == platform_audio::flow_e::render ? audio_endpoint_e::Render : audio_endpoint_e::Capture;
    name_ = handle->description();
    if (type_ == audio_endpoint_e::Render) {
        auto volume = create_volume_control(device_feature_e::MasterPlayback, handle, on_event);
        // One object does both volume and mute, so it is stored under two ids and both lookups
        // lead to the same control and subscription.
        controls_[static_cast<int>(audio_control_e::PlaybackVolume)] = volume;
        controls_[static_cast<int>(audio_control_e::PlaybackMute)] = volume;
        if (auto sidetone = create_sidetone_control(*handle, mixers, on_event)) {
            controls_[static_cast<int>(audio_control_e::SidetoneVolume)] = sidetone;
            controls_[static_cast<int>(audio_control_e::SidetoneMute)] = sidetone;
        }
    } else {
        auto volume = create_volume_control(device_feature_e::MasterRecording, handle, on_event);
        controls_[static_cast<int>(audio_control_e::RecordingVolume)] = volume;
        controls_[static_cast<int>(audio_control_e::RecordingMute)] = volume;
    }
    GlobalLogger::info("Endpoint::Endpoint: adding endpoint '{}' of type {} of interface {}", name_, type_, id_);
}

bool Endpoint::has_control(int id) const { return controls_.count(id) != 0; }

// The id is the integer value of an audio_control_e. An id without a control gives null, for
// instance SidetoneMute on a capture endpoint. The returned pointer shares ownership, so the
// control may outlive the endpoint.
std::shared_ptr<audio::Mute> Endpoint::get_mute_control(int id) const {
    const auto it = controls_.find(id);
    return it != controls_.end() ? std::shared_ptr<audio::Mute>(it->second) : nullptr;
}

std::shared_ptr<audio::VolumeLevel> Endpoint::get_volume_control(int id) const {
    const auto it = controls_.find(id);
    return it != controls_.end() ? std::shared_ptr<audio::VolumeLevel>(it->second) : nullptr;
}

// A control stored under two ids is visited twice, so its unsubscribe runs twice. The controls
// stay in the map and can still be looked up, read and set afterwards.
void Endpoint::unregister_controls() {
    for (const auto& [id, control] : controls_) {
        control->unsubscribe_control_change_event();
    }
}

}  // namespace ulvor::dci::pulse
