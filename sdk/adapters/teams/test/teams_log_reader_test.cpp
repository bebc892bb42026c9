// The log reader against a scripted Teams writing its log: where each pass starts,
// lines cut by the writer, files that shrink or roll over, and the presence it gives.
#include <gtest/gtest.h>

#include <memory>

#include "TeamsBridge/CMSTeamsLogStatus.h"
#include "TeamsBridge/TeamsLogPatterns.h"
#include "TeamsTestSupport.h"

namespace {

using namespace teams_test;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;
using talv_sdk::loghub::LOG_WARN;
using talv_sdk::teams_bridge::CMSTeamsLogStatus;

class TeamsLogReaderTest : public ::testing::Test {
 protected:
  TeamsLogReaderTest() {
    reader = std::make_shared<CMSTeamsLogStatus>(logHub);
    reader->SetPresenceCallback([this](const std::string& text, std::string& presence, bool& keepSearching) {
      std::string token;
      if (talv_sdk::teams_bridge::FindGroups(talv_sdk::teams_bridge::TeamsPattern::Presence, text, &token, 1)) {
        presence = token;
        keepSearching = false;
      }
      ++presenceCalls;
    });
    reader->SetLogLineCallback([this](std::string_view line) { lines.emplace_back(line); });
  }
  std::vector<std::string> takeLines() { return std::exchange(lines, {}); }
  // The lines handed on, each longer than a Teams entry shown by its length only.
  std::vector<std::string> takeShownLines() {
    auto shown = takeLines();
    for (auto& line : shown) {
      if (line.size() > 200) line = "<a line of " + std::to_string(line.size()) + " bytes>";
    }
    return shown;
  }
  // Lines of 50 bytes each, numbered from `first`.
  static std::string numberedLines(int first, int count) {
    std::string out;
    for (int i = first; i < first + count; ++i) {
      std::string line = "line " + std::to_string(100000 + i) + " ";
      line.resize(49, 'x');
      out += line + "\n";
    }
    return out;
  }

  sdk_test::SdkTestEnvironment env;
  ScriptedTeams teams{env};
  FastTeamsTimings fast;
  std::shared_ptr<sdk_test::RecordingLogHub> logHub = std::make_shared<sdk_test::RecordingLogHub>();
  std::shared_ptr<CMSTeamsLogStatus> reader;
  std::vector<std::string> lines;
  int presenceCalls = 0;
};

TEST_F(TeamsLogReaderTest, WithoutTeamsEveryPollSaysWhatIsMissing) {
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "");
  EXPECT_EQ(logHub->count(LOG_ERROR, "Filesystem error while searching for MSTeams package: "), 1u);

  std::filesystem::create_directories(teams.packages() / "Microsoft.Other_1");
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "");
  EXPECT_EQ(logHub->count("Error: MSTeams package not found."), 1u);
  EXPECT_EQ(logHub->count("Log file Path Empty "), 2u);

  std::filesystem::create_directories(teams.logFolder());
  EXPECT_EQ(reader->FetchSPPresenceFromLogsForTeams(), "");
  EXPECT_EQ(logHub->count("Error: No log files found in the directory."), 1u);

  env.unsetVariable("USERPROFILE");
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "");
  EXPECT_EQ(logHub->count("Error: USERPROFILE environment variable not found."), 1u);
  EXPECT_FALSE(reader->IsInitialScanDone());
  EXPECT_TRUE(lines.empty());
}

TEST_F(TeamsLogReaderTest, TheFirstPassReadsTheLastWindowAndLaterPassesWhatWasAdded) {
  const auto log = teams.createLog("MSTeams_2024-05-01.log");
  const std::string content = numberedLines(0, 500);  // 25000 bytes
  ScriptedTeams::rewrite(log, content);
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  auto first = takeLines();
  // It starts 10003 bytes before the end, inside a line: the rest of that line comes first.
  const std::size_t start = content.size() - 10003;
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), content.substr(start, content.find('\n', start) - start));
  EXPECT_EQ(first.size(), 1u + 200u);
  EXPECT_EQ(first.back(), numberedLines(499, 1).substr(0, 49));
  EXPECT_EQ(logHub->count(LOG_INFO, "Log file Path updated "), 1u);

  ScriptedTeams::append(log, numberedLines(500, 2));
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeLines(), (std::vector<std::string>{numberedLines(500, 1).substr(0, 49), numberedLines(501, 1).substr(0, 49)}));
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_TRUE(takeLines().empty());
}

