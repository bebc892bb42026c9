#pragma once
// A usbfs node of a umockdev testbed answered as usbfs answers it: the device's descriptors
// read from the node, control transfers (as URBs or as one USBDEVFS_CONTROL call) handed to
// the simulated device, completed URBs reaped in the order they completed, and the claims,
// releases, resets, configurations and suspend requests counted. Only control URBs are
// served. The handler's signals come on the thread that iterates the default main context
// (serve_while()); usable only under umockdev-wrapper (ulvor_add_umockdev_test).

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <umockdev.h>

#include "platform/sim/umockdev_node.h"

namespace ulvor::platform::sim {

// A control request's setup packet.
struct usbfs_setup_t {
    std::uint8_t type = 0, request = 0;
    std::uint16_t value = 0, index = 0;
};

class UsbfsNode {
public:
    // One control request: for a device-to-host request its answer goes to `in` (cut to
    // `length` here), otherwise the device takes the `length` bytes at `out`. False for a
    // stall.
    using control_fn = std::function<bool(const usbfs_setup_t& setup, const std::uint8_t* out, std::uint16_t length,
                                          std::vector<std::uint8_t>& in)>;

    // Serves the node's requests through `handler` (which the caller owns and attaches):
    // `descriptors` answers a read of the node (the device descriptor, then the active
    // configuration's), `control` each control request.
    UsbfsNode(UMockdevIoctlBase* handler, std::function<std::vector<std::uint8_t>()> descriptors, control_fn control)
        : handler_(handler), descriptors_(std::move(descriptors)), control_(std::move(control)) {
        ioctl_signal_ = g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbfsNode::on_ioctl), this);
        read_signal_ = g_signal_connect(handler_, "handle-read", G_CALLBACK(&UsbfsNode::on_read), this);
    }
    ~UsbfsNode() {
        g_signal_handler_disconnect(handler_, ioctl_signal_);
        g_signal_handler_disconnect(handler_, read_signal_);
    }
    UsbfsNode(const UsbfsNode&) = delete;
    UsbfsNode& operator=(const UsbfsNode&) = delete;

    int claims() const { return claims_.load(); }
    // The interface the last claim named.
    int claimed_interface() const { return claimed_.load(); }
    int releases() const { return releases_.load(); }
    int resets() const { return resets_.load(); }
    int configurations_set() const { return configured_.load(); }
    // The kernel asked to let the device suspend when idle, and to wake it and keep it awake.
    int suspends_allowed() const { return allowed_.load(); }
    int suspends_forbidden() const { return forbidden_.load(); }

