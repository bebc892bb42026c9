// Firmware bundles over a temporary folder: a single file, a package folder with its
// description, and the refusals that keep a package name and the images it names inside
// the package folder; and the bundle over the cloud client's in-memory package store.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/DCIUtil.h"
#include "bridge/FirmwareBundles.h"
#include "ScriptedHttpGate.h"
#include "bridge_test_support.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;

// The ids equal the defaults of TestDevice, and the default name is the one request() maps to a
// package. Setting is_active here is not enough for has_component on a folder or memory bundle: a
// headset component also has to be in the registry, through connect().
dci::component_t componentOf(dci::component_type_e type, std::string name = "Test Headset") {
  dci::component_t c;
  c.type = type;
  c.name = std::move(name);
  c.vendor_id = 0x1395;
  c.product_id = 0x0100;
  c.is_active = true;
  c.is_upgradable = true;
  return c;
}

// For its scope, the process may map no more than it maps now and a headroom far above
// the largest image a bundle reads: a read that allocates a huge file's size fails there
// instead of filling the machine's memory.
class AddressSpaceBound {
 public:
  AddressSpaceBound() {
    ::getrlimit(RLIMIT_AS, &saved_);
    // Stays zero if the file cannot be read, which makes ok_ false instead of setting a bound
    // computed from nothing.
    std::uintmax_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit bound = saved_;
    // The first number in statm is the mapped size in pages: 100000 pages of 4096 bytes give
    // 409600000 bytes, to which the headroom is added. Only the soft limit is lowered, so the
    // destructor can raise it again without privileges.
    bound.rlim_cur = static_cast<rlim_t>(pages * static_cast<std::uintmax_t>(::sysconf(_SC_PAGESIZE)) + kHeadroom);
    ok_ = pages != 0 && ::setrlimit(RLIMIT_AS, &bound) == 0;
  }
  ~AddressSpaceBound() { ::setrlimit(RLIMIT_AS, &saved_); }
  // The destructor of a copy would lift the bound while the original is still in scope.
  AddressSpaceBound(const AddressSpaceBound&) = delete;
  AddressSpaceBound& operator=(const AddressSpaceBound&) = delete;
  // Has to be asserted before the bound is relied on; without it, a test would go on with no limit
  // in place.
  bool ok() const { return ok_; }

 private:
  static constexpr std::uintmax_t kHeadroom = 8 * kFirmwareImageLimit;
  rlimit saved_{};
  bool ok_ = false;
};

class BundlesTest : public BridgeFixture {
 protected:
  // No bundle is told this path. The tests depend on the folder bundle looking for its packages
  // here, below the fixture's temporary root.
  fs::path packages() { return root.path() / "Ulvor" / "Ulvorlink" / "LocalFirmwareServer"; }
  void writePackage(const std::string& name, const std::string& imageName, const std::string& image) {
    // The image name goes into the XML as it is, so it must not contain characters such as & or <.
    TempDir::write(packages() / name / "PackageInfo.xml",
                   "<Package><FWFiles><HeadsetFWFile>" + imageName +
                       "</HeadsetFWFile></FWFiles><FWVersion><Version>2.1.0</Version></FWVersion></Package>");
    // With an empty image only the description is written. The test with image paths that lead
    // outside needs this, since writing the image would follow the same path.
    if (!image.empty()) TempDir::write(packages() / name / imageName, image);
  }
  FirmwareUpdateDetails request(const std::string& package) {
    FirmwareUpdateDetails d;
    // The key is the component name that selects a package; a component with another name finds
    // none.
    d.packageNames = {{"Test Headset", package}};
    d.packageSource = "Download";
    return d;
  }
};

