// Byte-stream throughput: writing and reading command packets field by field.

#include <benchmark/benchmark.h>

#include "dci/common/byte_stream.h"

namespace {

using ulvor::dci::InByteStream;
using ulvor::dci::OutByteStream;

// A packet of 16-bit-unit bytes, 16- and 32-bit fields as the Qtil commands use them.
constexpr std::size_t fields = 64;
constexpr std::size_t packet_size = fields * (2 + 2 + 4);

void BM_OutByteStreamWrite(benchmark::State& state) {
    for (auto _ : state) {
        OutByteStream out(packet_size, false, 1, 2);
        for (std::size_t i = 0; i < fields; ++i) {
            out.write_u8(static_cast<std::uint8_t>(i));
            out.write_u16(static_cast<std::uint16_t>(i * 3));
            out.write_u32(static_cast<std::uint32_t>(i * 7));
        }
        benchmark::DoNotOptimize(out.data().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet_size));
}
BENCHMARK(BM_OutByteStreamWrite);

void BM_InByteStreamRead(benchmark::State& state) {
    OutByteStream out(packet_size, false, 1, 2);
    for (std::size_t i = 0; i < fields; ++i) {
        out.write_u8(1);
        out.write_u16(2);
        out.write_u32(3);
    }
    const auto bytes = out.data();
    for (auto _ : state) {
        InByteStream in(bytes.size(), false, 1, 2);
        in.assign(bytes.data(), bytes.size());
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < fields; ++i) {
            sum += in.read_u8() + in.read_u16() + in.read_u32();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet_size));
}
BENCHMARK(BM_InByteStreamRead);

}  // namespace
