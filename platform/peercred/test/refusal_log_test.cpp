#include "platform/peercred/refusal_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/peercred/said_lines.h"

namespace ulvor::platform::peercred {
namespace {

using namespace std::chrono_literals;

// A short interval, so that a test sees several end.
constexpr auto kInterval = 200ms;
// A failure limit, never a measured time.
constexpr auto kPatience = 20s;

using Said = SaidLines;

PeerDecision ofUid(uid_t uid) { return {false, uid, ""}; }
PeerDecision gone() { return {}; }
PeerDecision outOfDescriptors() {
  return {false, std::nullopt, "cannot open a socket-diagnostics netlink socket (Too many open files)"};
}

// The line with its seconds replaced by S.
std::string withoutSeconds(const std::string& line) {
  static const std::regex seconds("in the last [0-9]+ s");
  return std::regex_replace(line, seconds, "in the last S s");
}

TEST(RefusalLog, SaysAKindsFirstRefusalAtOnceAndHowManyMoreCameAtTheEndOfItsInterval) {
  Said said;
  RefusalLog log(said.sayer(), kInterval);
  for (int i = 0; i < 5; ++i) log.refused(ofUid(1000));
  for (int i = 0; i < 3; ++i) log.refused(gone());
  for (int i = 0; i < 2; ++i) log.refused(outOfDescriptors());
  log.refused(ofUid(1001));
  // The first of each kind at once, in the caller's thread.
  EXPECT_EQ(said.lines(), (std::vector<std::string>{
                              "Refused a local peer of uid 1000",
                              "Refused a local peer that had gone before its owner was looked up",
                              "Refused a local peer: the peer lookup cannot open a socket-diagnostics netlink socket "
                              "(Too many open files)",
                              "Refused a local peer of uid 1001",
                          }));
  // The rest once the interval has ended, a line a kind (more only when the refusals above
  // came across an interval's end); uid 1001 had no more and gets none.
  const std::regex counted("Refused ([0-9]+) more local peers? (.*)in the last [0-9]+ s(.*)");
  std::map<std::string, std::size_t> more;
  const auto countsSaid = [&] {
    more.clear();
    const auto lines = said.lines();
    for (std::size_t i = 4; i < lines.size(); ++i) {
      std::smatch match;
      if (!std::regex_match(lines[i], match, counted)) {
        ADD_FAILURE() << lines[i];
        return true;
      }
      more[match[2].str() + "|" + match[3].str()] += std::stoul(match[1]);
    }
    return more.size() == 3 && more["of uid 1000 |"] == 4 &&
           more["that had gone before their owner was looked up |"] == 2 &&
           more["|: the peer lookup cannot open a socket-diagnostics netlink socket (Too many open files)"] == 1;
  };
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!countsSaid() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(countsSaid()) << ::testing::PrintToString(said.lines());
  std::this_thread::sleep_for(3 * kInterval);
  EXPECT_TRUE(countsSaid()) << ::testing::PrintToString(said.lines());
  // An interval without one forgets the kind: its next refusal is said at once again.
  log.refused(ofUid(1000));
  EXPECT_EQ(said.lines().back(), "Refused a local peer of uid 1000");
}

TEST(RefusalLog, ARefusalEveryFewMillisecondsCostsALineAnIntervalAndNoCountIsLost) {
  Said said;
  std::size_t refused = 0;
  {
    RefusalLog log(said.sayer(), kInterval);
    const auto end = std::chrono::steady_clock::now() + 5 * kInterval;
    for (; std::chrono::steady_clock::now() < end; ++refused) {
      log.refused(ofUid(1000));
      std::this_thread::sleep_for(1ms);
    }
  }
  // Said by the log's thread as each interval ended, and the rest when the log went.
  const std::regex counted("Refused ([0-9]+) more local peers? of uid 1000 in the last [0-9]+ s");
  const auto lines = said.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Refused a local peer of uid 1000");
  std::size_t total = 1;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, counted)) << lines[i];
    total += std::stoul(match[1]);
  }
  EXPECT_EQ(total, refused);
  // One line an interval that ended while they came, one at the end: far fewer than refusals.
  EXPECT_LE(lines.size(), 1u + 5u + 1u);
  EXPECT_GE(lines.size(), 2u);
}

TEST(RefusalLog, KindsPastTheBoundAreCountedTogether) {
  Said said;
  {
    RefusalLog log(said.sayer(), 1h);
    // Each of many uids three times, as root could make them.
    for (uid_t uid = 5000; uid < 5100; ++uid)
      for (int i = 0; i < 3; ++i) log.refused(ofUid(uid));
  }
  const auto lines = said.lines();
  // At once: one line for each kind counted apart and one for the first past them.
  ASSERT_EQ(lines.size(), 2 * kMaxRefusalKinds + 2);
  for (std::size_t i = 0; i < kMaxRefusalKinds; ++i)
    EXPECT_EQ(lines[i], "Refused a local peer of uid " + std::to_string(5000 + i));
  EXPECT_EQ(lines[kMaxRefusalKinds], "Refused a local peer of uid " + std::to_string(5000 + kMaxRefusalKinds) +
                                         " (more than 16 kinds of refusal at once: further ones are counted together)");
  // When the log goes, what each counted.
  std::vector<std::string> counts;
  for (std::size_t i = kMaxRefusalKinds + 1; i < lines.size(); ++i) counts.push_back(withoutSeconds(lines[i]));
  for (std::size_t i = 0; i < kMaxRefusalKinds; ++i)
    EXPECT_EQ(counts[i], "Refused 2 more local peers of uid " + std::to_string(5000 + i) + " in the last S s");
  EXPECT_EQ(counts[kMaxRefusalKinds], "Refused " + std::to_string((100 - kMaxRefusalKinds) * 3 - 1) +
                                          " more local peers of further kinds in the last S s");
}

TEST(RefusalLog, ALogThatRefusedNothingSaysNothing) {
  Said said;
  { RefusalLog log(said.sayer()); }
  EXPECT_TRUE(said.lines().empty());
}

}  // namespace
}  // namespace ulvor::platform::peercred
