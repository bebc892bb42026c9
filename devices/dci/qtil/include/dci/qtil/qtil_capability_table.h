#pragma once
// Which settings a Qtil-based device offers: the feature records (description plus the
// getter and setter that move the value over the Pelnar protocol) and the capability table
// that picks them by product id, headset-firmware range and minimum protocol version.
// The table's data is built here once; the getters and setters are the Qtil family's, bound
// into a copy of the table through IQtilFeatureOperations. Rows and records keep their
// order: the first eligible row holding a feature answers for it, and feature lists follow
// row order.

#include <functional>
#include <vector>

#include "dci/common/device_setting.h"
#include "dci/common/feature_description.h"
#include "dci/common/product_support.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class IQtilPelnarParser;

using qtil_getter_t = std::function<result_e(IQtilPelnarParser&, setting_value_t&)>;
using qtil_setter_t = std::function<result_e(IQtilPelnarParser&, const setting_value_t&)>;

// The records, one per way a product generation reaches a feature. A feature with a single
// record is named after it.
enum class qtil_record_e : std::int32_t {
    audio_mode_boot,
    audio_mode_dongle,
    dictation_mode_pskey,
    dictation_mode_command,
    EnterPairingMode,
    clear_pairing_list_all,
    clear_pairing_list_unlocked,
    PCSoundPriority,
    voice_prompt_language_3,
    voice_prompt_language_7,
    voice_prompt_language_8,
    BluetoothMode,
    usage_mode_mmi_lock,
    usage_mode,
    audio_notifications_mmi_lock,
    audio_notifications_extended,
    voice_prompts_mmi_lock,
    voice_prompts,
    CallMerging,
    RingtoneToggle,
    BTName,
    factory_reset_internal,
    factory_reset_mmi_lock,
    BluetoothMultipoint,
    AudioLimiter,
    ANCState,
    OptimizedMic,
    VirtualSoundMode,
    AutoPowerOff,
    BoomArmPlacement,
    battery_status_legacy,
    battery_status_new,
    Sidetone,
    PairingList,
    RemovePairedDevice,
    LockPairedDevice,
    UnlockPairedDevice,
    MuteOnWearing,
    CallControlOnWearing,
    MusicOnWearing,
    SoundNormalizer,
    SoundDuringCall,
    BoomArmMute,
    BoomArmAnswerCall,
    anc_mode_grouped,
    anc_mode,
    AdjustableANCLevel,
    AdjustableTalkThroughLevel,
    TalkWhileMuteLed,
    AllowNotificationsToInterruptMusic,
    TalkThroughInCall,
    AdaptiveANC,
    DockUndockAnswersCall,
    DockUndockEndsCall,
    ProductionReset,
    OutOfRangeNotification,
    SpeechEnhancement,
    BusylightState,
    RingtoneType,
    SoundPreset,
    AutoPausePCMusic,
    SetPostUpdateLED,
    DisableButtonControls,
    BluetoothRoleSwitch,
};

struct qtil_feature_t {
    feature_description_t description;
    // Empty in the static table until bound; empty for ever in the two slider records,
    // whose levels the feature layer serves itself.
    qtil_getter_t getter;
    qtil_setter_t setter;
    qtil_record_e record = qtil_record_e::audio_mode_boot;
};

// The Qtil family's getters and setters, by record. Called once per record when a table
// copy is bound; an empty function marks a record without that operation.
class IQtilFeatureOperations {
public:
    virtual ~IQtilFeatureOperations() = default;
    virtual qtil_getter_t getter(qtil_record_e record) const = 0;
    virtual qtil_setter_t setter(qtil_record_e record) const = 0;
};

// Every record, in declaration order of qtil_record_e.
const std::vector<qtil_feature_t>& qtil_feature_records();
const qtil_feature_t& qtil_feature_record(qtil_record_e record);

// The capability table with unbound records.
const std::vector<product_support_t<qtil_feature_t>>& qtil_capability_table();

// A copy of the capability table whose records carry the family's operations.
std::vector<product_support_t<qtil_feature_t>> bind_qtil_capability_table(const IQtilFeatureOperations& operations);

}  // namespace ulvor::dci
