#pragma once
// Every Pelnar command the library may send to a Qtil-based device, by its leading 16-bit
// words (group, command, and for four commands a third word), with the payload size that
// goes with it. A command without a row is not sent. Built once; read from any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "dci/common/command_info.h"

namespace ulvor::dci {

const std::vector<command_info_t<std::uint16_t>>& qtil_command_table();

// The row of an outgoing payload, whose words are its byte pairs read little-endian;
// nullptr when no row matches. Does not allocate.
const command_info_t<std::uint16_t>* find_qtil_command(std::span<const std::uint8_t> payload);

// The words of a payload: as many whole little-endian byte pairs as it holds.
std::vector<std::uint16_t> qtil_command_words(std::span<const std::uint8_t> payload);

// How often a command is sent and how long its answer is awaited at least (the I/O adds
// its own per-connection allowance). The upgrade group has its own figures.
struct qtil_command_timing_t {
    int attempts;
    std::int64_t timeout_ms;
    friend bool operator==(const qtil_command_timing_t&, const qtil_command_timing_t&) = default;
};

qtil_command_timing_t qtil_command_timing(const command_info_t<std::uint16_t>& row);

}  // namespace ulvor::dci
