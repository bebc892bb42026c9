/*
 * Checks the path from a log call or an error to the text that results. GlobalLogger formats a
 * message, puts the thread's context in front and hands it to the one installed logger, which is
 * process-wide state, so the tests remove or scope what they install. The error tests cover the
 * mapping of system codes to results and the exceptions that carry them. The text tests cover
 * decoding to UTF-8, where bad input becomes replacement characters, and the fixed formats of
 * addresses and ids.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using level = Logger::warning_level_e;

TEST(GlobalLogger, InstallingWritesTheVersionLineOnHostThreads) {
    auto logger = std::make_shared<test::RecordingLogger>();
    GlobalLogger::set_logger(logger);
    // Removing the logger adds no line to the old one, as the count below shows.
    GlobalLogger::set_logger(nullptr);
    const auto lines = logger->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, level::Information);
    // The brackets are empty because this thread has set no log context.
    EXPECT_EQ(lines[0].text, "[]: Logging started. DCI version: 26.7.1.4");
}

TEST(GlobalLogger, MessagePercentSignsReachTheLoggerUnchanged) {
    test::ScopedRecordingLogger log;
    // Loggers take printf-style arguments, so a percent sign passed on as part of a format would
    // be read as a conversion. Here one comes from the argument and two from the format, and all
    // must survive.
    GlobalLogger::warning("Class::method: {} %s %d", "50%");
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "[]: Class::method: 50% %s %d");
    EXPECT_EQ(log->lines()[0].level, level::Warning);
}

TEST(GlobalLogger, EachLevelReachesItsOperation) {
    test::ScopedRecordingLogger log;
    GlobalLogger::trace("t");
    GlobalLogger::debug("d");
    GlobalLogger::info("i");
    GlobalLogger::warning("w");
    GlobalLogger::error("e");
    GlobalLogger::critical("c");
    const auto lines = log->lines();
    ASSERT_EQ(lines.size(), 6u);
    const level expected[] = {level::Trace, level::Debug, level::Information, level::Warning, level::Error, level::Critical};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(lines[i].level, expected[i]);
    }
}

TEST(GlobalLogger, BadFormatNeverThrowsWithOrWithoutALogger) {
    // vinfo takes the format at run time together with erased arguments, so the malformed text
    // gets as far as formatting.
    EXPECT_NO_THROW(GlobalLogger::vinfo("unmatched } {", fmt::make_format_args()));
    test::ScopedRecordingLogger log;
    EXPECT_NO_THROW(GlobalLogger::vinfo("unmatched } {", fmt::make_format_args()));
    // A message that cannot be formatted is dropped whole and does not arrive in part.
    EXPECT_TRUE(log->lines().empty());
}

TEST(GlobalLogger, ThrowingLoggerDoesNotReachTheCaller) {
    struct ThrowingLogger : test::RecordingLogger {
        // Just the error operation throws, so the information line written on installing still
        // passes.
        void error(const char*, ...) override { throw std::runtime_error("sink failed"); }
    };
    GlobalLogger::set_logger(std::make_shared<ThrowingLogger>());
    EXPECT_NO_THROW(GlobalLogger::error("x"));
    // The logger outlives the test's scope unless it is removed here, and later error lines would
    // run into it.
    GlobalLogger::set_logger(nullptr);
}

TEST(GlobalLogger, LoggersCanBeReplacedWhileOtherThreadsLog) {
    auto first = std::make_shared<test::RecordingLogger>();
    auto second = std::make_shared<test::RecordingLogger>();
    GlobalLogger::set_logger(first);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            thread_log_context() = "w" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                GlobalLogger::debug("line {}", i);
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        // Even rounds install the second logger and odd rounds the first, so some logger is in
        // place for as long as the threads write.
        GlobalLogger::set_logger(i % 2 ? first : second);
    }
    // Join before removing the logger; a line written with none installed would be missing from
    // the sum.
    for (auto& t : threads) {
        t.join();
    }
    GlobalLogger::set_logger(nullptr);
    // Every line went whole to one of the two loggers.
    EXPECT_EQ(first->count(level::Debug) + second->count(level::Debug), 800u);
}

TEST(Errors, OsErrorsMapToTheirResults) {
    struct case_t {
        std::uint32_t code;
        result_e result;
    };
    const case_t cases[] = {
        {0, result_e::Success},         {87, result_e::InvalidParameter}, {2, result_e::DeviceRemoved},
        {55, result_e::DeviceRemoved},  {433, result_e::DeviceRemoved},   {1167, result_e::DeviceRemoved},
        {1617, result_e::DeviceRemoved}, {121, result_e::IoTimedOut},     {258, result_e::IoTimedOut},
        {995, result_e::IoAborted},     {13, result_e::IoError},          {31, result_e::IoError},
        {997, result_e::IoPending},     {23, result_e::IoCRCError},       {1168, result_e::IoNotFound},
        {1170, result_e::IoNotFound},
    };
    test::ScopedRecordingLogger log;
    for (const auto& c : cases) {
        EXPECT_EQ(map_os_error(c.code), c.result) << c.code;
    }
    // Known codes map silently, including 13 and 31, which give IoError just as an unknown code
    // does. The critical line is what tells the two cases apart.
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(map_os_error(5), result_e::IoError);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].level, level::Critical);
    EXPECT_EQ(log->lines()[0].text, "[]: PDeviceIO:: unexpected error code 5 - fix in source code");
}

TEST(Errors, ErrnoValuesMapLikeTheirWindowsTwins) {
    struct case_t {
        int value;
        result_e result;
    };
    const case_t cases[] = {
        {0, result_e::Success},          {EINVAL, result_e::InvalidParameter}, {ENODEV, result_e::DeviceRemoved},
        {ENOENT, result_e::DeviceRemoved}, {ENXIO, result_e::DeviceRemoved},   {ESHUTDOWN, result_e::DeviceRemoved},
        {ETIMEDOUT, result_e::IoTimedOut}, {ECANCELED, result_e::IoAborted},   {EIO, result_e::IoError},
        {EINPROGRESS, result_e::IoPending}, {EBADMSG, result_e::IoCRCError},   {ENODATA, result_e::IoNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map_errno(c.value), c.result) << c.value;
    }
}

TEST(Errors, SystemErrorCarriesMappedCodeAndDescribedMessage) {
    const dci_system_error e(std::error_code(ETIMEDOUT, std::system_category()), "Could not request device HID caps");
    EXPECT_EQ(e.code(), result_e::IoTimedOut);
    const std::string expected = "dci_system_error exception: 'Could not request device HID caps', OS error message: '" +
                                 std::system_category().message(ETIMEDOUT) + " (0x6e)'";
    EXPECT_EQ(e.message(), expected);
    EXPECT_STREQ(e.what(), expected.c_str());
    EXPECT_EQ(fmt::format("{}", std::error_code(-2, std::system_category())).substr(0, 1).empty(), false);
    // A negative code keeps its sign in front of the hex digits and is not shown as a large
    // unsigned number.
    EXPECT_TRUE(fmt::format("{}", std::error_code(-2, std::system_category())).ends_with("(-0x2)"));
}

TEST(Errors, ExceptionFromInvalidUtf8KeepsItsCodeAndAValidText) {
    const dci_exception e(result_e::IoError, std::string("bad \xFF\xFE text"));
    EXPECT_EQ(e.code(), result_e::IoError);
    // Each of the two bad bytes becomes its own U+FFFD, the bytes EF BF BD, and the text around
    // them stays.
    EXPECT_STREQ(e.what(), "bad \xEF\xBF\xBD\xEF\xBF\xBD text");
    const dci_exception copy = e;
    EXPECT_EQ(copy.code(), result_e::IoError);
    EXPECT_EQ(copy.message(), e.message());
}

TEST(Text, Utf16UnitsDecodeUpToTheFirstZero) {
    const std::uint16_t units[] = {0x41, 0x42, 0, 0x43};
    // The zero ends the text even though the count allows one more unit.
    EXPECT_EQ(wstring_from_utf16(units, 4), "AB");
    EXPECT_EQ(wstring_from_utf16(units, 0), "");
    const std::uint16_t pair[] = {0xD83D, 0xDE00, 0x00E9};
    // The two surrogates join to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes
    // in UTF-8.
    EXPECT_EQ(wstring_from_utf16(pair, 3), "\xF0\x9F\x98\x80\xC3\xA9");
    const std::uint16_t lone[] = {0xD83D, 0x41};
    // The literal is split because A is a hex digit and would otherwise become part of the last
    // escape. The unit after the lone surrogate must still be decoded.
    EXPECT_EQ(wstring_from_utf16(lone, 2), "\xEF\xBF\xBD" "A");
    const std::uint8_t le[] = {0x48, 0x00, 0x69, 0x00};
    // The count is in 16-bit units, so 2 covers all four bytes.
    EXPECT_EQ(wstring_from_utf16le(le, 2), "Hi");
}

TEST(Text, ValidUtf8PassesUnchanged) {
    const std::string text = "Jabra \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(to_utf8(text), text);
    EXPECT_EQ(ansi_to_utf8(text), text);
    EXPECT_EQ(to_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong form
}

TEST(Text, AddressesUsagesAndHardwareIds) {
    EXPECT_EQ(format_dect_address({1, 2, 3, 4, 5}), "1-2-3-4-5");
    const bd_address_t bd = {0x00, 0x02, 0x5b, 0x00, 0xa5, 0xa5};
    EXPECT_EQ(format_bd_address(bd), "00:02:5b:00:a5:a5");
    // The groups are decimal and run from the end of the address to its start: 0xa5a5 is 42405,
    // 0x5b is 91 and 0x0002 is 2.
    EXPECT_EQ(format_address_groups(bd), "0-42405-91-2");
    EXPECT_EQ(format_usage({0xFF58, 1}), "0xff58:0x0001");
    EXPECT_EQ(fmt::format("{}", usage_t{0x000B, 5}), "0x000b:0x0005");
    EXPECT_EQ(format_hardware_id(0x1395, 0x74, 0), "0x1395:0x0074:0x0000");
}

}  // namespace
}  // namespace ulvor::dci
