#pragma once
// The owner's end of a named pipe, for tests and benchmarks: listens under the pipe's
// name, serves one client at a time on its own thread, keeps what the client wrote and
// writes what the test gives. Can misbehave on purpose: drop or reset its client, stop
// reading, vanish. Any thread may call any operation.
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ulvor::platform::namedpipe {

class PipeServer {
 public:
  // Called on the server thread with each chunk a client wrote.
  using BytesHandler = std::function<void(std::string_view bytes)>;

  // Listens at `path` (a socket file, replaced if present) at once; `handler` sees
  // every chunk from the first client on.
  explicit PipeServer(std::filesystem::path path, BytesHandler handler = {});
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  void onBytes(BytesHandler handler);
  // Stops reading from clients (their writes then block once the socket is full).
  void pauseReading(bool paused);

  // Writes to the current client; false when there is none or the write failed.
  bool send(std::string_view bytes);
  // Closes the current client's end; returns once it is closed. With data of the client
  // left unread (pauseReading), the client sees its connection reset, else closed.
  void dropClient();
  // Stops listening and removes the socket file; the current client is dropped.
  void vanish();

  std::string received() const;
  int connections() const;
  bool hasClient() const;
  // Waits (boundedly, for a broken test) until `condition` holds; true when it does.
  bool waitFor(const std::function<bool()>& condition) const;

 private:
  void run(std::stop_token stop);
  // Hands a request to the server thread and waits until it has been carried out.
  void request(int& counter);

  std::filesystem::path m_path;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  int m_listen = -1;
  int m_client = -1;
  int m_wake[2] = {-1, -1};
  bool m_paused = false;
  int m_connections = 0;
  int m_dropRequests = 0;
  int m_vanishRequests = 0;
  int m_done = 0;  // requests carried out
  int m_asked = 0;
  bool m_vanished = false;
  std::string m_received;
  BytesHandler m_handler;
  std::jthread m_thread;
};

}  // namespace ulvor::platform::namedpipe
