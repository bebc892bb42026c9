#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink {
void StringUtil::SetLogHubPtr(std::shared_ptr<ILogHub>) {}
std::vector<int> StringUtil::getVersion(const std::string&, unsigned int) { return {}; }
std::vector<int> StringUtil::getFWVersion(const std::string&) { return {}; }
bool StringUtil::CompareVersion(const std::string&, const std::string&) { return false; }
bool StringUtil::CompareVersion(const std::vector<int>&, const std::vector<int>&, int) { return false; }
bool StringUtil::CompareMajorVersion(const std::string&, const std::string&) { return false; }
bool StringUtil::CompareSupportedFWVersions(const std::string&, const std::string&, const std::string&) { return false; }
std::string StringUtil::getFWversionfromFilePath(const std::string&) { return {}; }
std::vector<std::string> StringUtil::split(const std::string&, const char&) { return {}; }
std::string StringUtil::trim(std::string& t) { return t; }
void StringUtil::readConfigFileData(std::string_view, std::string&, std::string&) {}
utility::string_t StringUtil::stripQuotes(const utility::string_t& t) { return t; }
bool StringUtil::stringtToInteger(const utility::string_t&, int&) { return false; }
int StringUtil::stringcasecmp(const char*, const char*) { return 0; }
void StringUtil::copyString(char*, unsigned int, const char*) {}
std::unique_ptr<utility::char_t[]> StringUtil::stringToTCHAR(const std::string&) { return {}; }
bool StringUtil::CheckResponseErrorMessage(const utility::string_t&, const std::string&) { return false; }
std::string StringUtil::RemoveCountFromDeviceName(std::string_view n) { return std::string(n); }
utility::string_t StringUtil::RemoveManufacturerPrefix(const utility::string_t& n) { return n; }
std::string StringUtil::changeHSNametoUSBuserfriendlyname(const std::string& n, std::string_view, char) { return n; }
std::string StringUtil::ExtractDomainNameFromURL(std::string_view) { return {}; }
web::json::value StringUtil::parseStringInJson(const std::string&) { return {}; }
std::vector<std::string> StringUtil::ConvertJsonToStringVector(const std::string&) { return {}; }
std::string StringUtil::getSystemTime(const std::string&) { return {}; }
std::string StringUtil::getGmtTime() { return {}; }
std::string StringUtil::getGmtYYYYMM() { return {}; }
std::string StringUtil::setLastSeenOfServer() { return {}; }
std::int64_t StringUtil::convertStringToTime(const std::string&) { return -1; }
std::string StringUtil::getEnvironmentVariable(std::string_view) { return {}; }
std::string StringUtil::getOutputOfCommand(const std::string&) { return {}; }
}  // namespace ulvor::ulvorlink
