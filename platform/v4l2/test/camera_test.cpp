// The real form refuses nodes that are not capture nodes; the scripted camera answers as
// the V4L2 core and uvcvideo do, which the camera settings' tests rely on.

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>

#include "platform/v4l2/camera.h"
#include "platform/v4l2/scripted_camera.h"

namespace ulvor::platform::v4l2 {
namespace {

TEST(V4l2Camera, OpenRefusesAMissingNodeAndANodeThatIsNoCamera) {
    std::error_code error;
    EXPECT_EQ(open_camera("/dev/ulvor-no-such-video-node", error), nullptr);
    EXPECT_EQ(error.value(), ENOENT);
    EXPECT_EQ(open_camera("/dev/null", error), nullptr);
    EXPECT_EQ(error.value(), ENOTTY);
}

std::shared_ptr<ScriptedCamera> camera_with_brightness(std::uint32_t flags = 0) {
    auto camera = ScriptedCamera::create();
    camera->add_control(V4L2_CID_BRIGHTNESS, {V4L2_CTRL_TYPE_INTEGER, -64, 64, 4, 0, flags});
    camera->add_control(V4L2_CID_POWER_LINE_FREQUENCY, {V4L2_CTRL_TYPE_MENU, 0, 2, 1, 1, 0});
    return camera;
}

struct set_case_t {
    const char* name;
    std::uint32_t id;
    std::int32_t value;
    int error;
    std::int32_t stored;
};

class ScriptedCameraSet : public ::testing::TestWithParam<set_case_t> {};

TEST_P(ScriptedCameraSet, ClampsRoundsOrRefusesLikeTheV4l2Core) {
    const auto& c = GetParam();
    auto camera = camera_with_brightness();
    auto node = camera->open();
    EXPECT_EQ(node->set_control(c.id, c.value).value(), c.error);
    if (c.error == 0) {
        std::int32_t value = 0;
        ASSERT_FALSE(node->get_control(c.id, value));
        EXPECT_EQ(value, c.stored);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedCameraSet,
    ::testing::Values(set_case_t{"in_range", V4L2_CID_BRIGHTNESS, 8, 0, 8},
                      set_case_t{"rounded_to_step", V4L2_CID_BRIGHTNESS, 7, 0, 8},
                      set_case_t{"clamped_high", V4L2_CID_BRIGHTNESS, 1000, 0, 64},
                      set_case_t{"clamped_low", V4L2_CID_BRIGHTNESS, -1000, 0, -64},
                      set_case_t{"menu_in_range", V4L2_CID_POWER_LINE_FREQUENCY, 2, 0, 2},
                      set_case_t{"menu_out_of_range", V4L2_CID_POWER_LINE_FREQUENCY, 3, EINVAL, 0},
                      set_case_t{"unknown_control", V4L2_CID_CONTRAST, 1, EINVAL, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptedCamera, AccessFlagsUnplugAndInjectedFailures) {
    auto read_only = camera_with_brightness(V4L2_CTRL_FLAG_READ_ONLY)->open();
    EXPECT_EQ(read_only->set_control(V4L2_CID_BRIGHTNESS, 1).value(), EACCES);
    std::int32_t value = 0;
    EXPECT_EQ(camera_with_brightness(V4L2_CTRL_FLAG_WRITE_ONLY)->open()->get_control(V4L2_CID_BRIGHTNESS, value).value(),
              EACCES);

    auto camera = camera_with_brightness();
    auto node = camera->open();
    camera->fail_next(EIO);
    EXPECT_EQ(node->get_control(V4L2_CID_BRIGHTNESS, value).value(), EIO);
    EXPECT_FALSE(node->get_control(V4L2_CID_BRIGHTNESS, value));
    camera->unplug();
    control_info_t info;
    EXPECT_EQ(node->query_control(V4L2_CID_BRIGHTNESS, info).value(), ENODEV);
}

TEST(ScriptedCamera, ExtensionUnitRequestsNeedTheControlsSize) {
    auto camera = ScriptedCamera::create();
    camera->add_extension_control(4, 25, {0x03, {0x01}, {0x00}, {0x01}, {0x01}, {0x00}});
    auto node = camera->open();
    std::uint8_t one = 0;
    std::uint8_t two[2] = {};
    EXPECT_FALSE(node->query_extension_unit(4, 25, xu_query_e::GetLen, two));
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 0);
    EXPECT_EQ(node->query_extension_unit(4, 25, xu_query_e::GetCur, two).value(), ENOBUFS);
    EXPECT_EQ(node->query_extension_unit(4, 99, xu_query_e::GetCur, {&one, 1}).value(), ENOENT);
    EXPECT_EQ(node->query_extension_unit(3, 25, xu_query_e::GetCur, {&one, 1}).value(), ENOENT);
    one = 0;
    EXPECT_FALSE(node->query_extension_unit(4, 25, xu_query_e::SetCur, {&one, 1}));
    EXPECT_FALSE(node->query_extension_unit(4, 25, xu_query_e::GetCur, {&one, 1}));
    EXPECT_EQ(one, 0);
    ASSERT_EQ(camera->writes().size(), 1u);
    EXPECT_EQ(camera->writes()[0].data, std::vector<std::uint8_t>{0x00});
}

}  // namespace
}  // namespace ulvor::platform::v4l2
