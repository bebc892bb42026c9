#include "dci/qtil/qtil_event_decoder.h"

#include <span>
#include <vector>

#include "dci/common/byte_stream.h"
#include "dci/common/logger.h"
#include "dci/io/hex_string.h"

namespace ulvor::dci {

namespace {

std::uint8_t rd8(InByteStream& in) { return in.read_u8(); }
std::uint16_t rd16(InByteStream& in) { return in.read_u16(); }
qtil_battery_unit_t unit(InByteStream& in) {
    qtil_battery_unit_t u{};
    for (auto& w : u) {
        w = in.read_u16();
    }
    return u;
}

struct event_entry_t {
    std::vector<std::uint16_t> words;
    const char* name;
    qtil_event_t (*decode)(InByteStream&);
};

// In the variant's order; the first entry whose words begin the payload wins.
const std::vector<event_entry_t>& event_table() {
    static const std::vector<event_entry_t> table{
        {{39, 240, 3}, "Stm_Events_InterruptMusicStateChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Stm_Events_InterruptMusicStateChanged{rd8(in)}; }},
        {{35, 240, 1}, "Component_Events_StatusChange", [](InByteStream& in) -> qtil_event_t { return qtil_events::Component_Events_StatusChange{rd8(in), rd16(in)}; }},
        {{23, 7}, "ANC_AdaptiveNoiseCancelationStateChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::ANC_AdaptiveNoiseCancelationStateChanged{rd16(in)}; }},
        {{23, 240, 3}, "ANC_Events_AdjustableANCLevelChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::ANC_Events_AdjustableANCLevelChanged{rd8(in)}; }},
        {{23, 240, 4}, "ANC_Events_AdjustableHearThroughLevelChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::ANC_Events_AdjustableHearThroughLevelChanged{rd8(in)}; }},
        {{23, 240, 5}, "ANC_Events_ModeExChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::ANC_Events_ModeExChanged{rd8(in)}; }},
        {{23, 240, 6}, "ANC_Events_AdaptiveANCChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::ANC_Events_AdaptiveANCChanged{rd8(in)}; }},
        {{23, 240, 7}, "ANC_Events_DisableHearThroughInCallChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::ANC_Events_DisableHearThroughInCallChanged{rd8(in)}; }},
        {{20, 240, 1}, "Output_Events_BusyLightControlChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Output_Events_BusyLightControlChanged{rd8(in)}; }},
        {{18, 240, 3}, "Battery_Events_ChargingChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Battery_Events_ChargingChanged{rd16(in)}; }},
        {{18, 240, 4}, "Battery_Events_Percentage", [](InByteStream& in) -> qtil_event_t { return qtil_events::Battery_Events_Percentage{rd8(in)}; }},
        {{18, 240, 5}, "Battery_Events_LevelAndStateChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Battery_Events_LevelAndStateChanged{rd16(in), unit(in), unit(in), unit(in), unit(in)}; }},
        {{16, 29}, "SpeakerMic_OptimizedMicSettingChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::SpeakerMic_OptimizedMicSettingChanged{rd8(in)}; }},
        {{16, 240, 1}, "SpeakerMic_Events_TalkWhileMuteStatus", [](InByteStream& in) -> qtil_event_t { return qtil_events::SpeakerMic_Events_TalkWhileMuteStatus{rd16(in)}; }},
        {{16, 240, 2}, "SpeakerMic_Events_MicMuteStateChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::SpeakerMic_Events_MicMuteStateChanged{rd16(in)}; }},
        {{16, 240, 3}, "SpeakerMic_Events_BoomArmPlacementChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::SpeakerMic_Events_BoomArmPlacementChanged{rd8(in)}; }},
        {{16, 240, 4}, "SpeakerMic_Events_TalkWhileMuteLedIndicationChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::SpeakerMic_Events_TalkWhileMuteLedIndicationChanged{rd8(in)}; }},
        {{10, 9}, "Sound_PresetChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Sound_PresetChanged{rd16(in)}; }},
        {{10, 240, 2}, "Sound_Events_SideToneGainChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Sound_Events_SideToneGainChanged{rd16(in)}; }},
        {{10, 240, 3}, "Sound_Events_PcSoundPriority", [](InByteStream& in) -> qtil_event_t { return qtil_events::Sound_Events_PcSoundPriority{rd8(in)}; }},
        {{10, 240, 4}, "Sound_Events_VolumeLimiterModeChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Sound_Events_VolumeLimiterModeChanged{rd8(in)}; }},
        {{10, 240, 5}, "Sound_Events_NormalizerChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Sound_Events_NormalizerChanged{rd8(in)}; }},
        {{8, 240, 3}, "Input_Events_VirtualButtonEvent", [](InByteStream& in) -> qtil_event_t { return qtil_events::Input_Events_VirtualButtonEvent{rd8(in), rd8(in), rd8(in), rd8(in)}; }},
        {{8, 240, 7}, "Input_Events_MMIConfigurationUpdate", [](InByteStream& in) -> qtil_event_t { return qtil_events::Input_Events_MMIConfigurationUpdate{rd8(in), rd8(in)}; }},
        {{8, 240, 8}, "Input_Events_BoomArmMMIActionStatusChange", [](InByteStream& in) -> qtil_event_t { return qtil_events::Input_Events_BoomArmMMIActionStatusChange{rd8(in), rd8(in)}; }},
        {{8, 240, 9}, "Input_Events_DockUndockMMIActionStatusChange", [](InByteStream& in) -> qtil_event_t { return qtil_events::Input_Events_DockUndockMMIActionStatusChange{rd8(in), rd8(in)}; }},
        {{8, 240, 16}, "Input_Events_MMIActionsChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Input_Events_MMIActionsChanged{rd8(in), rd8(in), rd8(in), rd8(in), rd16(in)}; }},
        {{8, 240, 17}, "Input_Events_CustomEQBandLevelChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Input_Events_CustomEQBandLevelChanged{rd8(in), rd16(in)}; }},
        {{8, 240, 18}, "Input_Events_ButtonControlStatusChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Input_Events_ButtonControlStatusChanged{rd16(in)}; }},
        {{7, 4}, "Tone_VpLanguageChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Tone_VpLanguageChanged{rd16(in)}; }},
        {{7, 7}, "Tone_AudioPromptsModeChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Tone_AudioPromptsModeChanged{rd16(in)}; }},
        {{7, 240, 1}, "Tone_Events_ProductSoundsDuringCallChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Tone_Events_ProductSoundsDuringCallChanged{rd8(in)}; }},
        {{6, 41}, "Device_DevicePdlModeChangeIndication", [](InByteStream& in) -> qtil_event_t { return qtil_events::Device_DevicePdlModeChangeIndication{rd8(in)}; }},
        {{6, 240, 1}, "Device_ConnectionEvents_ConnectionStatus", [](InByteStream& in) -> qtil_event_t { return qtil_events::Device_ConnectionEvents_ConnectionStatus{rd16(in)}; }},
        {{6, 240, 4}, "Device_ConnectionEvents_PairingStatusIndication", [](InByteStream& in) -> qtil_event_t { return qtil_events::Device_ConnectionEvents_PairingStatusIndication{rd8(in)}; }},
        {{6, 240, 5}, "Device_ConnectionEvents_ConnectionChangeEvent", [](InByteStream& in) -> qtil_event_t { return qtil_events::Device_ConnectionEvents_ConnectionChangeEvent{rd8(in), rd8(in)}; }},
        {{6, 240, 7}, "Device_ConnectionEvents_MultipointConnectionInScoStatus", [](InByteStream& in) -> qtil_event_t { return qtil_events::Device_ConnectionEvents_MultipointConnectionInScoStatus{rd8(in)}; }},
        {{6, 240, 8}, "Device_ConnectionEvents_DeviceStateChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Device_ConnectionEvents_DeviceStateChanged{rd8(in)}; }},
        {{6, 240, 9}, "Device_ConnectionEvents_LMPRoleSwitchConfigurationChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Device_ConnectionEvents_LMPRoleSwitchConfigurationChanged{rd8(in)}; }},
        {{5, 240, 4}, "Call_Events_PreLinklossNotificationSupportChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Call_Events_PreLinklossNotificationSupportChanged{rd8(in)}; }},
        {{5, 240, 5}, "Call_Events_SpeechEnhancementChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Call_Events_SpeechEnhancementChanged{rd8(in)}; }},
        {{5, 240, 6}, "Call_Events_AutoResumeHeldCallAfterEndActiveCallStatusChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Call_Events_AutoResumeHeldCallAfterEndActiveCallStatusChanged{rd8(in)}; }},
        {{1, 240, 1}, "Service_Events_SubDevicesChanged", [](InByteStream& in) -> qtil_event_t { return qtil_events::Service_Events_SubDevicesChanged{rd16(in)}; }},
        {{1, 240, 2}, "Service_Events_AutoPowerOffTimerValue", [](InByteStream& in) -> qtil_event_t { return qtil_events::Service_Events_AutoPowerOffTimerValue{rd16(in)}; }},
        {{1, 240, 3}, "Service_Events_AutoPowerOffTimerStatus", [](InByteStream& in) -> qtil_event_t { return qtil_events::Service_Events_AutoPowerOffTimerStatus{rd8(in)}; }},
    };
    return table;
}

}  // namespace

std::optional<qtil_event_t> decode_qtil_event(const std::uint8_t* payload, std::size_t size) {
    // Words: 8-bit fields in a 16-bit unit, 16-bit fields little endian.
    InByteStream in(size, false, 1, 2);
    in.assign(payload, size);
    const auto word = [payload](std::size_t i) {
        return static_cast<std::uint16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
    };
    for (const auto& e : event_table()) {
        if (size < 2 * e.words.size()) {
            continue;
        }
        bool match = true;
        for (std::size_t i = 0; i < e.words.size() && match; ++i) {
            match = word(i) == e.words[i];
        }
        if (!match) {
            continue;
        }
        in.skip(2 * e.words.size());
        qtil_event_t event = e.decode(in);
        GlobalLogger::info("Received {} from device.", e.name);
        return event;
    }
    GlobalLogger::debug("Received unknown event from device: {}",
                        to_hex_string(std::span<const std::uint8_t>(payload, size), " "));
    return std::nullopt;
}

}  // namespace ulvor::dci
