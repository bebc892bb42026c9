/*
 * Gives each decoded event its own plain struct and gathers them in one variant, so the
 * alternative held tells which event arrived and its members carry the fields. decode_qtil_event
 * fills one from a payload, and QtilDevice::handle_event takes the result. The structs share no
 * state and own no memory, so a decoded event outlives the payload it came from and copies freely.
 * None of their members has an initializer: T{} gives zeros, while a plain local T holds
 * indeterminate values until each member is assigned.
 */
#pragma once
// The events a Qtil device sends on its own, decoded from an event datagram's payload: the
// event is known by its leading words (group, then a command, or 240 and an event number)
// and its fields follow as 16-bit words. Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace ulvor::dci {

using qtil_battery_unit_t = std::array<std::uint16_t, 4>;

namespace qtil_events {

    // First alternative of qtil_event_t, so a default-constructed variant holds this event with
    // state 0. An unknown payload must therefore be told by the empty optional, not by looking at
    // the variant.
    struct Stm_Events_InterruptMusicStateChanged { std::uint8_t state; };
    // Padding follows value1 on the usual ABIs to align value2, so the struct's bytes do not line
    // up with the payload and the fields have to be read one at a time.
    struct Component_Events_StatusChange { std::uint8_t value1; std::uint16_t value2; };
    // A separate type from ANC_Events_AdaptiveANCChanged despite the similar name, and with a
    // 16-bit state where that one has a byte. A handler for one does not receive the other.
    struct ANC_AdaptiveNoiseCancelationStateChanged { std::uint16_t state; };
    // A byte member keeps the low half of a 16-bit word: 0x0102 cast to it becomes 0x02. Brace
    // initialization from a non-constant word needs that cast written out, since narrowing is an
    // error there.
    struct ANC_Events_AdjustableANCLevelChanged { std::uint8_t level; };
    struct ANC_Events_AdjustableHearThroughLevelChanged { std::uint8_t level; };
    struct ANC_Events_ModeExChanged { std::uint8_t mode; };
    struct ANC_Events_AdaptiveANCChanged { std::uint8_t state; };
    struct ANC_Events_DisableHearThroughInCallChanged { std::uint8_t state; };
    struct Output_Events_BusyLightControlChanged { std::uint8_t control; };
    struct Battery_Events_ChargingChanged { std::uint16_t status; };
    // The type admits 0 to 255 and does not itself hold the value to 100.
    struct Battery_Events_Percentage { std::uint8_t percentage; };
    // By far the largest alternative, so it sets the storage of every qtil_event_t: 1 + 4 x 4 = 17
    // words, 34 bytes. All four units exist in the struct whatever the device reported, so
    // valid_entries has to be consulted before a unit is used.
    struct Battery_Events_LevelAndStateChanged { std::uint16_t valid_entries; qtil_battery_unit_t unit_1; qtil_battery_unit_t unit_2; qtil_battery_unit_t unit_3; qtil_battery_unit_t unit_4; };
    struct SpeakerMic_OptimizedMicSettingChanged { std::uint8_t setting; };
    struct SpeakerMic_Events_TalkWhileMuteStatus { std::uint16_t status; };
    struct SpeakerMic_Events_MicMuteStateChanged { std::uint16_t state; };
    struct SpeakerMic_Events_BoomArmPlacementChanged { std::uint8_t placement; };
    struct SpeakerMic_Events_TalkWhileMuteLedIndicationChanged { std::uint8_t state; };
    struct Sound_PresetChanged { std::uint16_t preset_index; };
    // Unsigned: a negative gain sent in two's complement would appear here as a large number, -1
    // as 65535.
    struct Sound_Events_SideToneGainChanged { std::uint16_t gain; };
    struct Sound_Events_PcSoundPriority { std::uint8_t priority; };
    struct Sound_Events_VolumeLimiterModeChanged { std::uint8_t mode; };
    struct Sound_Events_NormalizerChanged { std::uint8_t state; };
    // Four members of one type, with the new state before the old. Swapping them in a positional
    // initializer compiles without complaint.
    struct Input_Events_VirtualButtonEvent { std::uint8_t virtual_button; std::uint8_t action; std::uint8_t new_state; std::uint8_t old_state; };
    struct Input_Events_MMIConfigurationUpdate { std::uint8_t value1; std::uint8_t value2; };
    struct Input_Events_BoomArmMMIActionStatusChange { std::uint8_t action_type; std::uint8_t action_state; };
    // Same members as the boom-arm event above, yet a type of its own, which is what lets a
    // visitor tell the two apart.
    struct Input_Events_DockUndockMMIActionStatusChange { std::uint8_t action_type; std::uint8_t action_state; };
    // With each field a 16-bit word, value5 starts 8 bytes after the leading words, but sits at
    // offset 4 here because the first four are narrowed to bytes.
    struct Input_Events_MMIActionsChanged { std::uint8_t value1; std::uint8_t value2; std::uint8_t value3; std::uint8_t value4; std::uint16_t value5; };
    struct Input_Events_CustomEQBandLevelChanged { std::uint8_t band_number; std::uint16_t level; };
    struct Input_Events_ButtonControlStatusChanged { std::uint16_t status; };
    // As wide as the language numbers that get_voiceprompt_feature pairs with setting values, so
    // the two compare without conversion.
    struct Tone_VpLanguageChanged { std::uint16_t language; };
    struct Tone_AudioPromptsModeChanged { std::uint16_t mode; };
    struct Tone_Events_ProductSoundsDuringCallChanged { std::uint8_t state; };
    struct Device_DevicePdlModeChangeIndication { std::uint8_t mode; };
    struct Device_ConnectionEvents_ConnectionStatus { std::uint16_t status; };
    struct Device_ConnectionEvents_PairingStatusIndication { std::uint8_t status; };
    struct Device_ConnectionEvents_ConnectionChangeEvent { std::uint8_t value1; std::uint8_t value2; };
    struct Device_ConnectionEvents_MultipointConnectionInScoStatus { std::uint8_t status; };
    // QtilDevice::update_device_state takes a 16-bit state; this byte widens to it without loss.
    struct Device_ConnectionEvents_DeviceStateChanged { std::uint8_t state; };
    struct Device_ConnectionEvents_LMPRoleSwitchConfigurationChanged { std::uint8_t mode; };
    struct Call_Events_PreLinklossNotificationSupportChanged { std::uint8_t state; };
    struct Call_Events_SpeechEnhancementChanged { std::uint8_t state; };
    struct Call_Events_AutoResumeHeldCallAfterEndActiveCallStatusChanged { std::uint8_t state; };
    // Carries one mask and no earlier one, so whether something was added or removed shows only by
    // comparison with what was known before. Test single bits: 0x0005 has bits 0 and 2 set.
    struct Service_Events_SubDevicesChanged { std::uint16_t connection_mask; };
    struct Service_Events_AutoPowerOffTimerValue { std::uint16_t value; };
    // Travels apart from the timer's value, so neither event alone gives both. std::uint8_t is a
    // character type on the usual compilers: a text stream prints 65 as A unless it is widened to
    // int first.
    struct Service_Events_AutoPowerOffTimerStatus { std::uint8_t status; };
    // Held by the variant for its last position; never decoded.
    struct Reserved {};

}  // namespace qtil_events

