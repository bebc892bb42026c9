#pragma once
// A simulated camera behind a video4linux node of a umockdev testbed, for tests that run a
// program as a process under the testbed's preload library: the program's capability query
// and its control requests on the node (VIDIOC_QUERYCAP, VIDIOC_QUERYCTRL, VIDIOC_G_CTRL,
// VIDIOC_S_CTRL and uvcvideo's UVCIOC_CTRL_QUERY for the extension units) are answered by a
// scripted camera in the test process while a thread iterates the default main context
// (serve_while). Other requests fail with ENOTTY, as they would on a node without
// streaming. Usable only under umockdev-wrapper (ulvor_add_umockdev_test).

#include <umockdev.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/v4l2/scripted_camera.h"

namespace ulvor::platform::sim {

class SimulatedV4l2 {
public:
    // `node` is the capture node's device path ("/dev/video0"); `card` the name the
    // capability query gives.
    SimulatedV4l2(UMockdevTestbed* testbed, const std::string& node, std::shared_ptr<v4l2::ScriptedCamera> camera,
                  std::string card);
    ~SimulatedV4l2();
    SimulatedV4l2(const SimulatedV4l2&) = delete;
    SimulatedV4l2& operator=(const SimulatedV4l2&) = delete;

    ::testing::AssertionResult attached() const;

private:
    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);

    std::shared_ptr<v4l2::ScriptedCamera> camera_;
    std::string card_;
    UMockdevIoctlBase* handler_;
    bool attached_ = false;
    std::string reason_;
};

}  // namespace ulvor::platform::sim
