// Received reports of any length and content: the acceptance checks, the payload view and
// the answer and event rules never read outside the report, and a report they accept has
// a payload inside it whose CRC matches.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dci/common/checksum.h"
#include "dci/qtil/qtil_datagram_io.h"
#include "dci/qtil/qtil_packet.h"

using namespace ulvor::dci;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that a read past the end is one past the fuzzer's own buffer.
    const std::vector<std::uint8_t> report(data, data + size);
    const QtilReceivedPacket packet(BufferView(report.data(), report.size()));
    const bool valid = packet.validate();
    const BufferView payload = packet.get_payload();
    if (valid) {
        if (payload.data() + payload.size() > report.data() + report.size() ||
            crc8(payload.data(), payload.size()) != report[qtil_offset::crc]) {
            __builtin_trap();
        }
    }
    static const auto answer = get_qtil_response_filter({{0x0006, 0x0014}, 8, "[]"});
    static const auto events = get_qtil_events_filter(IQtilDatagramIO::pelnarparser_address_t{});
    const bool is_answer = answer(report);
    const bool is_event = events(report);
    if ((is_answer || is_event) && !valid) {
        __builtin_trap();
    }
    if (is_answer && is_event) {
        __builtin_trap();
    }
    return 0;
}