TEST_F(BundlesTest, FileBundleServesItsOneComponentType) {
  const auto file = root.path() / "vp.bin";
  TempDir::write(file, "voice");
  // The number is the component type the file stands for: 200 matches HeadsetFirmware, so the
  // other headset type is refused.
  FirmwareBundleFromFile bundle(200, file.string(), "1.2");
  std::string version;
  EXPECT_TRUE(bundle.has_component(componentOf(dci::component_type_e::HeadsetFirmware)));
  EXPECT_FALSE(bundle.has_component(componentOf(dci::component_type_e::HeadsetKrevaFirmware)));
  EXPECT_TRUE(logged(kLogInfo, "Component mismatch, Fw bundle component name is: 200"));
  EXPECT_TRUE(bundle.get_component_details(componentOf(dci::component_type_e::HeadsetFirmware), {}, version));
  EXPECT_EQ(version, "1.2");
  EXPECT_EQ(bundle.get_component(componentOf(dci::component_type_e::HeadsetKrevaFirmware)), nullptr);
  const auto image = bundle.get_component(componentOf(dci::component_type_e::HeadsetFirmware));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->begin(), image->end()), "voice");

  // The same bundle object is asked again after the file has changed, which shows that it reads
  // the file on each call. An empty file gives an image without bytes, whereas a missing one gives
  // null.
  TempDir::write(file, "");
  const auto empty = bundle.get_component(componentOf(dci::component_type_e::HeadsetFirmware));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(logged(kLogInfo, "buffer size: 0"));

  FirmwareBundleFromFile missing(200, (root.path() / "none.bin").string(), "");
  EXPECT_EQ(missing.get_component(componentOf(dci::component_type_e::HeadsetFirmware)), nullptr);
  EXPECT_TRUE(loggedContaining("Could not open the Firmware File : "));

  // A FIFO in the image's place is no image, and reading it never waits for a writer.
  const auto fifo = root.path() / "fifo.bin";
  // If the bundle opened the FIFO in the ordinary blocking way, this test would hang here and not
  // fail on an expectation, as nothing ever opens the other end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FirmwareBundleFromFile special(200, fifo.string(), "");
  EXPECT_EQ(special.get_component(componentOf(dci::component_type_e::HeadsetFirmware)), nullptr);
  EXPECT_TRUE(loggedContaining("Could not open the Firmware File : " + fifo.string() + " (a FIFO, not a regular file)"));
}

TEST_F(BundlesTest, AShortReadIsAnError) {
  // A sysfs attribute reports a page as its size and reads far less.
  const fs::path attribute = "/sys/devices/system/cpu/online";
  ASSERT_TRUE(fs::is_regular_file(attribute)) << "the test reads a sysfs attribute";
  // Makes sure that the reported size exceeds the content. With eight CPUs online the attribute
  // reads "0-7" and a newline, 4 bytes, against a reported page of usually 4096.
  ASSERT_GT(fs::file_size(attribute), 16u);
  FirmwareBundleFromFile bundle(400, attribute.string(), "");
  // A short read throws, while a file that cannot be opened gives null, so callers of
  // get_component have to deal with both.
  EXPECT_THROW(bundle.get_component(componentOf(dci::component_type_e::Ringtone)), std::system_error);
  EXPECT_TRUE(logged(kLogInfo, "Could not read firmware file"));
}

TEST_F(BundlesTest, FolderBundleReadsTheImageItsDescriptionNames) {
  writePackage("pkg-1", "headset.bin", "firmware-bytes");
  const auto component = componentOf(dci::component_type_e::HeadsetFirmware);
  // The device is not connected in this test. Image and version are found all the same, so of the
  // three calls only has_component depends on the registry.
  FirmwareBundleFromFolder bundle("Test Headset", 0x0100, request("pkg-1"), "Ulvor", "");
  const auto image = bundle.get_component(component);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->begin(), image->end()), "firmware-bytes");
  std::string version;
  // The version comes from the description's Version element.
  EXPECT_TRUE(bundle.get_component_details(component, {}, version));
  EXPECT_EQ(version, "2.1.0");
  // A headset component the registry does not report as active is not in the package.
  EXPECT_FALSE(bundle.has_component(component));
}

TEST_F(BundlesTest, AFileFarLargerThanAnyImageIsRefusedUnreadAndASoundOneBesideItReads) {
  // A sparse file of 64 GiB in the images' place: it costs no disk, and reading it whole
  // would cost its size in memory.
  constexpr std::uintmax_t kHuge = std::uintmax_t{64} << 30;
  // Ties the file to the headroom of AddressSpaceBound: that leaves room for 8 times the image
  // limit, so an allocation of more than 64 times the limit cannot succeed under it.
  static_assert(kHuge > 64 * kFirmwareImageLimit);
  writePackage("pkg-huge", "headset.bin", "firmware-bytes");
  const auto huge = packages() / "pkg-huge" / "headset.bin";
  // Extends the 14 bytes just written without storing the rest, so the file has to exist before
  // this call.
  fs::resize_file(huge, kHuge);
  writePackage("pkg-sound", "headset.bin", "firmware-bytes");
  const auto component = componentOf(dci::component_type_e::HeadsetFirmware);

  // Set only after the files are in place, and kept to the end of the test. The ordinary package
  // below is therefore read under the same bound, which shows that the bound does not itself stop
  // a normal read.
  const AddressSpaceBound bound;
  ASSERT_TRUE(bound.ok());
  FirmwareBundleFromFolder inPackage("Test Headset", 0x0100, request("pkg-huge"), "Ulvor", "");
  FirmwareBundleFromFile alone(200, huge.string(), "");
  // The list type is spelled out because pointers to two different bundle classes do not deduce to
  // one element type.
  for (dci::FirmwareBundle* bundle : std::initializer_list<dci::FirmwareBundle*>{&inPackage, &alone}) {
    // Without this, the message of the first bundle could satisfy the check for the second.
    logs->clear();
    FirmwareImage image;
    // An attempt to allocate the whole file would surface here as an exception under the bound.
    EXPECT_NO_THROW(image = bundle->get_component(component));
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(loggedContaining("Firmware file is not read: " + huge.string() + " (" + std::to_string(kHuge) +
                                 " bytes, larger than any firmware image"));
    // This line is logged when an image is read, even an empty one, so its absence shows that the
    // refusal came before the read.
    EXPECT_FALSE(loggedContaining("buffer size: "));
  }

  FirmwareBundleFromFolder sound("Test Headset", 0x0100, request("pkg-sound"), "Ulvor", "");
  const auto image = sound.get_component(component);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->begin(), image->end()), "firmware-bytes");
}

