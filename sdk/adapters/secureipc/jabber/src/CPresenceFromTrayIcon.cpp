#include <algorithm>
#include <cstring>

#include <tinyxml.h>

#include "CJPresenceFinder/CJPresenceFinder.h"
#include "SdkCommon/CCommonUtilities.h"
#include "platform/savefile/read_file.h"

namespace talv_sdk::cj_presence_finder {
namespace {

constexpr const char* kClass = "talv_sdk::cj_presence_finder::CPresenceFromTrayIcon::";
constexpr const char* kStateFile = "/StateTranslation/CiscoJabberStates.dat";
// One short XML entry a state and language; what is far larger is not the table.
constexpr std::size_t kStateFileLimit = 1024 * 1024;
constexpr const char* kJabberLine = "Cisco Jabber";
// The reader takes 1039 bytes of an icon's UTF-16 text: the read ends inside the
// 520th unit, so a longer text is cut there.
constexpr std::size_t kTextReadBytes = 1039;
constexpr std::size_t kTextBufferUnits = 1024;

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

CPresenceFromTrayIcon::CPresenceFromTrayIcon(std::shared_ptr<loghub::ILogHub> logger,
                                             std::shared_ptr<ulvor::platform::trayicons::ITrayIconSource> icons)
    : m_logger(std::move(logger)), m_icons(std::move(icons)) {
  log(loghub::LOG_INFO, "CPresenceFromTrayIcon", __LINE__, "CPresenceFromTrayIconWin constructor");
  ReadSoftphoneStatesFromXmlforCJ(GetLanguageStateFilePath());
}

void CPresenceFromTrayIcon::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

std::string CPresenceFromTrayIcon::GetLanguageStateFilePath() {
  return common_utils::CCommonUtilities::getSDKInstallPath() + kStateFile;
}

std::vector<char> CPresenceFromTrayIcon::ConvertIconText(const std::u16string& text, int& length) {
  // The raw buffer as the byte read leaves it: 1039 bytes at most, the rest zero.
  std::vector<std::uint8_t> raw(kTextBufferUnits * 2, 0);
  const std::size_t bytes = std::min(text.size() * 2, kTextReadBytes);
  std::memcpy(raw.data(), text.data(), bytes);
  std::u16string units(kTextBufferUnits, u'\0');
  std::memcpy(units.data(), raw.data(), raw.size());
  std::string utf8;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    appendUtf8(utf8, cp);
  }
  length = static_cast<int>(utf8.size());
  std::vector<char> out(utf8.size() + 1, '\0');
  std::copy(utf8.begin(), utf8.end(), out.begin());
  return out;
}

std::string CPresenceFromTrayIcon::ExtractPresenceFromTooltip(const std::vector<char>& text, int length) {
  if (text.empty() || length < 1) return {};
  const auto zero = std::find(text.begin(), text.end(), '\0');
  std::string s(text.begin(), zero);
  if (s.empty()) return {};
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  const auto lf = s.find('\n');
  if (lf == std::string::npos) return {};
  if (s.substr(0, lf) != kJabberLine) return {};
  return s.substr(lf + 1);
}

std::string CPresenceFromTrayIcon::fromArea(const std::vector<std::u16string>& texts) {
  for (const auto& t : texts) {
    int length = 0;
    const auto converted = ConvertIconText(t, length);
    std::string presence = ExtractPresenceFromTooltip(converted, length);
    if (!presence.empty()) return presence;
  }
  return {};
}

std::string CPresenceFromTrayIcon::GetPresenceFromTrayIcon() {
  const auto texts = m_icons ? m_icons->ListIconTexts() : ulvor::platform::trayicons::TrayIconTexts{};
  std::string result = fromArea(texts.mainArea);
  if (result.empty()) result = fromArea(texts.overflowArea);
  log(loghub::LOG_DEBUG, "GetPresenceFromTrayIcon", __LINE__, "CJ presence from tray icon: " + result);
  if (result.empty()) return result;
  const auto it = m_languageStates.find(result);
  return it == m_languageStates.end() ? std::string() : it->second;
}

void CPresenceFromTrayIcon::ReadSoftphoneStatesFromXmlforCJ(const std::string& path) {
  const char* method = "ReadSoftphoneStatesFromXmlforCJ";
  log(loghub::LOG_INFO, method, __LINE__, "Load all CJ language states from the file into the map: " + path);
  namespace sf = ulvor::platform::savefile;
  const auto file = sf::readKeptFile(path, kStateFileLimit);
  TiXmlDocument document;
  if (file.read()) document.Parse(file.content.c_str());
  if (!file.read() || document.Error()) {
    // A missing file has no cause to tell.
    const std::string cause = file.read() ? document.ErrorDesc() : file.reason;
    log(loghub::LOG_ERROR, method, __LINE__,
        "The language state map file could not be loaded: " + path + (cause.empty() ? "" : " (" + cause + ")"));
    return;
  }
  const TiXmlElement* root = document.FirstChildElement();
  if (root == nullptr) {
    log(loghub::LOG_ERROR, method, __LINE__, "Invalid language state map content");
    return;
  }
  for (const TiXmlElement* group = root->FirstChildElement("Language"); group != nullptr;
       group = group->NextSiblingElement("Language")) {
    int count = 0;
    if (group->QueryIntAttribute("count", &count) != TIXML_SUCCESS) count = 0;
    int read = 0;
    for (const TiXmlElement* entry = group->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement()) {
      if (count > 0 && read >= count) break;
      ++read;
      const char* name = entry->Attribute("name");
      const char* value = entry->Attribute("value");
      if (name == nullptr || value == nullptr) continue;
      m_languageStates[value] = name;
    }
  }
  log(loghub::LOG_INFO, method, __LINE__, "CJ state map size :" + std::to_string(m_languageStates.size()));
}

}  // namespace talv_sdk::cj_presence_finder