TEST_F(TeamsLogReaderTest, ASmallFileIsReadFromItsStartAndCrLfIsCutByHand) {
  const auto log = teams.createLog("MSTeams_a.log");
  ScriptedTeams::rewrite(log, "first\r\n\r\nsecond\r\n" + numberedLines(0, 78));  // about 4000 bytes
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  const auto got = takeLines();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "first");
  EXPECT_EQ(got[1], "second");  // the empty line is not handed on
  EXPECT_EQ(got.size(), 2u + 78u);
}

TEST_F(TeamsLogReaderTest, ALineStillBeingWrittenIsDeliveredOnceWhenComplete) {
  const auto log = teams.createLog("MSTeams_a.log");
  ScriptedTeams::rewrite(log, "one\nhalf of a li");
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeLines(), std::vector<std::string>{"one"});
  EXPECT_EQ(logHub->count(LOG_WARN, "Partial line detected at end of file, deferring re-read."), 1u);

  ScriptedTeams::append(log, "ne\ntwo\n");
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeLines(), (std::vector<std::string>{"half of a line", "two"}));
}

TEST_F(TeamsLogReaderTest, AShrunkFileIsReadAgainFromItsLastWindow) {
  const auto log = teams.createLog("MSTeams_a.log");
  ScriptedTeams::rewrite(log, numberedLines(0, 100));
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  takeLines();
  ScriptedTeams::rewrite(log, numberedLines(900, 3));
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeLines().size(), 3u);
  EXPECT_EQ(logHub->count(LOG_INFO, "Log file Path updated "), 2u);
}

TEST_F(TeamsLogReaderTest, ANewerFileTakesOverAndTheRestOfTheOldOneIsNotRead) {
  const auto old = teams.createLog("MSTeams_old.log", std::chrono::seconds(60));
  ScriptedTeams::rewrite(old, "old one\n");
  std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60));
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeLines(), std::vector<std::string>{"old one"});

  ScriptedTeams::append(old, "old two\n");
  std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60));
  const auto fresh = teams.createLog("MSTeams_new.log");
  ScriptedTeams::rewrite(fresh, "new one\n");
  // Not a Teams log, however new.
  ScriptedTeams::rewrite(teams.logFolder() / "other.log", "other\n");
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeLines(), std::vector<std::string>{"new one"});
  EXPECT_EQ(logHub->count("Log file Path updated " + fresh.string()), 1u);
}

TEST_F(TeamsLogReaderTest, ThePresenceOfAPassIsItsLastEntryElseTheStoredOneThroughTheTable) {
  const auto log = teams.createLog("MSTeams_a.log");
  ScriptedTeams::rewrite(log, presenceEntry("Busy") + presenceEntry("DoNotDisturb"));
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "Do not disturb");
  ScriptedTeams::append(log, presenceEntry("Sleeping"));
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "");

  const auto record = reader->GetSoftphoneStates().at("Microsoft Teams");
  record->presence = "DoNotDisturb";
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "Do not disturb");
  record->presence = "On the phone";  // a reported name, not a token of the table
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "");
}

TEST_F(TeamsLogReaderTest, TheBackwardScanStepsBackBlockByBlockToTheLatestPresence) {
  const auto log = teams.createLog("MSTeams_a.log");
  // The presence sits over 25000 bytes before the end: the third block, from the start
  // of the file, finds it.
  ScriptedTeams::rewrite(log, numberedLines(0, 10) + presenceEntry("Away") + numberedLines(10, 500));
  EXPECT_EQ(reader->FetchSPPresenceFromLogsForTeams(), "Away");
  EXPECT_TRUE(reader->IsInitialScanDone());
  EXPECT_EQ(presenceCalls, 3);
  EXPECT_TRUE(lines.empty());  // the scan hands no lines on
}

