// Package folders in the store's scratch folder: which description describes a node, the
// image a description names (only inside its own folder), versions and nodes, and the
// description reader the cloud client shares.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageDescription.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

// Checks how a store finds its way through an unpacked package: from a section and node name to
// the XML description that holds them, and from there to an image path or a version. SetUp opens a
// store on a scratch folder and creates one package folder below the place the store names, so the
// tests need only add files. The path returned by getPackageXmlPath is what the later lookups take
// as their last argument. A lookup that finds nothing, or finds a name it must not follow, answers
// with an empty string. The reader functions in the package namespace are also tried directly on
// text, without files.
class PackageFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    store = std::make_unique<FileConfigStore>(root);
    package = fs::path(store->getPackageFolder()) / "pkg";
    fs::create_directories(package);
  }
  // Creates the parent folders first, as opening a stream does not; the stream closes before the
  // call returns, so the store sees the full text.
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  ulvor::platform::sim::TempFolder temp{"packages"};
  fs::path root, package;
  // Declared after temp, so it is destroyed first, while the scratch folder object still exists.
  std::unique_ptr<FileConfigStore> store;
};

TEST_F(PackageFoldersTest, DescriptionsNameImagesOfTheirOwnPackageOnly) {
  // The folder the downloads unpack into, where the update flows check the packages.
  EXPECT_EQ(store->getPackageFolder(), store->GetUpdatePackageFolder() + "/");
  EXPECT_EQ(store->getPackageFolder(), root.string() + "/LocalFirmwareServer/");
  write(package / "PackageInfo.xml",
        "<Package><FWFiles><HeadsetFWFile>hs.bin</HeadsetFWFile><KREVA>../../outside.bin</KREVA>"
        "<FWFile>/etc/hostname</FWFile><Sub>sub/fw.bin</Sub></FWFiles>"
        "<FWVersion><Version>3.2.1</Version></FWVersion></Package>");
  write(package / "Ulvor75_VP_DE.xml", "<VP><VoicePrompts><DE>vp_de.bin</DE></VoicePrompts><VPVersion>1.4</VPVersion></VP>");
  const auto info = store->getPackageXmlPath("FWFiles", "HeadsetFWFile", package.string());
  EXPECT_EQ(info, (package / "PackageInfo.xml").string());
  EXPECT_TRUE(store->isFileExist(info));
  // hs.bin was never written: the name is resolved against the description's folder without asking
  // whether the file is there. A subfolder, as in sub/fw.bin, is accepted because it stays inside
  // the package.
  EXPECT_EQ(store->getFWFileName("FWFiles", "HeadsetFWFile", info), (package / "hs.bin").string());
  EXPECT_EQ(store->getFWFileName("FWFiles", "Sub", info), (package / "sub/fw.bin").string());
  // Three ways to get an empty result: a name that climbs out of the package, an absolute path and
  // a node that is absent.
  EXPECT_EQ(store->getFWFileName("FWFiles", "KREVA", info), "");
  EXPECT_EQ(store->getFWFileName("FWFiles", "FWFile", info), "");
  EXPECT_EQ(store->getFWFileName("FWFiles", "Missing", info), "");
  // The node asked about is an image, but the version comes from elsewhere in the description:
  // FWVersion/Version here, and VPVersion for the voice prompts below.
  EXPECT_EQ(store->getFWVersionFromXml("FWFiles", "HeadsetFWFile", info), "3.2.1");
  EXPECT_TRUE(store->checkXmlNode("FWFiles", "HeadsetFWFile", info));
  EXPECT_FALSE(store->checkXmlNode("FWFiles", "Nope", info));

  const auto vp = store->getPackageXmlPath("VoicePrompts", "DE", package.string());
  EXPECT_EQ(vp, (package / "Ulvor75_VP_DE.xml").string());
  EXPECT_EQ(store->getFWVersionFromXml("VoicePrompts", "DE", vp), "1.4");
  EXPECT_EQ(store->getPackageXmlPath("VoicePrompts", "FR", package.string()), "");
  EXPECT_EQ(store->findFileInFolder(package.string(), 0), "PackageInfo.xml");
  // A folder that does not exist gives an empty name instead of an exception; a found file is
  // given by its bare name, without the folder.
  EXPECT_EQ(store->findFileInFolder((root / "none").string(), 0), "");
  EXPECT_FALSE(store->isFileExist(""));
}

TEST_F(PackageFoldersTest, DescriptionReader) {
  const std::string text = "junk<Pkg><FWVersion><BaseStationVersion>9</BaseStationVersion></FWVersion>"
                           "<A><VPVersion>2</VPVersion></A><B><VPVersion>3</VPVersion></B></Pkg>tail";
  // The text has no Version node under FWVersion, so the value 9 comes from BaseStationVersion
  // instead. The junk before and the tail after the markup do no harm.
  EXPECT_EQ(package::nodeValue("FWVersion", "Version", text), "9");
  // VPVersion occurs under A with 2 and under B with 3; the later one wins.
  EXPECT_EQ(package::valueTwoLevels("VPVersion", text), "3");
  EXPECT_TRUE(package::hasNodeTwoLevels("VPVersion", text));
  EXPECT_TRUE(package::hasNode("A", "VPVersion", text));
  EXPECT_FALSE(package::hasNode("A", "X", text));
  std::string error;
  // The closing tags do not match, so parsing fails: the callback receives the message and the
  // caller gets an empty value. The next case passes no callback, which is allowed.
  EXPECT_EQ(package::nodeValue("A", "", "<a><b></a>", [&](const std::string& m) { error = m; }), "");
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(package::nodeValue("A", "", "no markup at all"), "");
}

}  // namespace
}  // namespace ulvor::ulvorlink
