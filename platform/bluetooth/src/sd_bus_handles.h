#pragma once
// Owning handles of a system-bus connection and of a reply message.

#include <memory>

#include <systemd/sd-bus.h>

namespace ulvor::platform::bluetooth {

struct bus_deleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct message_deleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};

using bus_handle_t = std::unique_ptr<sd_bus, bus_deleter>;
using message_handle_t = std::unique_ptr<sd_bus_message, message_deleter>;

}  // namespace ulvor::platform::bluetooth
