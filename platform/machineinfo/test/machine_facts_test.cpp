/*
 * Checks the parsers and fallbacks against files written into a temporary root, and the machine's
 * own facts against the system that runs the test. The table tests give each case a new root, so a
 * file left out of a case is truly absent and not a leftover of the case before. The id and
 * whole-machine tests depend on the host: they skip or narrow their checks where it has no machine
 * id, route or address.
 */
#include "platform/machineinfo/machine_facts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/sim/temp_folder.h"

namespace ulvor::platform::machineinfo {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of the statement, so the text is in the file
  // before the code under test opens it.
  std::ofstream(path, std::ios::binary) << text;
}

std::string readWhole(const std::filesystem::path& path) {
  // A file that cannot be opened gives empty text, which the callers below treat as a fact the
  // host does not have.
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string kernelRelease() {
  utsname u{};
  // The last fallback for the version, taken from the running kernel because the temporary root
  // has no say in it.
  return ::uname(&u) == 0 ? u.release : "";
}

TEST(OsReleaseTest, AssignmentsAsTheFileWritesThem) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;  // nullptr: not assigned
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\n", "NAME", "Debian GNU/Linux"},
      {"NAME='Fedora Linux'\n", "NAME", "Fedora Linux"},
      {"ID=debian\n", "ID", "debian"},
      {"PRETTY_NAME=\"say \\\"hi\\\" \\\\ \\$x\"\n", "PRETTY_NAME", "say \"hi\" \\ $x"},
      {"  VERSION_ID=\"12\"  \r\n", "VERSION_ID", "12"},
      {"# NAME=commented\n", "NAME", nullptr},
      {"NAME=\"unclosed\n", "NAME", nullptr},
      {"=x\n", "", nullptr},
      {"BAD KEY=x\n", "BAD KEY", nullptr},
      {"NAME=first\nNAME=second\n", "NAME", "second"},
      {"EMPTY=\n", "EMPTY", ""},
  };
  for (const auto& c : cases) {
    const auto values = parseOsRelease(c.text);
    const auto it = values.find(c.key);
    // Absent and empty are different results: "EMPTY=" must give a key with an empty value, while
    // a malformed line must leave no key at all.
    if (!c.value) {
      EXPECT_EQ(it, values.end()) << c.text;
    } else {
      ASSERT_NE(it, values.end()) << c.text;
      EXPECT_EQ(it->second, c.value) << c.text;
    }
  }
}

TEST(OsReleaseTest, NameAndVersionFallBackAsTheFileAllows) {
  struct Case {
    const char* etc;  // nullptr: no file
    const char* usrLib;
    const char* name;
    const char* version;  // nullptr: the kernel's release
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n", "NAME=Other\n", "Debian GNU/Linux", "12"},
      {nullptr, "NAME=\"Ubuntu\"\nVERSION_ID=\"24.04\"\n", "Ubuntu", "24.04"},
      {"NAME=\"Debian GNU/Linux\"\nVERSION=\"13 (trixie)\"\n", nullptr, "Debian GNU/Linux", "13 (trixie)"},
      {"NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", nullptr, "Arch Linux", nullptr},
      {nullptr, nullptr, "Linux", nullptr},
  };
  for (const auto& c : cases) {
    const sim::TempFolder root("machineinfo");
    // A null text writes no file, which is what sends readOsIdentity on to usr/lib; an empty file
    // in etc would not.
    if (c.etc) write(root / "etc/os-release", c.etc);
    if (c.usrLib) write(root / "usr/lib/os-release", c.usrLib);
    const auto os = readOsIdentity(root.path());
    EXPECT_EQ(os.name, c.name);
    // The case's name is printed on failure, as the rows share this one line.
    EXPECT_EQ(os.version, c.version ? c.version : kernelRelease()) << c.name;
  }
}

