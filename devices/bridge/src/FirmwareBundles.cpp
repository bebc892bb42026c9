#include "bridge/FirmwareBundles.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "BridgeLog.h"
#include "CoreUtil/StringUtil.h"
#include "HttpGate/HttpGateFactory.h"
#include "HttpGate/IHttpGate.h"
#include "bridge/DCIUtil.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/agent/name_lists.h"
#include "dci/common/product_ids.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "platform/savefile/read_file.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kConexantRecoveryProductId = dci::conexant_recovery_product_id;
constexpr const char* kReadFailure = "Could not read firmware file";

std::string typeNumber(dci::component_type_e type) { return std::to_string(static_cast<int>(type)); }

bool isVoicePromptNode(std::string_view node) { return node == "VoicePrompts" || node == "VPFileName"; }

// Whether p, made absolute and normal, lies inside folder.
bool inside(const fs::path& p, const fs::path& folder) {
  std::error_code ec;
  const auto full = fs::weakly_canonical(p, ec);
  if (ec) return false;
  const auto base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto rel = full.lexically_relative(base);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

std::shared_ptr<IConfigurationManager> confStore() {
  try {
    return ConfStoreFactory::getConfStore();
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::shared_ptr<IHttpGate> httpGate() {
  try {
    return CHttpGateFactory::getHttpGate();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

bool isSinglePathComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

FirmwareImage readFirmwareFile(const std::string& path, const std::shared_ptr<ILogHub>& hub, const std::string& context,
                               const std::string& openFailureText) {
  // One descriptor, checked to be a regular file, for the size and the bytes alike: a FIFO or
  // a device in the image's place is no image, and a file swapped in between is never read.
  const platform::savefile::OpenedKeptFile in(path);
  if (!in.opened()) {
    bridge::write(hub, kLogInfo, context, openFailureText + path + (in.reason().empty() ? "" : " (" + in.reason() + ")"));
    return nullptr;
  }
  const auto size = in.size();
  if (size > kFirmwareImageLimit) {
    bridge::write(hub, kLogInfo, context,
                  "Firmware file is not read: " + path + " (" + std::to_string(size) +
                      " bytes, larger than any firmware image: at most " + std::to_string(kFirmwareImageLimit) + ")");
    return nullptr;
  }
  auto image = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size), 0);
  std::uintmax_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(in.descriptor(), image->data() + got, static_cast<std::size_t>(size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::uintmax_t>(n);
  }
  bridge::write(hub, kLogInfo, context, "buffer size: " + std::to_string(size));
  if (got != size) {
    bridge::write(hub, kLogInfo, context, kReadFailure);
    const int error = errno != 0 ? errno : EINVAL;
    throw std::system_error(error, std::generic_category(), kReadFailure);
  }
  return image;
}

// --- a single file ---

FirmwareBundleFromFile::FirmwareBundleFromFile(const std::int32_t& componentType, std::string filePath,
                                               std::string version)
    : logHub_(bridge::currentLogHub()), componentType_(componentType), filePath_(std::move(filePath)),
      version_(std::move(version)) {}

bool FirmwareBundleFromFile::has_component(const dci::component_t& component) {
  constexpr const char* ctx = "FirmwareBundleFromFile::has_component";
  bridge::write(logHub_, kLogInfo, ctx, "Entered and the component name is:" + typeNumber(component.type));
  if (static_cast<std::int32_t>(component.type) == componentType_) return true;
  bridge::write(logHub_, kLogInfo, ctx,
                "Component mismatch, Fw bundle component name is: " + std::to_string(componentType_));
  return false;
}

bool FirmwareBundleFromFile::get_component_details(const dci::component_t& component, const std::string&,
                                                   std::string& version) {
  constexpr const char* ctx = "FirmwareBundleFromFile::get_component_details";
  bridge::write(logHub_, kLogInfo, ctx, "Get Component details called and the component is : " + typeNumber(component.type));
  if (static_cast<std::int32_t>(component.type) == componentType_) {
    version = version_;
    return true;
  }
  bridge::write(logHub_, kLogInfo, ctx,
                "Component mismatch, Fw bundle component name is: " + std::to_string(componentType_));
  return false;
}

FirmwareImage FirmwareBundleFromFile::get_component(const dci::component_t& component) {
  constexpr const char* ctx = "FirmwareBundleFromFile::get_component";
  bridge::write(logHub_, kLogInfo, ctx, "Entered and the component name is:" + typeNumber(component.type));
  if (static_cast<std::int32_t>(component.type) != componentType_) return nullptr;
  return readFirmwareFile(filePath_, logHub_, ctx, "Could not open the Firmware File : ");
}

// --- a package folder ---

FirmwareBundleFromFolder::FirmwareBundleFromFolder(std::string packageName, const std::uint16_t& productId,
                                                   const FirmwareUpdateDetails& request, std::string vendorName,
                                                   std::string productGuid)
    : m_strHSname(std::move(packageName)),
      deviceId_(request.deviceId),
      currentVoicePromptVersion_(request.currentVoicePromptVersion),
      activeVoicePromptLanguage_(request.activeVoicePromptLanguage),
      productId_(productId),
      productGuid_(std::move(productGuid)),
      packageNames_(request.packageNames),
      packageSource_(request.packageSource),
      m_componentType(request.componentType),
      vendorName_(std::move(vendorName)) {
  try {
    dataHelper_ = AppSettingsFactory::getDataHelper();
  } catch (const std::exception&) {
    dataHelper_.reset();
  }
  logHub_ = bridge::currentLogHub();
  if (productId_ != kConexantRecoveryProductId && dataHelper_) {
    dataHelper_->resolveProductName(productId_, m_strHSname, vendorName_, productGuid_);
  }
}

std::string FirmwareBundleFromFolder::packagePath(const dci::component_t& component) {
  constexpr const char* ctx = "FirmwareBundleFromFolder::getXMLFilepath";
  const auto packageName = DCIUtil::getFWPackageName(component, packageNames_, vendorName_, m_strHSname, productGuid_);
  bridge::write(logHub_, kLogInfo, ctx, "Package name is:" + packageName);
  if (isLocal()) return packageName;
  if (!isSinglePathComponent(packageName)) {
    bridge::write(logHub_, kLogInfo, ctx, "Package name is not one folder name, nothing is read: " + packageName);
    return {};
  }
  const auto store = confStore();
  if (!store) return {};
  return (fs::path(store->getPackageFolder()) / packageName).string();
}

std::string FirmwareBundleFromFolder::getXMLFilepath(const std::string& node, const std::string& subNode,
                                                     const dci::component_t& component) {
  constexpr const char* ctx = "FirmwareBundleFromFolder::getXMLFilepath";
  const auto store = confStore();
  bridge::write(logHub_, kLogInfo, ctx, "Fetching package for :" + component.name);
  bridge::write(logHub_, kLogInfo, ctx, "m_strHSname :" + m_strHSname);
  const auto folder = packagePath(component);
  if (folder.empty() || !store) return {};
  std::string path;
  if (is_voice_prompt_component(component.type) && isLocal()) {
    const auto prefix = dataHelper_ ? dataHelper_->getVoicePromptFilePrefix(m_strHSname, productId_, productGuid_)
                                    : m_strHSname;
    path = (fs::path(folder) / (prefix + "_VP_" + DCIUtil::getVoicePromptLanguageCode(component.type) + ".xml")).string();
  } else {
    path = store->getPackageXmlPath(node, subNode, folder);
    if (!store->isFileExist(path)) {
      const auto slash = path.rfind('/');
      const auto parent = slash == std::string::npos ? path : path.substr(0, slash);
      path = parent + "/" + store->findFileInFolder(parent, 0);
    }
  }
  bridge::write(logHub_, kLogInfo, ctx, "Xml file path is l_strXmlFilePath:" + path);
  return path;
}

FirmwareImage FirmwareBundleFromFolder::get_component(const dci::component_t& component) {
  constexpr const char* ctx = "FirmwareBundleFromFolder::get_component";
  bridge::write(logHub_, kLogInfo, ctx, "Entered and the component name is:" + typeNumber(component.type));
  if (m_componentType != 0 && m_componentType != static_cast<std::int32_t>(component.type)) {
    bridge::write(logHub_, kLogInfo, ctx, "Component mismatch. Saved component" + std::to_string(m_componentType));
    return nullptr;
  }
  std::string fileName;
  const auto store = confStore();
  const auto folder = packagePath(component);
  for (const auto& entry : fw_file_nodes(component.type)) {
    if (!store || folder.empty()) break;
    const std::string node(entry.value.node), sub(entry.value.sub_node);
    const auto xml = getXMLFilepath(node, sub, component);
    fileName = store->getFWFileName(node, sub, xml);
    if (!fileName.empty()) {
      if (!inside(fileName, folder)) {
        bridge::write(logHub_, kLogInfo, ctx, "Firmware file lies outside its package, nothing is read: " + fileName);
        fileName.clear();
        break;
      }
      break;
    }
  }
  bridge::write(logHub_, kLogInfo, ctx, "Firmware upgrade file name: " + fileName);
  return readFirmwareFile(fileName, logHub_, ctx, "Could not be opened the Firmware File : ");
}

bool FirmwareBundleFromFolder::get_component_details(const dci::component_t& component, const std::string&,
                                                     std::string& version) {
  constexpr const char* ctx = "FirmwareBundleFromFolder::get_component_details";
  bridge::write(logHub_, kLogInfo, ctx, "Get Component details called and the component is : " + typeNumber(component.type));
  if (m_componentType != 0 && m_componentType != static_cast<std::int32_t>(component.type)) {
    bridge::write(logHub_, kLogInfo, ctx, "Component mismatch. Saved component" + std::to_string(m_componentType));
    version.clear();
    return false;
  }
  bool found = false;
  const auto store = confStore();
  for (const auto& entry : fw_file_nodes(component.type)) {
    if (!store) break;
    const std::string node(entry.value.node), sub(entry.value.sub_node);
    version = store->getFWVersionFromXml(node, sub, getXMLFilepath(node, sub, component));
    if (!version.empty()) {
      found = true;
      break;
    }
  }
  bridge::write(logHub_, kLogInfo, ctx, "Version number is : " + version);
  bridge::write(logHub_, kLogInfo, ctx, std::string("l_boIsGetVer value is : ") + (found ? "1" : "0"));
  return found;
}

bool FirmwareBundleFromFolder::has_component(const dci::component_t& component) {
  constexpr const char* ctx = "FirmwareBundleFromFolder::has_component";
  const auto type = static_cast<std::int32_t>(component.type);
  bridge::write(logHub_, kLogInfo, ctx, "Entered and the component is: " + std::to_string(type));
  bridge::write(logHub_, kLogInfo, ctx, "Product name is:" + component.name);
  bridge::write(logHub_, kLogInfo, ctx, "m_componentType is:" + std::to_string(m_componentType));
  if (m_componentType != 0 && m_componentType != type) {
    bridge::write(logHub_, kLogInfo, ctx, "Component mismatch. Saved component" + std::to_string(m_componentType));
    return false;
  }
  const bool voicePrompt = is_voice_prompt_component(component.type);
  if (isLocal() && voicePrompt && m_componentType == 0) {
    bridge::write(logHub_, kLogInfo, ctx,
                  "Local update of firmware component - ret False for VP component" + std::to_string(type));
    return false;
  }
  if (type == 200 || type == 201 || type == 202) {
    if (!dciDeviceDetails::getInstance()->isComponentActive(deviceId_, type)) return false;
  }
  bool found = false;
  const auto store = confStore();
  for (const auto& entry : fw_file_nodes(component.type)) {
    if (!store) break;
    const std::string node(entry.value.node), sub(entry.value.sub_node);
    const auto xml = getXMLFilepath(node, sub, component);
    if (!isLocal() && voicePrompt) {
      const auto packageVersion = store->getFWVersionFromXml(node, sub, xml);
      const bool active = DCIUtil::getVoicePromptLanguageCode(component.type) == activeVoicePromptLanguage_;
      if (!active || !StringUtil::CompareVersion(packageVersion, currentVoicePromptVersion_)) {
        bridge::write(logHub_, kLogInfo, ctx, "VP update is ignored - if it is already up-to-date/not active vp");
        return false;
      }
    }
    if (store->checkXmlNode(node, sub, xml)) {
      found = true;
      break;
    }
  }
  bridge::write(logHub_, kLogInfo, ctx, std::string("l_boNodeCheck value is : ") + (found ? "1" : "0"));
  return found;
}

// --- a package in the cloud client's memory ---

FirmwareBundleFromMemory::FirmwareBundleFromMemory(std::string vendorName, const FirmwareUpdateDetails& request,
                                                   std::string productGuid)
    : deviceId_(request.deviceId),
      currentVoicePromptVersion_(request.currentVoicePromptVersion),
      logHub_(bridge::currentLogHub()),
      packageNames_(request.packageNames),
      vendorName_(std::move(vendorName)),
      productGuid_(std::move(productGuid)) {}

std::string FirmwareBundleFromMemory::packageOf(const dci::component_t& component, const char* context) {
  bridge::write(logHub_, kLogInfo, context, "Product name is:" + component.name);
  return DCIUtil::getFWPackageName(component, packageNames_, vendorName_, component.name, productGuid_);
}

std::string FirmwareBundleFromMemory::getVoicePromptFileName(const dci::component_t& component,
                                                             const std::string& package) {
  const auto nodes = fw_file_nodes(component.type);
  const auto gate = httpGate();
  if (nodes.empty() || !gate) return package;
  return gate->GetFWUpdateFileName("VoicePrompts", std::string(nodes.front().value.sub_node), package);
}

bool FirmwareBundleFromMemory::isVoicePromptNewer(const std::string& node, const std::string& subNode,
                                                  const std::string& package) {
  const auto gate = httpGate();
  const auto version = gate ? gate->GetVersionNumber(node, subNode, package) : std::string();
  const auto parts = static_cast<int>(std::count(version.begin(), version.end(), '.')) + 1;
  return StringUtil::CompareVersion(StringUtil::getFWVersion(version), StringUtil::getFWVersion(currentVoicePromptVersion_),
                                    parts);
}

int FirmwareBundleFromMemory::CheckNodeAvailable(std::int32_t type, std::int32_t entryType, const std::string& node,
                                                 const std::string& subNode, const std::string& package) {
  const auto gate = httpGate();
  if (entryType != type || !gate || !gate->CheckXMLNodeExist(node, subNode, package)) return 0;
  if (!isVoicePromptNode(node)) return 1;
  if (isVoicePromptNewer(node, subNode, package)) return 1;
  bridge::write(logHub_, kLogInfo, "FirmwareBundleFromMemory::CheckNodeAvailable",
                "Voice Prompt versions are same so returns false.");
  return 2;
}

bool FirmwareBundleFromMemory::has_component(const dci::component_t& component) {
  constexpr const char* ctx = "FirmwareBundleFromMemory::has_component";
  bridge::write(logHub_, kLogInfo, ctx, "Entered and the component name is:" + typeNumber(component.type));
  auto package = packageOf(component, ctx);
  bridge::write(logHub_, kLogInfo, ctx, "PID received for the device is: " + std::to_string(component.product_id));
  bridge::write(logHub_, kLogInfo, ctx, "Package name is:" + package);
  if (is_voice_prompt_component(component.type)) package = getVoicePromptFileName(component, package);
  bool result = false;
  const auto type = static_cast<std::int32_t>(component.type);
  if (type != 200 || dciDeviceDetails::getInstance()->isComponentActive(deviceId_, 200)) {
    for (const auto& row : FWFilesTable) {
      const auto answer = CheckNodeAvailable(type, static_cast<std::int32_t>(row.key), std::string(row.value.node),
                                             std::string(row.value.sub_node), package);
      if (answer == 1) {
        result = true;
        break;
      }
      if (answer == 2) break;
    }
  }
  bridge::write(logHub_, kLogInfo, ctx, std::string("l_boNodeCheck value is : ") + (result ? "1" : "0"));
  return result;
}

bool FirmwareBundleFromMemory::get_component_details(const dci::component_t& component, const std::string&,
                                                     std::string& version) {
  constexpr const char* ctx = "FirmwareBundleFromMemory::get_component_details";
  bridge::write(logHub_, kLogInfo, ctx, "Get Component details called and the component is : " + typeNumber(component.type));
  auto package = packageOf(component, ctx);
  bridge::write(logHub_, kLogInfo, ctx, "Package name is:" + package);
  if (is_voice_prompt_component(component.type)) package = getVoicePromptFileName(component, package);
  bool found = false;
  for (const auto& entry : fw_file_nodes(component.type)) {
    const auto gate = httpGate();
    if (!gate) break;
    version = gate->GetVersionNumber(std::string(entry.value.node), std::string(entry.value.sub_node), package);
    if (!version.empty()) {
      found = true;
      break;
    }
  }
  bridge::write(logHub_, kLogInfo, ctx, "Version number is : " + version);
  bridge::write(logHub_, kLogInfo, ctx, std::string("l_boIsGetVer value is : ") + (found ? "1" : "0"));
  return found;
}

FirmwareImage FirmwareBundleFromMemory::get_component(const dci::component_t& component) {
  constexpr const char* ctx = "FirmwareBundleFromMemory::get_component";
  bridge::write(logHub_, kLogInfo, ctx, "Entered and the component name is:" + typeNumber(component.type));
  auto package = packageOf(component, ctx);
  bridge::write(logHub_, kLogInfo, ctx, "Package name is:" + package);
  if (is_voice_prompt_component(component.type)) package = getVoicePromptFileName(component, package);
  bool newer = true;
  std::string bytes;
  int count = 0;
  for (const auto& entry : fw_file_nodes(component.type)) {
    const std::string node(entry.value.node), sub(entry.value.sub_node);
    if (const auto gate = httpGate()) bytes = gate->GetfileBuffer(node, sub, package, count);
    if (!bytes.empty() && isVoicePromptNode(node)) newer = isVoicePromptNewer(node, sub, package);
    if (!newer || !bytes.empty()) break;
  }
  if (!newer) {
    bridge::write(logHub_, kLogInfo, ctx, "Voice Prompt versions are same so returns nullptr.");
    return nullptr;
  }
  bridge::write(logHub_, kLogInfo, ctx, "buffer_size : " + std::to_string(count));
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), bytes.size());
  return std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace ulvor::ulvorlink