TEST_F(BundlesTest, PackagesAndImagesStayInsideThePackageFolder) {
  TempDir::write(root.path() / "outside.bin", "secret");
  // From the folder pkg-2 the four steps up pass LocalFirmwareServer, Ulvorlink and Ulvor and end
  // at the root, exactly where outside.bin lies. The file is there, so a null image means refusal
  // and not a wrong path.
  writePackage("pkg-2", "../../../../outside.bin", "");
  // An absolute name replaces the folder it is joined to in std::filesystem, so it would leave the
  // package without any "..".
  writePackage("pkg-3", (root.path() / "outside.bin").string(), "");
  const auto component = componentOf(dci::component_type_e::HeadsetFirmware);
  // The first two have a valid package name and a bad image name; the others are bad as package
  // names. The empty one would stand for the packages folder itself.
  for (const auto* package : {"pkg-2", "pkg-3", "..", "../pkg-1", "a/b", ""}) {
    logs->clear();
    FirmwareBundleFromFolder bundle("Test Headset", 0x0100, request(package), "Ulvor", "");
    EXPECT_EQ(bundle.get_component(component), nullptr) << package;
    EXPECT_TRUE(loggedContaining("Could not be opened the Firmware File : ")) << package;
  }
  EXPECT_TRUE(isSinglePathComponent("pkg-1"));
  // A backslash is refused as well, although it is an ordinary character in a Linux file name.
  EXPECT_FALSE(isSinglePathComponent("..\\x"));
}

TEST_F(BundlesTest, VoicePromptComponentsAreTheEightLanguages) {
  // The range takes in both neighbours of the languages, 299 and 308, and runs up to 400, the
  // number the short-read test uses for Ringtone.
  for (int t = 299; t <= 400; ++t) {
    const bool expected = t >= 300 && t <= 307;
    EXPECT_EQ(is_voice_prompt_component(static_cast<dci::component_type_e>(t)), expected) << t;
  }
}

class MemoryBundleTest : public BundlesTest {
 protected:
  void SetUp() override {
    // Comes first because it sets the container with the log hub. The tests here check log lines
    // as well as store queries, so the gate is added to that setup and does not replace it.
    BundlesTest::SetUp();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance<IHttpGate>(gate);
    IOCCManager::SetIOCContainer(builder->build());
  }
  FirmwareUpdateDetails request(const std::string& package, const std::string& installedPrompts = {}) {
    auto d = BundlesTest::request(package);
    // Equals the serial under which connect() registers the device, which is how the bundle can
    // find its components.
    d.deviceId = device->serial;
    d.currentVoicePromptVersion = installedPrompts;
    return d;
  }
  std::shared_ptr<ScriptedHttpGate> gate = std::make_shared<ScriptedHttpGate>();
  std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>();
};

