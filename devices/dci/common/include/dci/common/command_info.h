#pragma once
// One row of a device command table: the command's identifying words (16-bit words for
// Qtil, bytes for Trennic), the payload size that goes with it and a label for log lines.
// A command matches the first row whose words begin it, so a command followed by its
// parameters still finds its row. Look-ups never allocate except to copy a row out.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "dci/common/logger.h"

namespace ulvor::dci {

template <typename T>
struct command_info_t {
    std::vector<T> words;
    std::int32_t payload_size = 0;
    std::string text;

    bool empty() const { return words.empty(); }

    // Whether the row's words begin the command.
    bool is_prefix_of(std::span<const T> command) const {
        if (command.size() < words.size()) {
            return false;
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (command[i] != words[i]) {
                return false;
            }
        }
        return true;
    }
};

// The first row whose words begin the command; nullptr when none does.
template <typename T>
const command_info_t<T>* find_command_info(std::span<const T> command, const std::vector<command_info_t<T>>& table) {
    for (const auto& row : table) {
        if (row.is_prefix_of(command)) {
            return &row;
        }
    }
    return nullptr;
}

namespace detail {

// The command's first words (at most 5), each in hex, separated by blanks.
template <typename T>
std::string command_head_text(std::span<const T> command) {
    std::string text;
    const std::size_t count = command.size() < 5 ? command.size() : 5;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += fmt::format("{:0{}x}", command[i], sizeof(T) * 2);
    }
    return text;
}

}  // namespace detail

// A copy of the first matching row; an empty row, after a log line, when none matches.
template <typename T>
command_info_t<T> get_command_info(std::span<const T> command, const std::vector<command_info_t<T>>& table) {
    if (const auto* row = find_command_info(command, table)) {
        return *row;
    }
    GlobalLogger::error("get_command_info: command not found! {}", detail::command_head_text(command));
    return {};
}

// "{text} {words}" with the words in hex joined by ":", as [] 0019:0001.
template <typename T>
std::string format_command_info(const command_info_t<T>& row) {
    std::string words;
    for (std::size_t i = 0; i < row.words.size(); ++i) {
        if (i != 0) {
            words += ':';
        }
        words += fmt::format("{:0{}x}", row.words[i], sizeof(T) * 2);
    }
    return fmt::format("{} {}", row.text, words);
}

}  // namespace ulvor::dci
