#pragma once
// The device library's logging. The host implements Logger and installs it once with
// GlobalLogger::set_logger; until then, and whenever none is installed, every log call
// returns at once without formatting. Any thread may log at any time: the holder's mutex
// guards only the pointer, so the installed Logger is called from many threads at once
// and must be safe for that. A line reaches the Logger as the printf-style format
// "[%s]: %s" with the calling thread's log context and the fmt-formatted message.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

// Implemented by the host; filtering by level is its business.
class Logger {
public:
    enum class warning_level_e : std::int32_t {
        All = 0,
        Trace = 1,
        Debug = 5,
        Information = 10,
        Warning = 50,
        Error = 100,
        Critical = 500,
        None = 1000,
    };

    virtual ~Logger() = default;
    virtual void set_level(warning_level_e level) = 0;
    // Each takes a printf-style format whose %s arguments are narrow (UTF-8) C strings.
    virtual void trace(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void debug(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void warning(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void error(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void critical(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// The library's version as the first log line after installing a logger shows it.
inline constexpr std::uint16_t dci_version[4] = {26, 7, 1, 4};

// The process-wide holder of the installed Logger. A log call never throws: a message
// that cannot be formatted, or a Logger that throws, loses that one line.
class GlobalLogger {
public:
    GlobalLogger() = delete;

    // Installs the logger (an empty pointer removes the installed one) and then writes
    // "Logging started. DCI version: 26.7.1.4" at information level through it.
    static void set_logger(std::shared_ptr<Logger> logger);

    static void vtrace(fmt::string_view format, fmt::format_args args) noexcept;
    static void vdebug(fmt::string_view format, fmt::format_args args) noexcept;
    static void vinfo(fmt::string_view format, fmt::format_args args) noexcept;
    static void vwarning(fmt::string_view format, fmt::format_args args) noexcept;
    static void verror(fmt::string_view format, fmt::format_args args) noexcept;
    static void vcritical(fmt::string_view format, fmt::format_args args) noexcept;

    template <typename... Args>
    static void trace(fmt::format_string<Args...> format, Args&&... args) noexcept {
        vtrace(format, fmt::make_format_args(args...));
    }
    template <typename... Args>
    static void debug(fmt::format_string<Args...> format, Args&&... args) noexcept {
        vdebug(format, fmt::make_format_args(args...));
    }
    template <typename... Args>
    static void info(fmt::format_string<Args...> format, Args&&... args) noexcept {
        vinfo(format, fmt::make_format_args(args...));
    }
    template <typename... Args>
    static void warning(fmt::format_string<Args...> format, Args&&... args) noexcept {
        vwarning(format, fmt::make_format_args(args...));
    }
    template <typename... Args>
    static void error(fmt::format_string<Args...> format, Args&&... args) noexcept {
        verror(format, fmt::make_format_args(args...));
    }
    template <typename... Args>
    static void critical(fmt::format_string<Args...> format, Args&&... args) noexcept {
        vcritical(format, fmt::make_format_args(args...));
    }

    // Whether a logger is installed; lets callers skip building costly arguments.
    static bool has_logger();
};

// The calling thread's log context: empty until the thread sets it; a WorkerThread sets
// it to the worker's name before the worker's function runs.
std::string& thread_log_context();

inline constexpr enum_name_entry<Logger::warning_level_e> logger_warning_level_e_names[] = {
    {Logger::warning_level_e::All, "All"},
    {Logger::warning_level_e::Trace, "Trace"},
    {Logger::warning_level_e::Debug, "Debug"},
    {Logger::warning_level_e::Information, "Information"},
    {Logger::warning_level_e::Warning, "Warning"},
    {Logger::warning_level_e::Error, "Error"},
    {Logger::warning_level_e::Critical, "Critical"},
    {Logger::warning_level_e::None, "None"},
};

template <>
struct enum_names<Logger::warning_level_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::Logger::warning_level_e";
    static const enum_name_table<Logger::warning_level_e>& table();
};

}  // namespace ulvor::dci
