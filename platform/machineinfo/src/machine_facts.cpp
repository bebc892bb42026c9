/*
 * Gathers facts about the running machine from small text files, kernel calls, systemd's id
 * functions and the interface list, and turns a failed source into empty text instead of an error.
 * File contents pass through one reader that tells a file it cannot open from an empty one.
 * Firmware texts are then trimmed and compared with known fillers; os-release text is parsed into
 * a map from which name and version are picked by preference. Nothing is cached or shared between
 * calls. The last function joins the single readings, so one missing source leaves the other
 * fields intact.
 */
#include "platform/machineinfo/machine_facts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/utsname.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace ulvor::platform::machineinfo {
namespace {

// The application's key for its machine id: one value for every release of the agent,
// so the id a machine reports never changes.
constexpr sd_id128_t kApplicationId =
    SD_ID128_MAKE(d7, 72, 29, 7c, d9, c5, 4b, 9b, b9, 94, 2a, 42, dd, 67, af, 1b);

// What firmware tables hold where the maker filled in nothing.
constexpr const char* kFillerTexts[] = {
    "To Be Filled By O.E.M.", "Default string", "System manufacturer", "System Product Name",
    "Not Specified",          "Not Applicable", "None",                "O.E.M.",
};

std::string trimmed(std::string s) {
  // NUL counts as blank because device tree strings end with one, which isspace would not match.
  // The parameter is unsigned char since isspace is undefined for negative values.
  const auto blank = [](unsigned char c) { return c == '\0' || std::isspace(c); };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(static_cast<unsigned char>(s[start]))) ++start;
  return s.substr(start);
}

std::optional<std::string> readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Nothing here means the file could not be opened; an empty file gives an empty string.
  // readOsIdentity picks its file by that difference.
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

std::string firmwareText(const std::filesystem::path& path) {
  auto text = trimmed(readText(path).value_or(""));
  // The whole trimmed text must match, in any letter case: "DEFAULT STRING" reads as empty,
  // "Default string 2" is kept.
  for (const char* filler : kFillerTexts)
    if (::strcasecmp(text.c_str(), filler) == 0) return {};
  return text;
}

std::string uuidText(sd_id128_t id) {
  char text[SD_ID128_UUID_STRING_MAX];
  return sd_id128_to_uuid_string(id, text);
}

std::string hostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the last byte stays zero and a cut-off name is
  // still terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string architecture() {
  utsname u{};
  return ::uname(&u) == 0 ? u.machine : std::string();
}

// The interface that carries the IPv4 default route, from the kernel's route table
// (columns: Iface Destination Gateway ...; the default route's destination is 0).
std::string defaultRouteInterface() {
  std::istringstream table(readText("/proc/net/route").value_or(""));
  std::string line;
  // An unreadable table gives an empty stream: this read and the loop's first one fail, and the
  // result is empty.
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string iface;
    std::string destination;
    // A row beginning "eth0 00000000" gives "eth0". The first such row wins.
    if (row >> iface >> destination && destination == "00000000") return iface;
  }
  return {};
}

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

std::string addressText(const sockaddr* a) {
  char text[INET6_ADDRSTRLEN] = {};
  // inet_ntop wants the bare address inside the socket address. A family other than AF_INET6 is
  // taken as IPv4, so callers pass these two families alone.
  const void* address = a->sa_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
  return inet_ntop(a->sa_family, address, text, sizeof text) ? text : std::string();
}

std::string hardwareAddressText(const sockaddr* a) {
  const auto* link = reinterpret_cast<const sockaddr_ll*>(a);
  // For AF_PACKET entries only. The format below is for six-byte addresses; other lengths, and six
  // zero bytes, read as no hardware address.
  if (link->sll_halen != 6) return {};
  if (std::all_of(link->sll_addr, link->sll_addr + 6, [](unsigned char b) { return b == 0; })) return {};
  // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
  char text[18] = {};
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", link->sll_addr[0], link->sll_addr[1],
                link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
  return text;
}

bool isUsable(const ifaddrs* i) {
  // getifaddrs may give an entry without an address, so the pointer is tested before a caller
  // looks at its family.
  return i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK);
}

