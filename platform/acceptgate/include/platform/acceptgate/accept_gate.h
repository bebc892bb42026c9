#pragma once
// What a local server lets in at its accept: at most a bound of connections held at once (open
// or in their handshake, from the accept to their end), for a server that keeps them none of
// the last descriptors under the open-file limit, and one line a cause for what it turns away:
// a connection past the bound or in the reserve, closed at once, or an accept that failed (no
// descriptor left). The first of a cause is said at once; the ones after it are counted, and one
// line an interval (peercred's kRefusalInterval) says how many more came, whatever connections
// were let in between; a cause with none in an interval is forgotten, its next said at once. So
// a flood of clients, or clients coming and going at the bound, costs a line an interval and a
// bounded amount. Any thread may call it; the slots it hands out may outlive it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace ulvor::platform::peercred {
class RefusalLog;
}

namespace ulvor::platform::acceptgate {

// The connections a local server holds at once. Each costs the server about 150 KiB with its
// requests and a descriptor, so that all together stay within 40 MiB and far below the
// descriptors select() may watch; far more than the clients of one user's session (its UIs,
// each a connection or a few) and than a few hundred of its idle probes.
inline constexpr std::size_t kMaxHeldConnections = 256;

// A failed accept is tried again after this: a server out of descriptors would otherwise be
// woken again at once by the connection still waiting, and spin.
inline constexpr std::chrono::milliseconds kAcceptRetry{100};

// The descriptors under the process's open-file limit that no connection of a server that keeps
// the reserve takes: the program's UI servers and its own files (its log, its settings, a
// device's nodes, a peer lookup's socket) are left these whatever floods its other servers. A
// session's UIs are a connection or a few each; the rest is room for the files.
//
// Kept as descriptor numbers, not as a count of what is open: the kernel gives a new descriptor
// the lowest number free, so a connection numbered within the last kReservedDescriptors below
// the limit means every lower number is taken, and one closed there leaves the numbers above to
// the rest. The servers that keep it never hold a number in that band, whatever else closes
// meanwhile. Counting the open descriptors instead would read /proc/self/fd at every accept, a
// walk as long as the table and a descriptor of its own, when one is short. One reserve for the
// process rather than a bound for each of its servers: the servers and their bounds add up to
// more than a service's usual limit of 1024, and a flood of one server would still take what
// another server's bound left.
inline constexpr int kReservedDescriptors = 128;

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

  // Whether the server's connections leave kReservedDescriptors to the rest of the program (the
  // servers a flood may reach that a UI does not come through), or may take any descriptor (the
  // UI servers, for whom the reserve is kept).
  enum class Descriptors { kAny, kLeaveReserve };

  // `server` names the server in its lines ("the UI server"). `say` is called from the gate's
  // callers for a cause's first line and from a thread of the gate's own for its counts, the last
  // of them as the gate goes: it must stay valid, without the server, for the gate's life.
  AcceptGate(std::string server, std::size_t bound, Say say, Descriptors descriptors = Descriptors::kAny);
  ~AcceptGate();
  AcceptGate(const AcceptGate&) = delete;
  AcceptGate& operator=(const AcceptGate&) = delete;

  // For a connection just accepted as `descriptor`: its slot, or none past the bound or, when the
  // server leaves the reserve, in it (the caller closes the connection).
  std::shared_ptr<Slot> admit(int descriptor);
  // The accept itself failed with `error`, or with `cause` in words of its own; the caller
  // tries again after kAcceptRetry.
  void acceptFailed(const std::error_code& error);
  void acceptFailed(const std::string& cause);
  // How many connections are held now.
  std::size_t held() const;

  std::size_t bound() const { return bound_; }

 private:
  // What a line says of the cause.
  std::string boundText() const;
  std::string reserveText(int limit) const;

  std::string server_;
  std::size_t bound_;
  Descriptors descriptors_;
  std::shared_ptr<Slot::State> state_;
  // Says each cause's first and counts the rest; gone before the name its lines use.
  std::unique_ptr<peercred::RefusalLog> refusals_;
};

}  // namespace ulvor::platform::acceptgate
