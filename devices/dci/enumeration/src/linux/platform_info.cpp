/*
 * Answers questions about the machine: its Bluetooth radios, paired devices, environment
 * variables, and services or applications that could conflict with this one. The instance checks
 * share a set of marks and a folder, both guarded by held_mutex, so that a mark this process took
 * itself is recognized later. set_instance_mark_folder() affects only checks made after it.
 */
#include "dci/enumeration/platform_info.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "dci/common/logger.h"
#include "platform/bluetooth/bluez_devices.h"
#include "platform/bluetooth/hci_radios.h"
#include "platform/instancelock/instance_lock.h"
#include "platform/servicestatus/service_status.h"

namespace ulvor::dci {

namespace {

// The marks this process holds for the life of the process.
std::mutex held_mutex;
// Built on first use, which avoids depending on the order of static initialization. Callers must
// hold held_mutex while they use the reference.
std::set<std::string>& held_marks() {
    static std::set<std::string> marks;
    return marks;
}

// Empty means that the default place of the instance lock is used. The same locking rule applies
// as for held_marks().
std::string& mark_folder() {
    static std::string folder;
    return folder;
}

}  // namespace

void set_instance_mark_folder(const std::string& folder) {
    std::lock_guard lock(held_mutex);
    mark_folder() = folder;
}

std::vector<bluetooth_radio_info_t> get_bluetooth_radios() {
    std::vector<bluetooth_radio_info_t> radios;
    for (const auto& r : platform::bluetooth::list_hci_radios()) {
        bluetooth_radio_info_t info;
        info.hci_version = r.hci_version;
        info.hci_revision = r.hci_revision;
        info.lmp_version = r.lmp_version;
        info.lmp_subversion = r.lmp_subversion;
        info.radio_manufacturer = r.manufacturer;
        info.adapter_display_name = r.name;
        info.lmp_supported_features = r.lmp_features;
        radios.push_back(info);
    }
    return radios;
}

std::optional<bluetooth_radio_info_t> get_first_bluetooth_radio() {
    auto radios = get_bluetooth_radios();
    // Without a radio the list of paired devices is not read at all.
    if (radios.empty()) {
        return std::nullopt;
    }
    // Only this entry gets the flag filled in; the list from get_bluetooth_radios() leaves it
    // untouched.
    radios.front().has_rfcomm_kovrand_devices = has_kovrand_devices();
    return radios.front();
}

bool has_kovrand_devices() {
    for (const auto& device : platform::bluetooth::list_bluez_devices()) {
        // Only devices paired with this machine, as a device merely seen in a scan nearby
        // is none of ours.
        if (device.paired && device.name.find("Kovrand") != std::string::npos) {
            GlobalLogger::debug("has_kovrand_devices: found '{}'", device.name);
            return true;
        }
    }
    return false;
}

platform_info_t get_platform_info() {
    platform_info_t info;
    info.bluetooth = get_first_bluetooth_radio();
    return info;
}

// An unset variable and one of 200 or more characters both give nullopt, so 199 characters is the
// longest value returned. A variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> get_environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text(value);
    if (text.size() >= 200) {
        return std::nullopt;
    }
    return text;
}

// True also when this process holds the mark itself. With `keep`, a mark found free is remembered,
// so a second call with the same name returns true.
bool is_application_running(const std::string& name, bool keep) {
    std::string folder;
    {
        // The lock covers only the lookup and the copy of the folder, and is not held during the
        // call into the instance lock.
        std::lock_guard lock(held_mutex);
        if (held_marks().count(name) != 0) {
            return true;
        }
        folder = mark_folder();
    }
    const bool running = folder.empty() ? platform::instancelock::is_application_running(name, keep)
                                        : platform::instancelock::is_application_running(name, keep, folder);
    if (!running && keep) {
        std::lock_guard lock(held_mutex);
        held_marks().insert(name);
    }
    return running;
}

// Appends to `output` without clearing it and returns true when there is a conflict. An empty
// probe is replaced by one that asks systemd.
bool check_conflicting_services(std::string& output, const service_probe_t& probe) {
    service_probe_t ask = probe;
    std::shared_ptr<platform::servicestatus::ServiceStatus> systemd;
    if (!ask) {
        systemd = platform::servicestatus::make_systemd_service_status();
        ask = [systemd](const std::string& s) { return systemd->is_running(s); };
    }
    bool conflict = false;
    for (const char* service : conflicting_services) {
        // A service whose state is unknown counts as not running.
        if (ask(service).value_or(false)) {
            output += fmt::format("{} is running, might conflict with current application\n", service);
            conflict = true;
        }
    }
    return conflict;
}

// Returns true when nothing conflicts, the reverse of check_conflicting_services(). All findings
// are collected in `output`, as the loop does not stop at the first.
bool check_conflicting_applications(const std::string& own_name, std::string& output, const service_probe_t& probe) {
    output.clear();
    bool result = !check_conflicting_services(output, probe);
    for (const char* application : conflicting_applications) {
        const bool own = own_name == application;
        bool running = false;
        if (own) {
            // This lock must end with the block: is_application_running() takes the same mutex,
            // and std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(held_mutex);
            // This process's own mark, taken by an earlier check, is not another instance.
            if (held_marks().count(application) != 0) {
                continue;
            }
        }
        // Only the mark of our own name is kept; the others are merely looked at.
        running = is_application_running(application, own);
        if (running) {
            output += fmt::format("{} is already running\n", application);
            result = false;
        }
    }
    return result;
}

}  // namespace ulvor::dci
