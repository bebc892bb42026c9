#include "platform/logfile/private_log_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/savefile/open_file.h"
#include "platform/savefile/save_file.h"

namespace ulvor::platform::logfile {
namespace {

namespace sf = ulvor::platform::savefile;

// How often a lost log is tried again, and how often a working one checks that its path
// still names its file: rare enough to cost nothing beside the lines, soon enough that a file
// renamed away (which still takes the lines) is left within a second.
constexpr auto kLookEvery = std::chrono::seconds(1);

std::string linesLost(std::size_t lines) {
  return std::to_string(lines) + (lines == 1 ? " line was lost" : " lines were lost");
}

}  // namespace

std::filesystem::path PrivateLogSink::rotatedName(const std::filesystem::path& file, std::size_t index) {
  if (index == 0) return file;
  auto name = file.parent_path() / file.stem();
  name += "." + std::to_string(index);
  name += file.extension();
  return name;
}

PrivateLogSink::PrivateLogSink(std::filesystem::path file, std::size_t maxBytes, std::size_t rotatedFiles)
    : file_(std::move(file)), maxBytes_(maxBytes), rotatedFiles_(rotatedFiles) {
  if (auto why = open(); !why.empty()) throw std::runtime_error(why);
}

PrivateLogSink::~PrivateLogSink() {
  // The program ends with its log lost: the count is told nowhere else.
  if (lost_)
    say("its log " + file_.string() + " was not written again before the end; " + linesLost(lostLines_));
  close();
}

std::string PrivateLogSink::open(bool truncate) {
  const auto folder = file_.parent_path();
  struct stat st {};
  // A folder removed under the log (a clean-up) is made again, the owner's alone as the log is.
  if (!folder.empty() && ::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) sf::makePrivateFolder(folder);
  // Makes the file when missing and refuses, without waiting on it, what is no regular file.
  if (auto why = sf::preparePrivateFile(file_); !why.empty()) return why;
  sf::OpenedRegularFile opened(file_, O_WRONLY | O_APPEND | (truncate ? O_TRUNC : 0));
  if (!opened.opened()) return opened.reason().empty() ? std::strerror(ENOENT) : opened.reason();
  if (::fstat(opened.descriptor(), &st) != 0) return std::strerror(errno);
  fd_ = opened.release();
  device_ = st.st_dev;
  inode_ = st.st_ino;
  size_ = static_cast<std::size_t>(st.st_size);
  return {};
}

void PrivateLogSink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string PrivateLogSink::rollOver() {
  // What stands in the log's place is not the file written (a FIFO put there): it is not
  // rolled over with the log's files but said, as opening it says.
  if (!stillNamed()) return reopen();
  close();
  for (auto i = rotatedFiles_; i > 0; --i) {
    const auto from = rotatedName(file_, i - 1);
    struct stat st {};
    // What leads to no file (a link loop, a dangling link) is passed over; opening the log
    // afterwards says why when it stands in the log's own place.
    if (::stat(from.c_str(), &st) != 0) continue;
    const auto to = rotatedName(file_, i);
    (void)::unlink(to.c_str());
    if (::rename(from.c_str(), to.c_str()) != 0)
      return "cannot rename " + from.string() + " to " + to.string() + ": " + std::strerror(errno);
  }
  return open(true);
}

std::string PrivateLogSink::reopen() {
  // A file removed under the log is told in the one made anew; one renamed away keeps its lines.
  if (removed()) remade_ = true;
  close();
  return open();
}

std::string PrivateLogSink::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    const auto n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) return std::strerror(EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

bool PrivateLogSink::stillNamed() const {
  struct stat st {};
  return ::stat(file_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool PrivateLogSink::removed() const {
  struct stat st {};
  // A file system that keeps no link count is believed only where the path lost the file too.
  return ::fstat(fd_, &st) == 0 && st.st_nlink == 0 && !stillNamed();
}

void PrivateLogSink::lose(const std::string& why) {
  close();
  ++lostLines_;
  nextLook_ = Clock::now() + kLookEvery;
  if (std::exchange(lost_, true)) return;
  say("cannot write its log " + file_.string() + " (" + why + "); its lines are dropped until it can again");
}

std::string PrivateLogSink::notice() const {
  if (lost_) return "its log " + file_.string() + " is written again; " + linesLost(lostLines_);
  return "its log " + file_.string() + " was removed and is made anew; " + linesLost(lostLines_);
}

void PrivateLogSink::say(const std::string& text) const {
  // One write, so that no other thread's output splits the line; it names the program as
  // the other lines on its standard error do.
  const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
  (void)std::fflush(stderr);
}

void PrivateLogSink::sink_it_(const spdlog::details::log_msg& msg) {
  const auto now = Clock::now();
  if (fd_ < 0) {
    if (now < nextLook_) {
      ++lostLines_;
      return;
    }
    if (auto why = open(); !why.empty()) return lose(why);
    nextLook_ = now + kLookEvery;
  } else if (now >= nextLook_) {
    nextLook_ = now + kLookEvery;
    if (!stillNamed()) {
      if (auto why = reopen(); !why.empty()) return lose(why);
    }
  }
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // A line that went into a removed file reached no one: it goes again, once, into the file
  // made in its place. A file made anew first says why it begins there.
  for (int tries = 0; tries < 2; ++tries) {
    if (size_ > 0 && size_ + line.size() > maxBytes_) {
      if (auto why = rollOver(); !why.empty()) return lose(why);
    }
    const bool telling = lost_ || remade_;
    spdlog::memory_buf_t told;
    if (telling) {
      const auto why = notice();
      formatter_->format(spdlog::details::log_msg(msg.time, {}, msg.logger_name, spdlog::level::warn, why), told);
      told.append(line.data(), line.data() + line.size());
    }
    const auto& text = telling ? told : line;
    if (auto why = writeAll(text.data(), text.size()); !why.empty()) return lose(why);
    size_ += text.size();
    if (!removed()) {
      if (!telling) return;
      say(notice());
      lost_ = remade_ = false;
      lostLines_ = 0;
      return;
    }
    if (auto why = reopen(); !why.empty()) return lose(why);
  }
  // Removed again as soon as it was made.
  lose(std::strerror(ENOENT));
}

}  // namespace ulvor::platform::logfile
