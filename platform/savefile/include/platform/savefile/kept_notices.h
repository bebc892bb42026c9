#pragma once
// Where the readers of kept files tell what they found wrong with one (a damaged file set
// aside, one the program may not read, one ignored): one line each, naming the file, the
// cause and what the reader does instead. The program names the sink once it can say them
// (its log set up); the lines told before (the first kKeptNotices) are handed to it then,
// followed by one line saying how many more were dropped ("12 more lines about kept files
// were dropped before the log was ready"), when any were.
// Any thread may tell; the sink is called under the board's lock, in the order the lines
// were told, and must not tell or read a kept file itself.
#include <cstddef>
#include <functional>
#include <string>

namespace ulvor::platform::savefile {

inline constexpr std::size_t kKeptNotices = 64;

using NoticeSink = std::function<void(const std::string& line)>;

void tellKeptFileNotice(const std::string& line);
// Replaces the sink; null keeps the lines told from now on until one is named again.
void setKeptFileNoticeSink(NoticeSink sink);

}  // namespace ulvor::platform::savefile
