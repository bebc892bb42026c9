/*
 * Six printf-style level methods feed one private formatter, which turns the arguments into text
 * and appends it with its level to a list under a mutex. Readers take the same mutex, so a test
 * can look at or count lines while other threads still log. The scoped holder hands the recorder
 * to the global logger on construction, gives tests access to it through pointer-like operators,
 * and calls the global setter with null on destruction.
 */
#pragma once
// A Logger that keeps every rendered line with its level, for tests; installed for the
// life of the fixture object and removed again afterwards.

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dci/common/logger.h"

namespace ulvor::dci::test {

class RecordingLogger : public Logger {
public:
    struct line_t {
        warning_level_e level;
        std::string text;
    };

    // Does nothing, so lines of every level are kept whatever level is asked for.
    void set_level(warning_level_e) override {}
    void trace(const char* f, ...) override {
        va_list args;
        va_start(args, f);
        record(warning_level_e::Trace, f, args);
        va_end(args);
    }
    void debug(const char* f, ...) override {
        va_list args;
        va_start(args, f);
        record(warning_level_e::Debug, f, args);
        va_end(args);
    }
    void info(const char* f, ...) override {
        va_list args;
        va_start(args, f);
        record(warning_level_e::Information, f, args);
        va_end(args);
    }
    void warning(const char* f, ...) override {
        va_list args;
        va_start(args, f);
        record(warning_level_e::Warning, f, args);
        va_end(args);
    }
    void error(const char* f, ...) override {
        va_list args;
        va_start(args, f);
        record(warning_level_e::Error, f, args);
        va_end(args);
    }
    void critical(const char* f, ...) override {
        va_list args;
        va_start(args, f);
        record(warning_level_e::Critical, f, args);
        va_end(args);
    }

    // Returns a copy made under the lock, so the caller can walk it while logging goes on.
    std::vector<line_t> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    std::size_t count(warning_level_e level) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& l : lines_) {
            n += l.level == level ? 1 : 0;
        }
        return n;
    }

private:
    void record(warning_level_e level, const char* format, va_list args) __attribute__((format(printf, 3, 0))) {
        char buffer[4096];
        // Text beyond 4095 characters is cut, since vsnprintf keeps one byte for the terminator.
        // Formatting uses a local buffer, so the lock is needed only for the append.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        std::lock_guard lock(mutex_);
        lines_.push_back({level, buffer});
    }

    mutable std::mutex mutex_;
    std::vector<line_t> lines_;
};

// Installs a RecordingLogger for its own lifetime; lines start empty.
class ScopedRecordingLogger {
public:
    ScopedRecordingLogger() : logger_(std::make_shared<RecordingLogger>()) {
        GlobalLogger::set_logger(logger_);
        // Clearing after the installation also drops anything recorded while set_logger ran.
        logger_->clear();
    }
    // Passes nullptr rather than the logger that was set before, so two of these objects must not
    // overlap.
    ~ScopedRecordingLogger() { GlobalLogger::set_logger(nullptr); }
    RecordingLogger& operator*() const { return *logger_; }
    RecordingLogger* operator->() const { return logger_.get(); }

private:
    std::shared_ptr<RecordingLogger> logger_;
};

}  // namespace ulvor::dci::test
