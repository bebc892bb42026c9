#include "platform/namedpipe/pipe_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace ulvor::platform::namedpipe {

PipeServer::PipeServer(std::filesystem::path path, BytesHandler handler)
    : m_path(std::move(path)), m_handler(std::move(handler)) {
  std::error_code ec;
  std::filesystem::remove(m_path, ec);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = m_path.string();
  if (text.size() >= sizeof(address.sun_path)) throw std::runtime_error("pipe path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listen, 8) != 0)
    throw std::runtime_error("cannot listen at " + text + ": " + std::strerror(errno));
  if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no wake pipe");
  m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

PipeServer::~PipeServer() {
  m_thread.request_stop();
  const char byte = 0;
  [[maybe_unused]] const auto ignored = ::write(m_wake[1], &byte, 1);
  if (m_thread.joinable()) m_thread.join();
  if (m_client >= 0) ::close(m_client);
  if (m_listen >= 0) {
    ::close(m_listen);
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

void PipeServer::onBytes(BytesHandler handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

void PipeServer::pauseReading(bool paused) {
  {
    std::lock_guard lock(m_mutex);
    m_paused = paused;
  }
  const char byte = 0;
  [[maybe_unused]] const auto ignored = ::write(m_wake[1], &byte, 1);
}

bool PipeServer::send(std::string_view bytes) {
  std::lock_guard lock(m_mutex);
  if (m_client < 0) return false;
  while (!bytes.empty()) {
    const ssize_t sent = ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void PipeServer::request(int& counter) {
  std::unique_lock lock(m_mutex);
  ++counter;
  const int ticket = ++m_asked;
  const char byte = 0;
  [[maybe_unused]] const auto ignored = ::write(m_wake[1], &byte, 1);
  m_changed.wait(lock, [&] { return m_done >= ticket; });
}

void PipeServer::dropClient() { request(m_dropRequests); }

void PipeServer::vanish() { request(m_vanishRequests); }

std::string PipeServer::received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

int PipeServer::connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

bool PipeServer::hasClient() const {
  std::lock_guard lock(m_mutex);
  return m_client >= 0;
}

bool PipeServer::waitFor(const std::function<bool()>& condition) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PipeServer::run(std::stop_token stop) {
  // Only this thread closes the sockets, so none is closed under a poll.
  char buffer[4096];
  while (!stop.stop_requested()) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {m_wake[0], POLLIN, 0};
    int listenAt = -1, clientAt = -1;
    {
      std::lock_guard lock(m_mutex);
      // Requests first: a drop or a vanish the test waits for.
      if (m_dropRequests > 0 || m_vanishRequests > 0) {
        if (m_client >= 0) ::close(m_client);
        m_client = -1;
        if (m_vanishRequests > 0 && m_listen >= 0) {
          ::close(m_listen);
          m_listen = -1;
          std::error_code ec;
          std::filesystem::remove(m_path, ec);
        }
        m_dropRequests = m_vanishRequests = 0;
        m_done = m_asked;
        m_changed.notify_all();
      }
      if (m_client < 0 && m_listen >= 0) {
        listenAt = static_cast<int>(count);
        fds[count++] = {m_listen, POLLIN, 0};
      }
      if (m_client >= 0 && !m_paused) {
        clientAt = static_cast<int>(count);
        fds[count++] = {m_client, POLLIN, 0};
      }
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      while (::read(m_wake[0], buffer, sizeof(buffer)) > 0) {
      }
    }
    if (listenAt >= 0 && (fds[listenAt].revents & POLLIN)) {
      const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        std::lock_guard lock(m_mutex);
        m_client = client;
        ++m_connections;
      }
    }
    if (clientAt >= 0 && fds[clientAt].revents) {
      const ssize_t got = ::recv(fds[clientAt].fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (got > 0) {
        BytesHandler handler;
        {
          std::lock_guard lock(m_mutex);
          m_received.append(buffer, static_cast<std::size_t>(got));
          handler = m_handler;
        }
        if (handler) handler(std::string_view(buffer, static_cast<std::size_t>(got)));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        std::lock_guard lock(m_mutex);
        ::close(m_client);
        m_client = -1;
      }
    }
  }
}

}  // namespace ulvor::platform::namedpipe
