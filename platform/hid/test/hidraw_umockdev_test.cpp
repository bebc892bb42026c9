// The hidraw backend against a mock /dev/hidraw0 of umockdev: the testbed answers the
// node's ioctls (report descriptor, feature reports) and takes its writes the way the
// kernel would. Runs under umockdev-wrapper (its preload library redirects the node);
// without it every test is skipped.
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cstdio>
#include <algorithm>
#include <string>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/hid/hidraw_device.h"
#include "platform/sim/umockdev_node.h"

namespace {

using namespace ulvor::platform::hid;
using namespace std::chrono_literals;

const std::vector<uint8_t> kDescriptor = {
    0x06, 0x13, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x21, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02,
    0x85, 0x02, 0x09, 0x22, 0x95, 0x07, 0x91, 0x02, 0x85, 0x03, 0x09, 0x23, 0x95, 0x03, 0xB1, 0x02, 0xC0,
};

// Telephony headset without report ids: 2-byte input report.
const std::vector<uint8_t> kUnnumberedDescriptor = {
    0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0,
};

// What the mock device saw and answers.
struct MockHidraw {
    std::vector<uint8_t> descriptor = kDescriptor;
    std::vector<uint8_t> input;
    std::vector<std::vector<uint8_t>> writes;
    std::vector<std::vector<uint8_t>> features_set;
};

// Copies `bytes` into the client's buffer behind the ioctl's pointer argument.
bool answer(UMockdevIoctlClient* client, const void* bytes, size_t size, long result) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
    if (!data) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
    }
    std::copy_n(static_cast<const uint8_t*>(bytes), size, data->data);
    umockdev_ioctl_client_complete(client, result, 0);
    return true;
}

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    auto* mock = static_cast<MockHidraw*>(user);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    const unsigned long size = _IOC_SIZE(request);
    if (request == HIDIOCGRDESCSIZE) {
        const int n = static_cast<int>(mock->descriptor.size());
        return answer(client, &n, sizeof n, 0);
    }
    if (request == HIDIOCGRDESC) {
        hidraw_report_descriptor d{};
        d.size = static_cast<uint32_t>(mock->descriptor.size());
        std::copy(mock->descriptor.begin(), mock->descriptor.end(), d.value);
        return answer(client, &d, sizeof d, 0);
    }
    if (request == HIDIOCGFEATURE(size)) {
        std::vector<uint8_t> report(size, 0);
        report[0] = 3;
        report[1] = 0x42;
        return answer(client, report.data(), report.size(), static_cast<long>(size));
    }
    if (request == HIDIOCSFEATURE(size)) {
        GError* error = nullptr;
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
        g_clear_error(&error);
        if (data) mock->features_set.emplace_back(data->data, data->data + size);
        umockdev_ioctl_client_complete(client, static_cast<long>(size), 0);
        return true;
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return true;
}

// One input report per read, as hidraw hands them out (without an id byte when the
// device has no numbered reports).
gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    auto* mock = static_cast<MockHidraw*>(user);
    if (mock->input.empty()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return true;
    }
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const auto n = std::min<size_t>(mock->input.size(), static_cast<size_t>(arg->data_len));
    umockdev_ioctl_data_update(arg, 0, mock->input.data(), static_cast<gint>(n));
    umockdev_ioctl_client_complete(client, static_cast<long>(n), 0);
    return true;
}

gboolean on_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    auto* mock = static_cast<MockHidraw*>(user);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    mock->writes.emplace_back(arg->data, arg->data + arg->data_len);
    umockdev_ioctl_client_complete(client, arg->data_len, 0);
    return true;
}

class HidrawUmockdev : public ::testing::Test {
protected:
    void SetUp() override {
        g_free(umockdev_testbed_add_device(node_.testbed(), "hidraw", "hidraw0", nullptr, "dev", "241:0", nullptr,
                                           "DEVNAME", "/dev/hidraw0", nullptr));
        g_signal_connect(node_.handler(), "handle-ioctl", G_CALLBACK(on_ioctl), &mock_);
        g_signal_connect(node_.handler(), "handle-write", G_CALLBACK(on_write), &mock_);
        g_signal_connect(node_.handler(), "handle-read", G_CALLBACK(on_read), &mock_);
        ASSERT_TRUE(node_.attach("/dev/hidraw0"));
    }

    void run_client(const std::function<void()>& body) { node_.serve_while(body); }

    ulvor::platform::sim::UmockdevNode node_;
    MockHidraw mock_;
};

TEST_F(HidrawUmockdev, OpensFeatureReportsAndWrites) {
    run_client([&] {
        std::error_code e;
        auto dev = open_hidraw("/dev/hidraw0", e);
        ASSERT_TRUE(dev) << e.message();
        std::vector<uint8_t> d;
        ASSERT_FALSE(dev->get_report_descriptor(d));
        EXPECT_EQ(d, kDescriptor);

        uint8_t feature[4] = {3};
        size_t n = 0;
        ASSERT_FALSE(dev->get_feature(feature, n));
        EXPECT_EQ(n, 4u);
        EXPECT_EQ(feature[1], 0x42);
        const uint8_t set[4] = {3, 9, 8, 7};
        EXPECT_FALSE(dev->set_feature(set));

        // The mock node has no USB device above it, so no string descriptors either.
        std::string text;
        EXPECT_EQ(dev->get_indexed_string(1, text), std::errc::operation_not_supported);

        const uint8_t out[8] = {2, 1, 2, 3, 4, 5, 6, 7};
        EXPECT_FALSE(dev->write(out, 100ms, n));
        EXPECT_EQ(n, 8u);
    });
    ASSERT_EQ(mock_.features_set.size(), 1u);
    EXPECT_EQ(mock_.features_set[0][3], 7);
    ASSERT_EQ(mock_.writes.size(), 1u);
    EXPECT_EQ(mock_.writes[0][0], 2);
}

TEST_F(HidrawUmockdev, InputReportsKeepTheReportIdFirstLayout) {
    struct Case {
        std::vector<uint8_t> descriptor, from_kernel, expected;
    } cases[] = {
        {kDescriptor, {0x01, 0x99, 0x98}, {0x01, 0x99, 0x98}},
        {kUnnumberedDescriptor, {0x99, 0x98}, {0x00, 0x99, 0x98}},
    };
    for (const auto& c : cases) {
        mock_.descriptor = c.descriptor;
        mock_.input = c.from_kernel;
        std::vector<uint8_t> got;
        run_client([&] {
            std::error_code e;
            auto dev = open_hidraw("/dev/hidraw0", e);
            ASSERT_TRUE(dev) << e.message();
            uint8_t in[16] = {};
            size_t n = 0;
            ASSERT_FALSE(dev->read(in, 1000ms, n));
            got.assign(in, in + n);
        });
        EXPECT_EQ(got, c.expected);
    }
}

// A node that reports itself ready but has nothing to read (poll on it always answers
// ready) ends the read at its deadline.
TEST_F(HidrawUmockdev, AReadWithNothingToReadEndsAtItsDeadline) {
    run_client([&] {
        std::error_code e;
        auto dev = open_hidraw("/dev/hidraw0", e);
        ASSERT_TRUE(dev) << e.message();
        uint8_t in[16] = {};
        size_t n = 0;
        EXPECT_EQ(dev->read(in, 50ms, n), std::errc::timed_out);
        EXPECT_EQ(n, 0u);
    });
}

}  // namespace
