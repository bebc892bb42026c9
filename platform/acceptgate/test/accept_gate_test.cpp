#include "platform/acceptgate/accept_gate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace ulvor::platform::acceptgate {
namespace {

class AcceptGateTest : public ::testing::Test {
 protected:
  std::vector<std::string> said;
  AcceptGate gate{"the test server", 2, [this](const std::string& line) { said.push_back(line); }};
};

TEST_F(AcceptGateTest, PastTheBoundRefusesAndSaysSoOnceUntilAConnectionIsLetInAgain) {
  auto first = gate.admit();
  auto second = gate.admit();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(gate.admit());
  EXPECT_FALSE(gate.admit());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "Closing new connections at once: the test server holds 2 connections, the most it holds at once");

  // A released slot, and one whose connection went without releasing it, are free again.
  first->release();
  first->release();
  EXPECT_EQ(gate.held(), 1u);
  auto third = gate.admit();
  ASSERT_TRUE(third);
  EXPECT_FALSE(gate.admit());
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
  const auto slot = gate.admit();
  gate.acceptFailed(outOfDescriptors);
  EXPECT_EQ(said.size(), 2u);
}

TEST_F(AcceptGateTest, ASlotOutlivesItsGate) {
  std::shared_ptr<AcceptGate::Slot> slot;
  {
    AcceptGate shortLived("a short-lived server", 1, [](const std::string&) {});
    slot = shortLived.admit();
  }
  ASSERT_TRUE(slot);
  slot->release();
}

}  // namespace
}  // namespace ulvor::platform::acceptgate
