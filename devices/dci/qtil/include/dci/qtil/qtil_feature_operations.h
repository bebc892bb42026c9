#pragma once
// The getters and setters of the Qtil feature records: how each feature's value travels
// between a setting value and the device through the parser. Most follow one of two
// mappings (a flag byte, or a strict table of device values); the rest have procedures of
// their own (rescaled levels, PS keys, the pairing list, batteries, languages). All are
// stateless function objects; the language and gesture ones carry their list or feature.
// A setter given a value of another kind raises std::bad_variant_access before any command.

#include <utility>
#include <vector>

#include "dci/qtil/qtil_capability_table.h"

namespace ulvor::dci {

class QtilFeatureOperations : public IQtilFeatureOperations {
public:
    qtil_getter_t getter(qtil_record_e record) const override;
    qtil_setter_t setter(qtil_record_e record) const override;
};

// A CurrentLanguage record over (value, language number) pairs, in list order.
qtil_feature_t get_voiceprompt_feature(const std::vector<std::pair<feature_value_e, std::uint16_t>>& languages);

// A programmable button gesture record (ProgrammableLeftSingleTap to ProgrammableRightHold).
qtil_feature_t create_mmi_feature(device_feature_e feature, std::vector<feature_value_e> values);
// The eight gesture records; no product offers them yet.
std::vector<qtil_feature_t> qtil_gesture_features();

}  // namespace ulvor::dci
