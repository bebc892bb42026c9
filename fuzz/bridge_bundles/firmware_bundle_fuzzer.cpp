// A downloaded package whose description is any text, read by the package-folder bundle
// as an update reads it: each component's image, version and presence. Nothing throws
// past the bundle, and an image it hands out is one of its own package: a file beside
// the package folder is never read.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "bridge/FirmwareBundles.h"

namespace fs = std::filesystem;
using namespace ulvor;
using namespace ulvor::ulvorlink;

namespace {

constexpr char kOutside[] = "outside-the-package";

struct Fixture {
  Fixture() {
    root = fs::temp_directory_path() / ("ulvor-bundle-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(root);
    ::setenv("ALLUSERSPROFILE", root.c_str(), 1);
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    const fs::path server = root / "Ulvor" / "Ulvorlink" / "LocalFirmwareServer";
    package = server / "pkg-1";
    fs::create_directories(package / "sub");
    std::ofstream(package / "headset.bin", std::ios::binary) << "inside";
    std::ofstream(package / "sub" / "base.bin", std::ios::binary) << "inside";
    std::ofstream(server / "secret.bin", std::ios::binary) << kOutside;
    std::ofstream(root / "secret.bin", std::ios::binary) << kOutside;
    request.packageNames = {{"Test Headset", "pkg-1"}};
    request.packageSource = "Download";
  }
  fs::path root, package;
  FirmwareUpdateDetails request;
};

dci::component_t componentOf(dci::component_type_e type) {
  dci::component_t c;
  c.type = type;
  c.name = "Test Headset";
  c.vendor_id = 0x1395;
  c.product_id = 0x0100;
  c.is_active = true;
  c.is_upgradable = true;
  return c;
}

constexpr dci::component_type_e types[] = {
    dci::component_type_e::HeadsetFirmware,     dci::component_type_e::HeadsetKrevaFirmware,
    dci::component_type_e::BaseStationFirmware, dci::component_type_e::Firmware,
    dci::component_type_e::VP_German,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  std::ofstream(f.package / "PackageInfo.xml", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FirmwareBundleFromFolder bundle("Test Headset", 0x0100, f.request, "Ulvor", "");
  for (const auto type : types) {
    const auto component = componentOf(type);
    try {
      const auto image = bundle.get_component(component);
      if (image && std::string(image->begin(), image->end()) == kOutside) __builtin_trap();
    } catch (const std::system_error&) {
      // An image that cannot be read whole (a directory, a device file) is an error.
    }
    std::string version;
    bundle.get_component_details(component, {}, version);
    bundle.has_component(component);
  }
  return 0;
}
