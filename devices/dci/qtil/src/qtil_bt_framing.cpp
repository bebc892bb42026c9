#include "dci/qtil/qtil_bt_framing.h"

namespace ulvor::dci {

void qtil_bt_escape_frame(std::span<const std::uint8_t> data, bool leading_delimiter, std::vector<std::uint8_t>& out) {
    if (leading_delimiter) {
        out.push_back(qtil_bt_delimiter);
    }
    for (const std::uint8_t b : data) {
        if (b == qtil_bt_delimiter) {
            out.push_back(qtil_bt_escape);
            out.push_back(qtil_bt_escaped_delimiter);
        } else if (b == qtil_bt_escape) {
            out.push_back(qtil_bt_escape);
            out.push_back(qtil_bt_escape);
        } else {
            out.push_back(b);
        }
    }
    out.push_back(qtil_bt_delimiter);
}

bool qtil_bt_unescape_frame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] != qtil_bt_escape) {
            out.push_back(frame[i]);
            continue;
        }
        if (i + 1 == frame.size()) {
            return false;
        }
        const std::uint8_t next = frame[++i];
        if (next == qtil_bt_escape) {
            out.push_back(qtil_bt_escape);
        } else if (next == qtil_bt_escaped_delimiter) {
            out.push_back(qtil_bt_delimiter);
        }
    }
    return true;
}

}  // namespace ulvor::dci
