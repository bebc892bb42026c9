// The three audio features over a device's audio part on the scripted sound server: what
// is listed and supported, reads with and without mute, both write scalings, the checks
// that write nothing, and how a combined feature set picks the member that answers.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "dci/device/audio_device.h"
#include "dci/device/audio_endpoint.h"
#include "dci/device/audio_features.h"
#include "platform/audio/endpoint_controls.h"
#include "platform/audio/sidetone_mixer.h"
#include "platform/audio/scripted_audio.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

using platform::audio::flow_e;
using platform::audio::ScriptedEndpointControls;
using platform::audio::ScriptedSidetoneMixers;
using warning_level_e = Logger::warning_level_e;

// Finds a line with this exact level that contains the text. Tests clear the log first where an
// older line could match.
bool logged(const RecordingLogger& log, warning_level_e level, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.level == level && line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The value alternative is set to a volume level here; a test that needs a setting without one
// builds it by hand.
device_setting_t volume_setting(device_feature_e feature, volume_level_t value) {
    device_setting_t s;
    s.feature = feature;
    s.value = value;
    return s;
}

// With level_given false the flag is 0, but the number is still stored in level. The mute fields
// are left alone, so tests that write a mute fill them in afterwards.
volume_level_t level_of(int level, int max, bool level_given = true) {
    volume_level_t v;
    v.channel = channel_number_e::master;
    v.flag = level_given ? 1 : 0;
    v.level = level;
    v.max_level = max;
    return v;
}

class AudioFeaturesFixture : public ::testing::Test {
protected:
    // The part starts without endpoints, and each test adds those it needs. The sink is on card 3,
    // which has a mixer and therefore a sidetone; the source names no card and starts out muted.
    AudioFeaturesFixture()
        : part(std::make_shared<PAudioDevice>([this](const std::string& id, const audio_event_callback_t& on_event) {
              return std::make_shared<pulse::Endpoint>(id, on_event, server, mixers);
          })) {
        server.add({"sink:h", flow_e::render, "Headset", {{"alsa.card", "3"}}, 0.5, false});
        server.add({"source:h", flow_e::capture, "Headset mic", {}, 0.25, true});
        mixers.add("3", {});
    }

    // Reads back through the part's own control, not through the object under test. The endpoint
    // that owns the control must have been added, as the pointer is used unchecked.
    int percent_of(audio_control_e control) {
        int p = -1;
        EXPECT_EQ(part->get_volume_control(static_cast<int>(control))->get_volume_level_percent(p), result_e::Success);
        return p;
    }

    ScopedRecordingLogger log;
    ScriptedEndpointControls server;
    ScriptedSidetoneMixers mixers;
    // Declared after server and mixers so that its endpoints are destroyed before them.
    std::shared_ptr<PAudioDevice> part;
};

TEST_F(AudioFeaturesFixture, WithoutAnAudioPartNothingIsOffered) {
    AudioFeatures features(nullptr);
    std::vector<device_feature_e> list;
    // Listing succeeds with an empty result, whereas the calls that name a feature answer
    // FeatureUnsupported.
    EXPECT_EQ(features.get_list_of_features(list), result_e::Success);
    EXPECT_TRUE(list.empty());
    device_setting_t s = volume_setting(device_feature_e::MasterPlayback, level_of(10, 100));
    bool locked = false;
    std::vector<feature_value_e> values;
    EXPECT_EQ(features.is_feature_supported(device_feature_e::MasterPlayback), result_e::FeatureUnsupported);
    EXPECT_EQ(features.get_setting(s), result_e::FeatureUnsupported);
    EXPECT_EQ(features.set_setting(s), result_e::FeatureUnsupported);
    EXPECT_EQ(features.get_list_of_values(device_feature_e::MasterPlayback, values), result_e::FeatureUnsupported);
    EXPECT_EQ(features.is_feature_locked(device_feature_e::MasterPlayback, locked), result_e::FeatureUnsupported);
}

TEST_F(AudioFeaturesFixture, BeforeAnyEndpointAReadFailsToFindItsControl) {
    AudioFeatures features(part);
    EXPECT_EQ(features.is_feature_supported(device_feature_e::MasterPlayback), result_e::FeatureUnsupported);
    device_setting_t s;
    s.feature = device_feature_e::MasterPlayback;
    // Unlike the case without an audio part, the read gets as far as looking for the control, so
    // it ends in GenericFailure and an error line, not in FeatureUnsupported.
    EXPECT_EQ(features.get_setting(s), result_e::GenericFailure);
    EXPECT_TRUE(logged(*log, warning_level_e::Error,
                       "AudioFeatures::get_audio_control_scalar_level: failed to retrieve volume control for audio "
                       "path 0"));
}

TEST_F(AudioFeaturesFixture, ListsWhatTheEndpointsHaveInFixedOrder) {
    AudioFeatures features(part);
    ASSERT_EQ(part->add_endpoint("sink:h", {}), result_e::Success);
    std::vector<device_feature_e> list;
    features.get_list_of_features(list);
    // The sink alone brings two features, as its card has a sidetone.
    EXPECT_EQ(list, (std::vector<device_feature_e>{device_feature_e::MasterPlayback, device_feature_e::Sidetone}));
    ASSERT_EQ(part->add_endpoint("source:h", {}), result_e::Success);
    list.clear();
    features.get_list_of_features(list);
    // Recording was added last but is listed in the middle: the order does not follow the order in
    // which endpoints were added.
    EXPECT_EQ(list, (std::vector<device_feature_e>{device_feature_e::MasterPlayback, device_feature_e::MasterRecording,
                                                   device_feature_e::Sidetone}));
    // Two stale entries go in and a single value comes out, so the call replaces what the vector
    // held.
    std::vector<feature_value_e> values{feature_value_e::VideoSetting, feature_value_e::VideoSetting};
    EXPECT_EQ(features.get_list_of_values(device_feature_e::MasterRecording, values), result_e::Success);
    EXPECT_EQ(values, std::vector<feature_value_e>{feature_value_e::VolumeSetting});
    EXPECT_EQ(features.get_list_of_values(device_feature_e::Brightness, values), result_e::FeatureUnsupported);
}

TEST_F(AudioFeaturesFixture, ReadsLevelOutOfAHundredAndMute) {
    ASSERT_EQ(part->add_endpoint("sink:h", {}), result_e::Success);
    ASSERT_EQ(part->add_endpoint("source:h", {}), result_e::Success);
    AudioFeatures features(part);
    AudioSettings settings(part);
    // Both objects must read the same state. Wrapping the lambdas in std::function gives them one
    // type, which the braced list requires.
    for (auto read : {std::function<result_e(device_setting_t&)>([&](auto& s) { return features.get_setting(s); }),
                      std::function<result_e(device_setting_t&)>(
                          [&](auto& s) { return settings.get_audio_control_setting(s); })}) {
        device_setting_t s;
        s.feature = device_feature_e::MasterRecording;
        ASSERT_EQ(read(s), result_e::Success);
        const auto& v = std::get<volume_level_t>(s.value);
        EXPECT_EQ(v.channel, channel_number_e::master);
        // The source stands at 0.25 and is muted, which reads as 25 of 100 with the mute both
        // present and set.
        EXPECT_EQ(v.level, 25);
        EXPECT_EQ(v.max_level, 100);
        EXPECT_EQ(v.flag, 1);
        EXPECT_EQ(v.has_mute, 1);
        EXPECT_EQ(v.muted, 1);
    }
}

TEST_F(AudioFeaturesFixture, TheTwoObjectsScaleAWrittenLevelDifferently) {
    ASSERT_EQ(part->add_endpoint("sink:h", {}), result_e::Success);
    AudioFeatures features(part);
    AudioSettings settings(part);
    // 5 of 10 tells the two apart. AudioFeatures scales by the maximum, 5 * 100 / 10, and writes
    // 50 percent; AudioSettings takes the 5 as a percentage and disregards the maximum.
    const auto written = volume_setting(device_feature_e::MasterPlayback, level_of(5, 10));
    ASSERT_EQ(features.set_setting(written), result_e::Success);
    EXPECT_EQ(percent_of(audio_control_e::PlaybackVolume), 50);
    ASSERT_EQ(settings.set_audio_control_setting(written), result_e::Success);
    EXPECT_EQ(percent_of(audio_control_e::PlaybackVolume), 5);
}

TEST_F(AudioFeaturesFixture, TheLevelIsWrittenEvenWhenTheValueSaysItIsAbsent) {
    ASSERT_EQ(part->add_endpoint("sink:h", {}), result_e::Success);
    AudioFeatures features(part);
    // The flag says that no level is given, yet the 0 is written and the volume falls from 50 to
    // 0. Callers cannot use the flag to change the mute alone.
    ASSERT_EQ(features.set_setting(volume_setting(device_feature_e::MasterPlayback, level_of(0, 100, false))),
              result_e::Success);
    EXPECT_EQ(percent_of(audio_control_e::PlaybackVolume), 0);
}

TEST_F(AudioFeaturesFixture, ValuesThatCannotBeWrittenWriteNothing) {
    ASSERT_EQ(part->add_endpoint("sink:h", {}), result_e::Success);
    AudioFeatures features(part);
    // Valid apart from its channel, so the channel must be what gets it refused.
    auto left = level_of(50, 100);
    left.channel = channel_number_e::left;
    struct {
        const char* name;
        device_setting_t setting;
        const char* logged;
    } cases[] = {
        {"another channel", volume_setting(device_feature_e::MasterPlayback, left),
         "AudioFeatures::get_volume_level_from_setting(): expected volume level for channel 0, got it for channel 1"},
        {"no volume level", {device_feature_e::MasterPlayback, feature_value_e::VolumeSetting},
         "AudioFeatures::get_volume_level_from_setting(): could not get volume level from device setting"},
        {"maximum of zero", volume_setting(device_feature_e::MasterPlayback, level_of(7, 0)), "must be positive"},
        {"negative maximum", volume_setting(device_feature_e::MasterPlayback, level_of(7, -4)), "must be positive"},
    };
    for (const auto& c : cases) {
        log->clear();
        EXPECT_EQ(features.set_setting(c.setting), result_e::InvalidParameter) << c.name;
        EXPECT_TRUE(logged(*log, warning_level_e::Error, c.logged)) << c.name;
        // The sink started at 0.5, so 50 shows that nothing was written.
        EXPECT_EQ(percent_of(audio_control_e::PlaybackVolume), 50) << c.name;
    }
    // The value itself is valid here; a feature outside the audio set is turned down as
    // unsupported, not as a bad parameter.
    EXPECT_EQ(features.set_setting(volume_setting(device_feature_e::Brightness, level_of(1, 1))),
              result_e::FeatureUnsupported);
}

TEST_F(AudioFeaturesFixture, MuteIsWrittenBeforeTheLevel) {
    ASSERT_EQ(part->add_endpoint("sink:h", {}), result_e::Success);
    AudioFeatures features(part);
    auto v = level_of(80, 100);
    v.has_mute = 1;
    v.muted = 1;
    ASSERT_EQ(features.set_setting(volume_setting(device_feature_e::MasterPlayback, v)), result_e::Success);
    // Both values arrive when nothing fails. The order shows in AFailedMuteLeavesTheLevelAsItWas,
    // where a refused mute keeps the level from being written.
    EXPECT_TRUE(server.endpoint("sink:h").muted);
    EXPECT_EQ(percent_of(audio_control_e::PlaybackVolume), 80);
}

// An audio part whose controls fail as told, to see what a failed mute leaves behind.
class FailingAudioPart : public audio::Device {
public:
    // Remembers the percentage it was last given, starting at 30, and refuses a mute until
    // mute_result is changed. Everything else succeeds, so a failure seen by a test can come from
    // the mute alone.
    struct control_t : audio::Control {
        result_e get_volume_level_db(float&) override { return result_e::Success; }
        result_e set_volume_level_db(float) override { return result_e::Success; }
        result_e get_volume_level_percent(int& p) override {
            p = percent;
            return result_e::Success;
        }
        result_e set_volume_level_percent(int p) override {
            percent = p;
            return result_e::Success;
        }
        result_e get_mute(bool& m) override {
            m = false;
            return result_e::Success;
        }
        result_e set_mute(bool) override { return mute_result; }
        int percent = 30;
        result_e mute_result = result_e::GenericFailure;
    };
    void unregister_controls() override {}
    result_e add_endpoint(const std::string&, const audio_event_callback_t&) override { return result_e::Success; }
    void remove_endpoint(const std::string&) override {}
    // Even ids are volumes and odd ids are mutes, so with_mute set to false removes every mute:
    // for the sidetone, 2 stays and 3 goes.
    bool has_control(int id) override { return id % 2 == 0 || with_mute; }
    // The same object serves every id, for volume and mute alike, so a test can check one
    // percentage whichever feature it wrote.
    std::shared_ptr<audio::VolumeLevel> get_volume_control(int) override { return control; }
    std::shared_ptr<audio::Mute> get_mute_control(int) override { return control; }
    result_e get_endpoint_name(audio_endpoint_e, std::string&) override { return result_e::EndpointNotFound; }
    result_e get_endpoint_id(audio_endpoint_e, std::string&) override { return result_e::EndpointNotFound; }
    result_e check_control(int) override { return result_e::Success; }
    std::shared_ptr<control_t> control = std::make_shared<control_t>();
    bool with_mute = true;
};

TEST_F(AudioFeaturesFixture, AFailedMuteLeavesTheLevelAsItWas) {
    auto failing = std::make_shared<FailingAudioPart>();
    AudioFeatures features(failing);
    AudioSettings settings(failing);
    // The level differs from the control's initial 30, so a write that slipped through would show.
    auto v = level_of(80, 100);
    v.has_mute = 1;
    EXPECT_EQ(features.set_setting(volume_setting(device_feature_e::Sidetone, v)), result_e::GenericFailure);
    EXPECT_EQ(settings.set_audio_control_setting(volume_setting(device_feature_e::Sidetone, v)),
              result_e::GenericFailure);
    // Checked after both objects have tried: neither may have moved the level to 80.
    EXPECT_EQ(failing->control->percent, 30);
    EXPECT_TRUE(logged(*log, warning_level_e::Error, "AudioFeatures::set_setting: failed to set mute via audio device"));
    EXPECT_TRUE(logged(*log, warning_level_e::Error,
                       "AudioSettings::set_audio_control_setting: failed to set mute via audio device"));
}

TEST_F(AudioFeaturesFixture, AReadWithoutAMuteControlSaysSo) {
    auto part_without_mute = std::make_shared<FailingAudioPart>();
    part_without_mute->with_mute = false;
    AudioFeatures features(part_without_mute);
    device_setting_t s;
    s.feature = device_feature_e::Sidetone;
    // A missing mute control does not fail the read; the level is returned and has_mute tells the
    // caller to ignore the mute.
    ASSERT_EQ(features.get_setting(s), result_e::Success);
    const auto& v = std::get<volume_level_t>(s.value);
    EXPECT_EQ(v.level, 30);
    EXPECT_EQ(v.has_mute, 0);
}

// A family's own feature set: the features it is given, each read answering its marker.
class FamilyFeatures : public DeviceFeatures {
public:
    // Inside the parentheses offered is the parameter, outside it is the member of the same name.
    explicit FamilyFeatures(std::set<device_feature_e> offered) : offered(std::move(offered)) {}
    result_e is_feature_supported(device_feature_e f) override {
        return offered.count(f) ? result_e::Success : result_e::FeatureUnsupported;
    }
    result_e get_feature_properties(device_feature_e, feature_description_t&) override { return result_e::Success; }
    result_e get_list_of_features(std::vector<device_feature_e>& list) override {
        // Hands out its features in reverse order and then reports a failure, which lets the
        // combined test check both sorting and how a member's error is treated.
        list.assign(offered.rbegin(), offered.rend());
        return result_e::CommandFailed;
    }
    result_e get_list_of_values(device_feature_e, std::vector<feature_value_e>&) override { return result_e::Success; }
    // Differs from FeatureUnsupported on purpose for the tests: the code reveals whether this
    // member was the one asked.
    result_e lock_feature(device_feature_e) override { return result_e::CommandNotSupported; }
    result_e unlock_feature(device_feature_e) override { return result_e::Success; }
    result_e is_feature_locked(device_feature_e, bool&) override { return result_e::Success; }
    result_e set_setting(const device_setting_t&) override { return result_e::Success; }
    result_e get_setting(device_setting_t& s) override {
        // A value kind in place of a volume level marks the answer as coming from here, and reads
        // counts how often that happened.
        s.value = feature_value_e::VideoSetting;
        ++reads;
        return result_e::Success;
    }
    std::set<device_feature_e> offered;
    int reads = 0;
};

TEST_F(AudioFeaturesFixture, TheFirstMemberThatSupportsAFeatureAnswersIt) {
    ASSERT_EQ(part->add_endpoint("sink:h", {}), result_e::Success);
    // Sidetone is offered by this member and by the audio part, Brightness by this one alone.
    auto family = std::make_shared<FamilyFeatures>(
        std::set<device_feature_e>{device_feature_e::Sidetone, device_feature_e::Brightness});
    // The null member has to be skipped. Audio stands before the family, so it has precedence for
    // the feature they share.
    CombinedDeviceFeatures combined({nullptr, std::make_shared<AudioFeatures>(part), family});

    device_setting_t sidetone;
    sidetone.feature = device_feature_e::Sidetone;
    ASSERT_EQ(combined.get_setting(sidetone), result_e::Success);
    // A volume level means that the audio member answered; the family would have left its marker.
    EXPECT_TRUE(std::holds_alternative<volume_level_t>(sidetone.value));
    device_setting_t brightness;
    brightness.feature = device_feature_e::Brightness;
    ASSERT_EQ(combined.get_setting(brightness), result_e::Success);
    // One read, for the brightness: the family was not consulted about the sidetone at all.
    EXPECT_EQ(family->reads, 1);
    EXPECT_EQ(combined.lock_feature(device_feature_e::Brightness), result_e::CommandNotSupported);
    // The first member supporting the feature has the last word. Audio refuses the lock, and the
    // family, which would have said CommandNotSupported, is not tried next.
    EXPECT_EQ(combined.lock_feature(device_feature_e::Sidetone), result_e::FeatureUnsupported);
    EXPECT_EQ(combined.lock_feature(device_feature_e::Hue), result_e::FeatureUnsupported);
    EXPECT_EQ(combined.is_feature_supported(device_feature_e::Hue), result_e::FeatureUnsupported);

    // Starts with a feature that no member offers, to show that the old content is discarded.
    std::vector<device_feature_e> list{device_feature_e::Hue};
    // Success although the family's listing returned CommandFailed; its features are still merged
    // in.
    EXPECT_EQ(combined.get_list_of_features(list), result_e::Success);
    std::vector<device_feature_e> expected{device_feature_e::Sidetone, device_feature_e::MasterPlayback,
                                           device_feature_e::Brightness};
    // Sidetone is expected once despite two members offering it. Sorting by enum value gives the
    // order the combined list must have, so the test does not depend on how the enum is numbered.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list, expected);
}

}  // namespace
}  // namespace ulvor::dci::test
