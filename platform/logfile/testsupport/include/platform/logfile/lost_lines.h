#pragma once
// For the tests that take a program's log away while the program floods it: the program held
// still while its log is changed, so that what the log held at that moment is known to the
// line, and the counts a test sets against the lines the program said were lost. Header only
// (target PlatformLogFileTestSupport); any thread.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

namespace ulvor::platform::logfile::testing {

// Holds the process still (SIGSTOP) while it lives: held() once every thread of the process
// has stopped. The process goes on (SIGCONT) when this goes.
class HeldStill {
 public:
  explicit HeldStill(pid_t pid, std::chrono::milliseconds patience = std::chrono::seconds(30)) : pid_(pid) {
    held_ = ::kill(pid, SIGSTOP) == 0 && waitStopped(patience);
  }
  ~HeldStill() { ::kill(pid_, SIGCONT); }
  HeldStill(const HeldStill&) = delete;
  HeldStill& operator=(const HeldStill&) = delete;

  bool held() const { return held_; }

 private:
  // Whether every thread's state in /proc/<pid>/task/<tid>/stat is "T" (stopped).
  bool allStopped() const {
    std::error_code ec;
    bool any = false;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
      std::ifstream in(it->path() / "stat");
      std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // "<tid> (<name>) <state> ...": the name may hold spaces and parentheses.
      const auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) continue;
      if (stat[close + 2] != 'T' && stat[close + 2] != 't') return false;
      any = true;
    }
    return any && !ec;
  }
  bool waitStopped(std::chrono::milliseconds patience) const {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!allStopped()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  pid_t pid_;
  bool held_ = false;
};

// The file's bytes; empty when there is none (or it is no regular file, which is never opened).
inline std::string logText(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return {};
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many lines of the text hold the marker.
inline std::size_t markedLines(std::string_view text, std::string_view marker) {
  std::size_t found = 0;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start).find(marker) != std::string_view::npos) ++found;
    start = end + 1;
  }
  return found;
}

// The lines of a flood in the text, from its first line that holds the marker on: what the
// program logs beside each such line, what it logs on its own meanwhile included.
struct Flood {
  std::size_t lines = 0;
  std::size_t marked = 0;
  double linesPerMarked() const { return marked == 0 ? 0.0 : static_cast<double>(lines) / marked; }
};
inline Flood floodIn(std::string_view text, std::string_view marker) {
  Flood flood;
  const auto first = text.find(marker);
  if (first == std::string_view::npos) return flood;
  const auto start = text.rfind('\n', first);
  const auto from = text.substr(start == std::string_view::npos ? 0 : start + 1);
  for (const char c : from) flood.lines += c == '\n';
  flood.marked = markedLines(from, marker);
  return flood;
}

// The count of lost lines a line of the program's says ("... 12 lines were lost", "1 line was
// lost"); none when it says no such count.
inline std::optional<std::size_t> linesSaidLost(const std::string& line) {
  static const std::regex count(R"((\d+) (lines were|line was) lost)");
  std::smatch match;
  if (!std::regex_search(line, match, count)) return std::nullopt;
  return static_cast<std::size_t>(std::stoull(match[1].str()));
}

// The text's first line, without its line end.
inline std::string firstLine(const std::string& text) {
  auto line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace ulvor::platform::logfile::testing
