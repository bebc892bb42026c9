#pragma once
// Installs a Logger that keeps every line (level and rendered text) for the life of the
// object, so tests can look for the lines the library writes.

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/logger.h"

namespace ulvor::dci::testing {

class LineRecorder : public Logger {
public:
    using level_t = warning_level_e;
    struct line_t {
        level_t level;
        std::string text;
    };

    void set_level(level_t) override {}
#define ULVOR_RECORD_LEVEL(fn, lvl)       \
    void fn(const char* f, ...) override { \
        va_list args;                      \
        va_start(args, f);                 \
        record(level_t::lvl, f, args);     \
        va_end(args);                      \
    }
    ULVOR_RECORD_LEVEL(trace, Trace)
    ULVOR_RECORD_LEVEL(debug, Debug)
    ULVOR_RECORD_LEVEL(info, Information)
    ULVOR_RECORD_LEVEL(warning, Warning)
    ULVOR_RECORD_LEVEL(error, Error)
    ULVOR_RECORD_LEVEL(critical, Critical)
#undef ULVOR_RECORD_LEVEL

    std::vector<line_t> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines whose text contains `part`, at `level` (any level when empty).
    int count(const std::string& part, std::optional<level_t> level = std::nullopt) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& l : lines_) {
            if (l.text.find(part) != std::string::npos && (!level || l.level == *level)) {
                ++n;
            }
        }
        return n;
    }

private:
    void record(level_t level, const char* format, va_list args) {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        std::lock_guard lock(mutex_);
        lines_.push_back({level, buffer});
    }
    mutable std::mutex mutex_;
    std::vector<line_t> lines_;
};

class RecordingLogger {
public:
    RecordingLogger() : recorder_(std::make_shared<LineRecorder>()) { GlobalLogger::set_logger(recorder_); }
    ~RecordingLogger() { GlobalLogger::set_logger(nullptr); }
    LineRecorder* operator->() const { return recorder_.get(); }

private:
    std::shared_ptr<LineRecorder> recorder_;
};

}  // namespace ulvor::dci::testing
