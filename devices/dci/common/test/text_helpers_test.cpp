#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "dci/common/deferred_call.h"
#include "dci/common/text.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

TEST(MaskSerialNumber, ShowsOnlyTheEndsOfLongerSerials) {
    struct {
        std::string serial;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"ABCD", "ABCD"},
        {"ABCDE", "****BCDE"},
        {"ABCDEFGH", "****EFGH"},
        {"0123456789ABCDE", "****BCDE"},
        {"0123456789ABCDEF", "012345****CDEF"},
        {"0123456789ABCDEFGHIJ", "012345****GHIJ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_serial_number(c.serial), c.shown) << c.serial;
    }
}

TEST(MaskSerialNumber, CountsCharactersNotBytes) {
    // Five characters, the first two of two bytes each: the mask keeps the last four whole.
    EXPECT_EQ(mask_serial_number("\xc3\xa9\xc3\xa9" "abc"), "****\xc3\xa9" "abc");
    EXPECT_EQ(mask_serial_number("\xc3\xa9\xc3\xa9"), "\xc3\xa9\xc3\xa9");
}

TEST(DeferredCall, RunsOnceAndLogsWhatTheActionThrows) {
    test::ScopedRecordingLogger log;
    int runs = 0;
    {
        deferred_call call([&runs] { ++runs; });
        call.run();
    }
    EXPECT_EQ(runs, 1);
    {
        deferred_call call([&runs] { ++runs; });
        call.release();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_NO_THROW({ deferred_call call([] { throw std::runtime_error("late"); }); });
    ASSERT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
    EXPECT_NE(log->lines().back().text.find("~deferred_call: caught deferred function exception - fix in source code: late"),
              std::string::npos);
}

}  // namespace
}  // namespace ulvor::dci
