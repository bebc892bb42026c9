/*
 * Runs small loopback servers inside the test process: an HTTPS server that records requests and
 * plays scripted answers, and a CONNECT proxy that records targets and passes bytes through. Both
 * have one acceptor thread, which starts a worker for each connection, and a wake pipe that ends
 * the acceptor's wait. A mutex guards what the threads share, such as the open descriptors and the
 * records. Workers close their own descriptors; a destructor only shuts them down, and it must
 * join the acceptor before the workers so that no new worker can appear.
 */
#include "LoopbackHttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace ulvor::ulvorlink::testing {

namespace {
// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Port 0 lets the kernel pick a free port, so servers of parallel tests do not collide. The socket
// is already listening on return, so a client may connect before the acceptor thread has started;
// the connection waits in the backlog.
int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen failed");
  }
  // The port the kernel chose can only be learned by asking for the bound address; it comes in
  // network byte order.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Waits for a connection or the wake pipe; -1 when woken.
int acceptOrWake(int listenFd, int wakeFd) {
  pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The pipe is checked first so that stopping wins over a waiting connection. The byte in it is
    // never read, so the pipe stays readable and a later call would return at once too.
    if (fds[1].revents) return -1;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      // Answers go out at once: without this, Nagle's algorithm holds a reply behind the
      // TLS session tickets until the client's delayed acknowledgement.
      int one = 1;
      if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
  }
}

// The descriptor of this process's end of the connection fd serves (the client's socket, its
// local end our peer and its peer our local end); -1 when the client is not in this process.
int clientEndOf(int fd) {
  sockaddr_in ours{}, peer{};
  socklen_t n = sizeof ours;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &n) != 0) return -1;
  n = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0) return -1;
  // Tries descriptor numbers one by one; those that are closed or not sockets fail getsockname and
  // are skipped.
  for (int candidate = 0; candidate < 4096; ++candidate) {
    if (candidate == fd) continue;
    sockaddr_in local{}, remote{};
    socklen_t ln = sizeof local, rn = sizeof remote;
    if (::getsockname(candidate, reinterpret_cast<sockaddr*>(&local), &ln) != 0 || local.sin_family != AF_INET)
      continue;
    if (::getpeername(candidate, reinterpret_cast<sockaddr*>(&remote), &rn) != 0) continue;
    // Say the server's end is port 5000 with peer 40000: the client's socket is then the one with
    // local port 40000 and remote port 5000. Both sides are in network byte order, so no
    // conversion is needed.
    if (local.sin_port == peer.sin_port && remote.sin_port == ours.sin_port) return candidate;
  }
  return -1;
}

// Waits until everything sent on fd has left its send queue and the client's end holds
// nothing unread; a client that takes nothing for the patience is let be.
void waitUntilTaken(int fd, int clientEnd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    // Without a known client end, unread stays 0 and the send queue alone decides.
    int unsent = 0, unread = 0;
    if (::ioctl(fd, SIOCOUTQ, &unsent) != 0) return;
    if (clientEnd >= 0 && ::ioctl(clientEnd, FIONREAD, &unread) != 0) return;
    if (unsent == 0 && unread == 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Statuses not listed, such as 303 and 308, go out with the word "Status"; HTTP clients act on the
// number and not on this text.
const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}
}  // namespace

// Names are compared without regard to case. When a header is repeated the first one wins, and a
// missing one gives an empty string.
std::string HttpRequestSeen::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return {};
}

bool HttpRequestSeen::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == lower(name); });
}

