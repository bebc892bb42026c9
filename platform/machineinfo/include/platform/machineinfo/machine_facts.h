#pragma once
// What the machine says about itself, as the agent reports it to the cloud: its host
// name, an id of its own for this application, the operating system, the processor
// architecture, the maker and model from the firmware's tables, and the address and
// hardware address of the interface that carries the default route. A fact the machine
// does not give reads as empty text. Reads the system each call; safe from any thread.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace ulvor::platform::machineinfo {

struct MachineFacts {
  std::string hostName;
  std::string uniqueId;
  std::string osName;
  std::string osVersion;
  std::string architecture;
  std::string manufacturer;
  std::string model;
  std::string ipAddress;
  std::string macAddress;
};

// The facts of the machine that runs this.
MachineFacts readMachineFacts();

// The machine's id for this application, in UUID form: derived from /etc/machine-id with
// the application's own key, so the machine's id itself never leaves the machine and
// two applications cannot match their ids. Stable across restarts; empty when the
// machine has no id.
std::string applicationMachineId();

// True when the text is a UUID in the form applicationMachineId gives.
bool isMachineIdText(std::string_view text);

// A fresh random id in the same form, for a machine without an id.
std::string randomMachineId();

// The assignments of an os-release file: KEY=value lines, values unquoted and unescaped;
// comments, blank lines and malformed lines skipped.
std::map<std::string, std::string> parseOsRelease(std::string_view text);

// The operating system's name and version from the os-release file under root
// (etc/os-release, else usr/lib/os-release): NAME (default "Linux") and VERSION_ID,
// else VERSION, else the kernel's release.
struct OsIdentity {
  std::string name;
  std::string version;
};
OsIdentity readOsIdentity(const std::filesystem::path& root = "/");

// The maker and model from the firmware's tables that any user may read under root
// (sys/class/dmi/id/sys_vendor and product_name; on a board without them the device
// tree's model). Blank and filler texts read as empty.
struct Hardware {
  std::string manufacturer;
  std::string model;
};
Hardware readHardware(const std::filesystem::path& root = "/");

}  // namespace ulvor::platform::machineinfo
