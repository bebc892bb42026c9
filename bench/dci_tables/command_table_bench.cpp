// Command-table look-ups as the datagram layers run them for every command and answer.
// Each iteration is one look-up; none allocates.

#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "dci/qtil/qtil_command_table.h"
#include "dci/trennic/trennic_command_table.h"

namespace {

// Commands spread over the table: the first row, the last, one with a third word, one with
// a parameter behind its words, and one without a row (a full walk).
const std::array<std::array<std::uint8_t, 8>, 5> qtil_payloads{{
    {0x27, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x08, 0x00, 0xEF, 0x00, 0x0A, 0x00, 0x01, 0x00},
    {0x06, 0x00, 0x26, 0x00, 0x41, 0x42, 0x43, 0x44},
    {0x19, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00},
}};

void QtilCommandPrefixLookup(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const auto* row = ulvor::dci::find_qtil_command(qtil_payloads[i]);
        benchmark::DoNotOptimize(row);
        i = (i + 1) % qtil_payloads.size();
    }
}
BENCHMARK(QtilCommandPrefixLookup)->Iterations(1'000'000);

// Answers: 12 header bytes, then the payload that names the command.
std::array<std::uint8_t, 20> answer(std::initializer_list<std::uint8_t> payload) {
    std::array<std::uint8_t, 20> bytes{};
    std::size_t at = ulvor::dci::trennic_datagram_header_size;
    for (const auto b : payload) {
        bytes[at++] = b;
    }
    return bytes;
}

const std::array<std::array<std::uint8_t, 20>, 4> trennic_answers{{
    answer({0x01, 0x01}),
    answer({0x09, 0x02}),
    answer({0xEF, 0xE9, 0x0F, 0x01, 0x64}),
    answer({0xEF, 0xE6, 0xEE, 0xEF, 0x01}),
}};

void TrennicResponseValidation(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const auto size = ulvor::dci::trennic_expected_payload_size(trennic_answers[i]);
        benchmark::DoNotOptimize(size);
        i = (i + 1) % trennic_answers.size();
    }
}
BENCHMARK(TrennicResponseValidation)->Iterations(1'000'000);

}  // namespace
