#pragma once
// How library types look in log texts beyond the named enums: OS errors as
// "<system message> (<value as signed hex>)", HID usages as 0xff58:0x0001.

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "dci/common/text.h"

template <>
struct fmt::formatter<std::error_code> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const std::error_code& error, FormatContext& ctx) const -> decltype(ctx.out()) {
        const std::string text =
            fmt::format("{} ({:#x})", ulvor::dci::from_ansi(error.message()), static_cast<int>(error.value()));
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};

template <>
struct fmt::formatter<ulvor::dci::usage_t> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const ulvor::dci::usage_t& usage, FormatContext& ctx) const -> decltype(ctx.out()) {
        return fmt::formatter<std::string_view>::format(ulvor::dci::format_usage(usage), ctx);
    }
};
