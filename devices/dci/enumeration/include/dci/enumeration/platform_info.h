#pragma once
// What the device library tells about the PC it runs on: the platform record with its
// Bluetooth radio, and the check for the maker's other programs that would compete for
// the same devices (their services, and their single-instance marks, which this check
// also claims for the caller's own program). Any thread; the checks never throw.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulvor::dci {

struct bluetooth_radio_info_t {
    std::uint16_t hci_revision = 0;
    std::uint8_t hci_version = 0;
    std::uint16_t lmp_subversion = 0;
    std::uint8_t lmp_version = 0;
    std::uint64_t lmp_supported_features = 0;
    std::uint16_t radio_manufacturer = 0;
    std::string adapter_display_name;
    bool has_rfcomm_kovrand_devices = false;
};

struct platform_info_t {
    std::string field1;
    std::string field2;
    std::string field3;
    std::string user = "Anonymous";
    std::string field5;
    std::string field6;
    std::string field7;
    std::string field8;
    std::string machine_id = "00000000-0000-0000-0000-000000000002";
    std::optional<std::vector<std::string>> extra;
    std::optional<bluetooth_radio_info_t> bluetooth;
};

inline constexpr const char* conflicting_services[] = {"UlvorlinkService", "PlimsollProService", "UlvorlinkAgent",
                                                       "GulmarConnectAgent", "SodravGoConnectAgent"};
inline constexpr const char* conflicting_applications[] = {"olbrastlite", "trumbek", "ulvorlink", "hapsen"};

platform_info_t get_platform_info();
std::vector<bluetooth_radio_info_t> get_bluetooth_radios();
std::optional<bluetooth_radio_info_t> get_first_bluetooth_radio();
// Whether a paired Bluetooth device named with the word "Kovrand" is known.
bool has_kovrand_devices();
// Absent when unset or 200 characters or longer.
std::optional<std::string> get_environment_variable(const std::string& name);

// Whether a service runs: empty when that cannot be told (no conflict then).
using service_probe_t = std::function<std::optional<bool>(const std::string&)>;

// True when a listed service is running; each running one adds a line to `output`.
bool check_conflicting_services(std::string& output, const service_probe_t& probe = {});
// True when nothing conflicts. The caller's own program (`own_name`) claims its mark; a
// mark this process already holds is not reported as another instance.
bool check_conflicting_applications(const std::string& own_name, std::string& output,
                                    const service_probe_t& probe = {});
bool is_application_running(const std::string& name, bool keep);
// Where the marks live; the platform's folder of the maker's programs unless set (tests).
void set_instance_mark_folder(const std::string& folder);

}  // namespace ulvor::dci
