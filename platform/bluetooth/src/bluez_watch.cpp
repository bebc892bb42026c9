/*
 * Subscribes to a few BlueZ signals on a private system-bus connection and runs a thread that
 * reads them, decides from each message's content whether it matters, and then calls the callback.
 * The constructor sets up the connection and the matches before it starts the thread; from then on
 * the thread alone uses the connection, until the destructor has woken it through an eventfd and
 * joined it. The helpers that judge a message consume it as they read, so each must follow the
 * exact order of the signal's arguments.
 */
#include "platform/bluetooth/bluez_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "sd_bus_handles.h"

namespace ulvor::platform::bluetooth {

namespace {

constexpr const char* device_interface = "org.bluez.Device1";
constexpr const char* adapter_interface = "org.bluez.Adapter1";

// Whether a{sv} (entered at it) holds Connected; with `only_true`, Connected set to true.
// Leaves the message after the array.
bool has_connected(sd_bus_message* m, bool only_true) {
    bool found = false;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) {
        return false;
    }
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "s", &key) < 0) {
            return found;
        }
        if (std::strcmp(key, "Connected") == 0 && sd_bus_message_enter_container(m, 'v', "b") > 0) {
            int value = 0;
            // With `only_true`, Connected=false does not count, as for a device that is merely
            // discovered. Without it either value counts, since a disconnection is a change too.
            if (sd_bus_message_read(m, "b", &value) >= 0 && (value != 0 || !only_true)) {
                found = true;
            }
            sd_bus_message_exit_container(m);
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return found;
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return found;
}

// InterfacesAdded (oa{sa{sv}}): an adapter, or a device that is connected already.
bool added_matters(sd_bus_message* m) {
    const char* path = nullptr;
    if (sd_bus_message_read(m, "o", &path) < 0 || sd_bus_message_enter_container(m, 'a', "{sa{sv}}") < 0) {
        return false;
    }
    bool matters = false;
    // Stops at the first interface that matters, even if the message is not read to its end;
    // nothing reads it afterwards.
    while (!matters && sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
        const char* iface = nullptr;
        if (sd_bus_message_read(m, "s", &iface) < 0) {
            return false;
        }
        if (std::strcmp(iface, adapter_interface) == 0) {
            matters = true;
        } else if (std::strcmp(iface, device_interface) == 0) {
            matters = has_connected(m, true);
        } else if (sd_bus_message_skip(m, "a{sv}") < 0) {
            return false;
        }
        sd_bus_message_exit_container(m);
    }
    return matters;
}

// InterfacesRemoved (oas): an adapter or a device.
bool removed_matters(sd_bus_message* m) {
    const char* path = nullptr;
    if (sd_bus_message_read(m, "o", &path) < 0 || sd_bus_message_enter_container(m, 'a', "s") < 0) {
        return false;
    }
    const char* iface = nullptr;
    while (sd_bus_message_read(m, "s", &iface) > 0) {
        if (std::strcmp(iface, adapter_interface) == 0 || std::strcmp(iface, device_interface) == 0) {
            return true;
        }
    }
    return false;
}

