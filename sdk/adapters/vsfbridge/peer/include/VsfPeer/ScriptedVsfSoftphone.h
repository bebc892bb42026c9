#pragma once
// A scripted VSF softphone for tests: connects to the adapter's port on 127.0.0.1,
// writes the exact bytes it is given and collects the documents the adapter sends,
// cut at each XML declaration. One test thread drives it; reading waits with poll, for
// a bounded time, and a test that gets nothing fails instead of hanging.
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/tcp/LoopbackTcp.h"

namespace vsf_test {

class ScriptedVsfSoftphone {
 public:
  explicit ScriptedVsfSoftphone(int port) : m_socket(platform::tcp::ConnectLoopback(port)) {}
  ~ScriptedVsfSoftphone() { Close(); }
  ScriptedVsfSoftphone(const ScriptedVsfSoftphone&) = delete;
  ScriptedVsfSoftphone& operator=(const ScriptedVsfSoftphone&) = delete;

  bool Connected() const { return m_socket != platform::tcp::kNoSocket; }
  bool Send(const std::string& bytes) const {
    return platform::tcp::SendAll(m_socket, bytes) == static_cast<long>(bytes.size());
  }
  void Close() {
    platform::tcp::ShutdownAndClose(m_socket);
    m_socket = platform::tcp::kNoSocket;
  }

  // The next document whose root is name (earlier documents stay queued in Received()),
  // or "" when none comes within the wait.
  std::string WaitFor(const std::string& name, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      for (std::size_t i = m_taken; i < m_documents.size(); ++i) {
        if (RootOf(m_documents[i]) == name) {
          m_taken = i + 1;
          return m_documents[i];
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return "";
    }
  }
  // True when the adapter closed the connection within the wait.
  bool WaitForClose(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!m_closed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) break;
    }
    return m_closed;
  }
  const std::vector<std::string>& Received() const { return m_documents; }

  // The root element's name of a printed document.
  static std::string RootOf(const std::string& document) {
    const auto declarationEnd = document.find("?>");
    const auto open = document.find('<', declarationEnd == std::string::npos ? 0 : declarationEnd);
    if (open == std::string::npos) return "";
    const auto end = document.find_first_of(" />\n", open + 1);
    return document.substr(open + 1, end - open - 1);
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{m_socket, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const long n = platform::tcp::Receive(m_socket, buffer, sizeof buffer);
    if (n <= 0) {
      m_closed = true;
      return false;
    }
    m_pending.append(buffer, static_cast<std::size_t>(n));
    // Keep the tail from the last declaration: it may still be arriving.
    for (;;) {
      const auto next = m_pending.find("<?xml", 1);
      if (next == std::string::npos) break;
      m_documents.push_back(m_pending.substr(0, next));
      m_pending.erase(0, next);
    }
    const auto root = RootOf(m_pending);
    // Whole when it ends with the root's end tag or an empty root; a read may stop
    // anywhere, also inside the next declaration.
    const auto endsWith = [this](const std::string& tail) {
      return m_pending.size() >= tail.size() && m_pending.compare(m_pending.size() - tail.size(), tail.size(), tail) == 0;
    };
    const bool whole = endsWith("</" + root + ">\n") || endsWith(" />\n");
    if (!root.empty() && whole) {
      m_documents.push_back(m_pending);
      m_pending.clear();
    }
    return true;
  }

  int m_socket;
  std::string m_pending;
  std::vector<std::string> m_documents;
  std::size_t m_taken = 0;
  bool m_closed = false;
};

// One request as a softphone writes it: the declaration, then the root with its fields.
inline std::string VsfRequest(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + name + ">";
  for (const auto& [field, value] : fields) text += "<" + field + ">" + value + "</" + field + ">";
  return text + "</" + name + ">\n";
}

}  // namespace vsf_test

namespace vsf_test {

// Holds a loopback port taken, so that a VSF server asked for it falls back to a port
// the system picks and reports that one: tests learn the port without guessing.
struct TakenPort {
  int socket = platform::tcp::CreateStreamSocket();
  int port = -1;
  TakenPort() {
    if (platform::tcp::BindLoopback(socket, 0) && platform::tcp::Listen(socket)) port = platform::tcp::BoundPort(socket);
  }
  ~TakenPort() { platform::tcp::ShutdownAndClose(socket); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
};

}  // namespace vsf_test