TEST_F(TeamsLogReaderTest, ABackwardScanWithoutPresenceEndsAtTheStartOfTheFile) {
  const auto log = teams.createLog("MSTeams_a.log");
  ScriptedTeams::rewrite(log, numberedLines(0, 250));  // 12500 bytes: two blocks
  EXPECT_EQ(reader->FetchSPPresenceFromLogsForTeams(), "");
  EXPECT_TRUE(reader->IsInitialScanDone());
  EXPECT_EQ(presenceCalls, 2);

  CMSTeamsLogStatus tiny(logHub);
  tiny.SetPresenceCallback([](const std::string&, std::string&, bool&) { ADD_FAILURE() << "no text in a tiny file"; });
  ScriptedTeams::rewrite(log, "ab");
  EXPECT_EQ(tiny.FetchSPPresenceFromLogsForTeams(), "");
  EXPECT_TRUE(tiny.IsInitialScanDone());
}

TEST_F(TeamsLogReaderTest, ALineLongerThanItsBoundIsPassedOverToItsEndHoweverItGrows) {
  const auto log = teams.createLog("MSTeams_a.log");
  const std::string longLine(CMSTeamsLogStatus::kLineLimit + 1, 'x');
  ScriptedTeams::rewrite(log, "zero\n");
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeShownLines(), std::vector<std::string>{"zero"});

  // A whole line past the bound between two sound ones.
  ScriptedTeams::append(log, "one\n" + longLine + "\ntwo\n");
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeShownLines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(logHub->count(LOG_WARN, "A line of " + log.string() + " at byte 9 is longer than "), 1u);

  // A line that Teams goes on writing pass after pass: told once, never handed on, and
  // not held back as a partial line to be read again.
  ScriptedTeams::append(log, "three\n" + longLine);
  reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
  EXPECT_EQ(takeShownLines(), std::vector<std::string>{"three"});
  for (int pass = 0; pass < 3; ++pass) {
    ScriptedTeams::append(log, longLine);
    reader->FetchSPPresenceAndCallStatesFromLogsForTeams();
    EXPECT_TRUE(takeShownLines().empty()) << pass;
  }
  ScriptedTeams::append(log, "still the same line\n" + presenceEntry("Busy") + "four\n");
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "Busy");
  const std::string busy = presenceEntry("Busy");
  EXPECT_EQ(takeShownLines(), (std::vector<std::string>{busy.substr(0, busy.size() - 1), "four"}));
  EXPECT_EQ(logHub->count(LOG_WARN, "A line of "), 2u);
  EXPECT_EQ(logHub->count(LOG_WARN, "Partial line detected"), 0u);
}

TEST_F(TeamsLogReaderTest, TheBackwardScanLooksNoFurtherBackThanItsBound) {
  // The only presence lies a gigabyte of one line before the end.
  const auto log = teams.createLog("MSTeams_a.log");
  ScriptedTeams::rewrite(log, presenceEntry("Away"));
  growBy(log, std::uintmax_t{1} << 30);
  ScriptedTeams::append(log, "\n" + numberedLines(0, 10));
  EXPECT_EQ(reader->FetchSPPresenceFromLogsForTeams(), "");
  EXPECT_TRUE(reader->IsInitialScanDone());
  EXPECT_EQ(logHub->count(LOG_INFO, "No presence in the last "), 1u);
  // The tail then follows what Teams writes next.
  ScriptedTeams::append(log, presenceEntry("Busy"));
  EXPECT_EQ(reader->FetchSPPresenceAndCallStatesFromLogsForTeams(), "Busy");
}

TEST_F(TeamsLogReaderTest, AFileThatCannotBeOpenedIsTriedThreeTimes) {
  EXPECT_FALSE(reader->OpenLogFileWithRetry((teams.logFolder() / "MSTeams_gone.log").string()));
  EXPECT_EQ(logHub->count(LOG_ERROR, "Failed to open log file after retries: "), 1u);
  EXPECT_FALSE(reader->OpenLogFileWithRetry(""));
  EXPECT_EQ(logHub->count(LOG_ERROR, "Failed to open log file after retries: "), 1u);
}

}  // namespace
