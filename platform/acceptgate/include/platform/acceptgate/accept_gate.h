#pragma once
// What a local server lets in at its accept: at most a bound of connections held at once (open
// or in their handshake, from the accept to their end), and one line a cause for what it turns
// away: a connection past the bound, closed at once, or an accept that failed (no descriptor
// left). Each is said once, then again only once a connection has been let in since, so that
// a flood of clients costs one line and a bounded amount. Any thread may call it; the slots it
// hands out may outlive it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace ulvor::platform::acceptgate {

// The connections a local server holds at once. Each costs the server about 150 KiB with its
// requests and a descriptor, so that all together stay within 40 MiB and far below the
// descriptors select() may watch; far more than the clients of one user's session (its UIs,
// each a connection or a few) and than a few hundred of its idle probes.
inline constexpr std::size_t kMaxHeldConnections = 256;

// A failed accept is tried again after this: a server out of descriptors would otherwise be
// woken again at once by the connection still waiting, and spin.
inline constexpr std::chrono::milliseconds kAcceptRetry{100};

class AcceptGate {
 public:
  // Hands the server's log its lines.
  using Say = std::function<void(const std::string&)>;

  // A connection let in: its place is free again when it is released or destroyed.
  class Slot {
    struct State;
    // Only the gate makes one.
    class Key {
      friend class AcceptGate;
      Key() = default;
    };

   public:
    Slot(Key, std::shared_ptr<State> state) : state_(std::move(state)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }
    void release();

   private:
    friend class AcceptGate;
    std::shared_ptr<State> state_;
  };

  // `server` names the server in its lines ("the UI server").
  AcceptGate(std::string server, std::size_t bound, Say say);

  // For a connection just accepted: its slot, or none past the bound (the caller closes it).
  std::shared_ptr<Slot> admit();
  // The accept itself failed with `error`; the caller tries again after kAcceptRetry.
  void acceptFailed(const std::error_code& error);
  // How many connections are held now.
  std::size_t held() const;

  std::size_t bound() const { return bound_; }

 private:
  std::size_t bound_;
  std::shared_ptr<Slot::State> state_;
};

}  // namespace ulvor::platform::acceptgate
