#pragma once
// A device node of a umockdev testbed whose ioctls, reads and writes the test answers
// through the handler's signals ("handle-ioctl", "handle-read", "handle-write"). The
// handler is served on the thread that iterates the default main context, so serve_while()
// runs the code under test on a thread of its own meanwhile. Owns the testbed and the
// handler; usable only under umockdev-wrapper (ulvor_add_umockdev_test).

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <umockdev.h>

namespace ulvor::platform::sim {

// The caller's buffer of an ioctl request, `size` bytes at its argument; null, with the
// request completed as EFAULT, when the preload library cannot reach it.
inline UMockdevIoctlData* ioctl_buffer(UMockdevIoctlClient* client, std::size_t size) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (data == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
    }
    return data;
}

// Completes an ioctl request with `result`, its argument filled with `bytes`. Answers true,
// as a "handle-ioctl" handler does once it has taken the request.
inline bool answer_ioctl(UMockdevIoctlClient* client, const void* bytes, std::size_t size, long result = 0) {
    UMockdevIoctlData* data = ioctl_buffer(client, size);
    if (data == nullptr) return true;
    umockdev_ioctl_data_update(data, 0, static_cast<guint8*>(const_cast<void*>(bytes)), static_cast<gint>(size));
    umockdev_ioctl_client_complete(client, result, 0);
    return true;
}

// Runs the body on another thread while this one iterates the default main context, which
// answers the testbed's simulated nodes; returns once the body has ended.
inline void serve_while(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        body();
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    t.join();
}

// Runs `f` on the thread that iterates the default main context (the one serve_while()
// serves the testbed on, where its uevents are sent) and waits until it has run.
inline void on_main_loop(const std::function<void()>& f) {
    std::promise<void> done;
    auto* call = new std::function<void()>([&] {
        f();
        done.set_value();
    });
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
            auto* fn = static_cast<std::function<void()>*>(p);
            (*fn)();
            delete fn;
            return G_SOURCE_REMOVE;
        },
        call);
    done.get_future().wait();
}

// umockdev's uevent sender now and then fails to find a device it has just made ("No such
// device") on a loaded machine, and that event is lost. True once `seen` holds; while it
// does not, `send_again` sends the event again, up to five times, as a source must take.
inline bool seen_or_sent_again(const std::function<bool()>& seen, const std::function<void()>& send_again) {
    if (seen()) return true;
    for (int attempt = 0; attempt < 5; ++attempt) {
        send_again();
        if (seen()) return true;
    }
    return false;
}

class UmockdevNode {
public:
    UmockdevNode() : testbed_(umockdev_testbed_new()), handler_(umockdev_ioctl_base_new()) {}
    ~UmockdevNode() {
        g_object_unref(handler_);
        g_object_unref(testbed_);
    }
    UmockdevNode(const UmockdevNode&) = delete;
    UmockdevNode& operator=(const UmockdevNode&) = delete;

    UMockdevTestbed* testbed() const { return testbed_; }
    UMockdevIoctlBase* handler() const { return handler_; }

    // Hands the node ("/dev/hidraw0") to the handler and makes the node's file, whose
    // open() the preload library redirects to the handler.
    ::testing::AssertionResult attach(const std::string& node) {
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed_, node.c_str(), handler_, &error)) {
            const std::string reason = error ? error->message : "";
            g_clear_error(&error);
            return ::testing::AssertionFailure() << "umockdev does not attach " << node << ": " << reason;
        }
        gchar* root = umockdev_testbed_get_root_dir(testbed_);
        const std::filesystem::path file = std::string(root) + node;
        g_free(root);
        g_mkdir_with_parents(file.parent_path().c_str(), 0755);
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) {
            return ::testing::AssertionFailure() << "cannot make " << file;
        }
        ::close(fd);
        return ::testing::AssertionSuccess();
    }

    // Runs the body on another thread while this one answers for the node; returns once
    // the body has ended.
    void serve_while(const std::function<void()>& body) { sim::serve_while(body); }

private:
    UMockdevTestbed* testbed_;
    UMockdevIoctlBase* handler_;
};

}  // namespace ulvor::platform::sim
