// Version texts from devices and bundles: parsing, comparison and the two-number text
// form must reject bad input with their documented exceptions only.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "dci/common/firmware_version.h"
#include "dci/common/version_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = size / 2;
    std::vector<std::uint16_t> numbers;
    for (const bool hex : {false, true}) {
        try {
            ulvor::dci::parse_version_numbers(text, numbers, hex);
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
    }
    try {
        (void)ulvor::dci::compare_version_texts(text.substr(0, cut), text.substr(cut));
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    const auto version = ulvor::dci::FirmwareVersion::nxp(text);
    (void)version.to_string();
    (void)ulvor::dci::is_printable_text(text);
    return 0;
}