TEST(HardwareTest, MakerAndModelFromTheFirmwareTables) {
  struct Case {
    const char* vendor;  // nullptr: no file
    const char* product;
    const char* deviceTreeModel;
    const char* manufacturer;
    const char* model;
  } cases[] = {
      {"LENOVO\n", "20XW004GGE\n", nullptr, "LENOVO", "20XW004GGE"},
      {"To Be Filled By O.E.M.\n", "System Product Name\n", nullptr, "", ""},
      {"  Dell Inc.  \n", "\n", nullptr, "Dell Inc.", ""},
      {nullptr, nullptr, "Raspberry Pi 4 Model B Rev 1.4", "", "Raspberry Pi 4 Model B Rev 1.4"},
      {"QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n", "ignored", "QEMU", "Standard PC (Q35 + ICH9, 2009)"},
      {nullptr, nullptr, nullptr, "", ""},
  };
  for (const auto& c : cases) {
    const sim::TempFolder root("machineinfo");
    if (c.vendor) write(root / "sys/class/dmi/id/sys_vendor", c.vendor);
    if (c.product) write(root / "sys/class/dmi/id/product_name", c.product);
    // The kernel ends device tree strings with a NUL, so the file gets one too. The expected model
    // has none, which proves it is trimmed away.
    if (c.deviceTreeModel) write(root / "sys/firmware/devicetree/base/model", std::string(c.deviceTreeModel) + '\0');
    const auto h = readHardware(root.path());
    // In the row with two fillers both fields must come out empty, and in the row with a product
    // name the device tree's "ignored" must not show.
    EXPECT_EQ(h.manufacturer, c.manufacturer) << c.manufacturer;
    EXPECT_EQ(h.model, c.model) << c.model;
  }
}

TEST(MachineIdTest, TheApplicationsOwnIdNeverTheMachinesItself) {
  // The file holds 32 hex digits and a line end; the cut drops the line end. A shorter text means
  // there is no id to compare with, and the test skips.
  const auto raw = readWhole("/etc/machine-id").substr(0, 32);
  if (raw.size() != 32) GTEST_SKIP() << "this machine has no machine id";
  const auto id = applicationMachineId();
  ASSERT_TRUE(isMachineIdText(id)) << id;
  EXPECT_EQ(applicationMachineId(), id);  // the same at every call, so at every start
  std::string hex = id;
  // Without its dashes the id has the same 32-digit form as the raw one. Compared as they stand,
  // the two would differ by the dashes alone and the check would prove nothing.
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  EXPECT_NE(hex, raw);
  // Not even the first eight digits of the machine's id may show up in the derived one.
  EXPECT_EQ(id.find(raw.substr(0, 8)), std::string::npos);
}

TEST(MachineIdTest, IdTextsAndRandomIds) {
  EXPECT_TRUE(isMachineIdText("d772297c-d9c5-4b9b-b994-2a42dd67af1b"));
  // The refused texts in turn: no dashes, upper case, one digit short, empty.
  EXPECT_FALSE(isMachineIdText("d772297cd9c54b9bb9942a42dd67af1b"));
  EXPECT_FALSE(isMachineIdText("D772297C-D9C5-4B9B-B994-2A42DD67AF1B"));
  EXPECT_FALSE(isMachineIdText("d772297c-d9c5-4b9b-b994-2a42dd67af1"));
  EXPECT_FALSE(isMachineIdText(""));
  const auto a = randomMachineId();
  const auto b = randomMachineId();
  // Checked before the comparison: a failed call gives empty text, which this refuses.
  EXPECT_TRUE(isMachineIdText(a)) << a;
  EXPECT_NE(a, b);
}

TEST(MachineFactsTest, FactsOfThisMachine) {
  const auto facts = readMachineFacts();
  char host[256] = {};
  // Read in the same way as the code under test, so a long name is treated alike on both sides.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(facts.hostName, host);
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  EXPECT_EQ(facts.architecture, u.machine);
  const auto os = readOsIdentity();
  EXPECT_EQ(facts.osName, os.name);
  EXPECT_EQ(facts.osVersion, os.version);
  EXPECT_FALSE(facts.osName.empty());
  // The single readers have tests of their own; these lines check that each value lands in its
  // proper field.
  EXPECT_EQ(facts.uniqueId, applicationMachineId());
  const auto hardware = readHardware();
  EXPECT_EQ(facts.manufacturer, hardware.manufacturer);
  EXPECT_EQ(facts.model, hardware.model);
  if (readWhole("/proc/net/route").find("\t00000000\t") != std::string::npos) {
    EXPECT_FALSE(facts.ipAddress.empty()) << "a default route but no address";
  }
  if (!facts.ipAddress.empty()) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms tried.
    unsigned char buffer[16];
    EXPECT_TRUE(inet_pton(AF_INET, facts.ipAddress.c_str(), buffer) == 1 ||
                inet_pton(AF_INET6, facts.ipAddress.c_str(), buffer) == 1)
        << facts.ipAddress;
    EXPECT_NE(facts.ipAddress, "127.0.0.1");
  }
  // An interface may have no six-byte hardware address, so an empty text passes and only the form
  // of a given one is checked.
  if (!facts.macAddress.empty()) {
    EXPECT_TRUE(std::regex_match(facts.macAddress, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << facts.macAddress;
  }
}

}  // namespace
}  // namespace ulvor::platform::machineinfo
