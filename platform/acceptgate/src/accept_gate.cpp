/*
 * Counts a server's live connections against its bound and words the lines for what is turned
 * away. admit() takes a place under the mutex and returns a Slot; releasing or destroying that
 * Slot gives the place back. The gate and its slots share the counter through a shared_ptr, so a
 * slot can still be released after its gate is gone. Refusals and failed accepts go to the refusal
 * log, each under one of three causes.
 */
#include "platform/acceptgate/accept_gate.h"

#include <sys/resource.h>

#include <limits>
#include <mutex>

#include "platform/peercred/refusal_log.h"

namespace ulvor::platform::acceptgate {

struct AcceptGate::Slot::State {
  std::mutex mutex;
  std::size_t held = 0;
};

namespace {

// The process's soft open-file limit now (another process may change it while it runs); the
// most a descriptor number can be when there is none.
int openFileLimit() {
  rlimit limit{};
  // A failed query counts as no limit: the reserve then starts at INT_MAX - 128, which no real
  // descriptor reaches. The last test keeps the cast below from overflowing.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(limit.rlim_cur);
}

// The causes, as the refusal log tells them apart.
constexpr const char* kPastBound = "past the bound";
constexpr const char* kInReserve = "in the reserve";
constexpr const char* kAcceptFailed = "accept failed";

// A count line's words before the cause, for the connections closed at once.
std::string closedMore(std::size_t count, long long seconds) {
  return "Closed " + std::to_string(count) + (count == 1 ? " more new connection" : " more new connections") +
         " at once in the last " + std::to_string(seconds) + " s: ";
}

}  // namespace

void AcceptGate::Slot::release() {
  if (!state_) return;
  {
    // The lock must end before the reset below, which may destroy the state, mutex included, when
    // the gate is already gone.
    std::lock_guard lock(state_->mutex);
    --state_->held;
  }
  // Emptied so that a second release, or the destructor after a release, does not count down
  // twice.
  state_.reset();
}

AcceptGate::AcceptGate(std::string server, std::size_t bound, Say say, Descriptors descriptors)
    : server_(std::move(server)),
      bound_(bound),
      descriptors_(descriptors),
      state_(std::make_shared<Slot::State>()),
      refusals_(std::make_unique<peercred::RefusalLog>(std::move(say))) {}

// Defaulted here because the header only declares RefusalLog, and unique_ptr needs the whole type
// to delete it.
AcceptGate::~AcceptGate() = default;

// With a limit of 1024 the reserve starts at 1024 - 128 = 896: descriptor 895 can be let in, 896
// cannot.
std::shared_ptr<AcceptGate::Slot> AcceptGate::admit(int descriptor) {
  const int limit = descriptors_ == Descriptors::kLeaveReserve ? openFileLimit() : 0;
  // A limit below the reserve leaves such a server nothing.
  const bool inReserve = descriptors_ == Descriptors::kLeaveReserve && descriptor >= limit - kReservedDescriptors;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->held < bound_ && !inReserve) {
      ++state_->held;
      return std::make_shared<Slot>(Slot::Key{}, state_);
    }
  }
  // A connection both past the bound and in the reserve is put down to the reserve. The mutex is
  // already dropped, so writing a line never holds up a release().
  if (inReserve) {
    refusals_->refused(
        kInReserve, [&] { return "Closing new connections at once: " + reserveText(limit); },
        [this, limit](std::size_t count, long long seconds) {
          return closedMore(count, seconds) + reserveText(limit);
        });
  } else {
    refusals_->refused(
        kPastBound, [&] { return "Closing new connections at once: " + boundText(); },
        [this](std::size_t count, long long seconds) { return closedMore(count, seconds) + boundText(); });
  }
  return nullptr;
}

std::string AcceptGate::boundText() const {
  return server_ + " holds " + std::to_string(bound_) + " connections, the most it holds at once";
}

std::string AcceptGate::reserveText(int limit) const {
  return server_ + " takes none of the last " + std::to_string(kReservedDescriptors) +
         " descriptors under the open-file limit of " + std::to_string(limit) +
         ", kept for the program's UI servers and its files";
}

void AcceptGate::acceptFailed(const std::error_code& error) { acceptFailed(error.message()); }

void AcceptGate::acceptFailed(const std::string& cause) {
  const auto retrying = "; trying again every " + std::to_string(kAcceptRetry.count()) + " ms";
  // Whatever the error, the cause is the same one, so the count lambda takes its text by value to
  // use after this call.
  refusals_->refused(
      kAcceptFailed, [&] { return "Cannot accept connections on " + server_ + " (" + cause + ")" + retrying; },
      [this, cause, retrying](std::size_t count, long long seconds) {
        return "Failed " + std::to_string(count) + (count == 1 ? " more accept" : " more accepts") + " on " + server_ +
               " in the last " + std::to_string(seconds) + " s (" + cause + ")" + retrying;
      });
}

std::size_t AcceptGate::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

}  // namespace ulvor::platform::acceptgate
