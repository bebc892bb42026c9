#include "dirlookup/log.h"

#include <ctime>
#include <fstream>
#include <iostream>

#include "platform/folders/known_folders.h"

namespace ldapconnect {

std::string formatLogLine(std::string_view time, std::string_view function, std::string_view text) {
  std::string line;
  line.reserve(time.size() + function.size() + text.size() + 8);
  line.append("[").append(time).append("] ").append(function).append(" : ").append(text).append("\n");
  return line;
}

std::filesystem::path logFilePathForBrand(const std::filesystem::path& programData, const std::string& brand) {
  const char* tail = brand == "Sodrav" ? " Tonehall/Logs/LdapConnect.log" : " Connect/logs/LdapConnect.log";
  return programData / brand / (brand + tail);
}

bool isAcceptableBrandWord(std::string_view brand) {
  if (brand.find("..") != std::string_view::npos) return false;
  for (const char c : brand) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

Log& Log::instance() {
  static Log log;
  return log;
}

void Log::setPath(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

std::filesystem::path Log::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void Log::write(std::string_view function, std::string_view text) {
  writeAt(Util::getCurrentDateTime(), function, text);
}

void Log::writeAt(std::string_view time, std::string_view function, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return;
  std::ofstream out(path_, std::ios::app | std::ios::binary);
  if (!out) {
    std::cout << "Error Opening File" << std::endl;
    return;
  }
  out << formatLogLine(time, function, text);
}

namespace Util {
std::string getCurrentDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32];
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    Log::instance().writeAt({}, "Util::getCurrentDateTime", "the local time could not be read");
    return {};
  }
  return text;
}
}  // namespace Util

void setBrandName(const std::string& brand) {
  if (!isAcceptableBrandWord(brand)) {
    writeLog("ldapconnect::setBrandName", "Refused brand name holding a path separator, \"..\" or a control character");
    return;
  }
  Log::instance().setPath(logFilePathForBrand(ulvor::platform::folders::knownFolder("PROGRAMDATA"), brand));
  writeLog("ldapconnect::setBrandName", "Set brand name " + brand + " to file path success!");
}

}  // namespace ldapconnect
