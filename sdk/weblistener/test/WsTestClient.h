/*
 * The constructor registers the handlers, starts connecting and runs the asio loop on a thread of
 * its own. The handlers store state, frames and close details under m_mutex and notify m_changed,
 * on which the waiting methods block. The constructor returns before the handshake is done, so
 * call waitState(State::open) before sending.
 */
#pragma once
// A websocket softphone for tests, plain or TLS, on loopback: keeps every frame it
// receives and how the server closed. Waits are bounded only so that a broken listener
// fails the test instead of hanging it.
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

namespace weblistener_test {

inline constexpr auto kWaitLimit = std::chrono::seconds(15);

struct ReceivedFrame {
  std::string payload;
  websocketpp::frame::opcode::value opcode;
};

template <bool Secure>
class WsTestClient {
 public:
  using Config = std::conditional_t<Secure, websocketpp::config::asio_tls_client, websocketpp::config::asio_client>;
  using Client = websocketpp::client<Config>;
  enum class State { connecting, open, failed, closed };

  // tlsMin/tlsMax: the TLS versions offered (TLS only).
  explicit WsTestClient(std::uint16_t port, int tlsMin = TLS1_2_VERSION, int tlsMax = TLS1_3_VERSION) {
    m_client.clear_access_channels(websocketpp::log::alevel::all);
    m_client.clear_error_channels(websocketpp::log::elevel::all);
    // Sets up the asio transport, which must exist before a connection is made or the loop is run.
    m_client.init_asio();
    if constexpr (Secure) {
      m_client.set_tls_init_handler([tlsMin, tlsMax](websocketpp::connection_hdl) {
        auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        // Equal tlsMin and tlsMax offer exactly one version, which lets a test check how the
        // server treats it.
        SSL_CTX_set_min_proto_version(context->native_handle(), tlsMin);
        SSL_CTX_set_max_proto_version(context->native_handle(), tlsMax);
        return context;
      });
    }
    m_client.set_open_handler([this](websocketpp::connection_hdl) { setState(State::open); });
    m_client.set_fail_handler([this](websocketpp::connection_hdl) { setState(State::failed); });
    m_client.set_close_handler([this](websocketpp::connection_hdl hdl) {
      websocketpp::lib::error_code ec;
      const auto con = m_client.get_con_from_hdl(hdl, ec);
      if (con) {
        // The lock ends with this block because setState takes the same non-recursive mutex. Code
        // and reason are stored before the state changes, so a test that has seen closed reads
        // their final values.
        std::lock_guard lock(m_mutex);
        m_closeCode = con->get_remote_close_code();
        m_closeReason = con->get_remote_close_reason();
      }
      setState(State::closed);
    });
    m_client.set_message_handler([this](websocketpp::connection_hdl, typename Client::message_ptr message) {
      std::lock_guard lock(m_mutex);
      m_frames.push_back({message->get_payload(), message->get_opcode()});
      m_changed.notify_all();
    });
    websocketpp::lib::error_code ec;
    const std::string uri = std::string(Secure ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port);
    const auto con = m_client.get_connection(uri, ec);
    // Throws before the thread is started, so there is nothing to join.
    if (ec) throw std::runtime_error(ec.message());
    m_hdl = con->get_handle();
    m_client.connect(con);
    m_thread = std::thread([this] { m_client.run(); });
  }
  ~WsTestClient() {
    // Makes run() return even if the connection is still open; the join then ensures that no
    // handler touches the members while they are destroyed.
    m_client.stop();
    m_thread.join();
  }
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  // Waits until the connection leaves `connecting` (or the given state is reached).
  bool waitState(State state) {
    std::unique_lock lock(m_mutex);
    // Only the exact state ends the wait early: waiting for open on a connection that has failed
    // takes the full 15 seconds and returns false.
    return m_changed.wait_for(lock, kWaitLimit, [&] { return m_state == state; });
  }
  State state() {
    std::lock_guard lock(m_mutex);
    return m_state;
  }
  // The n-th frame (from 0), or an empty one with opcode continuation when it does not come.
  ReceivedFrame frame(std::size_t n) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, kWaitLimit, [&] { return m_frames.size() > n; })) {
      return {"", websocketpp::frame::opcode::continuation};
    }
    return m_frames[n];
  }
  // Gives "" both for an empty frame and for one that never came; use frame() and its opcode to
  // tell them apart.
  std::string message(std::size_t n) { return frame(n).payload; }
  std::size_t frameCount() {
    std::lock_guard lock(m_mutex);
    return m_frames.size();
  }
  void send(const std::string& text, websocketpp::frame::opcode::value opcode = websocketpp::frame::opcode::text) {
    websocketpp::lib::error_code ec;
    m_client.send(m_hdl, text, opcode, ec);
    if (ec) throw std::runtime_error("send: " + ec.message());
  }
  // Sends one frame and returns the next frame received.
  std::string request(const std::string& text) {
    // Counted before sending, so that even an immediate reply has index n: with 2 frames held, the
    // reply is m_frames[2]. A frame the server sends unasked in between would be taken for the
    // reply.
    const auto n = frameCount();
    send(text);
    return message(n);
  }
  void close() {
    websocketpp::lib::error_code ec;
    // The error code is ignored, so closing a connection that is already gone does not throw.
    m_client.close(m_hdl, websocketpp::close::status::normal, "", ec);
  }
  int closeCode() {
    std::lock_guard lock(m_mutex);
    return m_closeCode;
  }
  std::string closeReason() {
    std::lock_guard lock(m_mutex);
    return m_closeReason;
  }

 private:
  void setState(State state) {
    std::lock_guard lock(m_mutex);
    m_state = state;
    m_changed.notify_all();
  }

  Client m_client;
  websocketpp::connection_hdl m_hdl;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = State::connecting;
  std::vector<ReceivedFrame> m_frames;
  // Stays 0 until the close handler has run, so wait for State::closed before reading it.
  int m_closeCode = 0;
  std::string m_closeReason;
};

}  // namespace weblistener_test
