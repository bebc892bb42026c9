// The older families' settings base over a small family of its own: which checks come
// first, the routing of the audio features, the configuration loops with their locks and
// the report of re-read settings.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dci/device/audio_device.h"
#include "dci/device/audio_endpoint.h"
#include "dci/device/cdevice.h"
#include "dci/device/legacy_device_settings.h"
#include "platform/audio/endpoint_controls.h"
#include "platform/audio/sidetone_mixer.h"
#include "platform/audio/scripted_audio.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

using platform::audio::flow_e;

// Stands in for the enumerator that owns the devices and keeps the events sent to it, so a test
// can count and inspect them. The other operations do nothing.
class EventEnumerator : public EnumerationDeviceInterface {
public:
    void send_event(const enumerator_event_t& event, std::shared_ptr<CDevice>) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    result_e apply_device_filter(const hardware_id_t&) override { return result_e::Success; }
    void remove_nested_device(std::shared_ptr<CDevice>) override {}
    void add_nested_device(std::shared_ptr<CDevice>) override {}
    void check_and_cleanup_removed_device(std::shared_ptr<CDevice>) override {}
    void for_each_interface(CDevice*, const std::function<void(os_interface_t&)>&) override {}
    std::mutex mutex;
    std::vector<enumerator_event_t> events;
};

// A device with just enough behaviour to carry settings. Its using declaration makes set_state
// callable from the tests, which put it into Maintenance or Removed by hand. The tests build their
// settings objects themselves, so create_settings_interface can return null.
class FamilyDevice : public CDevice {
public:
    explicit FamilyDevice(std::weak_ptr<EnumerationDeviceInterface> e)
        : CDevice(std::move(e), internal_device_details_t(hardware_id_t{0x1395, 0x0001, 0, {}, "", "Base", ""}),
                  device_family_e::Rtx, 1, device_connection_e::USB) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return true; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
    using CDevice::set_state;
};

// The numbers reappear in the recorded calls: a write of radio is logged as "set 1312". The last
// feature, unknown, is left out of the offered set so that the support check refuses it.
const auto radio = static_cast<device_feature_e>(1312);
const auto autolink = static_cast<device_feature_e>(1328);
const auto pstn = static_cast<device_feature_e>(1280);
const auto unknown = static_cast<device_feature_e>(4242);

// Records every hook it is asked, in order; answers from its tables.
class FamilySettings : public CLegacyDeviceSettings<FamilyDevice> {
public:
    FamilySettings(std::shared_ptr<FamilyDevice> device, std::unique_ptr<AudioSettings> audio = nullptr)
        : CLegacyDeviceSettings(std::move(device), std::move(audio)) {}

    // One entry per recorded hook, made of a verb and the feature's number. Comparing the whole
    // vector checks both which hooks ran and in what order; listing the features leaves no entry.
    std::vector<std::string> calls;
    std::set<device_feature_e> offered{radio, autolink, pstn};
    // A feature missing here has the lock mechanism none; one missing from the two result tables
    // below succeeds. Tests therefore fill in only the exceptions.
    std::map<device_feature_e, lock_mechanism_e> locks;
    std::map<device_feature_e, result_e> write_results;
    std::map<device_feature_e, result_e> read_results;
    std::vector<device_feature_e> restore_list;

