#include "dci/conexant/fletcher32.h"

namespace ulvor::dci {
namespace {

// The most words whose sums cannot overflow 32 bits before folding.
constexpr std::size_t block_words = 359;

std::uint32_t fold(std::uint32_t sum) { return (sum & 0xFFFF) + (sum >> 16); }

}  // namespace

fletcher32_t fletcher32(std::span<const std::uint8_t> bytes, word_order_e order) {
    std::uint32_t sum1 = 0xFFFF;
    std::uint32_t sum2 = 0xFFFF;
    std::size_t words = bytes.size() / 2;
    const std::uint8_t* p = bytes.data();
    while (words > 0) {
        const std::size_t n = words < block_words ? words : block_words;
        words -= n;
        for (std::size_t i = 0; i < n; ++i, p += 2) {
            const std::uint32_t word = order == word_order_e::LittleEndian ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
            sum1 += word;
            sum2 += sum1;
        }
        sum1 = fold(sum1);
        sum2 = fold(sum2);
    }
    return {static_cast<std::uint16_t>(fold(sum1)), static_cast<std::uint16_t>(fold(sum2))};
}

}  // namespace ulvor::dci
