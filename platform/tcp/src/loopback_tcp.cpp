#include "platform/tcp/LoopbackTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::tcp {
namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

int CreateStreamSocket() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return kNoSocket;
  const int on = 1;
  const int off = 0;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
  return s;
}

bool BindLoopback(int socket, int port) {
  if (port < 0 || port > 65535) return false;
  const sockaddr_in address = LoopbackAddress(port);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int BoundPort(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

bool Listen(int socket) { return ::listen(socket, SOMAXCONN) == 0; }

int Accept(int socket) {
  const int s = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
  return s < 0 ? kNoSocket : s;
}

long Receive(int socket, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long SendAll(int socket, std::string_view data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return static_cast<long>(n);
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<long>(sent);
}

void ShutdownAndClose(int socket) {
  if (socket < 0) return;
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
}

void Shutdown(int socket) {
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void Close(int socket) {
  if (socket >= 0) ::close(socket);
}

int ConnectLoopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return kNoSocket;
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    return kNoSocket;
  }
  return s;
}

}  // namespace platform::tcp