    // Lets a test run the base's re-read of settings over restore_list.
    result_e restore() { return update_unlocked_settings(restore_list); }

protected:
    result_e _is_feature_supported(device_feature_e f) override {
        calls.push_back("supported " + std::to_string(static_cast<int>(f)));
        return offered.count(f) ? result_e::Success : result_e::FeatureUnsupported;
    }
    result_e _get_feature_properties(device_feature_e f, feature_description_t& d) override {
        calls.push_back("properties " + std::to_string(static_cast<int>(f)));
        // The loop hands over the library's preset description.
        EXPECT_EQ(d, feature_description_t{});
        // Fills in only the lock mode and leaves the rest of the description as it came, since the
        // lock mode is what decides between locking, unlocking and neither when a configuration is
        // applied.
        const auto it = locks.find(f);
        d.properties.lock_mode = static_cast<std::int32_t>(it == locks.end() ? lock_mechanism_e::none : it->second);
        return result_e::Success;
    }
    result_e _lock_feature(device_feature_e f) override {
        calls.push_back("lock " + std::to_string(static_cast<int>(f)));
        return result_e::Success;
    }
    result_e _unlock_feature(device_feature_e f) override {
        calls.push_back("unlock " + std::to_string(static_cast<int>(f)));
        return result_e::Success;
    }
    result_e _set_setting(const device_setting_t& s) override {
        calls.push_back("set " + std::to_string(static_cast<int>(s.feature)));
        const auto it = write_results.find(s.feature);
        return it == write_results.end() ? result_e::Success : it->second;
    }
    result_e _get_setting(device_setting_t& s) override {
        calls.push_back("get " + std::to_string(static_cast<int>(s.feature)));
        // Derives the value from the feature, so a test can tell that a setting was really read:
        // 1280 comes back as 1281. It is stored before the result is looked up, so a read set to
        // fail changes the value too.
        s.value = static_cast<feature_value_e>(static_cast<int>(s.feature) + 1);
        const auto it = read_results.find(s.feature);
        return it == read_results.end() ? result_e::Success : it->second;
    }
    result_e _get_list_of_features(std::vector<device_feature_e>& list) override {
        // Deliberately neither in numeric order nor in the order the tests ask in, so a report
        // that follows this list can be recognised.
        list = {pstn, radio, autolink};
        return result_e::Success;
    }
};

// A family that overrides no hook.
class BareSettings : public CLegacyDeviceSettings<FamilyDevice> {
public:
    explicit BareSettings(std::shared_ptr<FamilyDevice> device) : CLegacyDeviceSettings(std::move(device)) {}
};

// Members are built in the order they are declared, and the device is made from the enumerator, so
// the enumerator has to stay above it. The fixture also keeps the enumerator alive, as the
// device's constructor takes only a weak pointer.
struct LegacySettingsFixture : ::testing::Test {
    device_setting_t setting(device_feature_e f) {
        device_setting_t s;
        s.feature = f;
        // Starts from Undefined so that a value filled in by a read stands out.
        s.value = feature_value_e::Undefined;
        return s;
    }
    ScopedRecordingLogger log;
    std::shared_ptr<EventEnumerator> enumerator = std::make_shared<EventEnumerator>();
    std::shared_ptr<FamilyDevice> device = std::make_shared<FamilyDevice>(enumerator);
};

TEST_F(LegacySettingsFixture, TheBaseHooksOfferNothingAndListNothing) {
    BareSettings bare(device);
    // Starts with an entry so that the empty list afterwards proves the call cleared it. Having no
    // features counts as Success, unlike the questions about a single feature below.
    std::vector<device_feature_e> list{radio};
    EXPECT_EQ(bare.get_list_of_features(list), result_e::Success);
    EXPECT_TRUE(list.empty());
    std::vector<feature_value_e> values;
    feature_description_t d;
    bool locked = false;
    auto s = setting(radio);
    EXPECT_EQ(bare.is_feature_supported(radio), result_e::FeatureUnsupported);
    EXPECT_EQ(bare.get_feature_properties(radio, d), result_e::FeatureUnsupported);
    EXPECT_EQ(bare.get_list_of_values(radio, values), result_e::FeatureUnsupported);
    EXPECT_EQ(bare.lock_feature(radio), result_e::FeatureUnsupported);
    EXPECT_EQ(bare.is_feature_locked(radio, locked), result_e::FeatureUnsupported);
    EXPECT_EQ(bare.get_setting(s), result_e::FeatureUnsupported);
    EXPECT_EQ(bare.set_setting(s), result_e::FeatureUnsupported);
}

