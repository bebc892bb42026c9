#pragma once
// How a local server says the peers it refuses, so that another user who opens connections as
// fast as it can costs the log a line an interval, not a line a connection. Refusals are told
// apart by their kind: the peer's uid, a peer that had gone, the cause a lookup failed for.
// The first refusal of a kind is said at once ("Refused a local peer of uid 1000"); the ones
// after it are counted, and at the end of each interval in which there were any, one line says
// how many ("Refused 1250 more local peers of uid 1000 in the last 10 s"). A kind with none in
// an interval is forgotten, its next refusal said at once again. At most kMaxRefusalKinds kinds
// are counted apart; refusals of kinds past them are counted together, so what is kept stays
// bounded however many uids are refused. refused() from any thread; the counts are said from a
// thread of the log's own, started at the first refusal, and what is still counted when the log
// goes by its destructor. The server owns it and keeps `say` valid for its life.
//
// Any other cause a server turns connections away for (its accept gate's: past its bound, in the
// descriptors it leaves, an accept without a descriptor) is said the same way through
// refused(cause, ...): a kind of its own, its first line at once, the ones after it counted into
// a line of the cause's own words.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/peercred/peer_policy.h"

namespace ulvor::platform::peercred {

inline constexpr std::chrono::seconds kRefusalInterval{10};
inline constexpr std::size_t kMaxRefusalKinds = 16;

class RefusalLog {
 public:
  using Say = std::function<void(const std::string& line)>;
  explicit RefusalLog(Say say, std::chrono::milliseconds interval = kRefusalInterval);
  ~RefusalLog();
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

  // One refused peer, said or counted.
  void refused(const PeerDecision& decision);

  // The words of a cause's count: `count` more in the last `seconds`.
  using CountLine = std::function<std::string(std::size_t count, long long seconds)>;
  // One connection turned away for `cause` (a name that tells the causes apart): `line()` said
  // at once when it is the first of its kind, otherwise counted, and said at its interval's end
  // as `more(count, seconds)` (the `more` of the kind's first). Neither is called for one counted
  // between, so a flood costs the caller no text a connection.
  void refused(const std::string& cause, const std::function<std::string()>& line, const CountLine& more);

 private:
  // The counts and the thread that says them (the header stays within C++17 for the SDK's
  // libraries).
  struct Counts;
  struct Counting;
  std::unique_ptr<Counts> counts_;
};

}  // namespace ulvor::platform::peercred
