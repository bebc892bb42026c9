#pragma once
// The exchange the generated Pelnar command layer shares among its fixed-layout commands.
// A field's place on the wire follows from its C++ type: 8-bit values in a word, 16-bit
// words little endian, 32-bit values high word first, enums in their underlying width, word
// arrays word by word. Included by the generated source only; no state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "dci/common/byte_stream.h"
#include "dci/qtil/qtil_pelnar_generated.h"

namespace ulvor::dci::pelnar_wire {

inline OutByteStream request_stream(std::size_t length) { return OutByteStream(length, false, 1, 2); }
inline InByteStream answer_stream(std::size_t length) { return InByteStream(length, false, 1, 2); }

inline void write_field(OutByteStream& request, std::uint8_t value) { request.write_u8(value); }
inline void write_field(OutByteStream& request, std::uint16_t value) { request.write_u16(value); }
inline void write_field(OutByteStream& request, std::int16_t value) { request.write_i16(value); }
inline void write_field(OutByteStream& request, std::uint32_t value) { request.write_u32(value); }
template <typename E>
    requires std::is_enum_v<E>
void write_field(OutByteStream& request, E value) {
    write_field(request, static_cast<std::underlying_type_t<E>>(value));
}
template <std::size_t N>
void write_field(OutByteStream& request, const std::array<std::uint16_t, N>& words) {
    for (const auto word : words) {
        request.write_u16(word);
    }
}

inline void read_field(InByteStream& answer, std::uint8_t& value) { value = answer.read_u8(); }
inline void read_field(InByteStream& answer, std::uint16_t& value) { value = answer.read_u16(); }
inline void read_field(InByteStream& answer, std::int16_t& value) { value = answer.read_i16(); }
inline void read_field(InByteStream& answer, std::uint32_t& value) { value = answer.read_u32(); }
template <typename E>
    requires std::is_enum_v<E>
void read_field(InByteStream& answer, E& value) {
    std::underlying_type_t<E> raw{};
    read_field(answer, raw);
    value = static_cast<E>(raw);
}
template <std::size_t N>
void read_field(InByteStream& answer, std::array<std::uint16_t, N>& words) {
    for (auto& word : words) {
        word = answer.read_u16();
    }
}

// The command of layout row `command`: its words and `inputs` sent; on Success the answer's
// fields after the echoed words are read into `outputs`, which are left alone otherwise.
template <typename... Inputs, typename... Outputs>
result_e exchange(IQtilDatagramIO& io, std::size_t command, bool removal_expected,
                  const std::tuple<Inputs...>& inputs, Outputs&... outputs) {
    const pelnar_command_layout_t& layout = pelnar_command_layouts()[command];
    OutByteStream request = request_stream(layout.request_bytes);
    InByteStream answer = answer_stream(layout.answer_bytes);
    for (const auto word : layout.words) {
        request.write_u16(word);
    }
    std::apply([&](const auto&... values) { (write_field(request, values), ...); }, inputs);
    const result_e result = io.send_command(request, answer, removal_expected);
    if constexpr (sizeof...(Outputs) > 0) {
        if (result == result_e::Success) {
            answer.skip(2 * layout.words.size());
            (read_field(answer, outputs), ...);
        }
    }
    return result;
}

}  // namespace ulvor::dci::pelnar_wire