TEST_F(LegacySettingsFixture, ListQuestionsAskTheDeviceStateAndSettingsAskTheFamily) {
    FamilySettings settings(device);
    device->set_state(device_state_e::Maintenance);
    std::vector<device_feature_e> list;
    feature_description_t d;
    EXPECT_EQ(settings.get_list_of_features(list), result_e::DeviceBusy);
    EXPECT_EQ(settings.is_feature_supported(radio), result_e::DeviceBusy);
    EXPECT_EQ(settings.get_feature_properties(radio, d), result_e::DeviceBusy);
    // No hook was recorded, so the state check comes before the family is asked anything.
    EXPECT_TRUE(settings.calls.empty());
    // Reads and writes of one setting do not look at the state: the family's support decides.
    auto s = setting(radio);
    EXPECT_EQ(settings.get_setting(s), result_e::Success);
    EXPECT_EQ(settings.set_setting(setting(unknown)), result_e::FeatureUnsupported);
    // The read passes the support check and goes on to the family's get hook. The write of the
    // unknown feature stops at that check, so no "set 4242" follows.
    EXPECT_EQ(settings.calls, (std::vector<std::string>{"supported 1312", "get 1312", "supported 4242"}));
    std::list<device_setting_t> configuration{setting(radio)};
    // Applying a whole configuration does look at the state, even though a single write of the
    // same kind does not.
    EXPECT_EQ(settings.set_configuration(configuration), result_e::DeviceBusy);
    device->set_state(device_state_e::Removed);
    EXPECT_EQ(settings.get_configuration(configuration), result_e::DeviceRemoved);

    // Without a device there is no state to ask for, and the call has to report that as an error
    // of its own.
    FamilySettings orphan(nullptr);
    EXPECT_EQ(orphan.get_list_of_features(list), result_e::DeviceIsInaccessible);
}

TEST_F(LegacySettingsFixture, ApplyingAConfigurationLocksSwitchSettingsAndUnlocksDeviceMenuOnes) {
    FamilySettings settings(device);
    // Covers the three cases in one walk: hw_switch for radio, mmi for autolink, and no entry for
    // pstn, which means none.
    settings.locks = {{radio, lock_mechanism_e::hw_switch}, {autolink, lock_mechanism_e::mmi}};
    EXPECT_EQ(settings.set_configuration({setting(radio), setting(autolink), setting(pstn)}), result_e::Success);
    // The lock is changed before the value is written, and the walk finishes one setting before it
    // starts the next. For pstn neither lock nor unlock appears, only the write.
    EXPECT_EQ(settings.calls,
              (std::vector<std::string>{"supported 1312", "properties 1312", "lock 1312", "set 1312",
                                        "supported 1328", "properties 1328", "unlock 1328", "set 1328",
                                        "supported 1280", "properties 1280", "set 1280"}));
    // An empty configuration has nothing that could fail and counts as applied.
    EXPECT_EQ(settings.set_configuration({}), result_e::Success);
}

TEST_F(LegacySettingsFixture, TheFirstFailureEndsAConfigurationWalk) {
    FamilySettings settings(device);
    settings.write_results[radio] = result_e::CommandFailed;
    EXPECT_EQ(settings.set_configuration({setting(radio), setting(pstn)}), result_e::CommandFailed);
    // The failed write is the last call, so pstn was not even checked for support.
    EXPECT_EQ(settings.calls.back(), "set 1312");
    settings.calls.clear();
    std::list<device_setting_t> read{setting(pstn), setting(unknown), setting(radio)};
    EXPECT_EQ(settings.get_configuration(read), result_e::FeatureUnsupported);
    // The walk stops at the unknown feature, so radio, third in the list, is not asked. Reading
    // needs no lock information, hence no "properties" entries here.
    EXPECT_EQ(settings.calls, (std::vector<std::string>{"supported 1280", "get 1280", "supported 4242"}));
    // Values read before the failure stay in the caller's list: pstn is 1280, so its value is 1281
    // although the call as a whole failed.
    EXPECT_EQ(std::get<feature_value_e>(read.front().value), static_cast<feature_value_e>(1281));
    std::list<DeviceConfiguration::feature_lock_t> locks{{radio, true}, {pstn, false}};
    settings.calls.clear();
    EXPECT_EQ(settings.set_feature_locks(locks), result_e::Success);
    // The flag alone chooses between the hooks, true for lock and false for unlock. The lock
    // mechanism is not looked up first.
    EXPECT_EQ(settings.calls,
              (std::vector<std::string>{"supported 1312", "lock 1312", "supported 1280", "unlock 1280"}));
}

