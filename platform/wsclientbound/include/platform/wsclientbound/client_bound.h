#pragma once
// What a websocket server holds for one client, bounded: its frames waiting to go out, the
// requests it sent that wait to be handled, and whether the server reads it. A client that
// reads gets every frame, in order, however many requests it pipelines; one that leaves its
// frames unread is read no further and, once more than kMaxUnsentBytes would wait beside a
// frame and the one large answer that goes out first, closed with 1008 "answers left unread".
// Threads: send and requestHandled may be called from any thread; everything else on the
// connection's event loop (one thread), where all the counts but what is posted are kept and
// where reading is paused and resumed. Reading is paused only inside a read's message or ping
// handler, after which websocketpp issues no next read, and resumed only from a task of the
// loop of its own: a resume never issues a read beside one still pending or being parsed.
// Owned by the server's record of the connection; released by its close or fail handler.
// websocketpp's headers build only as C++17, and so does this one.
#include <websocketpp/close.hpp>
#include <websocketpp/connection.hpp>
#include <websocketpp/common/connection_hdl.hpp>
#include <websocketpp/frame.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/wsclientbound/bounds.h"

namespace ulvor::platform::wsclientbound {

template <typename Endpoint>
class ClientBound : public std::enable_shared_from_this<ClientBound<Endpoint>> {
 public:
  using ConnectionPtr = typename Endpoint::connection_ptr;
  // What the server says of its client, on the loop: the closing for unread frames (once), a
  // frame the connection refused, a frame handed to the connection.
  struct Notices {
    std::function<void(const ConnectionPtr&)> closedUnread;
    std::function<void(const std::error_code&)> sendFailed;
    std::function<void(const std::string&)> sent;
  };

  ClientBound(std::weak_ptr<Endpoint> endpoint, websocketpp::connection_hdl hdl, Notices notices)
      : m_endpoint(std::move(endpoint)), m_hdl(std::move(hdl)), m_notices(std::move(notices)) {}

  // Any thread: queues the text as one frame for the loop (a text frame unless `opcode` says
  // otherwise), in the order of the calls from one thread. False when it is dropped: the client is closed for what it left unread, gone,
  // or already has more than kMaxUnsentBytes posted and not yet handed over beside the first two
  // large frames among them, which may become the one going out and the one set apart (it is
  // then closed).
  bool send(std::string text, websocketpp::frame::opcode::value opcode = websocketpp::frame::opcode::text) {
    if (m_dropping) return false;
    const auto endpoint = m_endpoint.lock();
    if (!endpoint) return false;
    if (const auto [posted, large] = postedAndFirstLarge(2);
        posted > kMaxUnsentBytes && posted - std::min(posted, large) > kMaxUnsentBytes) {
      if (!m_dropping.exchange(true)) onLoop(*endpoint, [](ClientBound& self, const ConnectionPtr& connection) {
          self.closeUnread(connection);
        });
      return false;
    }
    const std::size_t size = text.size();
    const bool large = size > kReadingUnsentBytes;
    // The text becomes the frame's payload as it is, not a copy of it.
    auto self = this->shared_from_this();
    std::weak_ptr<Endpoint> weak = m_endpoint;
    auto task = [self, weak, size, large, opcode, text = std::move(text)]() mutable {
      if (large) self->takeFirstPostedLarge(size);
      else self->m_posted -= size;
      const auto connection = self->connectionOf(weak);
      if (connection) self->handOver(connection, std::move(text), opcode, large);
    };
    if (!large) {
      m_posted += size;
      endpoint->get_io_service().post(std::move(task));
      return true;
    }
    // Listed in the order the loop takes them.
    std::lock_guard lock(m_largeMutex);
    m_postedLarge.push_back(size);
    m_posted += size;
    endpoint->get_io_service().post(std::move(task));
    return true;
  }

  // On the loop, within the connection's message handler: one request is taken, and waits until
  // requestHandled. At kMaxWaitingRequests waiting, the connection is read no further.
  void requestTaken(const ConnectionPtr& connection) {
    ++m_waiting;
    afterRead(connection);
  }

  // Any thread: one request taken is handled (or dropped); reading resumes when both the
  // requests and the frames waiting have fallen back.
  void requestHandled() {
    if (const auto endpoint = m_endpoint.lock())
      onLoop(*endpoint, [](ClientBound& self, const ConnectionPtr& connection) {
        if (self.m_waiting > 0) --self.m_waiting;
        self.resumeWhenTaken(connection);
      });
  }

