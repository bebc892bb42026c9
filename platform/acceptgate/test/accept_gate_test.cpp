#include "platform/acceptgate/accept_gate.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace ulvor::platform::acceptgate {
namespace {

// A descriptor number far below any open-file limit.
constexpr int kLowDescriptor = 5;

class AcceptGateTest : public ::testing::Test {
 protected:
  std::vector<std::string> said;
  AcceptGate gate{"the test server", 2, [this](const std::string& line) { said.push_back(line); }};
};

TEST_F(AcceptGateTest, PastTheBoundRefusesAndSaysSoOnceUntilAConnectionIsLetInAgain) {
  auto first = gate.admit(kLowDescriptor);
  auto second = gate.admit(kLowDescriptor);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(gate.admit(kLowDescriptor));
  EXPECT_FALSE(gate.admit(kLowDescriptor));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "Closing new connections at once: the test server holds 2 connections, the most it holds at once");

  // A released slot, and one whose connection went without releasing it, are free again.
  first->release();
  first->release();
  EXPECT_EQ(gate.held(), 1u);
  auto third = gate.admit(kLowDescriptor);
  ASSERT_TRUE(third);
  EXPECT_FALSE(gate.admit(kLowDescriptor));
  EXPECT_EQ(said.size(), 2u);
  third.reset();
  EXPECT_EQ(gate.held(), 1u);
}

TEST_F(AcceptGateTest, AFailedAcceptIsSaidWithItsCauseOnceUntilAConnectionIsLetIn) {
  const std::error_code outOfDescriptors(EMFILE, std::generic_category());
  gate.acceptFailed(outOfDescriptors);
  gate.acceptFailed(outOfDescriptors);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("Cannot accept connections on the test server (Too many open files)"), std::string::npos)
      << said[0];
  const auto slot = gate.admit(kLowDescriptor);
  gate.acceptFailed(outOfDescriptors);
  EXPECT_EQ(said.size(), 2u);
}

TEST_F(AcceptGateTest, AServerThatKeepsTheReserveTakesNoneOfTheLastDescriptorsUnderTheLimitAndSaysSoOnce) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GT(limit.rlim_cur, static_cast<rlim_t>(2 * kReservedDescriptors));
  const int lastOutside = static_cast<int>(limit.rlim_cur) - kReservedDescriptors - 1;
  AcceptGate keeping(
      "the keeping server", 8, [this](const std::string& line) { said.push_back(line); },
      AcceptGate::Descriptors::kLeaveReserve);

  const auto outside = keeping.admit(lastOutside);
  EXPECT_TRUE(outside);
  EXPECT_FALSE(keeping.admit(lastOutside + 1));
  EXPECT_FALSE(keeping.admit(static_cast<int>(limit.rlim_cur) - 1));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Closing new connections at once: the keeping server takes none of the last " +
                         std::to_string(kReservedDescriptors) + " descriptors under the open-file limit of " +
                         std::to_string(limit.rlim_cur) + ", kept for the program's UI servers and its files");
  EXPECT_EQ(keeping.held(), 1u);
  // Said again once a connection has been let in since.
  const auto low = keeping.admit(kLowDescriptor);
  EXPECT_TRUE(low);
  EXPECT_FALSE(keeping.admit(lastOutside + 1));
  EXPECT_EQ(said.size(), 2u);
  // A server that does not keep it, the UI server it is kept for, takes them.
  EXPECT_TRUE(gate.admit(static_cast<int>(limit.rlim_cur) - 1));
  EXPECT_EQ(said.size(), 2u);
}

TEST_F(AcceptGateTest, ASlotOutlivesItsGate) {
  std::shared_ptr<AcceptGate::Slot> slot;
  {
    AcceptGate shortLived("a short-lived server", 1, [](const std::string&) {});
    slot = shortLived.admit(kLowDescriptor);
  }
  ASSERT_TRUE(slot);
  slot->release();
}

}  // namespace
}  // namespace ulvor::platform::acceptgate