using qtil_event_t = std::variant<
    qtil_events::Stm_Events_InterruptMusicStateChanged,
    qtil_events::Component_Events_StatusChange,
    qtil_events::ANC_AdaptiveNoiseCancelationStateChanged,
    qtil_events::ANC_Events_AdjustableANCLevelChanged,
    qtil_events::ANC_Events_AdjustableHearThroughLevelChanged,
    qtil_events::ANC_Events_ModeExChanged,
    qtil_events::ANC_Events_AdaptiveANCChanged,
    qtil_events::ANC_Events_DisableHearThroughInCallChanged,
    qtil_events::Output_Events_BusyLightControlChanged,
    qtil_events::Battery_Events_ChargingChanged,
    qtil_events::Battery_Events_Percentage,
    qtil_events::Battery_Events_LevelAndStateChanged,
    qtil_events::SpeakerMic_OptimizedMicSettingChanged,
    qtil_events::SpeakerMic_Events_TalkWhileMuteStatus,
    qtil_events::SpeakerMic_Events_MicMuteStateChanged,
    qtil_events::SpeakerMic_Events_BoomArmPlacementChanged,
    qtil_events::SpeakerMic_Events_TalkWhileMuteLedIndicationChanged,
    qtil_events::Sound_PresetChanged,
    qtil_events::Sound_Events_SideToneGainChanged,
    qtil_events::Sound_Events_PcSoundPriority,
    qtil_events::Sound_Events_VolumeLimiterModeChanged,
    qtil_events::Sound_Events_NormalizerChanged,
    qtil_events::Input_Events_VirtualButtonEvent,
    qtil_events::Input_Events_MMIConfigurationUpdate,
    qtil_events::Input_Events_BoomArmMMIActionStatusChange,
    qtil_events::Input_Events_DockUndockMMIActionStatusChange,
    qtil_events::Input_Events_MMIActionsChanged,
    qtil_events::Input_Events_CustomEQBandLevelChanged,
    qtil_events::Input_Events_ButtonControlStatusChanged,
    qtil_events::Tone_VpLanguageChanged,
    qtil_events::Tone_AudioPromptsModeChanged,
    qtil_events::Tone_Events_ProductSoundsDuringCallChanged,
    qtil_events::Device_DevicePdlModeChangeIndication,
    qtil_events::Device_ConnectionEvents_ConnectionStatus,
    qtil_events::Device_ConnectionEvents_PairingStatusIndication,
    qtil_events::Device_ConnectionEvents_ConnectionChangeEvent,
    qtil_events::Device_ConnectionEvents_MultipointConnectionInScoStatus,
    qtil_events::Device_ConnectionEvents_DeviceStateChanged,
    qtil_events::Device_ConnectionEvents_LMPRoleSwitchConfigurationChanged,
    qtil_events::Call_Events_PreLinklossNotificationSupportChanged,
    qtil_events::Call_Events_SpeechEnhancementChanged,
    qtil_events::Call_Events_AutoResumeHeldCallAfterEndActiveCallStatusChanged,
    qtil_events::Service_Events_SubDevicesChanged,
    qtil_events::Service_Events_AutoPowerOffTimerValue,
    qtil_events::Service_Events_AutoPowerOffTimerStatus,
    qtil_events::Reserved>;

// The event of a payload; empty, after a debug line, for one it does not know. Throws
// dci_exception CommandInvalidPacket when a known event's fields run past the payload.
std::optional<qtil_event_t> decode_qtil_event(const std::uint8_t* payload, std::size_t size);

}  // namespace ulvor::dci