TEST_F(LegacySettingsFixture, RereadSettingsAreReportedInOneEventInListOrder) {
    FamilySettings settings(device);
    // Asks for autolink before pstn, while the family lists pstn first, and adds a feature the
    // family does not list. The report has to follow the family's order and leave the unknown one
    // out without failing.
    settings.restore_list = {autolink, pstn, unknown};
    ASSERT_EQ(settings.restore(), result_e::Success);
    ASSERT_EQ(enumerator->events.size(), 1u);
    const auto& event = enumerator->events.front();
    EXPECT_EQ(event.kind, enumerator_event_t::event_e::SettingsChanged);
    const auto& read = std::get<std::list<device_setting_t>>(event.payload);
    // Two entries: pstn and autolink. Radio is in the family's list but was not asked for, and
    // unknown was asked for but is not in the list.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read.front().feature, pstn);
    EXPECT_EQ(read.back().feature, autolink);

    // One failing read makes the whole call fail and suppresses the event. The count stays at 1
    // from the first restore, so no partial report goes out for pstn.
    settings.read_results[autolink] = result_e::CommandFailed;
    EXPECT_EQ(settings.restore(), result_e::CommandFailed);
    EXPECT_EQ(enumerator->events.size(), 1u);
}

TEST_F(LegacySettingsFixture, AudioFeaturesGoToTheAudioSettingsWhenTheyServeThem) {
    platform::audio::ScriptedEndpointControls server;
    platform::audio::ScriptedSidetoneMixers mixers;
    server.add({"sink:b", flow_e::render, "Base", {}, 0.4, false});
    // The factory captures the scripted server and mixers by reference. They are declared first
    // and so destroyed after the part and the settings that use them.
    auto part = std::make_shared<PAudioDevice>([&](const std::string& id, const audio_event_callback_t& on_event) {
        return std::make_shared<pulse::Endpoint>(id, on_event, server, mixers);
    });
    ASSERT_EQ(part->add_endpoint("sink:b", {}), result_e::Success);
    FamilySettings settings(device, std::make_unique<AudioSettings>(part));
    // Offering both features lets them pass the family's support check, so what the test sees next
    // depends on who serves them and not on a refusal.
    settings.offered.insert({device_feature_e::MasterPlayback, device_feature_e::Sidetone});

    device_setting_t playback = setting(device_feature_e::MasterPlayback);
    ASSERT_EQ(settings.get_setting(playback), result_e::Success);
    // The endpoint was added with a volume of 0.4, which is reported as level 40. Had the family's
    // hook answered, the value would be a feature_value_e and std::get would throw.
    EXPECT_EQ(std::get<volume_level_t>(playback.value).level, 40);
    feature_description_t d;
    ASSERT_EQ(settings.get_feature_properties(device_feature_e::MasterPlayback, d), result_e::Success);
    EXPECT_EQ(d.properties.control_type, feature_control_type_e::Unsupported);
    // No sidetone on this endpoint: the family answers it.
    device_setting_t sidetone = setting(device_feature_e::Sidetone);
    ASSERT_EQ(settings.get_setting(sidetone), result_e::Success);
    // The family's get hook is the last call recorded, so the read fell through to it. 8192 is the
    // number of the Sidetone feature as the hook logs it.
    EXPECT_EQ(settings.calls.back(), "get 8192");
}

}  // namespace
}  // namespace ulvor::dci::test
