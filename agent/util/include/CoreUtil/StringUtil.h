#pragma once
// Static text helpers shared by every agent library: version parsing and comparison,
// splitting and trimming, device-name clean-up, JSON text parsing, time texts, the
// environment, command output and the key/value reader of config.txt.
// Stateless apart from the log hub they all log through; any thread may call them.
// SetLogHubPtr runs once at start-up, before other threads use the class.
#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink {

class StringUtil {
 public:
  StringUtil() = delete;

  // Replaces the hub that the functions below log through (releasing the previous one).
  // Until it is set, their log lines are dropped.
  static void SetLogHubPtr(std::shared_ptr<ILogHub> logHub);

  // --- versions: dotted texts such as 1.12.345, each part a decimal int ---

  // n numbers read from the text; when the text runs out of dots its last part repeats
  // (1.2 with n = 4 gives 1,2,2,2). A part that does not read stops the vector there
  // (logged at level 5).
  static std::vector<int> getVersion(const std::string& text, unsigned int n);
  // One number per dotted part.
  static std::vector<int> getFWVersion(const std::string& text);
  // True when a is greater than b over a's part count; b's missing parts repeat its last.
  static bool CompareVersion(const std::string& a, const std::string& b);
  // True when a is greater than b in the first count parts. An empty (or shorter,
  // unreadable) a is never greater; a readable a is greater than an unreadable b.
  static bool CompareVersion(const std::vector<int>& a, const std::vector<int>& b, int count);
  // True unless a's major number is below b's; true when a has no dot.
  static bool CompareMajorVersion(const std::string& a, const std::string& b);
  // lower <= version <= upper, all three with the same number of parts.
  static bool CompareSupportedFWVersions(const std::string& version, const std::string& lower,
                                         const std::string& upper);
  // The first n.n.n in the file name of a path ("" when the path has no folder part or
  // the name no version). A path list separated by "," uses its last path.
  static std::string getFWversionfromFilePath(const std::string& path);

  // --- texts and lists ---

  // The pieces between delimiters as a line reader gives them: a,b,,c gives a,b,"",c;
  // a trailing delimiter adds no empty piece; an empty text gives none.
  static std::vector<std::string> split(const std::string& text, const char& delimiter);
  // Cuts the outer spaces, then deletes every tab; the argument takes the result too.
  static std::string trim(std::string& text);
  // key=value: both sides stripped of blanks, tabs, CR and LF. A line without "="
  // leaves key and value unchanged.
  static void readConfigFileData(std::string_view line, std::string& key, std::string& value);
  // Drops one leading and one trailing double quote.
  static utility::string_t stripQuotes(const utility::string_t& text);
  // Base-10 signed 32-bit number filling the whole text (optional '-', no '+', no
  // blanks). The value is changed only on success.
  static bool stringtToInteger(const utility::string_t& text, int& value);
  // Compares with ASCII letters folded to lower case.
  static int stringcasecmp(const char* a, const char* b);
  // Copies source into a buffer of size bytes; a source that does not fit is cut and
  // the buffer always ends in a terminator (nothing at all when size is 0).
  static void copyString(char* destination, unsigned int size, const char* source);
  // A caller-owned, terminated copy of the text as a platform C string.
  static std::unique_ptr<utility::char_t[]> stringToTCHAR(const std::string& text);
  // True when one of the ";"-separated pieces of the response equals error exactly.
  static bool CheckResponseErrorMessage(const utility::string_t& response, const std::string& error);

  // --- device names ---

  // The name before its last "(" (a space before it stays); whole when there is none.
  static std::string RemoveCountFromDeviceName(std::string_view name);
  // Drops the brand word and what precedes it: up to the first space when the name holds
  // the brand followed by a space, up to the first "_" when followed by "_".
  static utility::string_t RemoveManufacturerPrefix(const utility::string_t& name);
  // Every character of the name that occurs in characters becomes replacement.
  static std::string changeHSNametoUSBuserfriendlyname(const std::string& name,
                                                       std::string_view characters, char replacement);

  // --- URLs and JSON ---

  // scheme://host.example:8443/path gives host.example; "" without ":". Raises
  // std::out_of_range when fewer than two characters follow the first ":".
  static std::string ExtractDomainNameFromURL(std::string_view url);
  // A null value for an empty or malformed text (logged).
  static web::json::value parseStringInJson(const std::string& text);
  // The string elements of a JSON array text; empty for any other value. A malformed
  // text or a non-string element raises web::json::json_exception.
  static std::vector<std::string> ConvertJsonToStringVector(const std::string& text);

  // --- time texts ---

  // Local time now in a strftime format; "" when the result would exceed 79 characters.
  static std::string getSystemTime(const std::string& format);
  // UTC now as 2024-05-03T14:07:00Z.
  static std::string getGmtTime();
  // UTC year and month now as 202405.
  static std::string getGmtYYYYMM();
  // Local time now as " May 03, 14:07 " (C-locale month names); logged.
  static std::string setLastSeenOfServer();
  // "day/month/year hour:minute:second" as local time, in seconds since 1970 UTC;
  // missing fields count as 0; -1 when it cannot be represented.
  static std::int64_t convertStringToTime(const std::string& text);

  // --- environment and commands ---

  // "" when the variable is unset or its value is longer than 259 characters.
  static std::string getEnvironmentVariable(std::string_view name);
  // Runs the command line through the shell and returns its standard output; "" when it
  // cannot be started. Blocks until the output ends.
  static std::string getOutputOfCommand(const std::string& commandLine);
};

}  // namespace ulvor::ulvorlink
