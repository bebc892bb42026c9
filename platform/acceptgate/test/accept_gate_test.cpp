/*
 * Drives the gate with plain descriptor numbers, since admit() only compares them and opens or
 * closes nothing, and checks the lines said and the places held. Where counts matter, the gate is
 * destroyed before the lines are read, because that makes it say what it has counted so far. The
 * churn test runs one scenario over each cause that refusings() lists.
 */
#include "platform/acceptgate/accept_gate.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "platform/peercred/refusal_log.h"
#include "platform/peercred/said_lines.h"

namespace ulvor::platform::acceptgate {
namespace {

// A descriptor number far below any open-file limit.
constexpr int kLowDescriptor = 5;

using Said = peercred::SaidLines;

// The line with its seconds replaced by S.
std::string withoutSeconds(const std::string& line) {
  // The seconds depend on how long the test took, so they are taken out before a line is compared
  // as a whole.
  static const std::regex seconds("in the last [0-9]+ s");
  return std::regex_replace(line, seconds, "in the last S s");
}

int openFileLimit() {
  rlimit limit{};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Above 2 * 128 = 256 the reserve starts higher than 128, so kLowDescriptor is never in it and
  // can only be refused for the bound.
  EXPECT_GT(limit.rlim_cur, static_cast<rlim_t>(2 * kReservedDescriptors));
  return static_cast<int>(limit.rlim_cur);
}

class AcceptGateTest : public ::testing::Test {
 protected:
  // Declared before the gate so that it is destroyed after it: the gate may still say a count line
  // as it goes.
  Said said;
  std::unique_ptr<AcceptGate> gate = std::make_unique<AcceptGate>("the test server", 2, said.sayer());
};

TEST_F(AcceptGateTest, PastTheBoundRefusesSaysSoOnceAndCountsTheRestWhateverIsLetInBetween) {
  auto first = gate->admit(kLowDescriptor);
  auto second = gate->admit(kLowDescriptor);
  ASSERT_TRUE(first && second);
  // The first refusal is said at once; the second, right after it, is only counted.
  EXPECT_FALSE(gate->admit(kLowDescriptor));
  EXPECT_FALSE(gate->admit(kLowDescriptor));
  EXPECT_EQ(said.lines(), std::vector<std::string>{
                              "Closing new connections at once: the test server holds 2 connections, the most it "
                              "holds at once"});

  // A released slot, and one whose connection went without releasing it, are free again.
  first->release();
  // The second release must change nothing. If it counted down again, held() would be 0 while
  // `second` still has its place.
  first->release();
  EXPECT_EQ(gate->held(), 1u);
  auto third = gate->admit(kLowDescriptor);
  ASSERT_TRUE(third);
  // An admission came between, yet this refusal joins the count instead of being said as a first
  // one.
  EXPECT_FALSE(gate->admit(kLowDescriptor));
  // No release() here: dropping the last pointer to the slot must free the place by itself.
  third.reset();
  EXPECT_EQ(gate->held(), 1u);
  // The two after the first are counted, and said as the gate goes.
  gate.reset();
  const auto lines = said.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(withoutSeconds(lines[1]),
            "Closed 2 more new connections at once in the last S s: the test server holds 2 connections, the most "
            "it holds at once");
}

TEST_F(AcceptGateTest, AFailedAcceptIsSaidWithItsCauseOnceAndTheRestCounted) {
  // The generic category makes the message the system's text for EMFILE, which the expected lines
  // below spell out.
  const std::error_code outOfDescriptors(EMFILE, std::generic_category());
  gate->acceptFailed(outOfDescriptors);
  gate->acceptFailed(outOfDescriptors);
  ASSERT_EQ(said.lines().size(), 1u);
  EXPECT_EQ(said.lines()[0],
            "Cannot accept connections on the test server (Too many open files); trying again every 100 ms");
  gate.reset();
  const auto lines = said.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(withoutSeconds(lines[1]),
            "Failed 1 more accept on the test server in the last S s (Too many open files); trying again every 100 ms");
}

TEST_F(AcceptGateTest, AServerThatKeepsTheReserveTakesNoneOfTheLastDescriptorsUnderTheLimitAndSaysSoOnce) {
  const int limit = openFileLimit();
  // With a limit of 1024 this is 895, the highest number still let in; 896 to 1023 are the
  // reserve.
  const int lastOutside = limit - kReservedDescriptors - 1;
  auto keeping =
      std::make_unique<AcceptGate>("the keeping server", 8, said.sayer(), AcceptGate::Descriptors::kLeaveReserve);

  // Kept in a variable so that its place is still taken when held() is checked. With a bound of 8,
  // the refusals below can only come from the reserve.
  const auto outside = keeping->admit(lastOutside);
  EXPECT_TRUE(outside);
  EXPECT_FALSE(keeping->admit(lastOutside + 1));
  EXPECT_FALSE(keeping->admit(limit - 1));
  const std::string reserve = "the keeping server takes none of the last " + std::to_string(kReservedDescriptors) +
                              " descriptors under the open-file limit of " + std::to_string(limit) +
                              ", kept for the program's UI servers and its files";
  EXPECT_EQ(said.lines(), std::vector<std::string>{"Closing new connections at once: " + reserve});
  EXPECT_EQ(keeping->held(), 1u);
  // A server that does not keep it, the UI server it is kept for, takes them.
  EXPECT_TRUE(gate->admit(limit - 1));
  // Two were refused, one of them said at once, so the count line speaks of 1 more, in the
  // singular. `outside` is still held, and the gate goes without waiting for it.
  keeping.reset();
  const auto lines = said.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(withoutSeconds(lines[1]), "Closed 1 more new connection at once in the last S s: " + reserve);
}

// A cause of refusal, brought about on a gate whose bound is 1 and that keeps the reserve, with
// what its lines say.
struct Refusing {
  const char* name;
  // Must cause exactly one refusal per call, as the churn test expects as many as it has cycles.
  std::function<void(AcceptGate&)> refuse;
  std::string first;
  std::regex counted;  // a count line, its count the first group
};

// The expected texts are also pasted into the patterns, so they must hold no regex characters; the
// parentheses around the accept error are escaped for that reason. The limit is read as the list
// is built and must not change while a test runs.
std::vector<Refusing> refusings() {
  const std::string limit = std::to_string(openFileLimit());
  const std::string reserve = "the gated server takes none of the last " + std::to_string(kReservedDescriptors) +
                              " descriptors under the open-file limit of " + limit +
                              ", kept for the program's UI servers and its files";
  const std::string bound = "the gated server holds 1 connections, the most it holds at once";
  const std::string retrying = "; trying again every 100 ms";
  const std::string closed = "Closed ([0-9]+) more new connections? at once in the last [0-9]+ s: ";
  return {
      {"PastTheBound", [](AcceptGate& gate) { EXPECT_FALSE(gate.admit(kLowDescriptor)); },
       "Closing new connections at once: " + bound, std::regex(closed + bound)},
      {"InTheReserve", [](AcceptGate& gate) { EXPECT_FALSE(gate.admit(openFileLimit() - 1)); },
       "Closing new connections at once: " + reserve, std::regex(closed + reserve)},
      {"AcceptFailed", [](AcceptGate& gate) { gate.acceptFailed(std::error_code(EMFILE, std::generic_category())); },
       "Cannot accept connections on the gated server (Too many open files)" + retrying,
       std::regex("Failed ([0-9]+) more accepts? on the gated server in the last [0-9]+ s \\(Too many open "
                  "files\\)" +
                  retrying)},
  };
}

// The parameter is an index into refusings(), not the cause itself.
class AcceptGateChurnTest : public ::testing::TestWithParam<std::size_t> {};

// Clients coming and going at the bound, or another user's churn let in before its peer is
// refused: an admission between refusals says the cause no sooner.
TEST_P(AcceptGateChurnTest, RefusalsBetweenAdmissionsCostTheFirstLineAndALineAnInterval) {
  const auto causes = refusings();
  const auto& refusing = causes[GetParam()];
  constexpr std::size_t kCycles = 1000;
  Said said;
  const auto start = std::chrono::steady_clock::now();
  {
    // Keeping the reserve lets one gate meet all the causes. With a bound of 1, the slot held in
    // each cycle is what makes the PastTheBound call fail.
    AcceptGate gate("the gated server", 1, said.sayer(), AcceptGate::Descriptors::kLeaveReserve);
    for (std::size_t cycle = 0; cycle < kCycles; ++cycle) {
      // Lives for one cycle only, so the next admission finds the single place free again.
      auto slot = gate.admit(kLowDescriptor);
      ASSERT_TRUE(slot);
      refusing.refuse(gate);
    }
  }
  // Read after the gate is gone, so the time covers its last count line too. A run shorter than
  // one interval gives 0 + 1 = 1, which allows two lines: the first and one count.
  const auto intervals =
      static_cast<std::size_t>((std::chrono::steady_clock::now() - start) / peercred::kRefusalInterval) + 1;
  const auto lines = said.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], refusing.first);
  // At most a first line and a count line an interval, and every refusal in one of them.
  EXPECT_LE(lines.size(), 2 * intervals) << lines.size() << " lines for " << kCycles
                                         << " refusals; the last: " << lines.back();
  // In a run within one interval, the first line stands for 1 refusal and the count line for 999,
  // together the 1000 cycles. A first line said again after a quiet interval also stands for one.
  std::size_t accounted = 0;
  for (const auto& line : lines) {
    std::smatch count;
    if (line == refusing.first)
      ++accounted;
    else if (std::regex_match(line, count, refusing.counted))
      accounted += std::stoul(count[1]);
    else
      ADD_FAILURE() << "neither the cause's line nor its count: " << line;
  }
  EXPECT_EQ(accounted, kCycles);
}

// Range and names both come from refusings(), so a cause added there gets its own test. Its name
// must be unique and made of letters and digits, as gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Causes, AcceptGateChurnTest, ::testing::Range<std::size_t>(0, refusings().size()),
                         [](const auto& info) { return std::string(refusings()[info.param].name); });

TEST_F(AcceptGateTest, ASlotOutlivesItsGate) {
  std::shared_ptr<AcceptGate::Slot> slot;
  {
    AcceptGate shortLived("a short-lived server", 1, [](const std::string&) {});
    slot = shortLived.admit(kLowDescriptor);
  }
  ASSERT_TRUE(slot);
  // The gate has been destroyed, so this passes only if the slot keeps the shared count and its
  // mutex alive by itself.
  slot->release();
}

}  // namespace
}  // namespace ulvor::platform::acceptgate
