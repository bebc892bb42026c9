/*
 * Pins the contents of the static capability table and the answers that lookups give for
 * particular devices. Devices are built from a product id plus optional firmware and protocol
 * versions, then passed to find_feature or list_features, and the tests compare the result code,
 * the chosen record or the order of the features. Other tests walk records and rows directly to
 * check counts, ids and properties. The last test binds a fake operations object, calls one bound
 * getter and confirms that the shared table stays unbound.
 */
#include "dci/qtil/qtil_capability_table.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

using F = device_feature_e;

// A version left out means "unknown", which differs from a low version: product 0x0186 lists 30
// features without a firmware version but 27 with firmware 1.1.0.
device_versions_t device(std::uint16_t product_id, std::optional<FirmwareVersion> firmware = std::nullopt,
                         std::optional<FirmwareVersion> protocol = std::nullopt) {
    return {product_id, std::move(firmware), std::move(protocol)};
}

// sw and proto use different factories, so each result belongs in its own argument of device():
// firmware second, protocol third.
FirmwareVersion sw(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return FirmwareVersion::qtil_sw(a, b, c);
}
FirmwareVersion proto(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return FirmwareVersion::qtil_protocol(a, b, c);
}

// Keeps the order and any repeats that list_features returns, so tests can compare both the
// sequence and the length.
std::vector<F> listed(const device_versions_t& d) {
    std::vector<F> features;
    for (const auto* record : list_features(qtil_capability_table(), d)) {
        features.push_back(record->description.feature);
    }
    return features;
}

// Adding or removing a row or record means updating these totals. The 167 is a sum over rows, so a
// record used by several rows counts once for each of them.
TEST(QtilCapabilityTable, HoldsEveryRecordAndRow) {
    EXPECT_EQ(qtil_feature_records().size(), 64u);
    EXPECT_EQ(qtil_capability_table().size(), 53u);
    std::size_t features = 0;
    for (const auto& row : qtil_capability_table()) {
        features += row.features.size();
        for (const auto& id : row.usb_ids) {
            EXPECT_EQ(id.vendor_id, 0x1395);
            EXPECT_EQ(id.version, 0);
        }
        // A row has either no version range or a single one.
        EXPECT_LE(row.version_ranges.size(), 1u);
    }
    EXPECT_EQ(features, 167u);
}

// No product reaches one feature through two rows.
TEST(QtilCapabilityTable, EveryProductGetsAFeatureFromOneRowOnly) {
    // The set folds a product that several rows name into one entry, so the quadratic check below
    // runs once per product.
    std::set<std::uint16_t> products;
    for (const auto& row : qtil_capability_table()) {
        for (const auto& id : row.usb_ids) {
            products.insert(id.product_id);
        }
    }
    for (const auto product : products) {
        // A multiset is needed because a plain set would swallow the duplicates this test looks
        // for. Version ranges are not consulted, so two rows that give one product the same
        // feature fail here even if their ranges never overlap.
        std::multiset<F> seen;
        for (const auto& row : qtil_capability_table()) {
            if (row.names_product(product)) {
                for (const auto& record : row.features) {
                    seen.insert(record.description.feature);
                }
            }
        }
        for (const auto feature : seen) {
            EXPECT_EQ(seen.count(feature), 1u) << std::hex << product << " " << to_string(feature);
        }
    }
}

