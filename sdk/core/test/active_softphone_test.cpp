/*
 * Checks how ChooseActiveSoftphone() picks one softphone from a list, as a table of inputs and
 * expected indexes. The rows fix the precedence: a softphone with a call wins, then the live
 * default, then the most recent login, and otherwise none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SdkCallCore/ActiveSoftphone.h"

namespace {

using namespace talv::callcontrol::sdk;

struct RuleCase {
  std::string name;
  std::vector<SoftphoneStanding> softphones;
  std::string defaultName;
  std::optional<std::size_t> expected;
};

TEST(ActiveSoftphone, TheRuleAsATable) {
  // After each name come the call's rank and the login's rank, 0 meaning none. The lowest call
  // rank wins but the highest login rank does: with calls 12, 10 and 11, B is chosen (index 1)
  // although C is the default.
  const std::vector<RuleCase> cases = {
      {"no softphone", {}, "", std::nullopt},
      {"none logged in and no default", {{"A", 0, 0}, {"B", 0, 0}}, "", std::nullopt},
      {"the most recent login", {{"A", 0, 3}, {"B", 0, 7}, {"C", 0, 5}}, "", 1},
      {"the default before the most recent login", {{"A", 0, 3}, {"B", 0, 7}}, "A", 0},
      {"the default even when not logged in", {{"A", 0, 0}, {"B", 0, 7}}, "A", 0},
      {"\"None\" is no default", {{"None", 0, 0}, {"B", 0, 7}}, "None", 1},
      {"a default that is not live", {{"A", 0, 3}, {"B", 0, 7}}, "Z", 1},
      {"a call before the default", {{"A", 0, 3}, {"B", 9, 7}}, "A", 1},
      {"a call before the most recent login", {{"A", 4, 3}, {"B", 0, 7}}, "", 0},
      {"two ringing: the first", {{"A", 12, 3}, {"B", 10, 7}, {"C", 11, 8}}, "C", 1},
      {"a call without a login", {{"A", 0, 3}, {"B", 5, 0}}, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseActiveSoftphone(c.softphones, c.defaultName), c.expected);
  }
}

}  // namespace
