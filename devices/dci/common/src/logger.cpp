#include "dci/common/logger.h"

#include <mutex>

namespace ulvor::dci {

namespace {

struct holder_t {
    std::mutex mutex;
    std::shared_ptr<Logger> logger;
};

holder_t& holder() {
    static holder_t instance;
    return instance;
}

std::shared_ptr<Logger> current_logger() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    return h.logger;
}

using level_fn = void (Logger::*)(const char*, ...);

void write_line(level_fn level, fmt::string_view format, fmt::format_args args) noexcept {
    std::shared_ptr<Logger> logger = current_logger();
    if (!logger) {
        return;
    }
    try {
        const std::string message = fmt::vformat(format, args);
        const std::string& context = thread_log_context();
        // The message is an argument, never the format, so a % in it arrives unchanged.
        ((*logger).*level)("[%s]: %s", context.c_str(), message.c_str());
    } catch (...) {
        // A line that cannot be formatted or written is lost; device code never sees it.
    }
}

}  // namespace

void GlobalLogger::set_logger(std::shared_ptr<Logger> logger) {
    const bool installed = static_cast<bool>(logger);
    {
        auto& h = holder();
        std::lock_guard lock(h.mutex);
        h.logger.swap(logger);
    }
    // The previous logger, if this was its last reference, goes here, outside the lock.
    logger.reset();
    if (installed) {
        info("Logging started. DCI version: {}.{}.{}.{}", dci_version[0], dci_version[1], dci_version[2],
             dci_version[3]);
    }
}

bool GlobalLogger::has_logger() {
    return static_cast<bool>(current_logger());
}

void GlobalLogger::vtrace(fmt::string_view f, fmt::format_args a) noexcept { write_line(&Logger::trace, f, a); }
void GlobalLogger::vdebug(fmt::string_view f, fmt::format_args a) noexcept { write_line(&Logger::debug, f, a); }
void GlobalLogger::vinfo(fmt::string_view f, fmt::format_args a) noexcept { write_line(&Logger::info, f, a); }
void GlobalLogger::vwarning(fmt::string_view f, fmt::format_args a) noexcept { write_line(&Logger::warning, f, a); }
void GlobalLogger::verror(fmt::string_view f, fmt::format_args a) noexcept { write_line(&Logger::error, f, a); }
void GlobalLogger::vcritical(fmt::string_view f, fmt::format_args a) noexcept { write_line(&Logger::critical, f, a); }

std::string& thread_log_context() {
    thread_local std::string context;
    return context;
}

}  // namespace ulvor::dci