// The address and hardware address of the default route's interface; without a default
// route, of the first interface that is up and holds an IPv4 address.
void readNetwork(MachineFacts& facts) {
  ifaddrs* found = nullptr;
  if (::getifaddrs(&found) != 0) return;
  // Owns the list on every way out. The entries and their names live as long as it does, which is
  // why the chosen name is copied into a string.
  const InterfaceList list(found, &freeifaddrs);
  std::string iface = defaultRouteInterface();
  if (iface.empty()) {
    for (const ifaddrs* i = found; i; i = i->ifa_next)
      if (isUsable(i) && i->ifa_addr->sa_family == AF_INET) {
        iface = i->ifa_name;
        break;
      }
  }
  if (iface.empty()) return;
  std::string v6;
  // An interface has one entry per address, so eth0 may come up as AF_PACKET, AF_INET and
  // AF_INET6. The walk goes through the whole list and keeps the first usable value of each kind.
  for (const ifaddrs* i = found; i; i = i->ifa_next) {
    if (!i->ifa_addr || iface != i->ifa_name) continue;
    const auto family = i->ifa_addr->sa_family;
    if (family == AF_INET && facts.ipAddress.empty()) facts.ipAddress = addressText(i->ifa_addr);
    if (family == AF_INET6 && v6.empty() &&
        !IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr))
      v6 = addressText(i->ifa_addr);
    if (family == AF_PACKET && facts.macAddress.empty()) facts.macAddress = hardwareAddressText(i->ifa_addr);
  }
  // IPv6 was held aside so that an IPv4 address wins whatever the order of the entries.
  if (facts.ipAddress.empty()) facts.ipAddress = v6;
}

}  // namespace

std::string applicationMachineId() {
  sd_id128_t id{};
  if (sd_id128_get_machine_app_specific(kApplicationId, &id) < 0) return {};
  return uuidText(id);
}

bool isMachineIdText(std::string_view text) {
  // The constant counts the terminator, so the text must have 36 characters. Upper case digits are
  // refused, as the ids made here are lower case.
  if (text.size() != SD_ID128_UUID_STRING_MAX - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string randomMachineId() {
  sd_id128_t id{};
  if (sd_id128_randomize(&id) < 0) return {};
  return uuidText(id);
}

std::map<std::string, std::string> parseOsRelease(std::string_view text) {
  std::map<std::string, std::string> out;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    // Drops lines without "=" and lines with an empty key, such as "=x".
    if (eq == 0 || eq == std::string::npos) continue;
    const auto key = line.substr(0, eq);
    if (!std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; })) continue;
    const std::string raw = line.substr(eq + 1);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      const char quote = raw.front();
      bool closed = false;
      for (std::size_t i = 1; i < raw.size(); ++i) {
        if (raw[i] == quote) {
          closed = true;
          break;
        }
        // Within double quotes a backslash escapes the next character.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value += raw[i];
      }
      // An opening quote without its partner drops the whole line. Text after the closing quote is
      // ignored: A="x"y gives x.
      if (!closed) continue;
    } else {
      value = raw;
    }
    // Assigning, not inserting, lets the last of several lines with one key win.
    out[key] = value;
  }
  return out;
}

OsIdentity readOsIdentity(const std::filesystem::path& root) {
  auto text = readText(root / "etc/os-release");
  // Tried when the first file cannot be opened; one that is there but empty is still the one used.
  // Both paths are relative, since joining an absolute path would discard root.
  if (!text) text = readText(root / "usr/lib/os-release");
  const auto values = parseOsRelease(text.value_or(""));
  const auto value = [&values](const char* key) {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  OsIdentity os{value("NAME"), value("VERSION_ID")};
  if (os.name.empty()) os.name = "Linux";
  if (os.version.empty()) os.version = value("VERSION");
  if (os.version.empty()) {
    utsname u{};
    if (::uname(&u) == 0) os.version = u.release;
  }
  return os;
}

Hardware readHardware(const std::filesystem::path& root) {
  const auto dmi = root / "sys/class/dmi/id";
  Hardware h{firmwareText(dmi / "sys_vendor"), firmwareText(dmi / "product_name")};
  // Also reached when product_name held a filler. The maker has no such second source and stays
  // empty on a board that has the device tree alone.
  if (h.model.empty()) h.model = firmwareText(root / "sys/firmware/devicetree/base/model");
  return h;
}

MachineFacts readMachineFacts() {
  MachineFacts facts;
  facts.hostName = hostName();
  facts.uniqueId = applicationMachineId();
  const auto os = readOsIdentity();
  facts.osName = os.name;
  facts.osVersion = os.version;
  facts.architecture = architecture();
  const auto hardware = readHardware();
  facts.manufacturer = hardware.manufacturer;
  facts.model = hardware.model;
  // Fills address fields that are still empty, so it needs the fresh object made above.
  readNetwork(facts);
  return facts;
}

}  // namespace ulvor::platform::machineinfo
