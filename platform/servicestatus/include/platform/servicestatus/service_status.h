#pragma once
// Whether a system service is running, in place of asking the service control manager:
// systemd's unit of that name ("<name>.service") asked over the system D-Bus. Answers
// nothing when the question cannot be put (no system bus, no systemd). Any thread.

#include <memory>
#include <optional>
#include <string>

namespace ulvor::platform::servicestatus {

class ServiceStatus {
public:
    virtual ~ServiceStatus() = default;
    // True when the unit is in any state but stopped (inactive or failed), false when it
    // is stopped or unknown to systemd, empty when systemd cannot be asked.
    virtual std::optional<bool> is_running(const std::string& service) = 0;
};

std::unique_ptr<ServiceStatus> make_systemd_service_status();

}  // namespace ulvor::platform::servicestatus
