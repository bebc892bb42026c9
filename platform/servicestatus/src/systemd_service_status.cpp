#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/servicestatus/service_status.h"

namespace ulvor::platform::servicestatus {

namespace {

struct bus_deleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

// Unit names are plain words; anything else is not asked for.
bool is_plain_unit_word(const std::string& name) {
    if (name.empty() || name.size() > 200) {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == '@';
        if (!ok) {
            return false;
        }
    }
    return true;
}

class SystemdServiceStatus : public ServiceStatus {
public:
    std::optional<bool> is_running(const std::string& service) override {
        if (!is_plain_unit_word(service)) {
            return false;
        }
        sd_bus* raw = nullptr;
        if (sd_bus_open_system(&raw) < 0) {
            return std::nullopt;
        }
        std::unique_ptr<sd_bus, bus_deleter> bus(raw);
        const std::string unit = service + ".service";
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus.get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                   "org.freedesktop.systemd1.Manager", "GetUnit", &error, &reply, "s", unit.c_str());
        if (r < 0) {
            const bool unknown = sd_bus_error_has_name(&error, "org.freedesktop.systemd1.NoSuchUnit");
            sd_bus_error_free(&error);
            return unknown ? std::optional<bool>(false) : std::nullopt;
        }
        const char* path = nullptr;
        r = sd_bus_message_read(reply, "o", &path);
        std::string object = r >= 0 && path != nullptr ? path : "";
        sd_bus_message_unref(reply);
        if (object.empty()) {
            return std::nullopt;
        }
        char* state = nullptr;
        r = sd_bus_get_property_string(bus.get(), "org.freedesktop.systemd1", object.c_str(),
                                       "org.freedesktop.systemd1.Unit", "ActiveState", &error, &state);
        sd_bus_error_free(&error);
        if (r < 0 || state == nullptr) {
            return std::nullopt;
        }
        const bool stopped = std::strcmp(state, "inactive") == 0 || std::strcmp(state, "failed") == 0;
        std::free(state);
        return !stopped;
    }
};

}  // namespace

std::unique_ptr<ServiceStatus> make_systemd_service_status() { return std::make_unique<SystemdServiceStatus>(); }

}  // namespace ulvor::platform::servicestatus