// PropertiesChanged (sa{sv}as) of a device: Connected among the changed or invalidated.
bool properties_matter(sd_bus_message* m) {
    const char* iface = nullptr;
    // The interface name has to be read even though the match rule already filters on it, because
    // the changed properties come after it.
    if (sd_bus_message_read(m, "s", &iface) < 0 || std::strcmp(iface, device_interface) != 0) {
        return false;
    }
    if (has_connected(m, false)) {
        return true;
    }
    // Reached only when Connected was not among the changed values. has_connected has moved past
    // that array, so the next argument is the list of invalidated names, which carry no values.
    if (sd_bus_message_enter_container(m, 'a', "s") < 0) {
        return false;
    }
    const char* name = nullptr;
    while (sd_bus_message_read(m, "s", &name) > 0) {
        if (std::strcmp(name, "Connected") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

struct BluezWatch::impl_t {
    explicit impl_t(std::function<void()> changed) : changed(std::move(changed)) {}
    ~impl_t() {
        // Not joinable when start() failed before it made the thread. A thread that has already
        // ended by itself, after a bus error, still has to be joined.
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            // The thread wakes on the eventfd and ends; a failed write leaves nothing to wake.
            if (::write(stop_fd, &one, sizeof one) == sizeof one) {
                thread.join();
            } else {
                thread.detach();
            }
        }
        // Slots and bus go after the join, because run() uses the connection without a lock, and
        // the slots go before the bus they were added to.
        for (auto* slot : slots) {
            sd_bus_slot_unref(slot);
        }
        bus.reset();
        if (stop_fd >= 0) {
            ::close(stop_fd);
        }
    }

    // On failure the members made so far stay as they are, and the destructor releases them. No
    // thread runs then, so following() stays false.
    bool start() {
        stop_fd = ::eventfd(0, EFD_CLOEXEC);
        sd_bus* raw = nullptr;
        if (stop_fd < 0 || sd_bus_open_system(&raw) < 0) {
            return false;
        }
        bus.reset(raw);
        // The rules go to the bus daemon, which sends the watch only these: nothing wakes it
        // while BlueZ is quiet.
        const char* rules[] = {
            "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'",
            "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
            "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
            "arg0='org.bluez.Device1'",
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
            "arg0='org.bluez'",
        };
        for (const char* rule : rules) {
            sd_bus_slot* slot = nullptr;
            // Registers `this` as the handler's data, so the impl_t must stay at one address for
            // as long as the slots live.
            if (sd_bus_add_match(bus.get(), &slot, rule, &impl_t::on_signal, this) < 0) {
                return false;
            }
            slots.push_back(slot);
        }
        // Started last, so that the connection is complete when the thread takes it over.
        // `changed` may run before the constructor of BluezWatch has returned, so whatever it uses
        // must exist before the watch is made.
        thread = std::thread([this] { run(); });
        return true;
    }

    // Called by sd_bus_process on the watch's thread. Returning 0 leaves the message to other
    // handlers and reports no error.
    static int on_signal(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<impl_t*>(data);
        const char* member = sd_bus_message_get_member(m);
        bool matters = false;
        if (member == nullptr) {
            return 0;
        }
        if (std::strcmp(member, "InterfacesAdded") == 0) {
            matters = added_matters(m);
        } else if (std::strcmp(member, "InterfacesRemoved") == 0) {
            matters = removed_matters(m);
        } else if (std::strcmp(member, "PropertiesChanged") == 0) {
            matters = properties_matter(m);
        } else if (std::strcmp(member, "NameOwnerChanged") == 0) {
            // The body need not be read: the match rule lets through only changes of org.bluez's
            // owner, and both gaining and losing one matter.
            matters = true;
        }
        if (matters && self->changed) {
            self->changed();
        }
        return 0;
    }

    // Handles what the bus has, then sleeps until it has more or the watch stops.
    void run() {
        for (;;) {
            int r = 0;
            // Drains everything before sleeping. sd-bus may already have read several messages
            // from the socket into its own queue, and poll would not wake for those.
            while ((r = sd_bus_process(bus.get(), nullptr)) > 0) {
            }
            if (r < 0) {
                return;  // the bus went away: nothing more comes
            }
            // UINT64_MAX means that sd-bus has no deadline, which becomes -1, an endless poll.
            std::uint64_t timeout_us = UINT64_MAX;
            sd_bus_get_timeout(bus.get(), &timeout_us);
            int timeout_ms = -1;
            if (timeout_us != UINT64_MAX) {
                // An absolute time on the monotonic clock.
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const auto now_us = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
                // Rounds up to whole milliseconds: with 500 microseconds left, (500 + 999) / 1000
                // gives 1. Rounding down would give 0 and make the loop spin until the deadline. A
                // deadline already past gives 0, so the unsigned subtraction cannot wrap.
                timeout_ms = timeout_us > now_us ? static_cast<int>((timeout_us - now_us + 999) / 1000) : 0;
            }
            // Descriptor events are asked for anew in each round, since sd-bus also waits for
            // writing while it has output queued.
            pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
                             {stop_fd, POLLIN, 0}};
            if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
                return;
            }
            // The eventfd is never read, so once written it stays readable and the stop cannot be
            // missed, even if it comes while `changed` is running.
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }

    std::function<void()> changed;
    int stop_fd = -1;
    bus_handle_t bus;
    std::vector<sd_bus_slot*> slots;
    std::thread thread;
    // Set by the constructor after start() returns; the thread does not touch it, so it needs no
    // lock.
    bool following = false;
};

BluezWatch::BluezWatch(std::function<void()> changed) : impl_(std::make_unique<impl_t>(std::move(changed))) {
    impl_->following = impl_->start();
}

// Defined here, where impl_t is complete, because unique_ptr needs the full type to delete it.
BluezWatch::~BluezWatch() = default;

bool BluezWatch::following() const { return impl_->following; }

}  // namespace ulvor::platform::bluetooth