TEST_F(MemoryBundleTest, FirmwareComesFromThePackageOfTheComponentsProduct) {
  // The stored text has 22 characters and the count says 14, the length of "firmware-bytes", so
  // the padding must not reach the image. A count of -1, as in the next entry, serves the text
  // whole.
  gate->add("pkg-1", "FWFiles", "HeadsetFWFile", {"firmware-bytes+padding", 14, "2.1.0", ""});
  gate->add("pkg-1", "FWFiles", "FWFile", {"dongle", -1, "1.4", ""});
  const auto headset = componentOf(dci::component_type_e::HeadsetFirmware);
  FirmwareBundleFromMemory bundle("Ulvor", request("pkg-1"), "");
  // Only the reported count of the store's bytes is the image.
  const auto image = bundle.get_component(headset);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image->begin(), image->end()), "firmware-bytes");
  EXPECT_TRUE(logged(kLogInfo, "buffer_size : 14"));
  std::string version;
  EXPECT_TRUE(bundle.get_component_details(headset, {}, version));
  EXPECT_EQ(version, "2.1.0");
  // A headset component the device does not report active is not looked for.
  EXPECT_FALSE(bundle.has_component(headset));
  // rfind with position 0 tests for a prefix. No such query means that the registry settled the
  // answer before the store was asked.
  for (const auto& q : gate->queries()) EXPECT_NE(q.rfind("exists", 0), 0u) << q;
  connect(device, {headset});
  EXPECT_TRUE(bundle.has_component(headset));
  EXPECT_TRUE(logged(kLogInfo, "l_boNodeCheck value is : 1"));
  // A type with several nodes is looked for in table order until one is there.
  const auto firmware = componentOf(dci::component_type_e::Firmware);
  // Marks where the earlier queries end, so that the comparison below covers only those of the
  // next call.
  const auto before = gate->queries().size();
  EXPECT_TRUE(bundle.has_component(firmware));
  const auto queries = gate->queries();
  EXPECT_EQ(std::vector<std::string>(queries.begin() + static_cast<std::ptrdiff_t>(before), queries.end()),
            (std::vector<std::string>{"exists FWFiles/JastelDongle@pkg-1", "exists FWFiles/HIDFWfile@pkg-1",
                                      "exists FWFiles/FWFile@pkg-1"}));
  // A component of another product has no package, hence no image.
  const auto other = bundle.get_component(componentOf(dci::component_type_e::HeadsetFirmware, "Other Headset"));
  // An unknown product gives an image without bytes here, not null as a file bundle does for
  // another component type.
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->empty());
}

TEST_F(MemoryBundleTest, VoicePromptsAreServedOnlyWhenNewerThanTheInstalledOnes) {
  // The French prompts live in the package the client names for them.
  gate->add("pkg-1", "VoicePrompts", "FR", {"", -1, "", "pkg-1-fr"});
  gate->add("pkg-1-fr", "VoicePrompts", "FR", {"prompts", -1, "2.10", ""});
  const auto french = componentOf(dci::component_type_e::VP_French);
  struct Case {
    const char* installed;
    bool served;
  };
  // The stored version is 2.10 and the parts are compared as numbers: 2.9 is older since 9 is
  // below 10, though as text it would sort after 2.10. In 1.99 the first part decides. Equal and
  // newer installed versions are not served.
  for (const auto& c : std::vector<Case>{{"2.9", true}, {"1.99", true}, {"2.10", false}, {"3.0", false}, {"2.11", false}}) {
    logs->clear();
    FirmwareBundleFromMemory bundle("Ulvor", request("pkg-1", c.installed), "");
    EXPECT_EQ(bundle.has_component(french), c.served) << c.installed;
    // The message speaks of equal versions but is also logged when the installed one is newer, as
    // with 3.0 and 2.11.
    EXPECT_EQ(logged(kLogInfo, "Voice Prompt versions are same so returns false."), !c.served) << c.installed;
    const auto image = bundle.get_component(french);
    if (c.served) {
      ASSERT_NE(image, nullptr) << c.installed;
      EXPECT_EQ(std::string(image->begin(), image->end()), "prompts");
    } else {
      EXPECT_EQ(image, nullptr) << c.installed;
      EXPECT_TRUE(logged(kLogInfo, "Voice Prompt versions are same so returns nullptr.")) << c.installed;
    }
    std::string version;
    // The version is reported whether or not the prompts are served.
    EXPECT_TRUE(bundle.get_component_details(french, {}, version));
    EXPECT_EQ(version, "2.10");
  }
  for (const auto& q : gate->queries()) {
    // Queries that begin with "file " may name pkg-1; each of the others has to be addressed to
    // the package that holds the prompts.
    if (q.rfind("file ", 0) != 0) {
      EXPECT_NE(q.find("@pkg-1-fr"), std::string::npos) << q;
    }
  }
}

TEST_F(MemoryBundleTest, AComponentTypeWithoutANodeHasNothing) {
  // The package does hold firmware, so the empty answers below come from the component type and
  // not from an empty store.
  gate->add("pkg-1", "FWFiles", "HeadsetFWFile", {"firmware", -1, "2.1.0", ""});
  const auto ringtone = componentOf(dci::component_type_e::Ringtone);
  FirmwareBundleFromMemory bundle("Ulvor", request("pkg-1"), "");
  const auto image = bundle.get_component(ringtone);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->empty());
  EXPECT_TRUE(logged(kLogInfo, "buffer_size : 0"));
  std::string version;
  EXPECT_FALSE(bundle.get_component_details(ringtone, {}, version));
  EXPECT_FALSE(bundle.has_component(ringtone));
  EXPECT_TRUE(logged(kLogInfo, "l_boNodeCheck value is : 0"));
  // Without a node there is nothing to ask for, so none of the three calls may reach the store.
  EXPECT_TRUE(gate->queries().empty());
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
