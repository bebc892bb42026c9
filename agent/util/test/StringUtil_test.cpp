#include <gtest/gtest.h>

#include "CoreUtil/StringUtil.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "UtilTestSupport.h"

namespace ulvor::ulvorlink {
namespace {

using testsupport::CurrentLog;
using V = std::vector<int>;

class StringUtilTest : public ::testing::Test {
 protected:
  CurrentLog log_;
};

TEST_F(StringUtilTest, ReadsVersionsRepeatingTheLastPartAndStoppingAtBadParts) {
  struct Case {
    std::string text;
    unsigned n;
    V expected;
  };
  const Case cases[] = {
      {"1.2", 4, {1, 2, 2, 2}},   {"1.2.3.4", 2, {1, 2}}, {"10.2", 3, {10, 2, 2}}, {"", 3, {}},
      {"7b.3", 2, {7, 3}},        {" 4.+5", 2, {4, 5}},   {"4.x.1", 3, {4}},       {"x", 1, {}},
      {"99999999999.1", 2, {}},   {"-1.2", 2, {-1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(StringUtil::getVersion(c.text, c.n), c.expected) << c.text;
}

TEST_F(StringUtilTest, FirmwareVersionReadsOneNumberPerPartAndLogsFailures) {
  EXPECT_EQ(StringUtil::getFWVersion("1.12.345"), (V{1, 12, 345}));
  EXPECT_EQ(StringUtil::getFWVersion("1..2"), (V{1}));
  EXPECT_EQ(StringUtil::getFWVersion("1.2."), (V{1, 2}));
  EXPECT_EQ(StringUtil::getFWVersion("4.x.1"), (V{4}));
  EXPECT_TRUE(log_.keeper->has(kLogException, "ulvor::ulvorlink::StringUtil::getFWVersion", "invalid stoi argument"));
  EXPECT_EQ(StringUtil::getFWVersion("1.99999999999"), (V{1}));
  EXPECT_TRUE(
      log_.keeper->has(kLogException, "ulvor::ulvorlink::StringUtil::getFWVersion", "stoi argument out of range"));
}

TEST_F(StringUtilTest, ComparesVersionTextsPartByPartAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool greater;
  };
  const Case cases[] = {
      {"2.0", "10.0", false}, {"10.0", "9.9", true},    {"1.2.3", "1.2.3", false}, {"", "1.0", false},
      {"1.0", "", true},      {"1.2.3", "1.2", true},   {"1.2.1", "1.2.5.7", false}, {"1.2", "1.2.0.9", false},
      {"1.x", "1.0", false},  {"1.0.1", "1.x", true},   {"1.1", "1.0.x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(StringUtil::CompareVersion(c.a, c.b), c.greater) << c.a << " vs " << c.b;
}

TEST_F(StringUtilTest, VectorComparisonNeverReadsPastShortVectors) {
  // A vector shortened by an unreadable part: its missing parts are never greater.
  EXPECT_FALSE(StringUtil::CompareVersion(V{1}, V{1, 0}, 2));
  EXPECT_TRUE(StringUtil::CompareVersion(V{1, 0}, V{1}, 2));
  EXPECT_FALSE(StringUtil::CompareVersion(V{1}, V{1}, 5));
  EXPECT_TRUE(StringUtil::CompareVersion(V{2}, V{1}, 5));
}

TEST_F(StringUtilTest, ComparesMajorVersions) {
  EXPECT_FALSE(StringUtil::CompareMajorVersion("2.1", "3.0"));
  EXPECT_TRUE(StringUtil::CompareMajorVersion("3.0", "3.9"));
  EXPECT_TRUE(StringUtil::CompareMajorVersion("1", "5.0"));
  EXPECT_FALSE(StringUtil::CompareMajorVersion("", "1.0"));
  EXPECT_TRUE(StringUtil::CompareMajorVersion("1.0", "x"));
}

TEST_F(StringUtilTest, ChecksVersionRanges) {
  struct Case {
    const char* version;
    const char* lower;
    const char* upper;
    bool inside;
  };
  const Case cases[] = {
      {"1.5.0", "1.0.0", "2.0.0", true},  {"2.0.1", "1.0.0", "2.0.0", false}, {"1.5", "1.0.0", "2.0.0", false},
      {"1.0.0", "1.0.0", "1.0.0", true},  {"0.9.9", "1.0.0", "2.0.0", false}, {"x.0.0", "1.0.0", "2.0.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringUtil::CompareSupportedFWVersions(c.version, c.lower, c.upper), c.inside) << c.version;
}

TEST_F(StringUtilTest, FindsFirmwareVersionInFileName) {
  EXPECT_EQ(StringUtil::getFWversionfromFilePath("/opt/fw/HEADSET_1.12.345.dfu"), "1.12.345");
  EXPECT_EQ(StringUtil::getFWversionfromFilePath("/opt/fw/HS_2.0.1.7.bin"), "2.0.1");
  EXPECT_EQ(StringUtil::getFWversionfromFilePath("/a/1.0.0/x.bin,/b/fw_3.4.5.bin"), "3.4.5");
  EXPECT_EQ(StringUtil::getFWversionfromFilePath("HEADSET_1.12.345.dfu"), "");
  EXPECT_EQ(StringUtil::getFWversionfromFilePath("/opt/1.2.3/fw.bin"), "");
  EXPECT_EQ(StringUtil::getFWversionfromFilePath(""), "");
}

TEST_F(StringUtilTest, SplitsLikeALineReader) {
  using S = std::vector<std::string>;
  EXPECT_EQ(StringUtil::split("a,b,,c", ','), (S{"a", "b", "", "c"}));
  EXPECT_EQ(StringUtil::split(";a;;b;", ';'), (S{"", "a", "", "b"}));
  EXPECT_EQ(StringUtil::split("", ';'), S{});
  EXPECT_EQ(StringUtil::split("abc", ';'), S{"abc"});
}

TEST_F(StringUtilTest, TrimsSpacesThenDropsTabs) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {{"  a b  ", "a b"}, {"", ""}, {"   ", ""}, {"\t x \t", " x "}, {"a\tb", "ab"}};
  for (auto c : cases) {
    EXPECT_EQ(StringUtil::trim(c.in), c.out);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST_F(StringUtilTest, ReadsConfigLines) {
  std::string key = "old", value = "old";
  StringUtil::readConfigFileData("no equals sign", key, value);
  EXPECT_EQ(key, "old");
  StringUtil::readConfigFileData("", key, value);
  EXPECT_EQ(value, "old");
  StringUtil::readConfigFileData("  log_level \t=  DEBUG \r", key, value);
  EXPECT_EQ(key, "log_level");
  EXPECT_EQ(value, "DEBUG");
  StringUtil::readConfigFileData("a=b=c", key, value);
  EXPECT_EQ(key, "a");
  EXPECT_EQ(value, "b=c");
  StringUtil::readConfigFileData("k= \r\n", key, value);
  EXPECT_EQ(value, "");
}

TEST_F(StringUtilTest, StripsOneQuoteAtEachEnd) {
  EXPECT_EQ(StringUtil::stripQuotes("\"abc\""), "abc");
  EXPECT_EQ(StringUtil::stripQuotes("abc\""), "abc");
  EXPECT_EQ(StringUtil::stripQuotes("\""), "");
  EXPECT_EQ(StringUtil::stripQuotes(""), "");
  EXPECT_EQ(StringUtil::stripQuotes("\"\"x\"\""), "\"x\"");
}

TEST_F(StringUtilTest, ReadsWholeTextsAsInt32) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX}, {"2147483648", false, 0},
      {"+5", false, 0},                 {" 5", false, 0},                {"5 ", false, 0},
      {"", false, 0},                   {"-", false, 0},                 {"12a", false, 0},
      {"007", true, 7},                 {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    int value = 12345;
    EXPECT_EQ(StringUtil::stringtToInteger(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 12345) << c.text;
  }
}

TEST_F(StringUtilTest, ComparesAndCopiesCStrings) {
  EXPECT_EQ(StringUtil::stringcasecmp("HeLLo", "hello"), 0);
  EXPECT_LT(StringUtil::stringcasecmp("abc", "ABD"), 0);
  EXPECT_GT(StringUtil::stringcasecmp("abcd", "ABC"), 0);

  char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  StringUtil::copyString(buffer, sizeof buffer, "abc");
  EXPECT_STREQ(buffer, "abc");
  StringUtil::copyString(buffer, sizeof buffer, "much too long");
  EXPECT_STREQ(buffer, "much ");
  StringUtil::copyString(buffer, 0, "ignored");
  EXPECT_STREQ(buffer, "much ");

  const auto copy = StringUtil::stringToTCHAR("folder/ü");
  EXPECT_STREQ(copy.get(), "folder/ü");
}

TEST_F(StringUtilTest, FindsErrorAmongResponsePieces) {
  EXPECT_TRUE(StringUtil::CheckResponseErrorMessage("OK;TOKEN_EXPIRED;x", "TOKEN_EXPIRED"));
  EXPECT_FALSE(StringUtil::CheckResponseErrorMessage("OK;token_expired", "TOKEN_EXPIRED"));
  EXPECT_FALSE(StringUtil::CheckResponseErrorMessage("OK;TOKEN_EXPIRED_2", "TOKEN_EXPIRED"));
}

TEST_F(StringUtilTest, CleansDeviceNames) {
  EXPECT_EQ(StringUtil::RemoveCountFromDeviceName("Headset (2)"), "Headset ");
  EXPECT_EQ(StringUtil::RemoveCountFromDeviceName("Headset"), "Headset");
  EXPECT_EQ(StringUtil::RemoveCountFromDeviceName("A (x) (3)"), "A (x) ");

  EXPECT_EQ(StringUtil::RemoveManufacturerPrefix("ULVOR Voyager 60"), "Voyager 60");
  EXPECT_EQ(StringUtil::RemoveManufacturerPrefix("Ulvor_Voyager"), "Voyager");
  EXPECT_EQ(StringUtil::RemoveManufacturerPrefix("My ulvor headset"), "ulvor headset");
  EXPECT_EQ(StringUtil::RemoveManufacturerPrefix("Other headset"), "Other headset");
  EXPECT_EQ(StringUtil::RemoveManufacturerPrefix(""), "");

  EXPECT_EQ(StringUtil::changeHSNametoUSBuserfriendlyname("Voyager 60 UC", " ", '_'), "Voyager_60_UC");
}

TEST_F(StringUtilTest, ExtractsHostFromUrl) {
  EXPECT_EQ(StringUtil::ExtractDomainNameFromURL("https://host.example:8443/path"), "host.example");
  EXPECT_EQ(StringUtil::ExtractDomainNameFromURL("https://host.example/a/b"), "host.example");
  EXPECT_EQ(StringUtil::ExtractDomainNameFromURL("host.example"), "");
  EXPECT_EQ(StringUtil::ExtractDomainNameFromURL("x://"), "");
  EXPECT_THROW(StringUtil::ExtractDomainNameFromURL("x:/"), std::out_of_range);
}

TEST_F(StringUtilTest, ParsesJsonTextsAndLogsFailures) {
  EXPECT_TRUE(StringUtil::parseStringInJson("").is_null());
  EXPECT_TRUE(log_.keeper->has(kLogInfo, "ulvor::ulvorlink::StringUtil::parseStringInJson", "Json string is empty"));
  EXPECT_TRUE(StringUtil::parseStringInJson("{").is_null());
  const auto lines = log_.keeper->lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.level == kLogException && l.context == "ulvor::ulvorlink::StringUtil::parseStringInJson";
  }));
  EXPECT_EQ(StringUtil::parseStringInJson("{\"a\":1}").at("a").as_integer(), 1);
}

TEST_F(StringUtilTest, ConvertsJsonArraysOfStrings) {
  using S = std::vector<std::string>;
  EXPECT_EQ(StringUtil::ConvertJsonToStringVector("[\"a\",\"ü\"]"), (S{"a", "ü"}));
  EXPECT_EQ(StringUtil::ConvertJsonToStringVector("{\"a\":\"b\"}"), S{});
  EXPECT_THROW(StringUtil::ConvertJsonToStringVector("[\"a\",1]"), web::json::json_exception);
  EXPECT_THROW(StringUtil::ConvertJsonToStringVector("[\"a\""), web::json::json_exception);
}

TEST_F(StringUtilTest, FormatsTimeTexts) {
  EXPECT_TRUE(std::regex_match(StringUtil::getGmtTime(), std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
  EXPECT_TRUE(std::regex_match(StringUtil::getGmtYYYYMM(), std::regex("\\d{6}")));
  EXPECT_TRUE(std::regex_match(StringUtil::getSystemTime("%F %T"), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")));
  EXPECT_EQ(StringUtil::getSystemTime(std::string(100, 'x')), "");

  const std::string seen = StringUtil::setLastSeenOfServer();
  EXPECT_TRUE(std::regex_match(seen, std::regex(" (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d, \\d\\d:\\d\\d ")))
      << seen;
  EXPECT_TRUE(log_.keeper->has(kLogInfo, "ulvor::ulvorlink::StringUtil::setLastSeenOfServer", "Last seen : " + seen));
}

TEST_F(StringUtilTest, ReadsDayFirstLocalTimes) {
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(StringUtil::convertStringToTime("03/05/2024 14:07:00"), 1714745220);
  EXPECT_EQ(StringUtil::convertStringToTime("29/02/2024"), 1709164800);
  if (oldTz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(StringUtilTest, ReadsEnvironmentAndCommandOutput) {
  ::setenv("ULVOR_TEST_SHORT", "value", 1);
  ::setenv("ULVOR_TEST_LONG", std::string(260, 'v').c_str(), 1);
  EXPECT_EQ(StringUtil::getEnvironmentVariable("ULVOR_TEST_SHORT"), "value");
  EXPECT_EQ(StringUtil::getEnvironmentVariable("ULVOR_TEST_LONG"), "");
  EXPECT_EQ(StringUtil::getEnvironmentVariable("ULVOR_TEST_UNSET_VARIABLE"), "");
  ::unsetenv("ULVOR_TEST_SHORT");
  ::unsetenv("ULVOR_TEST_LONG");

  const std::string longLine(300, 'z');
  EXPECT_EQ(StringUtil::getOutputOfCommand("printf 'a\\nb'; printf " + longLine), "a\nb" + longLine);
  EXPECT_EQ(StringUtil::getOutputOfCommand("true"), "");
}

}  // namespace
}  // namespace ulvor::ulvorlink
