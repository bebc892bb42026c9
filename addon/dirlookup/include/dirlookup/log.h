#pragma once
// The add-on's log file. Every line names the function that writes it; lines written
// before a brand has chosen the path are dropped. One process-wide instance; writing a
// line and changing the path are serialised by one lock, so any thread may log.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace ldapconnect {

// "[<%Y-%m-%d %H:%M:%S>] <function> : <text>\n"
std::string formatLogLine(std::string_view time, std::string_view function, std::string_view text);

// The log file of a brand under the machine-wide data folder.
std::filesystem::path logFilePathForBrand(const std::filesystem::path& programData, const std::string& brand);

// A brand word chooses a folder: one holding "/", "\", ".." or a control character would
// choose where the add-on writes, so it is refused.
bool isAcceptableBrandWord(std::string_view brand);

class Log {
 public:
  static Log& instance();
  void setPath(std::filesystem::path path);
  std::filesystem::path path() const;
  void write(std::string_view function, std::string_view text);
  // A line with the time already taken (or empty when it could not be).
  void writeAt(std::string_view time, std::string_view function, std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::filesystem::path path_;
};

inline void writeLog(std::string_view function, std::string_view text) { Log::instance().write(function, text); }

namespace Util {
// The local time as "%Y-%m-%d %H:%M:%S"; empty (and logged) when the clock cannot be read.
std::string getCurrentDateTime();
}  // namespace Util

// Sets the log path from the brand word (or refuses the word) and logs the outcome.
void setBrandName(const std::string& brand);

}  // namespace ldapconnect
