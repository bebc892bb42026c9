#include "AgentCore/DeviceWhiteList.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/StringUtil.h"
#include "RequestRunner/CAmbrClientImplFactory.h"
#include "AgentLayers/ConfStoreFactory.h"

namespace ulvor::ulvorlink {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// a > b as the agent compares versions.
bool newer(const std::string& a, const std::string& b) { return StringUtil::CompareVersion(a, b); }

// A JSON value's text with one enclosing pair of quotes removed: strings as they are,
// numbers as their digits.
std::string textOf(const web::json::value& v) {
  return utility::conversions::to_utf8string(StringUtil::stripQuotes(v.serialize()));
}

// The object's members in ascending key order.
std::vector<std::pair<std::string, web::json::value>> sortedMembers(const web::json::value& o) {
  std::vector<std::pair<std::string, web::json::value>> members;
  for (const auto& [k, v] : o.as_object()) members.emplace_back(k, v);
  std::sort(members.begin(), members.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return members;
}

// Whether a member the reader walks as a list is one (or absent).
bool listOrAbsent(const web::json::value& o, const char* key) { return !o.has_field(key) || o.at(key).is_array(); }

// An entry of the cloud's list, and a device of an entry, as the reader walks them: an
// object whose lists are lists. Anything else is skipped, so that one bad entry does not
// cost the rest of the list.
bool wellFormedEntry(const web::json::value& entry) {
  return entry.is_object() && listOrAbsent(entry, "application-type") && listOrAbsent(entry, "devices");
}
bool wellFormedDevice(const web::json::value& device) { return device.is_object() && listOrAbsent(device, "fw_list"); }

std::shared_ptr<ILogHub> currentLogHub() {
  try {
    return ICoreUtils::getLogHub();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

CDeviceWhiteList::CDeviceWhiteList() : CDeviceWhiteList(builtInDeviceWhiteList(), kCloudWhiteListDownloadPause) {}

CDeviceWhiteList::CDeviceWhiteList(const WhiteListTable& table, std::chrono::milliseconds downloadPause)
    : logHub_(currentLogHub()), table_(table), downloadPause_(downloadPause) {}

void CDeviceWhiteList::log(int level, const char* context, const std::string& text) {
  if (logHub_) logHub_->log(level, context, text);
}

std::vector<std::string> CDeviceWhiteList::getBuiltInVersions(const std::string& name) const {
  std::vector<std::string> out;
  const auto [first, last] = table_.equal_range(name);
  for (auto it = first; it != last; ++it) {
    const auto& list = it->second;
    if (it == first) out.insert(out.end(), list.begin(), list.end());
    else if (!list.empty()) out.insert(out.end(), list.begin() + 1, list.end());
  }
  return out;
}

std::vector<std::string> CDeviceWhiteList::getCloudFwList(const std::string& name) const {
  const auto it = cloudMap_.find(name);
  return it == cloudMap_.end() || it->second.empty() ? std::vector<std::string>() : it->second.begin()->first;
}

std::string CDeviceWhiteList::getCloudMaxFwAllowed(const std::string& name) const {
  const auto it = cloudMap_.find(name);
  return it == cloudMap_.end() || it->second.empty() ? std::string() : it->second.begin()->second;
}

int CDeviceWhiteList::GetDeviceFWStatus(const std::string& deviceName, const std::string& firmwareVersion) {
  std::lock_guard lock(mutex_);
  constexpr const char* ctx = "CDeviceWhiteList::GetDeviceFWStatus";
  const auto name = StringUtil::RemoveCountFromDeviceName(deviceName);
  if (firmwareVersion.empty()) return kFwStatusUpgradeNeeded;
  int status = CheckIsDeviceFWAvailableInList(name, firmwareVersion);
  if (status == kFwStatusUnsupported) {
    log(kLogInfo, ctx, "Device not Available in local whitelist checking in cloud whitelist");
    getCloudWhiteListData();
    if (!cloudMap_.empty()) status = CheckIsDeviceFWAvailableInList(name, firmwareVersion);
    else log(kLogInfo, ctx, "Cloud whitelist Map is empty");
  }
  return status;
}

int CDeviceWhiteList::CheckIsDeviceFWAvailableInList(const std::string& name, const std::string& version) {
  constexpr const char* ctx = "CDeviceWhiteList::CheckIsDeviceFWAvailableInList";
  int status = kFwStatusUnsupported;
  if (table_.find(name) == table_.end()) {
    log(kLogInfo, ctx, "Device firmware is not present in whitelist entry");
    return kFwStatusUnsupported;
  }
  const auto max = getCloudMaxFwAllowed(name);
  if (!max.empty() && newer(version, max)) {
    log(kLogInfo, ctx, "Since current version is greater than max supported version, Device Fw is not supported");
    return kFwStatusUnsupported;
  }
  const auto versions = getBuiltInVersions(name);
  const bool isNewer = newer(version, versions.back());
  const bool isOlder = newer(versions.front(), version);
  const bool found = !isNewer && !isOlder && contains(versions, version);
  if (!isNewer && version != versions.back()) {
    if (found) {
      log(kLogInfo, ctx, "Device not supported until upgraded");
      status = kFwStatusUpgradeNeeded;
    } else if (const auto cloud = getCloudFwList(name); !cloud.empty()) {
      status = CheckVersionAvailInVector(cloud, version);
    }
  } else {
    log(kLogInfo, ctx, "Device is Supported");
    status = kFwStatusSupported;
  }
  if (!found) log(kLogInfo, ctx, "Device firmware is not present in whitelist entry");
  return status;
}

int CDeviceWhiteList::CheckVersionAvailInVector(const std::vector<std::string>& list, const std::string& version) {
  constexpr const char* ctx = "CDeviceWhiteList::CheckVersionAvailInVector";
  if (contains(list, version)) {
    log(kLogInfo, ctx, "Device is available in cloud whitelist but Device not supported until upgraded");
    return kFwStatusUpgradeNeeded;
  }
  log(kLogInfo, ctx, "Device not supported and can not be upgraded");
  return kFwStatusUnsupported;
}

bool CDeviceWhiteList::CompareVersionsInBuiltInList(const std::string& name, const std::string& a,
                                                    const std::string& b) {
  std::lock_guard lock(mutex_);
  const auto [first, last] = table_.equal_range(name);
  const auto n = std::distance(first, last);
  long k = 0;
  for (auto it = first; it != last; ++it) {
    ++k;
    const auto max = getCloudMaxFwAllowed(name);
    if (!max.empty() && (newer(a, max) || newer(b, max))) return false;
    const auto& row = it->second;
    if (row.empty()) continue;
    const bool aNewer = newer(a, row.back());
    const bool bNewer = newer(b, row.back());
    const bool aFound = !aNewer && !newer(row.front(), a) && contains(row, a);
    const bool bFound = !bNewer && !newer(row.front(), b) && contains(row, b);
    if (aFound && bFound) return true;
    if (k == n) return ((aFound || bFound) && (aNewer || bNewer)) || (aNewer && bNewer);
  }
  return false;
}

bool CDeviceWhiteList::CompareVersionsInDeviceList(const std::string& name, const std::string& a,
                                                   const std::string& b) {
  std::lock_guard lock(mutex_);
  const auto cloud = getCloudFwList(name);
  const auto max = getCloudMaxFwAllowed(name);
  const bool aInCloud = contains(cloud, a);
  const bool bInCloud = contains(cloud, b);
  if (a == b || (!aInCloud && !bInCloud)) return false;
  if (!max.empty() && (newer(a, max) || newer(b, max))) return false;
  if (aInCloud && bInCloud) return true;
  return CheckVersionsInBuiltInRows(name, aInCloud, bInCloud, a, b);
}

bool CDeviceWhiteList::CheckVersionsInBuiltInRows(const std::string& name, bool aInCloud, bool bInCloud,
                                                  const std::string& a, const std::string& b) const {
  const auto [first, last] = table_.equal_range(name);
  const auto n = std::distance(first, last);
  long k = 0;
  for (auto it = first; it != last; ++it) {
    ++k;
    const auto& row = it->second;
    if (aInCloud && contains(row, b)) return true;
    if (bInCloud && contains(row, a)) return true;
    if (k == n && !row.empty() && (newer(a, row.back()) || newer(b, row.back()))) return true;
  }
  return false;
}

void CDeviceWhiteList::getCloudWhiteListData() {
  constexpr const char* ctx = "CDeviceWhiteList::getCloudWhiteListData";
  std::lock_guard lock(mutex_);
  cloudMap_.clear();
  auto value = downloadFileToMemory(kCloudWhiteListPath);
  const auto store = ConfStoreFactory::getConfStore();
  const auto path = store->GetDataFolder() + kCloudWhiteListFile;
  if (value.is_null()) {
    log(kLogInfo, ctx, "Reading from cloudwhitelist file");
    store->ReadJsonFile(value, path, kCloudWhiteListFile);
  } else {
    log(kLogInfo, ctx, "Writing data to cloudwhitelist file");
    store->WriteJsonFile(path, value);
  }
  if (value.is_null()) {
    log(kLogInfo, ctx, "Cloud data is empty so returning without data");
    return;
  }
  if (!value.is_array()) {
    log(kLogWarn, ctx, "Cloud whitelist is not a list, no entry read");
    return;
  }
  // The agent types and the written flag hold across the whole array: an entry without
  // its own "application-type" is read with the types seen before it.
  std::vector<std::string> types;
  bool written = false;
  const auto& entries = value.as_array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries.at(i);
    if (!wellFormedEntry(entry)) {
      log(kLogWarn, ctx, "Cloud whitelist entry " + std::to_string(i) + " is malformed, skipped");
      continue;
    }
    for (const auto& [key, member] : sortedMembers(entry)) {
      if (key == "application-type") {
        readStringList(member, types);
      } else if (key == "devices") {
        if (isAgentTypeSupportedInCloudList(types)) {
          log(kLogInfo, ctx, "Getting device data from whitelist");
          written = GetDeviceDataFromCloudWhitelistJSON(member);
        }
      } else if (key == "version") {
        checkWhiteListVersion(member, written);
      }
    }
  }
}

void CDeviceWhiteList::checkWhiteListVersion(const web::json::value& version, bool written) {
  if (textOf(version) != kCloudWhiteListVersion && written) cloudMap_.clear();
}

void CDeviceWhiteList::readStringList(const web::json::value& array, std::vector<std::string>& list) {
  for (const auto& v : array.as_array()) list.push_back(textOf(v));
}

bool CDeviceWhiteList::isAgentTypeSupportedInCloudList(const std::vector<std::string>& types) {
  constexpr const char* ctx = "CDeviceWhiteList::isAgentTypeSupportedInCloudList";
  if (types.empty()) {
    log(kLogInfo, ctx, "Supported application-type in cloud whitelist is empty so Olbrast supports all agents");
    return true;
  }
  const bool supported = contains(types, kWhiteListAgentType);
  log(kLogInfo, ctx,
      std::string("Is ") + kWhiteListAgentType + " Supported in Cloud whitelist : " + (supported ? "1" : "0"));
  return supported;
}

bool CDeviceWhiteList::GetDeviceDataFromCloudWhitelistJSON(const web::json::value& devices) {
  constexpr const char* ctx = "CDeviceWhiteList::GetDeviceDataFromCloudWhitelistJSON";
  if (!cloudMap_.empty()) {
    log(kLogInfo, ctx, "Required version whilelist data is already written on the map so returning");
    return false;
  }
  // Each device starts with no maximum of its own: a device without "max_fw_allowed"
  // is not capped by the one before it.
  std::vector<std::string> firmware;
  const auto& list = devices.as_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& device = list.at(i);
    if (!wellFormedDevice(device)) {
      log(kLogWarn, ctx, "Cloud whitelist device " + std::to_string(i) + " is malformed, skipped");
      continue;
    }
    std::string max;
    for (const auto& [key, member] : sortedMembers(device)) {
      if (key == "fw_list") {
        readStringList(member, firmware);
      } else if (key == "max_fw_allowed") {
        max = textOf(member);
      } else if (key == "name") {
        cloudMap_.emplace(textOf(member), std::map<std::vector<std::string>, std::string>{{firmware, max}});
        firmware.clear();
      }
    }
  }
  return true;
}

web::json::value CDeviceWhiteList::downloadFileToMemory(const std::string& path) {
  constexpr const char* ctx = "CDeviceWhiteList::downloadFileToMemory";
  try {
    const auto url = ConfStoreFactory::getConfStore()->getDeviceInfoUrl();
    if (url.empty() || url == "null") {
      log(kLogWarn, ctx, "deviceInfoUrl is null, so not attempting to download the file");
      return web::json::value::null();
    }
    std::string base = url;
    if (url.size() >= 9) {
      const auto slash = url.find('/', 8);
      if (slash != std::string::npos) base = url.substr(0, slash);
    }
    const auto client = CAmbrClientImplFactory::getAmbrClient();
    const auto body = client ? client->getDwnldFileResponse(base + path) : std::string();
    if (body.empty()) {
      log(kLogWarn, ctx, "Unable to Download file : " + path);
      return web::json::value::null();
    }
    return FetchCloudWhiteListFromResponse(body);
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return web::json::value::null();
}

web::json::value CDeviceWhiteList::FetchCloudWhiteListFromResponse(const std::string& body) {
  constexpr const char* ctx = "CDeviceWhiteList::FetchCloudWhiteListFromResponse";
  web::json::value result;
  try {
    log(kLogInfo, ctx, "CloudWhiteList.txt is Downloading.....");
    if (downloadPause_.count() > 0) std::this_thread::sleep_for(downloadPause_);
    const auto text = StringUtil::stripQuotes(body);
    const auto open = text.find('[');
    const auto close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      log(kLogInfo, ctx, "Unable to download CloudWhiteList.txt might be data is corrupted");
      return web::json::value::null();
    }
    const auto list = text.substr(open, close - open + 1);
    if (list.size() > 3) result = web::json::value::parse(list);
    log(kLogInfo, ctx, "CloudWhiteList.txt is Downloaded successfully");
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
    return web::json::value::null();
  }
  return result;
}

}  // namespace ulvor::ulvorlink
