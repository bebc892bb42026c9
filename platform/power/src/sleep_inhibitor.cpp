/*
 * Takes logind's sleep and idle lock over a bus connection that is opened for the one call and
 * closed again before acquire() returns. What stays is a duplicated descriptor in fd_, and -1
 * there means nothing is held. A failed step leaves fd_ at -1 and gives its error back; release()
 * can be repeated.
 */
#include "platform/power/sleep_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace ulvor::platform::power {

namespace {
std::error_code from_sd(int r) { return {r < 0 ? -r : r, std::system_category()}; }
}  // namespace

std::error_code SleepInhibitor::acquire(const std::string& who, const std::string& why) {
    if (fd_ >= 0) {
        return {};
    }
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        return from_sd(r);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit", &error, &reply, "ssss", "sleep:idle", who.c_str(), why.c_str(), "block");
    std::error_code result;
    if (r < 0) {
        result = from_sd(r);
    } else {
        int fd = -1;
        r = sd_bus_message_read(reply, "h", &fd);
        // The descriptor belongs to the message: keep a copy of our own.
        const int mine = r < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        // A failed read has its code in r, a failed duplication in errno.
        if (mine < 0) {
            result = r < 0 ? from_sd(r) : std::error_code(errno, std::system_category());
        } else {
            fd_ = mine;
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    // The duplicate outlives reply and connection, so the lock stays held.
    sd_bus_flush_close_unref(bus);
    return result;
}

void SleepInhibitor::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace ulvor::platform::power
