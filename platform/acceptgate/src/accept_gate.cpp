#include "platform/acceptgate/accept_gate.h"

#include <sys/resource.h>

#include <limits>
#include <mutex>

namespace ulvor::platform::acceptgate {

struct AcceptGate::Slot::State {
  std::string server;
  Say say;
  std::mutex mutex;
  std::size_t held = 0;
  // Whether the cause was said since a connection was last let in.
  bool refusalSaid = false;
  bool reserveSaid = false;
  bool acceptErrorSaid = false;
};

namespace {

// The process's soft open-file limit now (another process may change it while it runs); the
// most a descriptor number can be when there is none.
int openFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(limit.rlim_cur);
}

}  // namespace

void AcceptGate::Slot::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->held;
  }
  state_.reset();
}

AcceptGate::AcceptGate(std::string server, std::size_t bound, Say say, Descriptors descriptors)
    : bound_(bound), descriptors_(descriptors), state_(std::make_shared<Slot::State>()) {
  state_->server = std::move(server);
  state_->say = std::move(say);
}

std::shared_ptr<AcceptGate::Slot> AcceptGate::admit(int descriptor) {
  const int limit = descriptors_ == Descriptors::kLeaveReserve ? openFileLimit() : 0;
  // A limit below the reserve leaves such a server nothing.
  const bool inReserve = descriptors_ == Descriptors::kLeaveReserve && descriptor >= limit - kReservedDescriptors;
  std::string line;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->held < bound_ && !inReserve) {
      ++state_->held;
      state_->refusalSaid = false;
      state_->reserveSaid = false;
      state_->acceptErrorSaid = false;
      return std::make_shared<Slot>(Slot::Key{}, state_);
    }
    if (inReserve) {
      if (!state_->reserveSaid) {
        state_->reserveSaid = true;
        line = "Closing new connections at once: " + state_->server + " takes none of the last " +
               std::to_string(kReservedDescriptors) + " descriptors under the open-file limit of " +
               std::to_string(limit) + ", kept for the program's UI servers and its files";
      }
    } else if (!state_->refusalSaid) {
      state_->refusalSaid = true;
      line = "Closing new connections at once: " + state_->server + " holds " + std::to_string(bound_) +
             " connections, the most it holds at once";
    }
  }
  if (!line.empty()) state_->say(line);
  return nullptr;
}

void AcceptGate::acceptFailed(const std::error_code& error) {
  std::string line;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->acceptErrorSaid) return;
    state_->acceptErrorSaid = true;
    line = "Cannot accept connections on " + state_->server + " (" + error.message() + "); trying again every " +
           std::to_string(kAcceptRetry.count()) + " ms";
  }
  state_->say(line);
}

std::size_t AcceptGate::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

}  // namespace ulvor::platform::acceptgate
