#pragma once
// The client end of a named pipe: a byte stream to the process that owns the pipe.
// A pipe is found by its name in the pipe folder (a Unix stream socket there). Errors
// are the system's error numbers, except the two pipe states callers act on:
// kPipeNotConnected (the owner closed or reset its end) and kMoreData (a read filled
// its buffer and more is waiting). One object is not safe for concurrent use: the
// caller orders close() against the other operations.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ulvor::platform::namedpipe {

inline constexpr int kPipeNotConnected = 233;
inline constexpr int kMoreData = 234;

// Where pipes live: the folder set by setPipeFolder(), else $XDG_RUNTIME_DIR when it is an
// absolute path, else none (empty; every open then fails as for a missing pipe). Any thread.
std::filesystem::path pipeFolder();
// An empty path returns to $XDG_RUNTIME_DIR.
void setPipeFolder(std::filesystem::path folder);
// The socket path of the pipe of that name; empty without a pipe folder.
std::filesystem::path pipePath(const std::string& name);

// The account name of the effective user, in place of GetUserNameW: per-user pipes
// carry it in their names. Empty when the user has no password-database entry.
std::string currentUserName();

// The message text of an error number (strerror's; our own for the two pipe states).
std::string errorText(int error);

class NamedPipe {
 public:
  NamedPipe() = default;
  ~NamedPipe() { close(); }
  NamedPipe(NamedPipe&& other) noexcept;
  NamedPipe& operator=(NamedPipe&& other) noexcept;
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  // Opens the existing pipe `name` for reading and writing. A pipe whose owner runs
  // as another user is refused (EACCES). False on failure; lastError() says why.
  bool open(const std::string& name);
  bool isOpen() const { return m_fd >= 0; }
  // Nothing when not open.
  void close();

  // The number of bytes waiting, without taking them and without blocking. Bytes the
  // owner wrote before closing are still reported; after them, kPipeNotConnected.
  bool peek(std::size_t& available);
  // One read of at most `size` bytes into `buffer`, blocking until at least one byte
  // is there. `count` is the number read, also when the result is false: a read that
  // filled `size` with more still waiting returns false with kMoreData.
  bool read(char* buffer, std::size_t size, std::size_t& count);
  // Writes all of `data`, continuing after short writes; never raises SIGPIPE.
  bool write(std::string_view data);

  // The error of the last failed operation.
  int lastError() const { return m_error; }

 private:
  bool fail(int error);

  int m_fd = -1;
  int m_error = 0;
};

}  // namespace ulvor::platform::namedpipe