// The thread starts last because acceptLoop uses the listening socket and the pipe, and its
// workers use the TLS context.
LoopbackHttpsServer::LoopbackHttpsServer(Handler handler, const TestPki& pki) : handler_(std::move(handler)) {
  // A client that hangs up mid-answer must not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  ctx_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_use_certificate(ctx_, pki.serverCertificate());
  SSL_CTX_use_PrivateKey(ctx_, pki.serverKey());
  listenFd_ = listenOnLoopback(port_);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// Setting the flag and writing to the pipe end the acceptor, after which workers_ and openFds_ no
// longer grow. The shutdown then frees workers blocked on a socket, and the notification frees
// those waiting in a silent or delayed answer. The context is freed last, when no worker can be
// using it.
LoopbackHttpsServer::~LoopbackHttpsServer() {
  stopping_ = true;
  (void)!::write(wakePipe_[1], "x", 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // A shutdown and not a close: the worker still uses the descriptor, and a closed number could
    // be handed out again under it.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  // The flag was set without the mutex, but the mutex has been taken since. A waiter has therefore
  // either seen the flag or is already asleep, and this call reaches it.
  stopped_.notify_all();
  // Joined without the mutex, which each worker needs in finish.
  for (auto& t : workers_) t.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  SSL_CTX_free(ctx_);
}

std::vector<EndlessAnswerEnd> LoopbackHttpsServer::endlessAnswersEnded(std::size_t count,
                                                                       std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  // Running out of patience is not reported: the list may be shorter than count, and the caller
  // has to check its size.
  endlessEnded_.wait_for(lock, patience, [&] { return endlessEnds_.size() >= count; });
  return endlessEnds_;
}

// Takes effect from the next request read; one already being answered keeps the handler it copied.
void LoopbackHttpsServer::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<HttpRequestSeen> LoopbackHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpsServer::acceptLoop() {
  while (!stopping_) {
    const int fd = acceptOrWake(listenFd_, wakePipe_[0]);
    if (fd < 0) break;
    ++connections_;
    // Held over both steps so that the descriptor is listed before the new worker can remove it in
    // finish. Threads that have ended stay in workers_ until the destructor joins them.
    std::lock_guard lock(mutex_);
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// True means the server is stopping, false that the limit passed first; a negative limit waits
// without end. The predicate also covers a stop that came before the wait.
bool LoopbackHttpsServer::waitUntilStopped(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (limit.count() < 0) {
    stopped_.wait(lock, [this] { return stopping_.load(); });
    return true;
  }
  return stopped_.wait_for(lock, limit, [this] { return stopping_.load(); });
}

// Serves one connection from handshake to close, with as many requests as the client sends on it.
// Every way out passes through finish, once.
void LoopbackHttpsServer::serve(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  auto finish = [&] {
    SSL_free(ssl);
    std::lock_guard lock(mutex_);
    // The descriptor leaves the list before it is closed, under the same lock, so the destructor
    // cannot shut down a number that already belongs to something else.
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::close(fd);
  };
  // A client that rejects the certificate ends here, so nothing is recorded for it.
  if (SSL_accept(ssl) != 1) {
    finish();
    return;
  }
  std::string buffer;
  char chunk[16384];
  auto fill = [&]() -> bool {
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  while (!stopping_) {
    std::size_t end;
    // A head may arrive in several reads, and the buffer may already hold bytes left from the
    // previous round.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return finish();
    HttpRequestSeen request;
    const std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const auto sp1 = first.find(' ');
    // For "POST /x HTTP/1.1" the blanks are at 4 and 7, so the target is the two characters from 5
    // on.
    const auto sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      auto next = head.find("\r\n", pos);
      if (next == std::string::npos) next = head.size();
      const std::string line = head.substr(pos, next - pos);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string valueText = line.substr(colon + 1);
        // For a value of blanks alone the search gives npos, and erase then empties the text.
        valueText.erase(0, valueText.find_first_not_of(' '));
        request.headers.emplace_back(line.substr(0, colon), valueText);
      }
      pos = next + 2;
    }
    const std::size_t length = request.hasHeader("Content-Length") ? std::stoul(request.header("Content-Length")) : 0;
    while (buffer.size() < length)
      if (!fill()) return finish();
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);

    // The handler is copied under the mutex and called without it, so a slow handler, or one that
    // reads requests(), does not block the other threads.
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      handler = handler_;
    }
    const ScriptedReply reply = handler ? handler(request) : ScriptedReply::json(404, "{}");
    if (reply.kind == ScriptedReply::Kind::Silent) {
      waitUntilStopped(std::chrono::milliseconds(-1));
      return finish();
    }
    if (reply.kind == ScriptedReply::Kind::Close) return finish();
    if (reply.kind == ScriptedReply::Kind::Endless) {
      if (sendEndless(ssl, fd, reply)) SSL_shutdown(ssl);
      return finish();
    }
    // Stopping the server cuts the delay short, and then no answer is sent.
    if (reply.delay.count() > 0 && waitUntilStopped(reply.delay)) return finish();

    const std::size_t bodySize = reply.generatedBodySize ? reply.generatedBodySize : reply.body.size();
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    out += "Content-Length: " + std::to_string(bodySize) + "\r\n\r\n";
    if (!reply.generatedBodySize) out += reply.body;
    if (SSL_write(ssl, out.data(), static_cast<int>(out.size())) <= 0) return finish();
    if (reply.generatedBodySize) {
      // One block is reused for the whole body: 600000 bytes go out as 262144, 262144 and 75712.
      // The letters start again at 'a' with each block, although 262144 is no multiple of 26.
      std::string block(256 * 1024, '\0');
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
      std::size_t left = reply.generatedBodySize;
      while (left > 0) {
        const std::size_t n = std::min(left, block.size());
        if (SSL_write(ssl, block.data(), static_cast<int>(n)) <= 0) return finish();
        left -= n;
      }
    }
    // The connection stays open for another request unless the client asked for it to be closed.
    if (lower(request.header("Connection")) == "close") break;
  }
  SSL_shutdown(ssl);
  finish();
}

// Sends a long answer piece by piece and records how far it got. Each answer leaves exactly one
// record, either from the send that failed or at the end; true means that all of it was written.
bool LoopbackHttpsServer::sendEndless(SSL* ssl, int fd, const ScriptedReply& reply) {
  // A small send buffer keeps what the server counts as sent close to what the client took.
  const int sendBuffer = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  // A body that keeps coming opens and closes as one JSON object; a header line is all filler.
  const std::string opening = reply.endlessHead ? std::string() : reply.body;
  const std::string closing = reply.endlessHead ? std::string() : "\"}";
  // Never less than the opening and closing need: with a 10-byte body and an endlessSize of 0 the
  // total is 12.
  const std::size_t total = std::max(reply.endlessSize, opening.size() + closing.size());
  const auto framing = reply.endlessHead ? ScriptedReply::Framing::ContentLength : reply.framing;
  const bool chunked = framing == ScriptedReply::Framing::Chunked;
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  if (reply.endlessHead) {
    head += "X-Filler: ";
  } else {
    switch (framing) {
      case ScriptedReply::Framing::ContentLength: head += "Content-Length: " + std::to_string(total) + "\r\n"; break;
      case ScriptedReply::Framing::Chunked: head += "Transfer-Encoding: chunked\r\n"; break;
      // The whole body is announced as one chunk, its size in hex: 65536 becomes "10000". The
      // blank line that ends the head has to come before that size, so this case writes it itself.
      case ScriptedReply::Framing::OneChunk: {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", total);
        head += std::string("Transfer-Encoding: chunked\r\n\r\n") + size;
        break;
      }
      case ScriptedReply::Framing::UntilClose: head += "Connection: close\r\n"; break;
    }
    if (framing != ScriptedReply::Framing::OneChunk) head += "\r\n";
  }

  EndlessAnswerEnd end;
  auto record = [&] {
    std::lock_guard lock(mutex_);
    endlessEnds_.push_back(end);
    endlessEnded_.notify_all();
  };
  auto send = [&](const std::string& out) {
    if (SSL_write(ssl, out.data(), static_cast<int>(out.size())) > 0) return true;
    // A write fails when the client has closed the connection, or when the server stops.
    end.closedByClient = !stopping_;
    record();
    return false;
  };
  if (!send(head)) return false;
  const int clientEnd = reply.paced ? clientEndOf(fd) : -1;
  const std::string block(16 * 1024, 'a');
  while (end.bodyBytesSent < total) {
    // Waiting before each piece keeps bodyBytesSent close to what the client has really read, not
    // what the socket buffers swallowed.
    if (reply.paced) waitUntilTaken(fd, clientEnd);
    const std::size_t at = end.bodyBytesSent;
    const std::size_t n = std::min(block.size(), total - at);
    std::string piece(block, 0, n);
    // The first and the last bytes make the body one JSON object.
    if (at < opening.size() || at + n > total - closing.size()) {
      // With a 10-byte opening, 2 closing bytes and a total of 20000, the second piece starts at
      // 16384 and is 3616 long. closingAt is 19998, so its last two bytes are replaced. Either
      // part may also be split across pieces, as each byte is placed by its position in the body.
      const std::size_t closingAt = total - closing.size();
      for (std::size_t i = 0; i < n; ++i) {
        if (at + i < opening.size()) {
          piece[i] = opening[at + i];
        } else if (at + i >= closingAt) {
          piece[i] = closing[at + i - closingAt];
        }
      }
    }
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    if (!send(chunked ? size + piece + "\r\n" : piece)) return false;
    // Counts the filler or body only, not the head or the chunk sizes.
    end.bodyBytesSent += n;
  }
  if (reply.endlessHead &&
      !send("\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body))
    return false;
  // The single chunk still lacks its closing line break, so this ending has one more than the
  // chunked case below, whose pieces each bring their own.
  if (framing == ScriptedReply::Framing::OneChunk && !send("\r\n0\r\n\r\n")) return false;
  if (chunked && !send("0\r\n\r\n")) return false;
  record();
  return true;
}

ConnectProxy::ConnectProxy() {
  listenFd_ = listenOnLoopback(port_);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// Follows the server's order; the shutdown is enough to free the workers, as they wait only on
// sockets.
ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  (void)!::write(wakePipe_[1], "x", 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_) t.join();
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::acceptLoop() {
  while (!stopping_) {
    const int fd = acceptOrWake(listenFd_, wakePipe_[0]);
    if (fd < 0) break;
    std::lock_guard lock(mutex_);
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd] { tunnel(fd); });
  }
}

// Reads the CONNECT head, opens the second connection and then copies bytes both ways unread, so
// TLS runs between the client and the server themselves.
void ConnectProxy::tunnel(int client) {
  int upstream = -1;
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), client), openFds_.end());
    if (upstream >= 0) openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), upstream), openFds_.end());
    ::close(client);
    if (upstream >= 0) ::close(upstream);
  };
  std::string head;
  char buf[16384];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return finish();
    head.append(buf, static_cast<std::size_t>(n));
  }
  const auto sp1 = head.find(' ');
  const auto sp2 = head.find(' ', sp1 + 1);
  const std::string method = head.substr(0, sp1);
  const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the method is checked, so refused requests appear in targets() as well.
    targets_.push_back(target);
  }
  const auto colon = target.rfind(':');
  if (method != "CONNECT" || colon == std::string::npos) {
    const std::string refuse = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    (void)!::send(client, refuse.data(), refuse.size(), MSG_NOSIGNAL);
    return finish();
  }
  upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Only the port of the target is used; whatever host was named, the tunnel goes to 127.0.0.1.
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  {
    std::lock_guard lock(mutex_);
    openFds_.push_back(upstream);
  }
  // The socket was listed before this check, so a proxy being destroyed either finds it in
  // openFds_ or has its flag seen here.
  if (stopping_ || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return finish();
  const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
  if (::send(client, ok.data(), ok.size(), MSG_NOSIGNAL) < 0) return finish();
  pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
  while (!stopping_) {
    if (::poll(fds, 2, -1) < 0) break;
    bool closed = false;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      // What arrives on one side goes to the other, fds[1 - i]. An end or an error on either side
      // closes the whole tunnel.
      if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) < 0) closed = true;
    }
    if (closed) break;
  }
  finish();
}

}  // namespace ulvor::ulvorlink::testing