  // On the loop, within a read's message or ping handler: the connection is read no further
  // while its requests or its frames wait past their bounds. What the read had already taken is
  // still handed to the handlers.
  void afterRead(const ConnectionPtr& connection) {
    if (m_paused || m_dropping || connection->get_state() != websocketpp::session::state::open) return;
    const std::size_t unsent = unsentNow(connection);
    if (m_waiting < kMaxWaitingRequests && unsent <= kReadingUnsentBytes) return;
    // Inside the read, websocketpp issues no next one (pause_reading would only post this, after
    // the next read was issued).
    connection->handle_pause_reading();
    m_paused = connection;
    m_pollMs = kUnsentPollMs;
    m_lastUnsent = unsent;
    if (m_waiting < kMaxWaitingRequests) poll(connection);
  }

  // On the loop, within the ping handler: whether the ping gets its pong. A client that pings and
  // never reads would pile the pongs up; one with frames waiting past the reading bound gets none.
  bool answerPing(const ConnectionPtr& connection) {
    afterRead(connection);
    return !m_dropping && unsentNow(connection) <= kReadingUnsentBytes;
  }

  // On the loop, once the server has closed the connection: it is read again, from a task of
  // its own, so that the client's close can end the handshake.
  void readWhileClosing() {
    if (const auto endpoint = m_endpoint.lock())
      onLoop(*endpoint, [](ClientBound& self, const ConnectionPtr& connection) { self.resumeNow(connection); });
  }

  // On the loop, from the connection's close or fail handler: nothing more is kept or sent.
  void release() {
    m_dropping = true;
    m_paused.reset();
  }

 private:
  std::size_t unsentNow(const ConnectionPtr& connection) const {
    return connection->get_buffered_amount() + m_posted.load();
  }

  // On the loop: what waits unsent beside the frame about to be handed over, but the one large
  // frame (larger than the reading bound: an answer that goes out whole) that goes out first.
  // That one reaches a client that reads however large it is, and the reading bound keeps a
  // client that does not from asking for more; every further byte, a second large frame's
  // too, counts against kMaxUnsentBytes. The frame itself is not counted.
  std::size_t besideNow(const ConnectionPtr& connection, bool frameIsLarge) {
    const std::size_t buffered = connection->get_buffered_amount();
    // The connection's buffer is its queue in order: what has left it, counted from the start.
    const std::size_t left = m_handed > buffered ? m_handed - buffered : 0;
    while (!m_largeHanded.empty() && m_largeHanded.front().first <= left) m_largeHanded.pop_front();
    // The posted bytes and the large frame among them are read at one moment: a large frame
    // posted meanwhile is in both or in neither.
    auto [posted, firstLarge] = postedAndFirstLarge(1);
    std::size_t apart = 0;
    if (!m_largeHanded.empty()) apart = std::min(m_largeHanded.front().second, m_largeHanded.front().first - left);
    else if (!frameIsLarge) apart = firstLarge;  // the next large frame comes after this one
    const std::size_t unsent = buffered + posted;
    return unsent > apart ? unsent - apart : 0;
  }

  // Any thread: the bytes posted and not yet handed over, and the sizes of the first `count`
  // large frames among them, as they were at one moment. A large frame is posted and taken
  // under the lock, in both counts at once, so one taken by the loop meanwhile never leaves
  // its bytes counted without the frame that sets them apart.
  std::pair<std::size_t, std::size_t> postedAndFirstLarge(std::size_t count) {
    std::lock_guard lock(m_largeMutex);
    std::size_t sizes = 0;
    for (std::size_t i = 0; i < count && i < m_postedLarge.size(); ++i) sizes += m_postedLarge[i];
    return {m_posted.load(), sizes};
  }

  // On the loop, as a large frame's task begins: it is no longer posted.
  void takeFirstPostedLarge(std::size_t size) {
    std::lock_guard lock(m_largeMutex);
    if (!m_postedLarge.empty()) m_postedLarge.pop_front();
    m_posted -= size;
  }

  ConnectionPtr connectionOf(const std::weak_ptr<Endpoint>& weak) const {
    const auto endpoint = weak.lock();
    websocketpp::lib::error_code ec;
    return endpoint ? endpoint->get_con_from_hdl(m_hdl, ec) : nullptr;
  }

  // Runs the task on the loop with the connection, if both are still there. The loop's queue
  // holds no owning reference to the endpoint: a loop stopped first drops the task.
  template <typename Task>
  void onLoop(Endpoint& endpoint, Task task) {
    auto self = this->shared_from_this();
    std::weak_ptr<Endpoint> weak = m_endpoint;
    endpoint.get_io_service().post([self, weak, task] {
      if (const auto connection = self->connectionOf(weak)) task(*self, connection);
    });
  }

