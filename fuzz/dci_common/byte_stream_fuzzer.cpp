// Received packets of any length and content: every read either returns a value or throws
// the invalid-packet error; nothing reads outside the buffer.

#include <cstddef>
#include <cstdint>

#include "dci/common/byte_stream.h"
#include "dci/common/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the layout and the sequence of reads.
    const std::uint8_t control = data[0];
    ulvor::dci::InByteStream in(size - 1, (control & 1) != 0, (control >> 1) & 1, (control >> 2) & 3);
    in.assign(data + 1, size - 1);
    for (std::size_t step = 0; step < 64 && !in.at_end(); ++step) {
        try {
            switch ((control + step * 7) % 6) {
            case 0: (void)in.read_u8(); break;
            case 1: (void)in.read_u16(); break;
            case 2: (void)in.read_u32(); break;
            case 3: (void)in.read_string(); break;
            case 4: in.skip(step % 3); break;
            default: (void)in.read_i16(); break;
            }
        } catch (const ulvor::dci::dci_exception& e) {
            if (e.code() != ulvor::dci::result_e::CommandInvalidPacket) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
