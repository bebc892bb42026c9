#pragma once
// A device's firmware version: its numbers (most significant first), the formatter that
// turns them into the text the family's tools show, and the family that made it.
// Versions of one family compare number by number; comparing two valid versions of
// different families throws. A plain copyable value without locks.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::dci {

class FirmwareVersion {
public:
    enum class family_e : std::int32_t {
        quelb = 0,
        rtx = 1,
        cxnt = 2,
        cxnt31993 = 3,
        four_part = 4,
        cxnt31993_dsp = 5,
        rtx_fw = 6,
        qtil_sw = 7,
        trennic = 8,
        qtil_protocol = 9,
        xandrel = 10,
        usb_bcd = 11,
        empty = 12,
        ykush = 13,
        nxp = 14,
    };

    using numbers_t = std::vector<std::uint32_t>;
    using formatter_t = std::function<std::string(const numbers_t&)>;

    // The empty version: no numbers, empty text, not valid.
    FirmwareVersion();
    FirmwareVersion(family_e family, formatter_t formatter, std::uint16_t a, std::uint16_t b,
                    std::uint16_t c, std::uint16_t d);
    FirmwareVersion(family_e family, formatter_t formatter, numbers_t numbers);

    static FirmwareVersion quelb(std::uint16_t a, std::uint16_t b, std::uint16_t c);
    static FirmwareVersion parse_rtx(std::uint8_t hi, std::uint8_t lo);
    static FirmwareVersion make_rtx(std::uint16_t v);
    static FirmwareVersion cxnt(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    static FirmwareVersion cxnt31993(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    static FirmwareVersion four_part(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
    static FirmwareVersion cxnt31993_dsp(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                         std::uint16_t d, std::uint16_t e);
    // Three numbers that already hold BCD digits.
    static FirmwareVersion parse_rtx_fw(std::uint16_t a, std::uint16_t b, std::uint16_t c);
    // Three plain decimal numbers, stored as BCD so they read back as given.
    static FirmwareVersion make_rtx_fw(std::uint16_t a, std::uint16_t b, std::uint16_t c);
    static FirmwareVersion qtil_sw(std::uint16_t a, std::uint16_t b, std::uint16_t c);
    static FirmwareVersion trennic(std::uint16_t a, std::uint16_t b, std::uint16_t c);
    static FirmwareVersion qtil_protocol(std::uint16_t a, std::uint16_t b, std::uint16_t c);
    // A USB release number cut into 4, 8 and 4 bits.
    static FirmwareVersion xandrel(std::uint16_t release);
    // A USB release number cut into 8, 4 and 4 bits.
    static FirmwareVersion usb_bcd(std::uint16_t release);
    static FirmwareVersion ykush(std::uint8_t a, std::uint8_t b, std::uint8_t c);
    static FirmwareVersion nxp(std::uint16_t major, std::uint16_t minor);
    // "major.minor" in decimal; any other text logs an error and gives the empty version.
    static FirmwareVersion nxp(std::string_view text);

    std::string to_string() const;
    bool is_valid() const { return family_ != family_e::empty; }
    family_e family() const { return family_; }
    const numbers_t& numbers() const { return numbers_; }

    // -1, 0 or 1; the empty version is below every valid one. Throws dci_exception
    // InvalidParameter for two valid versions of different families.
    int compare(const FirmwareVersion& other) const;
    // -1 for the empty version, else the dotted-text comparison of to_string() and text.
    int compare_text(std::string_view text) const;

    friend bool operator==(const FirmwareVersion& a, const FirmwareVersion& b) { return a.compare(b) == 0; }
    friend bool operator!=(const FirmwareVersion& a, const FirmwareVersion& b) { return a.compare(b) != 0; }
    friend bool operator<(const FirmwareVersion& a, const FirmwareVersion& b) { return a.compare(b) < 0; }
    friend bool operator<=(const FirmwareVersion& a, const FirmwareVersion& b) { return a.compare(b) < 1; }
    friend bool operator>(const FirmwareVersion& a, const FirmwareVersion& b) { return a.compare(b) > 0; }
    friend bool operator>=(const FirmwareVersion& a, const FirmwareVersion& b) { return a.compare(b) >= 0; }

private:
    numbers_t numbers_;
    formatter_t formatter_;
    family_e family_;
};

// Decimal digits of x, each in its own 4-bit field: bcd(10) == 0x10.
std::uint32_t bcd(std::uint32_t x);

}  // namespace ulvor::dci