TEST(QtilCapabilityTable, RecordProperties) {
    const auto& boot = qtil_feature_record(qtil_record_e::audio_mode_boot).description;
    EXPECT_EQ(boot.properties.reboot_mode, 0);
    EXPECT_EQ(boot.properties.flag_bytes, flag_patterns::mode_change);
    const auto& unlocked = qtil_feature_record(qtil_record_e::clear_pairing_list_unlocked).description;
    EXPECT_EQ(unlocked.properties.lock_mode, 2);
    // The outer parentheses keep the commas of the braced list from being read as extra macro
    // arguments.
    EXPECT_EQ(unlocked.properties.flag_bytes, (std::array<std::uint8_t, 4>{1, 0, 0, 1}));
    const auto& reset = qtil_feature_record(qtil_record_e::factory_reset_internal).description;
    EXPECT_EQ(reset.properties.reboot_mode, 1);
    EXPECT_EQ(reset.properties.category, device_feature_category_e::Internal);
    EXPECT_EQ(qtil_feature_record(qtil_record_e::factory_reset_mmi_lock).description.properties.category,
              device_feature_category_e::General);
    const auto& pairing = qtil_feature_record(qtil_record_e::PairingList).description;
    // The expected value is given by number, so renumbering the enum breaks this check even if the
    // names stay the same.
    EXPECT_EQ(pairing.values, std::vector<feature_value_e>{static_cast<feature_value_e>(10)});
    EXPECT_EQ(pairing.properties.group, device_feature_group_e::PairingList);
    EXPECT_EQ(pairing.properties.flag_bytes, flag_patterns::status);
    EXPECT_EQ(qtil_feature_record(qtil_record_e::LockPairedDevice).description.values,
              std::vector<feature_value_e>{static_cast<feature_value_e>(9)});
    EXPECT_EQ(qtil_feature_record(qtil_record_e::anc_mode_grouped).description.properties.group,
              device_feature_group_e::Anc);
    // An ungrouped record must hold an empty optional, not some default group; that is what
    // separates anc_mode from anc_mode_grouped here.
    EXPECT_FALSE(qtil_feature_record(qtil_record_e::anc_mode).description.properties.group.has_value());
    EXPECT_EQ(qtil_feature_record(qtil_record_e::SoundDuringCall).description.values,
              (std::vector<feature_value_e>{feature_value_e::SoundDuringCallDisabled,
                                            feature_value_e::SoundDuringCallEnabled}));
    // Static records describe features but carry no operations. Getters and setters appear only in
    // the table that bind_qtil_capability_table returns.
    for (const auto& record : qtil_feature_records()) {
        EXPECT_FALSE(record.description.properties.range.has_value());
        EXPECT_FALSE(record.description.properties.default_value.has_value());
        EXPECT_FALSE(record.getter);
        EXPECT_FALSE(record.setter);
    }
}

// Being in the unnamed namespace, this type can share its name with a different struct in another
// test source.
struct lookup_case_t {
    device_versions_t device;
    F feature;
    result_e expected;
};

// Two failures are kept apart. FeatureUnsupported means the product lacks the feature whatever its
// firmware, as 0x018E shows even at 9.0.0, while SettingRequiresFwUpdate means the product has it
// but a known version is too low.
TEST(QtilCapabilityTable, FeatureLookups) {
    // Lower bounds are inclusive: AudioMode on 0x002D fails at 2.2.0 and passes at 2.2.1. Firmware
    // and protocol must both fit, but an unknown version does not block: 0x008E at 2.16.7 is
    // refused UsageMode with protocol 1.0.215 and granted it with no protocol given.
    const lookup_case_t cases[] = {
        {device(0x0000), F::AudioLimiter, result_e::FeatureUnsupported},
        {device(0x002D, sw(2, 2, 0)), F::AudioMode, result_e::SettingRequiresFwUpdate},
        {device(0x002D, sw(2, 2, 1)), F::AudioMode, result_e::Success},
        {device(0x008E, sw(2, 16, 7), proto(1, 0, 215)), F::DictationMode, result_e::Success},
        {device(0x008E, sw(2, 16, 7), proto(1, 0, 215)), F::EnterPairingMode, result_e::Success},
        {device(0x008E, sw(2, 16, 7), proto(1, 0, 215)), F::UsageMode, result_e::SettingRequiresFwUpdate},
        {device(0x008E, sw(2, 16, 7), proto(1, 0, 215)), F::PCSoundPriority, result_e::SettingRequiresFwUpdate},
        {device(0x008E, sw(2, 16, 7)), F::UsageMode, result_e::Success},
        {device(0x008E, sw(2, 16, 7)), F::PCSoundPriority, result_e::Success},
        {device(0x0382, sw(0, 0, 1), proto(0, 0, 1)), F::UsageMode, result_e::Success},
        {device(0x0382, sw(2, 16, 6), proto(1, 0, 242)), F::PCSoundPriority, result_e::SettingRequiresFwUpdate},
        {device(0x0382, sw(2, 16, 7), proto(1, 0, 242)), F::PCSoundPriority, result_e::Success},
        {device(0x0190, sw(1, 3, 13)), F::BluetoothRoleSwitch, result_e::SettingRequiresFwUpdate},
        {device(0x0190, sw(1, 3, 14)), F::BluetoothRoleSwitch, result_e::Success},
        {device(0x018E, sw(9, 0, 0)), F::BluetoothRoleSwitch, result_e::FeatureUnsupported},
        {device(0x0880), F::SoundPreset, result_e::Success},
        {device(0x0186), F::SoundPreset, result_e::FeatureUnsupported},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_feature(qtil_capability_table(), c.device, c.feature).result, c.expected)
            << std::hex << c.device.product_id << " " << to_string(c.feature);
    }
}

