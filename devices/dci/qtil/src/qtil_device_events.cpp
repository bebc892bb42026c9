// What a Qtil device does with the events it sends on its own, and the nested enumeration
// that reads them and follows the headset behind a dongle.

#include <algorithm>

#include "dci/common/enum_names.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/io/device_io_broker.h"
#include "dci/qtil/qtil_battery_status.h"
#include "dci/qtil/qtil_component_device.h"
#include "dci/qtil/qtil_device.h"
#include "dci/qtil/qtil_packet.h"
#include "dci/qtil/qtil_pelnar_generated.h"

namespace ulvor::dci {

namespace {

using namespace std::chrono_literals;
using namespace qtil_events;
using F = device_feature_e;
using V = feature_value_e;
using notification_e = DeviceListener::device_notification_e;

// The audio part's endpoint control that carries the sidetone itself.
constexpr int sidetone_endpoint_control = 2;
// A marker and not a gain. It has to be tested before the gain is used, since read as a number it
// is 32768, far above the maximum of 255.
constexpr std::uint16_t sidetone_gain_unavailable = 0x8000;
constexpr std::int32_t sidetone_gain_max = 255;

// One row of the tables that translate a number sent by the device into a library value. The
// device type is a parameter because some events carry 8-bit codes and others 16-bit ones.
template <typename T>
struct value_pair_t {
    T device;
    V value;
};

// The value paired with a device value, if any.
template <typename T, std::size_t N>
std::optional<V> lookup(const std::array<value_pair_t<T>, N>& pairs, T device) {
    // The first match wins, so each device value should have one row per table. A value without a
    // row gives an empty result, which the callers turn into a log message instead of a setting.
    for (const auto& p : pairs) {
        if (p.device == device) {
            return p.value;
        }
    }
    return std::nullopt;
}

// Translates a two-state field. Just 1 and 0 are accepted, so a 2 gives an empty result instead of
// counting as on. The caller decides which library value belongs to 1, and a flag with inverted
// meaning is handled by swapping the last two arguments.
std::optional<V> flag(std::uint32_t state, V on, V off) {
    if (state == 1) {
        return on;
    }
    if (state == 0) {
        return off;
    }
    return std::nullopt;
}

// Ties one gesture, identified by its side, button and gesture numbers taken together, to the
// feature that stands for it in the library.
struct gesture_t {
    std::uint8_t side;
    std::uint8_t button;
    std::uint8_t gesture;
    F feature;
};

// The three numbers of a row must all match. Side 1, button 24 and gesture 5 give
// ProgrammableRightHold, while gesture 4 has no row and is reported as unsupported.
constexpr std::array<gesture_t, 8> gestures{{
    {0, 24, 1, F::ProgrammableLeftSingleTap},
    {0, 24, 2, F::ProgrammableLeftDoubleTap},
    {0, 24, 3, F::ProgrammableLeftTripleTap},
    {0, 24, 5, F::ProgrammableLeftHold},
    {1, 24, 1, F::ProgrammableRightSingleTap},
    {1, 24, 2, F::ProgrammableRightDoubleTap},
    {1, 24, 3, F::ProgrammableRightTripleTap},
    {1, 24, 5, F::ProgrammableRightHold},
}};

// Actions that can be assigned to a gesture. The key is 16 bits wide because 320 and 322 do not
// fit in a byte. An action without a row here, such as 12, sends no setting.
constexpr std::array<value_pair_t<std::uint16_t>, 9> gesture_actions{{
    {10, V::ProgrammableActionVolumeUp},
    {11, V::ProgrammableActionVolumeDown},
    {32, V::ProgrammableActionVoiceAssistant},
    {83, V::ProgrammableActionPlayPause},
    {90, V::ProgrammableActionNextTrack},
    {91, V::ProgrammableActionPreviousTrack},
    {147, V::ProgrammableActionANCAmbience},
    {320, V::ProgrammableActionTeamsShortPress},
    {322, V::ProgrammableActionTeamsLongPress},
}};

}  // namespace

// Wraps a single feature and its value in the list that a settings event carries. The value is
// taken by copy and then moved into the event, so callers can hand over a whole vector cheaply
// with std::move.
void QtilDevice::send_setting(device_feature_e feature, setting_value_t value) {
    send_event_to_enumerator(enumerator_event_t(std::list<device_setting_t>{{feature, std::move(value)}}));
}

// Unlike a setting, a notification carries no value, just which thing happened. The payload has to
// be set on the event before it is sent.
void QtilDevice::send_notification(notification_e notification) {
    enumerator_event_t event(enumerator_event_t::event_e::DeviceNotification);
    event.payload = notification;
    send_event_to_enumerator(event);
}

// Asks the device for the current battery state instead of using an event's own data, so it makes
// requests through the parser while an event is being handled. If the read fails nothing is sent,
// and listeners keep the last status they were given.
void QtilDevice::send_battery_statuses_event() {
    QtilOldBatteryStatus reader(&get_pelnarparser_interface());
    std::vector<battery_status_t> statuses;
    if (const auto r = reader.get_battery_statuses(statuses); r != result_e::Success) {
        GlobalLogger::error("QtilDevice::send_battery_statuses_event: error while reading the battery status {}", r);
        return;
    }
    send_setting(F::BatteryStatus, std::move(statuses));
}

// Translates one event into settings, notifications or a state change. event_state is written by
// the subdevice branch alone and otherwise keeps the value the caller passed in.
// supports_components decides whether a component event may trigger an update.
void QtilDevice::handle_event(const qtil_event_t& event, nested_event_state_e& event_state, bool supports_components) {
    // Sends feature = value when the value is known, else logs `text` with the device value.
    const auto setting_or_error = [this](F feature, std::optional<V> value, const char* text, auto device_value) {
        // Every value that is not in a table or is not a valid flag ends up in the log here, so
        // listeners never receive a guessed setting.
        if (value) {
            send_setting(feature, *value);
        } else {
            // The text arrives as a function argument and not as a literal, so fmt cannot check it
            // at compile time. Each text passed in needs exactly one placeholder that suits the
            // device value, and a mistake shows up only when the message is logged.
            GlobalLogger::error(fmt::runtime(text), device_value);
        }
    };
    // The lambda is compiled once for each event type, and if constexpr discards the branches for
    // other types, which is why each branch can use fields that only its own event has. An event
    // type without a branch is accepted and ignored without a message.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Stm_Events_InterruptMusicStateChanged>) {
                setting_or_error(F::AllowNotificationsToInterruptMusic,
                                 flag(e.state, V::AllowNotificationsToInterruptMusicEnabled,
                                      V::AllowNotificationsToInterruptMusicDisabled),
                                 "QtilDevice::handle_event Received unexpected interrupt music state changed event {}",
                                 e.state);
            } else if constexpr (std::is_same_v<E, Component_Events_StatusChange>) {
                // The event only says that something changed. Which components came or went is
                // worked out by update_device_components, which reads the list from the device
                // again.
                if (supports_components) {
                    update_device_components();
                } else {
                    GlobalLogger::error("handle_event: received a component event but device doesn't support components");
                }
            } else if constexpr (std::is_same_v<E, ANC_AdaptiveNoiseCancelationStateChanged>) {
                // This state is only logged. The ANC setting that listeners see comes from the
                // ModeExChanged event further down.
                if (e.state < 4) {
                    GlobalLogger::info("pelnarparser: ANCState changed, new value: {}", e.state);
                } else {
                    GlobalLogger::error("pelnarparser: unsupported value for ANCState ({})", e.state);
                }
            } else if constexpr (std::is_same_v<E, ANC_Events_AdjustableANCLevelChanged>) {
                send_setting(F::AdjustableANCLevel, adjustable_slider_value_t{e.level});
            } else if constexpr (std::is_same_v<E, ANC_Events_AdjustableHearThroughLevelChanged>) {
                send_setting(F::AdjustableTalkThroughLevel, adjustable_slider_value_t{e.level});
            } else if constexpr (std::is_same_v<E, ANC_Events_ModeExChanged>) {
                static constexpr std::array<value_pair_t<std::uint8_t>, 3> modes{
                    {{0, V::ANCModeOff}, {1, V::ANCModeOn}, {2, V::ANCModeTalkThrough}}};
                setting_or_error(F::ANCMode, lookup(modes, e.mode), "QtilDevice::handle_event unsupported ANC Mode {})",
                                 e.mode);
            } else if constexpr (std::is_same_v<E, ANC_Events_AdaptiveANCChanged>) {
                setting_or_error(F::AdaptiveANC, flag(e.state, V::AdaptiveANCEnabled, V::AdaptiveANCDisabled),
                                 "QtilDevice::handle_event Received unexpected adaptive anc changed event {}", e.state);
            } else if constexpr (std::is_same_v<E, ANC_Events_DisableHearThroughInCallChanged>) {
                // The flag says talk-through is off in calls.
                setting_or_error(F::TalkThroughInCall,
                                 flag(e.state, V::TalkThroughInCallDisabled, V::TalkThroughInCallEnabled),
                                 "QtilDevice::handle_event Received unexpected disable talk through in call state "
                                 "event {}",
                                 e.state);
            } else if constexpr (std::is_same_v<E, Output_Events_BusyLightControlChanged>) {
                static constexpr std::array<value_pair_t<std::uint8_t>, 3> states{
                    {{0, V::BusylightStateAuto}, {1, V::BusylightStateBusy}, {2, V::BusylightStateFree}}};
                setting_or_error(F::BusylightState, lookup(states, e.control),
                                 "QtilDevice::handle_event unsupported Busylight control {})", e.control);
            } else if constexpr (std::is_same_v<E, Battery_Events_ChargingChanged> ||
                                 std::is_same_v<E, Battery_Events_Percentage>) {
                // Neither event's content is used. Both only trigger a fresh read of the whole
                // battery state, in contrast to the next event, which brings the state with it.
                send_battery_statuses_event();
            } else if constexpr (std::is_same_v<E, Battery_Events_LevelAndStateChanged>) {
                // The event has four separate unit fields, and the array of pointers makes them
                // reachable by index. The pointers refer into the event, which outlives this
                // branch.
                const std::array<const qtil_battery_unit_t*, 4> units{&e.unit_1, &e.unit_2, &e.unit_3, &e.unit_4};
                std::vector<battery_status_t> statuses;
                // The number of valid entries comes from the device and is capped at the four
                // units that exist, so a count of 6 reads four and stays inside the array. A count
                // of 0 sends an empty list.
                for (std::size_t i = 0; i < std::min<std::size_t>(e.valid_entries, units.size()); ++i) {
                    statuses.push_back(make_battery_status(*units[i]));
                }
                send_setting(F::BatteryStatus, std::move(statuses));
            } else if constexpr (std::is_same_v<E, SpeakerMic_OptimizedMicSettingChanged>) {
                setting_or_error(F::OptimizedMic, flag(e.setting, V::OptimizedMicEnabled, V::OptimizedMicDisabled),
                                 "pelnarparser: unsupported value for OptimizedMic ({})", e.setting);
            } else if constexpr (std::is_same_v<E, SpeakerMic_Events_TalkWhileMuteStatus>) {
                GlobalLogger::debug("QtilDevice::handle_event: Got a TalkWhileMuted event, Talking: {}",
                                    e.status == 1 ? "yes" : "no");
                // Only the start of talking is passed on. A status other than 1 appears in the
                // debug log and nowhere else.
                if (e.status == 1) {
                    send_notification(notification_e::TalkWhileMuted);
                }
            } else if constexpr (std::is_same_v<E, SpeakerMic_Events_MicMuteStateChanged>) {
                GlobalLogger::debug("QtilDevice::handle_event: Got a MicMuteStateChanged event: {}",
                                    e.state == 1 ? "muted" : "unmuted");
                // Sent for muting and unmuting alike. The notification does not say which of the
                // two it was.
                send_notification(notification_e::MicMuteStateChanged);
            } else if constexpr (std::is_same_v<E, SpeakerMic_Events_BoomArmPlacementChanged>) {
                setting_or_error(F::BoomArmPlacement,
                                 flag(e.placement, V::BoomArmPlacementLeft, V::BoomArmPlacementRight),
                                 "QtilDevice::handle_event unsupported BoomArmPlacement value {})", e.placement);
            } else if constexpr (std::is_same_v<E, SpeakerMic_Events_TalkWhileMuteLedIndicationChanged>) {
                setting_or_error(F::TalkWhileMuteLed,
                                 flag(e.state, V::TalkWhileMuteLedEnabled, V::TalkWhileMuteLedDisabled),
                                 "QtilDevice::handle_event Received unexpected talk while mute status event {}",
                                 e.state);
            } else if constexpr (std::is_same_v<E, Sound_PresetChanged>) {
                std::optional<V> value;
                // Index 0 to 4 is added to SoundPreset_0, so the five presets must stay
                // consecutive in feature_value_e. Index 4 gives the fourth value after
                // SoundPreset_0, and index 5 leaves the value empty and is logged.
                if (e.preset_index <= 4) {
                    value = static_cast<V>(static_cast<std::int32_t>(V::SoundPreset_0) + e.preset_index);
                }
                setting_or_error(F::SoundPreset, value, "QtilDevice::handle_event unsupported sound preset index {})",
                                 e.preset_index);
            } else if constexpr (std::is_same_v<E, Sound_Events_SideToneGainChanged>) {
                auto audio = get_audio_device();
                // There may be no audio device, hence the test before the call. Without one, or
                // when its control is not usable, this event is what reports the sidetone. Sending
                // it in the other case too would give listeners the same setting from two sources.
                if (audio && audio->check_control(sidetone_endpoint_control) == result_e::Success) {
                    return;  // the endpoint's own control reports the sidetone
                }
                // Must come before the level is built, or the marker would go out as a gain of
                // 32768 on a scale that ends at 255.
                if (e.gain == sidetone_gain_unavailable) {
                    send_setting(F::Sidetone, V::FeatureUnavailable);
                } else {
                    send_setting(F::Sidetone,
                                 volume_level_t{channel_number_e::master, 1, 0, 0, e.gain, sidetone_gain_max});
                }
            } else if constexpr (std::is_same_v<E, Sound_Events_PcSoundPriority>) {
                // 0xFF is a valid answer here and means the feature is unavailable. It is sent as
                // a setting and not treated as an error.
                static constexpr std::array<value_pair_t<std::uint8_t>, 3> priorities{
                    {{0, V::PCSoundPriorityLow}, {1, V::PCSoundPriorityNormal}, {0xFF, V::FeatureUnavailable}}};
                setting_or_error(F::PCSoundPriority, lookup(priorities, e.priority),
                                 "pelnarparser: unsupported PC sound priority status ({:#06x})", e.priority);
            } else if constexpr (std::is_same_v<E, Sound_Events_VolumeLimiterModeChanged>) {
                static constexpr std::array<value_pair_t<std::uint8_t>, 3> modes{
                    {{0, V::AudioLimiterDisabled}, {1, V::AudioLimiterEU}, {2, V::AudioLimiterAU}}};
                setting_or_error(F::AudioLimiter, lookup(modes, e.mode),
                                 "QtilDevice::handle_event unsupported VolumeLimiter {})", e.mode);
            } else if constexpr (std::is_same_v<E, Sound_Events_NormalizerChanged>) {
                setting_or_error(F::SoundNormalizer, flag(e.state, V::SoundNormalizerEnabled, V::SoundNormalizerDisabled),
                                 "QtilDevice::handle_event Received unexpected NormalizerChanged event {}", e.state);
            } else if constexpr (std::is_same_v<E, Input_Events_VirtualButtonEvent>) {
                // Every virtual button event leads to the same notification, whatever button,
                // action or state it names. Those details go to the debug log alone.
                send_notification(notification_e::SmartButtonPressed);
                GlobalLogger::debug("QtilDevice::enumerate_nested_devices: virtual button state changed: Virtual "
                                    "Button {},  Action {}, New State {}, Old State {}",
                                    e.virtual_button, e.action, e.new_state, e.old_state);
            } else if constexpr (std::is_same_v<E, Input_Events_MMIConfigurationUpdate>) {
                // The position in the array is the control type the device sends, so the order
                // must not change: 0 is MuteOnWearing, 1 CallControlOnWearing and 2
                // MusicOnWearing.
                static constexpr std::array<F, 3> features{F::MuteOnWearing, F::CallControlOnWearing,
                                                           F::MusicOnWearing};
                if (e.value1 >= features.size()) {
                    GlobalLogger::error("QtilDevice::handle_event unsupported ControlType {})", e.value1);
                    return;
                }
                // Relies on the numbering of the enums: the two values of such a feature directly
                // follow the feature's own number. For a feature numbered 100, a value2 of 1 sends
                // value 101 and anything else sends 102. Renumbering either enum breaks this
                // without a compile error. The boom arm and docking events below depend on the
                // same rule.
                const auto base = static_cast<std::int32_t>(features[e.value1]);
                send_setting(features[e.value1], static_cast<V>(base + (e.value2 == 1 ? 1 : 2)));
            } else if constexpr (std::is_same_v<E, Input_Events_BoomArmMMIActionStatusChange>) {
                static constexpr std::array<F, 2> features{F::BoomArmAnswerCall, F::BoomArmMute};
                // The action type is used as an array index, so it has to be checked before the
                // lookup. Any action state other than 1 counts as the second value.
                if (e.action_type >= features.size()) {
                    GlobalLogger::error("QtilDevice::handle_event unsupported MMIActionType {})", e.action_type);
                    return;
                }
                const auto base = static_cast<std::int32_t>(features[e.action_type]);
                send_setting(features[e.action_type], static_cast<V>(base + (e.action_state == 1 ? 1 : 2)));
            } else if constexpr (std::is_same_v<E, Input_Events_DockUndockMMIActionStatusChange>) {
                static constexpr std::array<F, 2> features{F::DockUndockAnswersCall, F::DockUndockEndsCall};
                // Stricter than the boom arm event: the action state must be 0 or 1 as well, so a
                // state of 2 is not taken for the second value and no setting is sent for it.
                if (e.action_type < features.size() && e.action_state <= 1) {
                    const auto base = static_cast<std::int32_t>(features[e.action_type]);
                    send_setting(features[e.action_type], static_cast<V>(base + (e.action_state == 1 ? 1 : 2)));
                    return;
                }
                if (e.action_type < features.size()) {
                    GlobalLogger::error(
                        "QtilPelnarParser::handle_event: received unexpected dock undock MMI action state {}",
                        e.action_state);
                }
                GlobalLogger::error("QtilDevice::handle_event unsupported dock undock MMIActionType {})",
                                    e.action_type);
            } else if constexpr (std::is_same_v<E, Input_Events_MMIActionsChanged>) {
                // The event describes the gesture in value2 to value4 and the assigned action in
                // value5. For 0, 24, 2 and 83 the gesture row is ProgrammableLeftDoubleTap and the
                // action is ProgrammableActionPlayPause, which are sent together as one setting.
                const auto gesture = std::find_if(gestures.begin(), gestures.end(), [&e](const gesture_t& g) {
                    return g.side == e.value2 && g.button == e.value3 && g.gesture == e.value4;
                });
                if (gesture == gestures.end()) {
                    GlobalLogger::error("QtilDevice::handle_event unsupported gesture mapping feature {})", 0);
                    return;
                }
                // Both halves must be known before anything is sent. A known gesture with an
                // unknown action leaves the setting that listeners already have unchanged.
                const auto action = lookup(gesture_actions, e.value5);
                if (!action) {
                    GlobalLogger::error("QtilDevice::handle_event unsupported gesture mapping value {})", 0);
                    return;
                }
                send_setting(gesture->feature, *action);
            } else if constexpr (std::is_same_v<E, Input_Events_ButtonControlStatusChanged>) {
                // Two status values are translated, 0 and 0xFFEF. Any other value sends nothing
                // and logs nothing.
                if (e.status == 0) {
                    send_setting(F::DisableButtonControls, V::DisableButtonControlsOff);
                } else if (e.status == 0xFFEF) {
                    send_setting(F::DisableButtonControls, V::DisableNonAncButtonControlsOn);
                }
            } else if constexpr (std::is_same_v<E, Tone_VpLanguageChanged>) {
                std::optional<V> value;
                // Accepts the same language codes 0 to 7 as query_current_vp_component and, like
                // it, adds the code to the English value. The eight languages must therefore stay
                // consecutive and in the device's order in feature_value_e as well.
                if (e.language <= 7) {
                    value = static_cast<V>(static_cast<std::int32_t>(V::EnglishLanguage) + e.language);
                }
                setting_or_error(F::CurrentLanguage, value,
                                 "QtilDevice::handle_event unsupported voiceprompts language {})", e.language);
            } else if constexpr (std::is_same_v<E, Tone_AudioPromptsModeChanged>) {
                // Indexed by the mode the device sends, so the order of the rows is fixed. Each
                // mode decides two settings at once, the plain voice prompt switch and the finer
                // notification mode. Mode 4 gives enabled voice prompts with tones and voice
                // prompts, while mode 2 gives tones with voice prompts disabled.
                static constexpr std::array<std::pair<V, V>, 6> modes{{
                    {V::VoicePromptsDisabled, V::AudioNotificationsOff},
                    {V::VoicePromptsEnabled, V::AudioNotificationsVoicePrompts},
                    {V::VoicePromptsDisabled, V::AudioNotificationsTones},
                    {V::VoicePromptsDisabled, V::AudioNotificationsOff},
                    {V::VoicePromptsEnabled, V::AudioNotificationsTonesAndVoicePrompts},
                    {V::VoicePromptsDisabled, V::AudioNotificationsDoNotDisturb},
                }};
                // Guards the array access below, since modes from 6 upwards have no row.
                if (e.mode >= modes.size()) {
                    GlobalLogger::error("pelnarparser: unsupported audio prompt mode {}", e.mode);
                    return;
                }
                // Both settings are sent from the same row, as two separate events, so that the
                // switch and the notification mode agree once both have arrived.
                send_setting(F::VoicePrompts, modes[e.mode].first);
                send_setting(F::AudioNotifications, modes[e.mode].second);
            } else if constexpr (std::is_same_v<E, Tone_Events_ProductSoundsDuringCallChanged>) {
                setting_or_error(F::SoundDuringCall, flag(e.state, V::SoundDuringCallEnabled, V::SoundDuringCallDisabled),
                                 "QtilDevice::handle_event Received unexpected sound during call changed event {}",
                                 e.state);
            } else if constexpr (std::is_same_v<E, Device_DevicePdlModeChangeIndication>) {
                setting_or_error(F::UsageMode, flag(e.mode, V::UsageModeShared, V::UsageModePersonal),
                                 "QtilDevice::handle_event Received unexpected devicepdl mode {}", e.mode);
            } else if constexpr (std::is_same_v<E, Device_ConnectionEvents_PairingStatusIndication>) {
                // The status is checked but not passed on. Listeners learn only that the
                // connections changed and have to query the details themselves.
                if (e.status <= 5) {
                    send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceConnectionsChanged));
                } else {
                    GlobalLogger::error(
                        "QtilDevice::handle_event Received unexpected pairing status indication details {}", e.status);
                }
            } else if constexpr (std::is_same_v<E, Device_ConnectionEvents_ConnectionChangeEvent>) {
                // Leads to the same event as a pairing change. The known values are 0 to 2 and
                // 0xFF, and others are logged without announcing a change.
                if (e.value2 <= 2 || e.value2 == 0xFF) {
                    send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceConnectionsChanged));
                } else {
                    GlobalLogger::error("QtilDevice::handle_event Received unexpected connection status {}", e.value2);
                }
            } else if constexpr (std::is_same_v<E, Device_ConnectionEvents_MultipointConnectionInScoStatus>) {
                setting_or_error(F::BluetoothMultipoint,
                                 flag(e.status, V::BluetoothMultipointEnabled, V::BluetoothMultipointDisabled),
                                 "QtilDevice::handle_event Received unexpected multipoint connection status {}",
                                 e.status);
            } else if constexpr (std::is_same_v<E, Device_ConnectionEvents_DeviceStateChanged>) {
                // States 0 to 6 are handed to update_device_state. The range check keeps a larger
                // value from reaching it, and such a value is logged as critical, where the other
                // branches log an error.
                if (e.state <= 6) {
                    update_device_state(e.state, true);
                } else {
                    GlobalLogger::critical("QtilDevice::handle_event unexpected pelnarparser state {}", e.state);
                }
            } else if constexpr (std::is_same_v<E, Call_Events_PreLinklossNotificationSupportChanged>) {
                setting_or_error(F::OutOfRangeNotification,
                                 flag(e.state, V::OutOfRangeNotificationEnabled, V::OutOfRangeNotificationDisabled),
                                 "QtilDevice::handle_event Received unexpected out of range changed event {}", e.state);
            } else if constexpr (std::is_same_v<E, Call_Events_SpeechEnhancementChanged>) {
                setting_or_error(F::SpeechEnhancement,
                                 flag(e.state, V::SpeechEnhancementEnabled, V::SpeechEnhancementDisabled),
                                 "QtilDevice::handle_event Received unexpected speech enhancement changed event {}",
                                 e.state);
            } else if constexpr (std::is_same_v<E, Service_Events_SubDevicesChanged>) {
                GlobalLogger::info("pelnarparser: got an event on subdevice changes: {:#06x}", e.connection_mask);
                // Reported through the reference parameter and not as an event to the enumerator,
                // so the caller has to look at event_state after this function returns. A mask of
                // 0 means no subdevice is connected, and any other mask gives SubDevicesAdded.
                event_state = e.connection_mask != 0 ? nested_event_state_e::SubDevicesAdded
                                                     : nested_event_state_e::SubDevicesRemoved;
            } else if constexpr (std::is_same_v<E, Service_Events_AutoPowerOffTimerValue>) {
                // The keys are minutes, from 30 for AutoPowerOff30m to 720 for AutoPowerOff12h,
                // and need 16 bits because 360 and 720 exceed a byte. A time between the steps,
                // such as 45, is not rounded but logged as unsupported.
                static constexpr std::array<value_pair_t<std::uint16_t>, 6> timers{{{0, V::AutoPowerOffDisabled},
                                                                                     {30, V::AutoPowerOff30m},
                                                                                     {60, V::AutoPowerOff1h},
                                                                                     {120, V::AutoPowerOff2h},
                                                                                     {360, V::AutoPowerOff6h},
                                                                                     {720, V::AutoPowerOff12h}}};
                setting_or_error(F::AutoPowerOff, lookup(timers, e.value),
                                 "QtilDevice::handle_event unsupported AutoPowerOff timer value {})", e.value);
            } else if constexpr (std::is_same_v<E, Service_Events_AutoPowerOffTimerStatus>) {
                // Status 0 can be translated directly to disabled. Status 1 says the timer is on
                // but not for how long, so nothing is sent for it, and the length is reported by
                // the timer value event above.
                if (e.status == 0) {
                    send_setting(F::AutoPowerOff, V::AutoPowerOffDisabled);
                } else if (e.status != 1) {
                    GlobalLogger::error("QtilDevice::handle_event Received unexpected AutoPowerOff status {}",
                                        e.status);
                }
            }
            // The custom EQ band, connection status, role switch and held-call events and the
            // reserved record carry nothing the library reports.
        },
        event);
}

}  // namespace ulvor::dci
