#include "platform/namedpipe/named_pipe.h"

#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/folders/known_folders.h"

namespace ulvor::platform::namedpipe {
namespace fs = std::filesystem;
namespace {

std::mutex g_folderMutex;
fs::path g_folder;

// The errors by which a stream socket says that its peer has gone.
bool peerGone(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

}  // namespace

fs::path pipeFolder() {
  {
    std::lock_guard lock(g_folderMutex);
    if (!g_folder.empty()) return g_folder;
  }
  return folders::xdgFolder("XDG_RUNTIME_DIR").value_or(fs::path());
}

void setPipeFolder(fs::path folder) {
  std::lock_guard lock(g_folderMutex);
  g_folder = std::move(folder);
}

fs::path pipePath(const std::string& name) {
  const fs::path folder = pipeFolder();
  return folder.empty() ? fs::path() : folder / name;
}

std::string currentUserName() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  return found->pw_name;
}

std::string errorText(int error) {
  switch (error) {
    case kPipeNotConnected: return "No process is on the other end of the pipe.";
    case kMoreData: return "More data is available.";
    default: return std::strerror(error);
  }
}

NamedPipe::NamedPipe(NamedPipe&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error) {}

NamedPipe& NamedPipe::operator=(NamedPipe&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_error = other.m_error;
  }
  return *this;
}

bool NamedPipe::fail(int error) {
  m_error = error;
  return false;
}

bool NamedPipe::open(const std::string& name) {
  close();
  const fs::path path = pipePath(name);
  if (path.empty()) return fail(ENOENT);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return fail(ENAMETOOLONG);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  // The pipe's name is public within its folder; only an owner running as this user
  // is talked to.
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
    ::close(fd);
    return fail(EACCES);
  }
  m_fd = fd;
  return true;
}

void NamedPipe::close() {
  if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

bool NamedPipe::peek(std::size_t& available) {
  available = 0;
  if (m_fd < 0) return fail(EBADF);
  pollfd p{m_fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return fail(errno);
  int waiting = 0;
  if (::ioctl(m_fd, FIONREAD, &waiting) != 0) return fail(errno);
  if (waiting > 0) {
    available = static_cast<std::size_t>(waiting);
    return true;
  }
  // Readable with nothing to read is the end of the stream.
  if (p.revents & (POLLIN | POLLHUP | POLLERR)) return fail(kPipeNotConnected);
  return true;
}

bool NamedPipe::read(char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  if (m_fd < 0) return fail(EBADF);
  if (size == 0) return true;
  ssize_t got;
  do {
    got = ::recv(m_fd, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return fail(kPipeNotConnected);
  if (got < 0) return fail(peerGone(errno) ? kPipeNotConnected : errno);
  count = static_cast<std::size_t>(got);
  if (count == size) {
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0) return fail(kMoreData);
  }
  return true;
}

bool NamedPipe::write(std::string_view data) {
  if (m_fd < 0) return fail(EBADF);
  while (!data.empty()) {
    const ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return fail(peerGone(errno) ? kPipeNotConnected : errno);
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace ulvor::platform::namedpipe
