#include "dci/common/firmware_version.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/version_text.h"

namespace ulvor::dci {

namespace {

using numbers_t = FirmwareVersion::numbers_t;

// Each formatter writes exactly as many numbers as it has places.
std::string dotted_decimal_3(const numbers_t& n) { return fmt::format("{}.{}.{}", n.at(0), n.at(1), n.at(2)); }
std::string dotted_hex_3(const numbers_t& n) { return fmt::format("{:x}.{:x}.{:x}", n.at(0), n.at(1), n.at(2)); }
std::string dotted_decimal_4(const numbers_t& n) {
    return fmt::format("{}.{}.{}.{}", n.at(0), n.at(1), n.at(2), n.at(3));
}
std::string decimal_hex_build(const numbers_t& n) {
    return fmt::format("{}.{}.{}.{:x}", n.at(0), n.at(1), n.at(2), n.at(3));
}
std::string conexant(const numbers_t& n) {
    return fmt::format("{:02X}.{:02X}.{:02X}.{:x}", n.at(0), n.at(1), n.at(2), n.at(3));
}
std::string dotted_decimal_5(const numbers_t& n) {
    return fmt::format("{}.{}.{}.{}.{}", n.at(0), n.at(1), n.at(2), n.at(3), n.at(4));
}
std::string dotted_decimal_2(const numbers_t& n) { return fmt::format("{}.{}", n.at(0), n.at(1)); }
std::string rtx_module(const numbers_t& n) { return fmt::format("{:x}{:02x}", n.at(0), n.at(1)); }
std::string empty_text(const numbers_t&) { return {}; }

using family_e = FirmwareVersion::family_e;

}  // namespace

std::uint32_t bcd(std::uint32_t x) {
    std::uint32_t result = 0;
    std::uint32_t multiplier = 1;
    while (x != 0) {
        result += (x % 10) * multiplier;
        multiplier <<= 4;
        x /= 10;
    }
    return result;
}

FirmwareVersion::FirmwareVersion() : formatter_(empty_text), family_(family_e::empty) {}

FirmwareVersion::FirmwareVersion(family_e family, formatter_t formatter, std::uint16_t a, std::uint16_t b,
                                 std::uint16_t c, std::uint16_t d)
    : numbers_{a, b, c, d}, formatter_(std::move(formatter)), family_(family) {}

FirmwareVersion::FirmwareVersion(family_e family, formatter_t formatter, numbers_t numbers)
    : numbers_(std::move(numbers)), formatter_(std::move(formatter)), family_(family) {}

FirmwareVersion FirmwareVersion::quelb(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return {family_e::quelb, dotted_decimal_3, numbers_t{a, b, c}};
}
FirmwareVersion FirmwareVersion::parse_rtx(std::uint8_t hi, std::uint8_t lo) {
    return {family_e::rtx, rtx_module, numbers_t{hi, lo}};
}
FirmwareVersion FirmwareVersion::make_rtx(std::uint16_t v) {
    return {family_e::rtx, rtx_module, numbers_t{static_cast<std::uint32_t>(v >> 8), static_cast<std::uint32_t>(v & 0xFF)}};
}
FirmwareVersion FirmwareVersion::cxnt(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return {family_e::cxnt, conexant, a, b, c, d};
}
FirmwareVersion FirmwareVersion::cxnt31993(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return {family_e::cxnt31993, decimal_hex_build, a, b, c, d};
}
FirmwareVersion FirmwareVersion::four_part(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return {family_e::four_part, dotted_decimal_4, a, b, c, d};
}
FirmwareVersion FirmwareVersion::cxnt31993_dsp(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                                               std::uint16_t e) {
    return {family_e::cxnt31993_dsp, dotted_decimal_5, numbers_t{a, b, c, d, e}};
}
FirmwareVersion FirmwareVersion::parse_rtx_fw(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return {family_e::rtx_fw, dotted_hex_3, numbers_t{a, b, c}};
}
FirmwareVersion FirmwareVersion::make_rtx_fw(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return {family_e::rtx_fw, dotted_hex_3, numbers_t{bcd(a), bcd(b), bcd(c)}};
}
FirmwareVersion FirmwareVersion::qtil_sw(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return {family_e::qtil_sw, dotted_decimal_3, numbers_t{a, b, c}};
}
FirmwareVersion FirmwareVersion::trennic(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return {family_e::trennic, dotted_decimal_3, numbers_t{a, b, c}};
}
FirmwareVersion FirmwareVersion::qtil_protocol(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return {family_e::qtil_protocol, dotted_decimal_3, numbers_t{a, b, c}};
}
FirmwareVersion FirmwareVersion::xandrel(std::uint16_t v) {
    return {family_e::xandrel, dotted_hex_3,
            numbers_t{static_cast<std::uint32_t>(v >> 12), static_cast<std::uint32_t>((v >> 4) & 0xFF),
                      static_cast<std::uint32_t>(v & 0xF)}};
}
FirmwareVersion FirmwareVersion::usb_bcd(std::uint16_t v) {
    return {family_e::usb_bcd, dotted_hex_3,
            numbers_t{static_cast<std::uint32_t>(v >> 8), static_cast<std::uint32_t>((v >> 4) & 0xF),
                      static_cast<std::uint32_t>(v & 0xF)}};
}
FirmwareVersion FirmwareVersion::ykush(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return {family_e::ykush, dotted_decimal_3, numbers_t{a, b, c}};
}
FirmwareVersion FirmwareVersion::nxp(std::uint16_t major, std::uint16_t minor) {
    return {family_e::nxp, dotted_decimal_2, numbers_t{major, minor}};
}

FirmwareVersion FirmwareVersion::nxp(std::string_view text) {
    static const std::regex pattern(R"(^(\d+)\.(\d+)$)", std::regex::ECMAScript);
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, pattern)) {
        GlobalLogger::error(
            "FirmwareVersion::nxp: firmware version '{}' is not valid, continue with an empty firmware version", text);
        return {};
    }
    auto to_u16 = [](const auto& group, std::uint16_t& out) {
        const char* first = &*group.first;
        const char* last = first + group.length();
        auto [ptr, ec] = std::from_chars(first, last, out, 10);
        return ec == std::errc() && ptr == last;
    };
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    if (!to_u16(match[1], major)) {
        GlobalLogger::error(
            "FirmwareVersion::nxp: firmware major version '{}' is invalid, continue with an empty firmware version",
            text);
        return {};
    }
    if (!to_u16(match[2], minor)) {
        GlobalLogger::error(
            "FirmwareVersion::nxp: firmware minor version '{}' is invalid, continue with an empty firmware version",
            text);
        return {};
    }
    return nxp(major, minor);
}

std::string FirmwareVersion::to_string() const {
    return formatter_ ? formatter_(numbers_) : std::string();
}

int FirmwareVersion::compare(const FirmwareVersion& other) const {
    if (family_ != other.family_) {
        if (family_ == family_e::empty) {
            return -1;
        }
        if (other.family_ == family_e::empty) {
            return 1;
        }
        throw dci_exception(
            result_e::InvalidParameter,
            fmt::format("FirmwareVersion:: cannot compare firmware version between two different family of devices "
                        "({} vs {})",
                        static_cast<std::int32_t>(family_), static_cast<std::int32_t>(other.family_)));
    }
    if (numbers_ == other.numbers_) {
        return 0;
    }
    const auto [mine, theirs] = std::mismatch(numbers_.begin(), numbers_.end(), other.numbers_.begin(),
                                              other.numbers_.end());
    if (mine != numbers_.end() && theirs != other.numbers_.end()) {
        return *mine < *theirs ? -1 : 1;
    }
    return numbers_.size() < other.numbers_.size() ? -1 : 1;
}

int FirmwareVersion::compare_text(std::string_view text) const {
    if (!is_valid()) {
        return -1;
    }
    return compare_version_texts(to_string(), text);
}

}  // namespace ulvor::dci