  // On the loop: what waits unsent beside the frame is looked at the moment it is handed over.
  void handOver(const ConnectionPtr& connection, std::string text, websocketpp::frame::opcode::value opcode,
                bool large) {
    if (m_dropping) return;
    if (besideNow(connection, large) > kMaxUnsentBytes) {
      if (!m_dropping.exchange(true)) closeUnread(connection);
      return;
    }
    const std::size_t size = text.size();
    const auto message = connection->get_message(opcode, 0);
    message->get_raw_payload() = std::move(text);
    if (const auto ec = connection->send(message)) {
      if (m_notices.sendFailed) m_notices.sendFailed(ec);
      return;
    }
    m_handed += size;
    if (large) m_largeHanded.emplace_back(m_handed, size);
    if (m_notices.sent) m_notices.sent(message->get_payload());
  }

  // On the loop, once, by whoever set m_dropping first.
  void closeUnread(const ConnectionPtr& connection) {
    m_dropping = true;
    if (m_notices.closedUnread) m_notices.closedUnread(connection);
    websocketpp::lib::error_code ec;
    connection->close(websocketpp::close::status::policy_violation, kUnreadCloseReason, ec);
    // Its frames but the close are dropped while it closes; a resume from here could be inside
    // a read, so it is a task of its own.
    readWhileClosing();
    // The close frame waits behind what the client left unread. If the client does not take it
    // in time, ending TCP fails the write that waits, and with it the connection.
    std::weak_ptr<typename ConnectionPtr::element_type> weak = connection;
    connection->set_timer(kUnreadCloseWaitMs, [weak](const websocketpp::lib::error_code&) {
      const auto closing = weak.lock();
      if (!closing || closing->get_state() == websocketpp::session::state::closed) return;
      std::error_code ignored;
      closing->get_raw_socket().shutdown(closing->get_raw_socket().shutdown_both, ignored);
    });
  }

  // On the loop, from a task or a timer of its own, never inside a read: no read is pending
  // while m_paused is set, and this issues the one.
  void resumeNow(const ConnectionPtr& connection) {
    if (!m_paused) return;
    m_paused.reset();
    connection->handle_resume_reading();
  }

  // On the loop: resumes a paused connection once what waits for it has fallen back; a closing
  // one at once, so that its close is read.
  void resumeWhenTaken(const ConnectionPtr& connection) {
    if (!m_paused) return;
    if (connection->get_state() != websocketpp::session::state::open) {
      resumeNow(connection);
      return;
    }
    if (m_dropping || m_waiting >= kMaxWaitingRequests) return;
    const std::size_t unsent = unsentNow(connection);
    if (unsent <= kReadingUnsentBytes) {
      resumeNow(connection);
      return;
    }
    // Looked at again soon while its frames leave, less often while they stay.
    m_pollMs = unsent < m_lastUnsent ? kUnsentPollMs : std::min(m_pollMs * 2, kUnsentPollMaxMs);
    m_lastUnsent = unsent;
    poll(connection);
  }

  void poll(const ConnectionPtr& connection) {
    if (m_polling) return;
    m_polling = true;
    std::weak_ptr<ClientBound> weakSelf = this->shared_from_this();
    std::weak_ptr<typename ConnectionPtr::element_type> weak = connection;
    connection->set_timer(m_pollMs, [weakSelf, weak](const websocketpp::lib::error_code&) {
      const auto self = weakSelf.lock();
      if (!self) return;
      self->m_polling = false;
      if (const auto again = weak.lock()) self->resumeWhenTaken(again);
    });
  }

  const std::weak_ptr<Endpoint> m_endpoint;
  const websocketpp::connection_hdl m_hdl;
  const Notices m_notices;
  // Bytes handed to send and not yet to the connection: added on the sending threads, taken
  // off on the loop.
  std::atomic<std::size_t> m_posted{0};
  // Of those, the sizes of the frames larger than the reading bound, in the order the loop
  // takes them.
  std::mutex m_largeMutex;
  std::deque<std::size_t> m_postedLarge;
  std::size_t m_handed = 0;  // on the loop: every payload handed over, in all
  // On the loop: the frames larger than the reading bound that may still wait in the
  // connection's buffer, each as where it ends in m_handed and its size.
  std::deque<std::pair<std::size_t, std::size_t>> m_largeHanded;
  // Closed for its unread frames, or gone: what is sent to it is dropped.
  std::atomic<bool> m_dropping{false};
  // The loop's alone from here on.
  // The connection while its reading is paused, held here: websocketpp keeps a connection only
  // through its pending read, write or timer, and a paused one may have none.
  ConnectionPtr m_paused;
  std::size_t m_waiting = 0;
  bool m_polling = false;
  long m_pollMs = kUnsentPollMs;
  std::size_t m_lastUnsent = 0;
};

}  // namespace ulvor::platform::wsclientbound
