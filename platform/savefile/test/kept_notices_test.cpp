#include "platform/savefile/kept_notices.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ulvor::platform::savefile {
namespace {

std::string lineAbout(std::size_t n) { return "/data/file" + std::to_string(n) + " is damaged (a FIFO, not a regular file)"; }

struct BoardCase {
  const char* name;
  std::size_t toldBefore;  // lines told while no sink is named
  const char* dropped;     // the line that follows the kept ones, or none
};

void PrintTo(const BoardCase& c, std::ostream* out) { *out << c.name; }

class KeptNoticesTest : public ::testing::TestWithParam<BoardCase> {
 protected:
  // The board is the process's: whatever an earlier test left on it is heard and gone.
  void SetUp() override {
    setKeptFileNoticeSink([](const std::string&) {});
    setKeptFileNoticeSink(nullptr);
  }
  void TearDown() override { setKeptFileNoticeSink(nullptr); }

  std::vector<std::string> heard;
};

// Lines told before the sink is named reach it in order once it is: the first kKeptNotices
// whole, and for the rest one line saying how many were dropped; told while it is named, a
// line reaches it at once. Without a sink again, the board keeps and counts anew.
TEST_P(KeptNoticesTest, TheSinkHearsTheFirstLinesAndHowManyMoreWereDropped) {
  const auto& c = GetParam();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    heard.clear();
    for (std::size_t n = 0; n < c.toldBefore; ++n) tellKeptFileNotice(lineAbout(n));
    setKeptFileNoticeSink([this](const std::string& line) { heard.push_back(line); });
    std::vector<std::string> expected;
    for (std::size_t n = 0; n < c.toldBefore && n < kKeptNotices; ++n) expected.push_back(lineAbout(n));
    if (*c.dropped != '\0') expected.push_back(c.dropped);
    EXPECT_EQ(heard, expected);

    tellKeptFileNotice("told while the sink is named");
    expected.push_back("told while the sink is named");
    EXPECT_EQ(heard, expected);
    setKeptFileNoticeSink(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Board, KeptNoticesTest,
    ::testing::Values(BoardCase{"None", 0, ""}, BoardCase{"AsManyAsItKeeps", kKeptNotices, ""},
                      BoardCase{"OneMore", kKeptNotices + 1,
                                "1 more line about kept files was dropped before the log was ready"},
                      BoardCase{"TwelveMore", kKeptNotices + 12,
                                "12 more lines about kept files were dropped before the log was ready"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvor::platform::savefile
