#include "platform/peercred/refusal_log.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ulvor::platform::peercred {
namespace {

using Clock = std::chrono::steady_clock;

// A kind of refusal: a uid, a peer gone (no uid, no problem), a lookup's problem, a server's
// own cause; or, with `further`, every kind past the bound.
struct Kind {
  std::optional<uid_t> uid;
  std::string problem;
  bool further = false;
  std::string cause;
  bool operator==(const Kind&) const = default;
};

struct Counted {
  Kind kind;
  std::size_t count = 0;       // refused since its last line
  Clock::time_point since;     // its last line
  RefusalLog::CountLine more;  // a cause's words for its count
};

std::string countLine(const Counted& counted, Clock::time_point now) {
  const auto seconds =
      std::max<long long>(1, std::llround(std::chrono::duration<double>(now - counted.since).count()));
  if (counted.more) return counted.more(counted.count, seconds);
  const std::string refused =
      "Refused " + std::to_string(counted.count) + (counted.count == 1 ? " more local peer" : " more local peers");
  const std::string within = " in the last " + std::to_string(seconds) + " s";
  const auto& kind = counted.kind;
  if (kind.further) return refused + " of further kinds" + within;
  if (kind.uid) return refused + " of uid " + std::to_string(*kind.uid) + within;
  if (!kind.problem.empty()) return refused + within + ": the peer lookup " + kind.problem;
  return refused + " that had gone before their owner was looked up" + within;
}

}  // namespace

struct RefusalLog::Counts {
  Counts(Say say, std::chrono::milliseconds interval) : say(std::move(say)), interval(interval) {}

  // The lines of the kinds whose interval has ended by `now`; kinds with none are forgotten.
  std::vector<std::string> takeDue(Clock::time_point now) {
    std::vector<std::string> lines;
    for (auto it = counted.begin(); it != counted.end();) {
      if (it->since + interval > now) {
        ++it;
      } else if (it->count == 0) {
        it = counted.erase(it);
      } else {
        lines.push_back(countLine(*it, now));
        it->count = 0;
        it->since = now;
        ++it;
      }
    }
    return lines;
  }

  void sayCounts(std::stop_token stop) {
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      if (counted.empty()) {
        changed.wait(lock, stop, [&] { return !counted.empty(); });
        continue;
      }
      auto due = counted.front().since;
      for (const auto& c : counted) due = std::min(due, c.since);
      // Kinds that come meanwhile are due later: only the time or the stop ends this wait.
      changed.wait_until(lock, stop, due + interval, [] { return false; });
      if (stop.stop_requested()) break;
      const auto lines = takeDue(Clock::now());
      lock.unlock();
      for (const auto& line : lines) say(line);
      lock.lock();
    }
  }

  const Say say;
  const std::chrono::milliseconds interval;
  std::mutex mutex;
  std::condition_variable_any changed;
  std::vector<Counted> counted;
  std::jthread sayer;
};

RefusalLog::RefusalLog(Say say, std::chrono::milliseconds interval)
    : counts_(std::make_unique<Counts>(std::move(say), interval)) {}

RefusalLog::~RefusalLog() {
  auto& c = *counts_;
  c.sayer.request_stop();
  if (c.sayer.joinable()) c.sayer.join();
  std::vector<std::string> lines;
  const auto now = Clock::now();
  for (const auto& counted : c.counted)
    if (counted.count > 0) lines.push_back(countLine(counted, now));
  for (const auto& line : lines) {
    try {
      c.say(line);
    } catch (...) {
      // A log that fails as the server goes loses its last count, not the program.
    }
  }
}

// Takes one refusal of `kind`: the kind's first line (`text`) when it is to be said at once,
// `more` kept for its counts; none when it is counted.
struct RefusalLog::Counting {
  static std::optional<std::string> take(Counts& c, Kind kind, const std::function<std::string()>& text,
                                         const CountLine& more) {
    std::lock_guard lock(c.mutex);
    const auto of = [&](const Kind& wanted) {
      return std::find_if(c.counted.begin(), c.counted.end(), [&](const Counted& k) { return k.kind == wanted; });
    };
    auto found = of(kind);
    if (found == c.counted.end() &&
        static_cast<std::size_t>(std::count_if(c.counted.begin(), c.counted.end(), [](const Counted& k) {
          return !k.kind.further;
        })) >= kMaxRefusalKinds) {
      kind = Kind{std::nullopt, std::string(), true, std::string()};
      found = of(kind);
    }
    const auto now = Clock::now();
    if (found == c.counted.end()) {
      c.counted.push_back({kind, 0, now, kind.further ? CountLine() : more});
    } else if (found->count > 0 || found->since + c.interval > now) {
      ++found->count;
      return std::nullopt;
    } else {
      // A whole interval without one, whether or not the log's thread has forgotten it yet; its
      // count in the words of this first.
      found->since = now;
      if (!kind.further) found->more = more;
    }
    auto line = text();
    if (kind.further)
      line += " (more than " + std::to_string(kMaxRefusalKinds) +
              " kinds of refusal at once: further ones are counted together)";
    if (!c.sayer.joinable()) {
      try {
        c.sayer = std::jthread([&c](std::stop_token stop) { c.sayCounts(stop); });
      } catch (const std::system_error&) {
        // No thread now: the counts wait for the next kind's start, or the destructor.
      }
    }
    return line;
  }
};

void RefusalLog::refused(const PeerDecision& decision) {
  auto& c = *counts_;
  const auto line = Counting::take(
      c, Kind{decision.uid, decision.uid ? std::string() : decision.lookupProblem, false, std::string()},
      [&] { return refusalText(decision); }, CountLine());
  if (!line) return;
  c.changed.notify_one();
  c.say(*line);
}

void RefusalLog::refused(const std::string& cause, const std::function<std::string()>& line, const CountLine& more) {
  auto& c = *counts_;
  const auto said = Counting::take(c, Kind{std::nullopt, std::string(), false, cause}, line, more);
  if (!said) return;
  c.changed.notify_one();
  c.say(*said);
}

}  // namespace ulvor::platform::peercred
