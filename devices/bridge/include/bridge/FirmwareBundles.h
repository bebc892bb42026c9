#pragma once
// The sources of an update's images as the device library's updaters read them: one
// file for one component type, a package folder described by its XML description (read
// through the configuration store), or a package the cloud client keeps in memory.
// Bundles hold no mutable state; the update thread calls them while the bridge may still
// hold them. Every line goes to the agent log at level 2.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CoreUtil/ILogHub.h"
#include "bridge/FirmwareUpdateDetails.h"
#include "dci/update/firmware_bundle.h"

namespace ulvor::ulvorlink {

class IDataHelper;

using FirmwareImage = std::shared_ptr<const std::vector<std::uint8_t>>;

// The largest image file a bundle reads into memory. Far above any image a device of ours
// takes (their flash holds a few MiB, and a whole firmware download asks for no more than
// 100 MiB of free space), so only a file that is no image, a huge or sparse one in an
// image's place, is refused, instead of costing one allocation of its size.
inline constexpr std::uintmax_t kFirmwareImageLimit = 128u * 1024 * 1024;

// The whole file: empty when it cannot be opened (logged with openFailureText and the
// path) or is larger than kFirmwareImageLimit (logged with the path and its size), empty
// and non-null for an empty file; throws std::system_error "Could not read firmware file"
// when fewer bytes than its size can be read.
FirmwareImage readFirmwareFile(const std::string& path, const std::shared_ptr<ILogHub>& hub,
                               const std::string& context, const std::string& openFailureText);

class FirmwareBundleFromFile : public dci::FirmwareBundle {
 public:
  FirmwareBundleFromFile(const std::int32_t& componentType, std::string filePath, std::string version);
  FirmwareImage get_component(const dci::component_t& component) override;
  bool has_component(const dci::component_t& component) override;
  bool get_component_details(const dci::component_t& component, const std::string& reserved,
                             std::string& version) override;

 private:
  std::shared_ptr<ILogHub> logHub_;
  std::int32_t componentType_;
  std::string filePath_;
  std::string version_;
};

// A package folder: downloaded ones lie under the configuration store's package folder
// (their package name is one path component), local ones ("Local") are named by their
// path. A description names images inside its own package only.
class FirmwareBundleFromFolder : public dci::FirmwareBundle {
 public:
  FirmwareBundleFromFolder(std::string packageName, const std::uint16_t& productId, const FirmwareUpdateDetails& request,
                           std::string vendorName, std::string productGuid);
  FirmwareImage get_component(const dci::component_t& component) override;
  bool has_component(const dci::component_t& component) override;
  bool get_component_details(const dci::component_t& component, const std::string& reserved,
                             std::string& version) override;

  // The description file to ask about the pair for the component; empty when the
  // package cannot be named.
  std::string getXMLFilepath(const std::string& node, const std::string& subNode, const dci::component_t& component);
  // The package folder of the component; empty when the package cannot be named.
  std::string packagePath(const dci::component_t& component);
  const std::string& productName() const { return m_strHSname; }

 private:
  bool isLocal() const { return packageSource_ == "Local"; }

  std::string m_strHSname;
  std::string deviceId_;
  std::string currentVoicePromptVersion_;
  std::string activeVoicePromptLanguage_;
  std::uint16_t productId_;
  std::string productGuid_;
  std::shared_ptr<ILogHub> logHub_;
  std::map<std::string, std::string> packageNames_;
  std::string packageSource_;
  std::int32_t m_componentType;
  std::shared_ptr<IDataHelper> dataHelper_;
  std::string vendorName_;
};

// Packages the cloud client keeps in memory.
class FirmwareBundleFromMemory : public dci::FirmwareBundle {
 public:
  FirmwareBundleFromMemory(std::string vendorName, const FirmwareUpdateDetails& request, std::string productGuid);
  FirmwareImage get_component(const dci::component_t& component) override;
  bool has_component(const dci::component_t& component) override;
  bool get_component_details(const dci::component_t& component, const std::string& reserved,
                             std::string& version) override;

  // 0: the entry is not usable; 1: its node is there; 2: it is there but the voice
  // prompts are not newer than the installed ones.
  int CheckNodeAvailable(std::int32_t type, std::int32_t entryType, const std::string& node,
                         const std::string& subNode, const std::string& package);
  bool isVoicePromptNewer(const std::string& node, const std::string& subNode, const std::string& package);
  std::string getVoicePromptFileName(const dci::component_t& component, const std::string& package);

 private:
  std::string packageOf(const dci::component_t& component, const char* context);

  std::string deviceId_;
  std::string currentVoicePromptVersion_;
  std::shared_ptr<ILogHub> logHub_;
  std::map<std::string, std::string> packageNames_;
  std::string vendorName_;
  std::string productGuid_;
};

// Whether a name can stand for a package folder under the package folder: one path
// component, not "." or "..".
bool isSinglePathComponent(const std::string& name);

}  // namespace ulvor::ulvorlink
