#pragma once
// Every Pelnar command the library sends to a Trennic base station and its dongle, by its
// leading bytes (group 0xEF holds the Trennic commands, whose next byte is a subgroup),
// with the payload length the device's answer carries. Built once; read from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dci/common/command_info.h"

namespace ulvor::dci {

const std::vector<command_info_t<std::uint8_t>>& trennic_command_table();

// The header in front of an answer's payload.
inline constexpr std::size_t trennic_datagram_header_size = 12;

// The row of an answer, looked up by the payload behind its header; nullptr when the
// answer has no payload or no row matches. Does not allocate.
const command_info_t<std::uint8_t>* find_trennic_answer_command(std::span<const std::uint8_t> answer);

// The payload length the answer must carry; none when no row matches.
std::optional<std::int32_t> trennic_expected_payload_size(std::span<const std::uint8_t> answer);

}  // namespace ulvor::dci
