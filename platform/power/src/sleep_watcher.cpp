/*
 * Waits for logind's sleep signal on a thread of its own and passes its flag to the callback.
 * start() opens the connection and subscribes before the thread exists; from then on that thread
 * alone processes messages, so callbacks run there one after another. stop() joins the thread
 * before it drops the watcher's share of the connection.
 */
#include "platform/power/sleep_watcher.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace ulvor::platform::power {

namespace {
std::error_code from_sd(int r) { return {r < 0 ? -r : r, std::system_category()}; }
// How often the thread looks at its stop request between bus messages.
constexpr std::uint64_t kStopPollMicroseconds = 100000;
}  // namespace

struct SleepWatcher::Bus {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    Callback callback;
    // The subscription goes before the connection it was made on. Both may still be null here,
    // after a start() that failed halfway.
    ~Bus() {
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }
    static int on_signal(sd_bus_message* message, void* self, sd_bus_error*) {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) >= 0) {
            static_cast<Bus*>(self)->callback(sleeping != 0);
        }
        return 0;
    }
};

std::error_code SleepWatcher::start(Callback callback) {
    if (thread_.joinable()) {
        return {};
    }
    auto bus = std::make_shared<Bus>();
    bus->callback = std::move(callback);
    int r = sd_bus_open_system(&bus->bus);
    if (r >= 0) {
        r = sd_bus_match_signal(bus->bus, &bus->slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "PrepareForSleep", &Bus::on_signal, bus.get());
    }
    if (r < 0) {
        return from_sd(r);
    }
    bus_ = bus;
    thread_ = std::jthread([bus](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const int processed = sd_bus_process(bus->bus, nullptr);
            if (processed < 0) {
                return;  // the bus went away: no more sleep notices
            }
            // Zero means nothing was pending: only then wait, at most 100 ms, so queued messages
            // are handled without a pause between them.
            if (processed == 0) {
                sd_bus_wait(bus->bus, kStopPollMicroseconds);
            }
        }
    });
    return {};
}

void SleepWatcher::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    bus_.reset();
}

}  // namespace ulvor::platform::power
