// A camera's settings are tried again when the camera does not answer at once: no camera
// or testbed needed.

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/common/video_settings.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "recording_logger.h"

namespace ulvor::dci::test {

// Settings that open on a later attempt: no camera needed.
class OpensOnAttempt : public IVideoSettings {
public:
    result_e is_feature_supported(video_feature_e) override { return result_e::Success; }
    result_e get_feature_properties(video_feature_e, feature_properties_t&) override { return result_e::Success; }
    result_e set_setting(video_feature_e, const video_value_t&) override { return result_e::Success; }
    result_e get_setting(video_feature_e, video_value_t&) override { return result_e::Success; }
};

TEST(VideoInterfaceSettings, ACameraThatAnswersOnTheSecondAttemptGivesItsSettings) {
    ScopedRecordingLogger log;
    int attempts = 0;
    VideoInterface video("/sys/devices/x/video4linux/video0", "/dev/video0", "/sys/devices/x", "1-1", [&] {
        if (++attempts < 2) {
            throw dci_exception(result_e::DeviceRemoved, "not yet");
        }
        return std::unique_ptr<IVideoSettings>(std::make_unique<OpensOnAttempt>());
    });
    int pauses = 0;
    video.sleep = [&](std::chrono::milliseconds) { ++pauses; };
    EXPECT_NE(video.create_settings(), nullptr);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(log->count(Logger::warning_level_e::Error), 1u);
}

}  // namespace ulvor::dci::test