TEST(QtilCapabilityTable, RecordsChosenPerProduct) {
    // The pid must belong to a product with AudioMode, because the record is dereferenced
    // directly. No versions are given, so the product id alone decides which record comes back.
    const auto audio_mode = [](std::uint16_t pid) {
        return find_feature(qtil_capability_table(), device(pid), F::AudioMode).record->record;
    };
    EXPECT_EQ(audio_mode(0x0189), qtil_record_e::audio_mode_dongle);
    EXPECT_EQ(audio_mode(0x002D), qtil_record_e::audio_mode_boot);
    EXPECT_EQ(audio_mode(0x0382), qtil_record_e::audio_mode_boot);
    EXPECT_EQ(find_feature(qtil_capability_table(), device(0x0880), F::BatteryStatus).record->record,
              qtil_record_e::battery_status_new);
    EXPECT_EQ(find_feature(qtil_capability_table(), device(0x0880), F::AudioNotifications).record->record,
              qtil_record_e::audio_notifications_extended);
}

TEST(QtilCapabilityTable, FeatureListsFollowRowOrder) {
    EXPECT_EQ(listed(device(0x002D, sw(2, 3, 0), proto(1, 0, 100))),
              (std::vector<F>{F::AudioMode, F::DictationMode, F::EnterPairingMode, F::ClearPairingList}));
    EXPECT_EQ(listed(device(0x0186)).size(), 30u);
    // A known firmware of 1.1.0 drops three features that an unknown firmware lets through.
    EXPECT_EQ(listed(device(0x0186, sw(1, 1, 0))).size(), 27u);
    EXPECT_TRUE(listed(device(0x0000)).empty());
    const auto vimbry = listed(device(0x0190, sw(1, 3, 14)));
    EXPECT_EQ(vimbry.size(), 19u);
    // 1.3.14 is the first firmware that the BluetoothRoleSwitch row accepts for this product, and
    // the feature comes last because its row follows the others that match.
    EXPECT_EQ(vimbry.back(), F::BluetoothRoleSwitch);
}

class counting_operations : public IQtilFeatureOperations {
public:
    qtil_getter_t getter(qtil_record_e record) const override {
        // One record gets an empty function, which lets the test see that binding keeps a missing
        // getter empty.
        if (record == qtil_record_e::AdjustableANCLevel) {
            return {};
        }
        // The record is captured by value because the lambda is stored in the bound table and
        // outlives this call's parameter.
        return [record](IQtilPelnarParser&, setting_value_t& value) {
            value = static_cast<feature_value_e>(static_cast<int>(record));
            return result_e::Success;
        };
    }
    qtil_setter_t setter(qtil_record_e) const override {
        return [](IQtilPelnarParser&, const setting_value_t&) { return result_e::InvalidParameter; };
    }
};

TEST(QtilCapabilityTable, BindingGivesEveryRecordTheFamilysOperations) {
    const counting_operations operations;
    const auto bound = bind_qtil_capability_table(operations);
    ASSERT_EQ(bound.size(), qtil_capability_table().size());
    for (const auto& row : bound) {
        for (const auto& record : row.features) {
            EXPECT_EQ(static_cast<bool>(record.getter), record.record != qtil_record_e::AdjustableANCLevel);
            EXPECT_TRUE(record.setter);
        }
    }
    const auto lookup = find_feature(bound, device(0x0880), F::SoundPreset);
    ASSERT_NE(lookup.record, nullptr);
    setting_value_t value;
    // The bound operation never touches the parser; any object stands in for it.
    alignas(std::max_align_t) unsigned char parser_storage[64] = {};
    auto& parser = *reinterpret_cast<IQtilPelnarParser*>(parser_storage);
    EXPECT_EQ(lookup.record->getter(parser, value), result_e::Success);
    // The value is the record's own number, so equality shows that the getter was created for
    // SoundPreset and not for a neighbouring record.
    EXPECT_EQ(std::get<feature_value_e>(value), static_cast<feature_value_e>(static_cast<int>(qtil_record_e::SoundPreset)));
    // Binding fills a separate table; the shared one must still have no getter afterwards.
    EXPECT_FALSE(qtil_capability_table()[0].features[0].getter);
}

}  // namespace
}  // namespace ulvor::dci
