#pragma once
// Reading a kept file whole, the reader beside saveAtomically: only a regular file is read,
// and no more of it than the bound its caller gives, so that a FIFO, a device, a folder or a
// file that never ends in its place can neither block the reader nor fill its memory. The
// open never waits (a FIFO without a writer, a device that blocks), so a program reading at
// start-up or while it stops always goes on. Any thread may call these.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace ulvor::platform::savefile {

struct KeptFile {
  enum class Outcome {
    Read,        // content holds the whole file
    Missing,     // no file there (nor a folder on its way)
    Unreadable,  // there but not ours to read (permissions, an I/O error): not damaged
    Damaged,     // no regular file, or larger than the bound: nothing worth reading
  };
  Outcome outcome = Outcome::Missing;
  std::string content;
  // The cause when Unreadable or Damaged, as a person reads it: "Permission denied",
  // "a FIFO, not a regular file", "larger than 65536 bytes".
  std::string reason;

  bool read() const { return outcome == Outcome::Read; }
};

// Reads path (following links) when it is a regular file of at most limit bytes.
KeptFile readKeptFile(const std::filesystem::path& path, std::size_t limit);

// What a reader says of the kept file at path that it did not read: "<path> is damaged
// (<reason>)" or "<path> cannot be read (<reason>)"; empty when it was read or is missing.
std::string whyNotRead(const std::filesystem::path& path, const KeptFile& file);

// For a reader that streams a large kept file (a package, a firmware image) itself: path
// opened for reading when it is a regular file, without waiting on a FIFO or a device. The
// descriptor is closed with the object; Read's outcome means it is open.
class OpenedKeptFile {
 public:
  explicit OpenedKeptFile(const std::filesystem::path& path);
  ~OpenedKeptFile();
  OpenedKeptFile(const OpenedKeptFile&) = delete;
  OpenedKeptFile& operator=(const OpenedKeptFile&) = delete;

  KeptFile::Outcome outcome() const { return outcome_; }
  const std::string& reason() const { return reason_; }
  bool opened() const { return outcome_ == KeptFile::Outcome::Read; }
  int descriptor() const { return fd_; }
  // The file's size when it was opened.
  std::uintmax_t size() const { return size_; }

 private:
  int fd_ = -1;
  KeptFile::Outcome outcome_ = KeptFile::Outcome::Missing;
  std::string reason_;
  std::uintmax_t size_ = 0;
};

// What stands at path when it is there and no regular file ("a folder", "a FIFO", "a
// character device", ...), empty otherwise; for a writer that opens the file itself and
// would wait on a FIFO or write into a device.
std::string notRegularFile(const std::filesystem::path& path);

// Moves a damaged file (or whatever stands in its place) aside to "<name>.damaged", or to
// "<name>.damaged.<n>" with the first n free, so that a copy set aside earlier stays; returns
// where it went. Raises std::system_error.
std::filesystem::path setAside(const std::filesystem::path& path);

// Sets the damaged file at path aside and says so, for the reader's line: "<path> is damaged
// (<reason>); set aside as <where>", or "...; it cannot be set aside (<cause>)" when the move
// fails (the file then stays where it is).
std::string setAsideSaying(const std::filesystem::path& path, const std::string& reason);

}  // namespace ulvor::platform::savefile
