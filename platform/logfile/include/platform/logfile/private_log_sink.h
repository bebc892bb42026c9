#pragma once
// A program's log file as an spdlog sink: "<name>.log" kept to its owner (0600, its folder
// made 0700 when it has to be made), rolled over by rename to "<name>.1.log" ... when a line
// would take it past its size. The sink owns its descriptor and writes each line with one
// write(2), so a line is never held back in a buffer.
// A file or folder removed under the log is seen at the very line that went into it (the
// open file's link count, read after each write), or before it at the look below: that line
// goes into a file made anew in the log's place. A log that cannot be written never stops its
// program: whatever the cause (a link loop or a FIFO in its place, a folder that cannot be
// made, a full disk), one line on standard error says what and why, lines are dropped and
// counted, and the next line at least a second later tries again, making the folder and the
// file anew. A log made anew or written again begins with a line that says so and how many
// lines were lost, as one more line on standard error does; a count still untold when the sink
// goes is said on standard error. Once a second the sink also checks that the path still names
// the file it writes, so a file or folder renamed away is followed too.
// Any thread may log through it (spdlog's base_sink holds its mutex).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace ulvor::platform::logfile {

class PrivateLogSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (creating it when missing) the log at file; raises std::runtime_error with the
  // cause when it cannot be the log ("a FIFO, not a regular file", "Permission denied").
  PrivateLogSink(std::filesystem::path file, std::size_t maxBytes, std::size_t rotatedFiles);
  ~PrivateLogSink() override;
  PrivateLogSink(const PrivateLogSink&) = delete;
  PrivateLogSink& operator=(const PrivateLogSink&) = delete;

  // "<folder>/<stem>.<index><extension>"; index 0 is the file itself.
  static std::filesystem::path rotatedName(const std::filesystem::path& file, std::size_t index);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  using Clock = std::chrono::steady_clock;

  // The cause when the file cannot be opened; empty once fd_ holds it, emptied when asked.
  std::string open(bool truncate = false);
  void close();
  // Renames the file and the rolled-over ones one place on and opens a new, empty file; where
  // the path no longer names the file written, only opens what it names.
  std::string rollOver();
  // Opens what the path names in place of the file fd_ holds.
  std::string reopen();
  std::string writeAll(const char* data, std::size_t size);
  // Whether the path still names the file fd_ holds.
  bool stillNamed() const;
  // Whether the file fd_ holds was removed: no name leads to it any more.
  bool removed() const;
  void lose(const std::string& why);
  // The line that tells of a loss or a removal, with how many lines were lost.
  std::string notice() const;
  void say(const std::string& text) const;

  const std::filesystem::path file_;
  const std::size_t maxBytes_;
  const std::size_t rotatedFiles_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::size_t size_ = 0;
  // Whether the log could not be written, said on standard error, and not yet written again.
  bool lost_ = false;
  // Whether the file was removed under the log and the one made anew not yet told so.
  bool remade_ = false;
  std::size_t lostLines_ = 0;
  Clock::time_point nextLook_;
};

}  // namespace ulvor::platform::logfile
