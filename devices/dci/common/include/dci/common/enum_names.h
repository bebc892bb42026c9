#pragma once
// Readable names for the device library's enums: value to name (with a fallback text or
// failing), name to value (failing or with a success flag), and an fmt formatter that
// writes a named enum by name in an empty replacement field and as a number under any
// format spec. An enum joins by specialising enum_names<E> with its qualified type name
// and its table; the tables are filled once on first use and only read afterwards, so
// every function here may be called from any thread.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace ulvor::dci {

// One (value, name) row of the list that fills a name table.
template <typename E>
struct enum_name_entry {
    E value;
    std::string_view name;
};

// A name table, ordered by the enum's numeric value.
template <typename E>
using enum_name_table = std::map<E, std::string>;

// Builds a table from its list. A value given twice keeps its first name; the later
// name is in the table in neither direction.
template <typename E>
enum_name_table<E> make_enum_name_table(std::span<const enum_name_entry<E>> entries) {
    enum_name_table<E> table;
    for (const auto& entry : entries) {
        table.emplace(entry.value, std::string(entry.name));
    }
    return table;
}

// Specialised for every named enum with:
//   static constexpr std::string_view type_name;   // "enum ulvor::dci::result_e"
//   static const enum_name_table<E>& table();
template <typename E>
struct enum_names;

template <typename E>
concept named_enum = std::is_enum_v<E> && requires {
    { enum_names<E>::type_name } -> std::convertible_to<std::string_view>;
    { enum_names<E>::table() } -> std::same_as<const enum_name_table<E>&>;
};

namespace detail {

// Text forms of an enum value: decimal (signed for signed enums, unsigned otherwise) and
// the unsigned bit pattern of the enum's width in lower-case hex.
template <typename E>
std::string enum_decimal(E value) {
    using U = std::underlying_type_t<E>;
    if constexpr (std::is_signed_v<U>) {
        return fmt::format("{}", static_cast<std::int64_t>(static_cast<U>(value)));
    } else {
        return fmt::format("{}", static_cast<std::uint64_t>(static_cast<U>(value)));
    }
}

template <typename E>
std::string enum_hex(E value) {
    using U = std::make_unsigned_t<std::underlying_type_t<E>>;
    return fmt::format("{:#x}", static_cast<std::uint64_t>(static_cast<U>(value)));
}

[[noreturn]] void throw_unknown_enum_value(const std::string& value, std::string_view type_name);
[[noreturn]] void throw_unknown_enum_name(std::string_view text, std::string_view type_name);

}  // namespace detail

// The value's name, or "(unknown value {}/{:#x})" for a value the table lacks.
template <named_enum E>
std::string to_string(E value) {
    const auto& table = enum_names<E>::table();
    if (auto it = table.find(value); it != table.end()) {
        return it->second;
    }
    return "(unknown value " + detail::enum_decimal(value) + "/" + detail::enum_hex(value) + ")";
}

// A reference to the value's name inside its table; throws dci_exception InvalidParameter
// for a value the table lacks.
template <named_enum E>
const std::string& enum_name(E value) {
    const auto& table = enum_names<E>::table();
    if (auto it = table.find(value); it != table.end()) {
        return it->second;
    }
    detail::throw_unknown_enum_value(detail::enum_decimal(value), enum_names<E>::type_name);
}

// The value whose name equals the text exactly (case-sensitive, no trimming), or false
// with `out` left as it was.
template <named_enum E>
bool try_from_string(std::string_view text, E& out) {
    for (const auto& [value, name] : enum_names<E>::table()) {
        if (name == text) {
            out = value;
            return true;
        }
    }
    return false;
}

// The value whose name equals the text; throws dci_exception InvalidParameter otherwise.
template <named_enum E>
E from_string(std::string_view text) {
    E value{};
    if (!try_from_string(text, value)) {
        detail::throw_unknown_enum_name(text, enum_names<E>::type_name);
    }
    return value;
}

// True when a device identifier carries the Ulvor USB vendor id as "VID_1395"
// (upper case, case-sensitive substring).
bool has_own_vendor_id(std::string_view text);

}  // namespace ulvor::dci

// Name mode for an empty spec, number mode (the underlying integer under the given
// integer spec) for any other.
template <typename E>
struct fmt::formatter<E, char, std::enable_if_t<ulvor::dci::named_enum<E>>> {
    using U = std::underlying_type_t<E>;
    using number_t = std::conditional_t<std::is_signed_v<U>, std::int64_t, std::uint64_t>;

    bool by_name = true;
    fmt::formatter<number_t, char> number;

    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) {
        auto it = ctx.begin();
        if (it == ctx.end() || *it == '}') {
            by_name = true;
            return it;
        }
        by_name = false;
        return number.parse(ctx);
    }

    template <typename FormatContext>
    auto format(E value, FormatContext& ctx) const -> decltype(ctx.out()) {
        if (by_name) {
            const std::string text = ulvor::dci::to_string(value);
            return std::copy(text.begin(), text.end(), ctx.out());
        }
        return number.format(static_cast<number_t>(static_cast<U>(value)), ctx);
    }
};
