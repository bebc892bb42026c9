// Event payloads of any length and content: the decoder answers an event, nothing, or the
// invalid-packet error for a known event cut short; it never reads outside the payload.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dci/common/errors.h"
#include "dci/qtil/qtil_event_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> payload(data, data + size);
    try {
        const auto event = ulvor::dci::decode_qtil_event(payload.data(), payload.size());
        if (event && event->index() == std::variant_size_v<ulvor::dci::qtil_event_t> - 1) {
            __builtin_trap();  // the reserved position is never decoded
        }
    } catch (const ulvor::dci::dci_exception& e) {
        if (e.code() != ulvor::dci::result_e::CommandInvalidPacket) {
            __builtin_trap();
        }
    }
    return 0;
}