private:
    bool run(const usbfs_setup_t& setup, const std::uint8_t* out, std::uint16_t length, std::vector<std::uint8_t>& in) {
        if (!control_(setup, out, length, in)) return false;
        if (in.size() > length) in.resize(length);
        return true;
    }

    // A control URB: the setup packet, then the data stage.
    void run_urb(UMockdevIoctlData* urb_data, usbdevfs_urb& urb) {
        GError* error = nullptr;
        UMockdevIoctlData* buffer =
            umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer), urb.buffer_length, &error);
        g_clear_error(&error);
        urb.status = -EPIPE;
        urb.actual_length = 0;
        if (buffer == nullptr || urb.buffer_length < 8) return;
        const std::uint8_t* p = buffer->data;
        const usbfs_setup_t setup{p[0], p[1], static_cast<std::uint16_t>(p[2] | p[3] << 8),
                                  static_cast<std::uint16_t>(p[4] | p[5] << 8)};
        const auto length = static_cast<std::uint16_t>(std::min<int>(p[6] | p[7] << 8, urb.buffer_length - 8));
        std::vector<std::uint8_t> in;
        if (!run(setup, p + 8, length, in)) return;
        if (setup.type & 0x80) {
            umockdev_ioctl_data_update(buffer, 8, in.data(), static_cast<gint>(in.size()));
            urb.actual_length = static_cast<int>(in.size());
        } else {
            urb.actual_length = length;
        }
        urb.status = 0;
    }

    bool submit(UMockdevIoctlClient* client) {
        UMockdevIoctlData* urb_data = ioctl_buffer(client, sizeof(usbdevfs_urb));
        if (urb_data == nullptr) return true;
        usbdevfs_urb urb;
        std::memcpy(&urb, urb_data->data, sizeof urb);
        if (urb.type != USBDEVFS_URB_TYPE_CONTROL) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return true;
        }
        run_urb(urb_data, urb);
        umockdev_ioctl_data_update(urb_data, 0, reinterpret_cast<guint8*>(&urb), sizeof urb);
        {
            std::lock_guard lock(mutex_);
            completed_.push_back(urb_data->client_addr);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }

    bool reap(UMockdevIoctlClient* client) {
        gulong address = 0;
        {
            std::lock_guard lock(mutex_);
            if (!completed_.empty()) {
                address = completed_.front();
                completed_.pop_front();
            }
        }
        if (address == 0) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        void* pointer = reinterpret_cast<void*>(address);
        return answer_ioctl(client, &pointer, sizeof pointer);
    }

    // USBDEVFS_CONTROL: the same request as one synchronous call.
    bool sync_control(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = ioctl_buffer(client, sizeof(usbdevfs_ctrltransfer));
        if (arg == nullptr) return true;
        usbdevfs_ctrltransfer c;
        std::memcpy(&c, arg->data, sizeof c);
        GError* error = nullptr;
        UMockdevIoctlData* data =
            c.wLength > 0 ? umockdev_ioctl_data_resolve(arg, offsetof(usbdevfs_ctrltransfer, data), c.wLength, &error)
                          : nullptr;
        g_clear_error(&error);
        std::vector<std::uint8_t> in;
        if (!run({c.bRequestType, c.bRequest, c.wValue, c.wIndex}, data ? data->data : nullptr, c.wLength, in)) {
            umockdev_ioctl_client_complete(client, -1, EPIPE);
            return true;
        }
        if ((c.bRequestType & 0x80) && data != nullptr)
            umockdev_ioctl_data_update(data, 0, in.data(), static_cast<gint>(in.size()));
        umockdev_ioctl_client_complete(client, (c.bRequestType & 0x80) ? static_cast<long>(in.size()) : c.wLength, 0);
        return true;
    }

    bool claim(UMockdevIoctlClient* client) {
        GError* error = nullptr;
        unsigned number = 0;
        UMockdevIoctlData* d =
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof number, &error);
        g_clear_error(&error);
        if (d != nullptr) std::memcpy(&number, d->data, sizeof number);
        claimed_ = static_cast<int>(number);
        ++claims_;
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }

    static bool done(UMockdevIoctlClient* client, std::atomic<int>* count = nullptr) {
        if (count != nullptr) ++*count;
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }

    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
        auto* self = static_cast<UsbfsNode*>(self_);
        switch (umockdev_ioctl_client_get_request(client)) {
            case USBDEVFS_GET_CAPABILITIES: {
                const std::uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION;
                return answer_ioctl(client, &caps, sizeof caps);
            }
            case USBDEVFS_CONNECTINFO: {
                const usbdevfs_connectinfo info{2, 0};
                return answer_ioctl(client, &info, sizeof info);
            }
            case USBDEVFS_GET_SPEED:
                umockdev_ioctl_client_complete(client, 2 /* full speed */, 0);
                return true;
            case USBDEVFS_SUBMITURB:
                return self->submit(client);
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY:
                return self->reap(client);
            case USBDEVFS_CONTROL:
                return self->sync_control(client);
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_DISCONNECT_CLAIM:
                return self->claim(client);
            case USBDEVFS_RELEASEINTERFACE:
                return done(client, &self->releases_);
            case USBDEVFS_RESET:
                return done(client, &self->resets_);
            case USBDEVFS_SETCONFIGURATION:
                return done(client, &self->configured_);
            case USBDEVFS_ALLOW_SUSPEND:
                return done(client, &self->allowed_);
            case USBDEVFS_FORBID_SUSPEND:
                return done(client, &self->forbidden_);
            case USBDEVFS_SETINTERFACE:
                return done(client);
            case USBDEVFS_IOCTL:      // detaching a kernel driver
            case USBDEVFS_GETDRIVER:  // no kernel driver is bound
                umockdev_ioctl_client_complete(client, -1, ENODATA);
                return true;
            default:
                umockdev_ioctl_client_complete(client, -1, ENOTTY);
                return true;
        }
    }

    // usbfs serves the device's descriptors by reading the node.
    static gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
        auto* self = static_cast<UsbfsNode*>(self_);
        auto all = self->descriptors_();
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const std::size_t n = std::min<std::size_t>(all.size(), static_cast<std::size_t>(arg->data_len));
        umockdev_ioctl_data_update(arg, 0, all.data(), static_cast<gint>(n));
        umockdev_ioctl_client_complete(client, static_cast<long>(n), 0);
        return true;
    }

    UMockdevIoctlBase* handler_;
    std::function<std::vector<std::uint8_t>()> descriptors_;
    control_fn control_;
    gulong ioctl_signal_ = 0, read_signal_ = 0;
    std::mutex mutex_;
    std::deque<gulong> completed_;  // the caller's addresses of URBs ready to reap
    std::atomic<int> claims_{0}, claimed_{-1}, releases_{0}, resets_{0}, configured_{0}, allowed_{0}, forbidden_{0};
};

}  // namespace ulvor::platform::sim
