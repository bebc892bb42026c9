#include "dci/qtil/qtil_command_table.h"

#include <unordered_map>

namespace ulvor::dci {

const std::vector<command_info_t<std::uint16_t>>& qtil_command_table() {
    // Words, payload size, log label; the generated wrapper that sends the command.
    static const std::vector<command_info_t<std::uint16_t>> table{
        {{0x0027, 0x0005}, 2, "[]"},  // Stm_SetInterruptMusicState
        {{0x0027, 0x0006}, 4, "[]"},  // Stm_GetInterruptMusicState
        {{0x0026, 0x0006}, 10, "[]"},  // Case_GetEarbudBdAddr
        {{0x0023, 0x0001}, 88, "[]"},  // Component_GetSubComponentList
        {{0x0023, 0x0002}, 90, "[]"},  // Component_GetAllSubComponentsList
        {{0x0023, 0x0003}, 54, "[]"},  // Component_GetInfo
        {{0x0019, 0x0001}, 4, "[]"},  // Upgrade_IsSupported
        {{0x0019, 0x0002}, 8, "[]"},  // Upgrade_Connect
        {{0x0019, 0x0003}, 8, "[]"},  // Upgrade_ProcessData84
        {{0x0019, 0x0004}, 4, "[]"},  // Upgrade_Activate
        {{0x0019, 0x0005}, 4, "[]"},  // Upgrade_GetNumPartitionHandles
        {{0x0019, 0x0006}, 4, "[]"},  // Upgrade_GetPartitionHandle
        {{0x0019, 0x0007}, 12, "[]"},  // Upgrade_GetPartitionInfo
        {{0x0019, 0x0008}, 6, "[]"},  // Upgrade_GetAvailablePartitionHandle
        {{0x0019, 0x0009}, 4, "[]"},  // Upgrade_GetActivationStatus
        {{0x0019, 0x000A}, 4, "[]"},  // Upgrade_GetActivePartitionHandle
        {{0x0019, 0x000B}, 6, "[]"},  // Upgrade_GetUpgradeCapabilities
        {{0x0019, 0x000C}, 8, "[]"},  // Upgrade_ProcessData620
        {{0x0019, 0x000E}, 8, "[]"},  // Upgrade_ProcessData488
        {{0x0019, 0x000F}, 8, "[]"},  // Upgrade_Claim
        {{0x0019, 0x0010}, 4, "[]"},  // Upgrade_Release
        {{0x0019, 0x0011}, 8, "[]"},  // Upgrade_ProcessData232
        {{0x0019, 0x0012}, 6, "[]"},  // Upgrade_IsFirmwareCompatible
        {{0x0018, 0x0003}, 2, "[]"},  // Secure_ActivateKovrandBlacklisting
        {{0x0018, 0x0004}, 4, "[]"},  // Secure_GetEncryptionState
        {{0x0017, 0x0003}, 4, "[]"},  // ANC_SetAdaptiveNoiseCancelationState
        {{0x0017, 0x0004}, 4, "[]"},  // ANC_GetAdaptiveNoiseCancelationState
        {{0x0017, 0x0019}, 4, "[]"},  // ANC_SetAdjustableANCLevel
        {{0x0017, 0x001A}, 4, "[]"},  // ANC_GetAdjustableANCLevel
        {{0x0017, 0x001B}, 4, "[]"},  // ANC_GetMaxAdjustableANCLevel
        {{0x0017, 0x001C}, 4, "[]"},  // ANC_SetAdjustableHearThroughLevel
        {{0x0017, 0x001D}, 4, "[]"},  // ANC_GetAdjustableHearThroughLevel
        {{0x0017, 0x001E}, 4, "[]"},  // ANC_GetMaxAdjustableHearThroughLevel
        {{0x0017, 0x001F}, 2, "[]"},  // ANC_SetModeEx
        {{0x0017, 0x0020}, 4, "[]"},  // ANC_GetModeEx
        {{0x0017, 0x0021}, 2, "[]"},  // ANC_EnableDisableAdaptiveANC
        {{0x0017, 0x0022}, 4, "[]"},  // ANC_GetAdaptiveANCStatus
        {{0x0017, 0x0023}, 2, "[]"},  // ANC_DisableHearThroughInCall
        {{0x0017, 0x0024}, 4, "[]"},  // ANC_GetDisableHearThroughInCallStatus
        {{0x0014, 0x0001}, 2, "[]"},  // Output_ControlLed
        {{0x0014, 0x0006}, 2, "[]"},  // Output_SetBusyLightControl
        {{0x0014, 0x0007}, 4, "[]"},  // Output_GetBusyLightControl
        {{0x0013, 0x0001}, 4, "[]"},  // Boot_GetBootMode
        {{0x0013, 0x0002}, 2, "[]"},  // Boot_SetBootMode
        {{0x0013, 0x0003}, 2, "[]"},  // Boot_WarmReboot
        {{0x0013, 0x000A}, 4, "[]"},  // Boot_GetDongleBootAudioMode
        {{0x0013, 0x000B}, 2, "[]"},  // Boot_SetDongleBootAudioMode
        {{0x0012, 0x0001}, 6, "[]"},  // Battery_GetBatteryVoltageLevel
        {{0x0012, 0x0002}, 4, "[]"},  // Battery_GetChargingStatus
        {{0x0012, 0x0003}, 4, "[]"},  // Battery_GetBatteryPercent
        {{0x0012, 0x0005}, 36, "[]"},  // Battery_GetLevelAndState
        {{0x0012, 0x000F, 0x0001}, 5, "[]"},  // Battery_Events_Control
        {{0x0011, 0x0001}, 84, "[]"},  // Flash_GetPSKey
        {{0x0011, 0x0002}, 2, "[]"},  // Flash_SetPSKey
        {{0x0011, 0x0005}, 84, "[]"},  // Flash_GetGeneralSettings
        {{0x0010, 0x001B}, 2, "[]"},  // SpeakerMic_SetOptimizedMicSetting
        {{0x0010, 0x001C}, 4, "[]"},  // SpeakerMic_GetOptimizedMicSetting
        {{0x0010, 0x001E}, 2, "[]"},  // SpeakerMic_ConfigureOptimizedMicSettingMmi
        {{0x0010, 0x002D}, 2, "[]"},  // SpeakerMic_SetBoomArmPlacement
        {{0x0010, 0x002E}, 4, "[]"},  // SpeakerMic_GetBoomArmPlacement
        {{0x0010, 0x002F}, 2, "[]"},  // SpeakerMic_SetTalkWhileMuteLedIndication
        {{0x0010, 0x0030}, 4, "[]"},  // SpeakerMic_GetTalkWhileMuteLedIndication
        {{0x000A, 0x0003}, 2, "[]"},  // Sound_SetExternalisation
        {{0x000A, 0x0004}, 4, "[]"},  // Sound_GetExternalisation
        {{0x000A, 0x0007}, 2, "[]"},  // Sound_SetPreset
        {{0x000A, 0x0008}, 4, "[]"},  // Sound_GetPreset
        {{0x000A, 0x000B}, 4, "[]"},  // Sound_SetSideToneGain
        {{0x000A, 0x000C}, 4, "[]"},  // Sound_GetSideToneGain
        {{0x000A, 0x0011}, 4, "[]"},  // Sound_SetNoiseReduction
        {{0x000A, 0x0012}, 4, "[]"},  // Sound_GetNoiseReduction
        {{0x000A, 0x0014}, 4, "[]"},  // Sound_SetVolumeLimiter
        {{0x000A, 0x0015}, 6, "[]"},  // Sound_GetVolumeLimiter
        {{0x000A, 0x0016}, 4, "[]"},  // Sound_SetPelnarBidirAudioLinkLatency
        {{0x000A, 0x0017}, 6, "[]"},  // Sound_GetPelnarBidirAudioLinkLatency
        {{0x000A, 0x001A}, 4, "[]"},  // Sound_SetPcSoundPriority
        {{0x000A, 0x001B}, 4, "[]"},  // Sound_GetPcSoundPriority
        {{0x000A, 0x001C}, 4, "[]"},  // Sound_ConfigurePcSoundPriorityMmi
        {{0x000A, 0x0023}, 2, "[]"},  // Sound_EnableDisableNormalizer
        {{0x000A, 0x0024}, 4, "[]"},  // Sound_GetNormalizer
        {{0x000A, 0x002A}, 2, "[]"},  // Sound_SetDictationMode
        {{0x000A, 0x002B}, 4, "[]"},  // Sound_GetDictationMode
        {{0x0009, 0x0001}, 82, "[]"},  // USB_GetProductString
        {{0x0009, 0x0002}, 82, "[]"},  // USB_GetManufacturerString
        {{0x0009, 0x0005}, 2, "[]"},  // USB_SetIncomingCallRingtoneType
        {{0x0009, 0x0006}, 4, "[]"},  // USB_GetIncomingCallRingtoneType
        {{0x0008, 0x001D}, 2, "[]"},  // Input_ConfigureBoomArmMMIAction
        {{0x0008, 0x001E}, 4, "[]"},  // Input_GetBoomArmMMIActionState
        {{0x0008, 0x001F}, 2, "[]"},  // Input_ConfigureDockUndockMMIAction
        {{0x0008, 0x0020}, 4, "[]"},  // Input_GetDockUndockMMIActionState
        {{0x0008, 0x0021}, 4, "[]"},  // Input_SetMMIActions
        {{0x0008, 0x0022}, 6, "[]"},  // Input_GetMMIActions
        {{0x0008, 0x0024}, 12, "[]"},  // Input_GetCustomEQConfiguration
        {{0x0008, 0x0025}, 4, "[]"},  // Input_SetCustomEQBandLevel
        {{0x0008, 0x0026}, 6, "[]"},  // Input_GetCustomEQBandLevel
        {{0x0008, 0x0027}, 2, "[]"},  // Input_ConfigureButtonControl
        {{0x0008, 0x0028}, 4, "[]"},  // Input_GetButtonControl
        {{0x0008, 0x00EF, 0x0001}, 5, "[]"},  // Input_Proximity_SetMode
        {{0x0008, 0x00EF, 0x000A}, 5, "[]"},  // Input_Proximity_ConfigureMMI
        {{0x0008, 0x00F0, 0x0000}, 5, "[]"},  // Input_Events_Control
        {{0x0007, 0x0001}, 4, "[]"},  // Tone_SetAudioPromptsMode
        {{0x0007, 0x0002}, 4, "[]"},  // Tone_SetVpLanguage
        {{0x0007, 0x0003}, 4, "[]"},  // Tone_GetVpLanguage
        {{0x0007, 0x0005}, 4, "[]"},  // Tone_GetAudioPromptsMode
        {{0x0007, 0x0008}, 4, "[]"},  // Tone_ConfigureAudiopromptsModeMMI
        {{0x0007, 0x0009}, 2, "[]"},  // Tone_EnableDisableProductSoundsDuringCall
        {{0x0007, 0x000A}, 4, "[]"},  // Tone_GetProductSoundsDuringCallStatus
        {{0x0006, 0x0006}, 4, "[]"},  // Device_OverrideLinkPolicy
        {{0x0006, 0x0009}, 2, "[]"},  // Device_EnablePairing
        {{0x0006, 0x000B}, 2, "[]"},  // Device_Disconnect
        {{0x0006, 0x0010}, 10, "[]"},  // Device_GetConnectedDeviceBdAddr
        {{0x0006, 0x0011}, 4, "[]"},  // Device_GetNbrLinkKeys
        {{0x0006, 0x0013}, 2, "[]"},  // Device_ClearLinkKeys
        {{0x0006, 0x0014}, 10, "[]"},  // Device_GetBdAddr
        {{0x0006, 0x001A}, 4, "[]"},  // Device_EventControl
        {{0x0006, 0x001C}, 4, "[]"},  // Device_CancelPairingMode
        {{0x0006, 0x0020}, 4, "[]"},  // Device_ConfigureBtSupport
        {{0x0006, 0x0021}, 4, "[]"},  // Device_GetBtSupportStatus
        {{0x0006, 0x0022}, 76, "[]"},  // Device_GetRemoteAGAttributeValues
        {{0x0006, 0x0023}, 4, "[]"},  // Device_LockUnlockRemoteDevice
        {{0x0006, 0x0024}, 4, "[]"},  // Device_GetDevicePdlMode
        {{0x0006, 0x0025}, 4, "[]"},  // Device_SetDevicePdlMode
        {{0x0006, 0x0026}, 2, "[]"},  // Device_SetBtLocalName
        {{0x0006, 0x0027}, 66, "[]"},  // Device_GetBtLocalName
        {{0x0006, 0x0028}, 4, "[]"},  // Device_ConfigureDevicePdlModeMmi
        {{0x0006, 0x002A}, 4, "[]"},  // Device_DeletePairedDevice
        {{0x0006, 0x002B}, 4, "[]"},  // Device_ConfigureClearPairingListMmi
        {{0x0006, 0x002C}, 4, "[]"},  // Device_GetClearPairingListMmiSupport
        {{0x0006, 0x002D}, 4, "[]"},  // Device_ConfigureFactoryResetMmi
        {{0x0006, 0x002E}, 4, "[]"},  // Device_GetFactoryResetMmiSupport
        {{0x0006, 0x002F}, 4, "[]"},  // Device_GetDeviceAudioMode
        {{0x0006, 0x0030}, 2, "[]"},  // Device_SetMultipointConnectionInSco
        {{0x0006, 0x0031}, 4, "[]"},  // Device_GetMultipointConnectionInSco
        {{0x0006, 0x0032}, 72, "[]"},  // Device_GetRemoteDeviceInfo
        {{0x0006, 0x0045}, 4, "[]"},  // Device_GetDevicePdlModeMmiState
        {{0x0006, 0x004E}, 4, "[]"},  // Device_GetDeviceState
        {{0x0006, 0x0051}, 82, "[]"},  // Device_DisplayName
        {{0x0006, 0x0052}, 74, "[]"},  // Device_ProductGuid
        {{0x0006, 0x0054}, 2, "[]"},  // Device_SetLMPRoleSwitchConfiguration
        {{0x0006, 0x0055}, 4, "[]"},  // Device_GetLMPRoleSwitchConfiguration
        {{0x0005, 0x001D}, 4, "[]"},  // Call_ConfigureCallMerge
        {{0x0005, 0x001E}, 4, "[]"},  // Call_ConfigureRingFeatureSupport
        {{0x0005, 0x001F}, 4, "[]"},  // Call_GetRingFeatureSupport
        {{0x0005, 0x0022}, 2, "[]"},  // Call_SetPreLinklossNotificationSupport
        {{0x0005, 0x0023}, 4, "[]"},  // Call_GetPreLinklossNotificationSupport
        {{0x0005, 0x0024}, 2, "[]"},  // Call_SetSpeechEnhancement
        {{0x0005, 0x0025}, 4, "[]"},  // Call_GetSpeechEnhancement
        {{0x0005, 0x0026}, 2, "[]"},  // Call_ConfigureAutoResumeHeldCallAfterEndActiveCall
        {{0x0005, 0x0027}, 4, "[]"},  // Call_GetAutoResumeHeldCallAfterEndActiveCallStatus
        {{0x0001, 0x0003}, 8, "[]"},  // Service_GetSwVersion
        {{0x0001, 0x0004}, 8, "[]"},  // Service_GetProtocolVersion
        {{0x0001, 0x0005}, 10, "[]"},  // Service_GetSerial
        {{0x0001, 0x0006}, 4, "[]"},  // Service_EnterDfu
        {{0x0001, 0x0008}, 4, "[]"},  // Service_GetNumberOfSubDevices
        {{0x0001, 0x0009}, 4, "[]"},  // Service_GetSubDevicesConnected
        {{0x0001, 0x000A}, 2, "[]"},  // Service_SerialSet
        {{0x0001, 0x000B}, 34, "[]"},  // Service_SerialGet
        {{0x0001, 0x000D}, 4, "[]"},  // Service_GetDfuType
        {{0x0001, 0x0010}, 50, "[]"},  // Service_GetDeviceId
        {{0x0001, 0x0013}, 2, "[]"},  // Service_FactoryReset
        {{0x0001, 0x0014}, 4, "[]"},  // Service_GetProductIdNumber
        {{0x0001, 0x0016}, 8, "[]"},  // Service_GetSystemReleaseVersion
        {{0x0001, 0x001A}, 2, "[]"},  // Service_ProductionReset
        {{0x0001, 0x001F}, 4, "[]"},  // Service_EnableDisableAutoPowerOffTimer
        {{0x0001, 0x0020}, 4, "[]"},  // Service_GetAutoPowerOffTimerStatus
        {{0x0001, 0x0021}, 4, "[]"},  // Service_SetAutoPowerOffTimerValue
        {{0x0001, 0x0022}, 4, "[]"},  // Service_GetAutoPowerOffTimerValue
        {{0x0001, 0x002E}, 4, "[]"},  // Service_GetVendorIdNumber
        {{0x0001, 0x002F}, 2, "[]"},  // Service_ConfigureAutoPausePCMusicOnPCCall
        {{0x0001, 0x0030}, 4, "[]"},  // Service_GetAutoPausePCMusicOnPCCallStatus
    };
    return table;
}

namespace {

// Rows of each command group, in table order. Only rows of the command's own group can
// match, so the look-up walks those alone and still finds the first matching row.
const std::unordered_map<std::uint16_t, std::vector<const command_info_t<std::uint16_t>*>>& rows_by_group() {
    static const auto index = [] {
        std::unordered_map<std::uint16_t, std::vector<const command_info_t<std::uint16_t>*>> groups;
        for (const auto& row : qtil_command_table()) {
            groups[row.words.front()].push_back(&row);
        }
        return groups;
    }();
    return index;
}

std::uint16_t word_at(std::span<const std::uint8_t> payload, std::size_t i) {
    return static_cast<std::uint16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
}

}  // namespace

const command_info_t<std::uint16_t>* find_qtil_command(std::span<const std::uint8_t> payload) {
    const std::size_t available = payload.size() / 2;
    if (available == 0) {
        return nullptr;
    }
    const auto& groups = rows_by_group();
    const auto group = groups.find(word_at(payload, 0));
    if (group == groups.end()) {
        return nullptr;
    }
    for (const auto* row : group->second) {
        if (row->words.size() > available) {
            continue;
        }
        bool matches = true;
        for (std::size_t i = 1; i < row->words.size() && matches; ++i) {
            matches = word_at(payload, i) == row->words[i];
        }
        if (matches) {
            return row;
        }
    }
    return nullptr;
}

std::vector<std::uint16_t> qtil_command_words(std::span<const std::uint8_t> payload) {
    std::vector<std::uint16_t> words;
    words.reserve(payload.size() / 2);
    for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
        words.push_back(static_cast<std::uint16_t>(payload[i] | (payload[i + 1] << 8)));
    }
    return words;
}

qtil_command_timing_t qtil_command_timing(const command_info_t<std::uint16_t>& row) {
    constexpr std::uint16_t upgrade_group = 0x0019;
    constexpr qtil_command_timing_t standard{3, 500};
    if (row.words.size() < 2 || row.words[0] != upgrade_group) {
        return standard;
    }
    switch (row.words[1]) {
    case 0x0001:  // is supported
        return {3, 650};
    case 0x0002:  // connect
        return {1, 120000};
    case 0x0003:  // 84-byte data block
        return {1, 3200};
    case 0x0004:  // activate
        return {1, 10000};
    case 0x000C:  // 620-, 488- and 232-byte data blocks
    case 0x000E:
    case 0x0011:
        return {2, 15000};
    default:
        return standard;
    }
}

}  // namespace ulvor::dci
