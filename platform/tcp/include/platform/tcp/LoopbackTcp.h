#pragma once
// Local TCP for adapters that serve softphones on the same machine. Every socket is an
// IPv4 stream socket; servers bind 127.0.0.1 only. A socket is a plain descriptor
// (-1 for none). Any thread may call any function; one socket is not shared between a
// sender and a closer without the caller's own ordering.
#include <cstddef>
#include <string_view>

namespace platform::tcp {

inline constexpr int kNoSocket = -1;

// A TCP stream socket with SO_REUSEADDR set, so a restarted server keeps its port, and
// TCP_NODELAY cleared. kNoSocket when the system gives none.
int CreateStreamSocket();
// Binds to 127.0.0.1:port (0: a port the system picks). False when the port is taken.
bool BindLoopback(int socket, int port);
// The port the socket is bound to, or -1.
int BoundPort(int socket);
bool Listen(int socket);
// Blocks until a peer connects; kNoSocket when accept fails or the socket was shut down.
int Accept(int socket);
// One recv of at most size bytes: the count, 0 when the peer closed, below 0 on error.
long Receive(int socket, char* buffer, std::size_t size);
// Writes the whole buffer, continuing after short writes, without SIGPIPE. Returns the
// buffer's size when all went out, else the failing call's result (0 or -1).
long SendAll(int socket, std::string_view data);
// Shuts the socket down both ways, which wakes a thread blocked in accept or recv on
// it, then closes it. Nothing for kNoSocket.
void ShutdownAndClose(int socket);
// The two halves, for a socket another thread may still be blocked on: shut it down,
// join that thread, then close it, so the number is not reused under the thread.
void Shutdown(int socket);
void Close(int socket);
// A client socket connected to 127.0.0.1:port, or kNoSocket.
int ConnectLoopback(int port);

}  // namespace platform::tcp
