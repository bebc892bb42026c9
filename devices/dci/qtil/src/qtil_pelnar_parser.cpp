/*
 * Turns the typed calls of the device interface into commands of the generated_ object and turns
 * their answers back into plain values and one result_e. Two outcomes are merged on the way: the
 * result of the command itself and, where the answer has one, the status or echoed value that the
 * device sent. The small helpers at the top do this merging and logging, so most methods only
 * choose a command, a helper and a permitted range. The helpers write a caller's output on Success
 * only. The end of the code converts Bluetooth addresses, text units and voice prompt numbers.
 * Apart from the generated_ pointer, the methods here keep no state between calls.
 */
#include "dci/qtil/qtil_pelnar_parser.h"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

template <typename E>
constexpr auto raw(E e) {
    // The underlying type keeps the width of the field: a pelnar_e8_t gives an 8-bit number and a
    // pelnar_e16_t a 16-bit one. The value need not be a named enumerator, so status codes can be
    // compared as numbers.
    return static_cast<std::underlying_type_t<E>>(e);
}
// The mask drops the bits that the 8-bit field cannot carry, without an error: e8(0x101) gives 1.
// Callers that compare an echo with the value they sent must allow for this, as
// device_event_control does.
constexpr pelnar_e8_t e8(unsigned v) { return static_cast<pelnar_e8_t>(v & 0xFF); }
constexpr pelnar_e16_t e16(unsigned v) { return static_cast<pelnar_e16_t>(v & 0xFFFF); }

// Log lines whose text is chosen at run time (rows of the tables below).
template <typename... Args>
void log_error(const char* text, const Args&... args) {
    // The text is not a literal at this point, so its placeholders are not checked against the
    // arguments at compile time. Every text handed to the helpers below must match the arguments
    // that its helper passes.
    GlobalLogger::verror(text, fmt::make_format_args(args...));
}
template <typename... Args>
void log_debug(const char* text, const Args&... args) {
    GlobalLogger::vdebug(text, fmt::make_format_args(args...));
}
template <typename... Args>
void log_trace(const char* text, const Args&... args) {
    GlobalLogger::vtrace(text, fmt::make_format_args(args...));
}

// Groups the two results that mean the device does not offer the command. Callers use it to log
// more quietly or not at all, and upgrade_release even counts it as success.
bool not_known(result_e r) { return r == result_e::CommandUnknown || r == result_e::CommandNotSupported; }

// A getter whose answer is one of 0..max: the failure text (if any) for a failed command,
// the unexpected-value text and CommandUnexpectedPacket for another value.
template <typename Out>
result_e checked_value(result_e r, unsigned value, unsigned max, const char* failure, const char* unexpected,
                       Out& out) {
    if (r != result_e::Success) {
        // A null failure text means the failed command is not logged here; the result still goes
        // back unchanged.
        if (failure != nullptr) {
            log_error(failure, r);
        }
        return r;
    }
    // Only the upper bound needs a test, as value is unsigned. With max 1, an answer of 2 is
    // logged and refused, and out keeps the value it had before the call.
    if (value > max) {
        log_error(unexpected, value);
        return result_e::CommandUnexpectedPacket;
    }
    out = static_cast<Out>(value);
    return result_e::Success;
}

// A getter without a value check.
template <typename Out>
result_e plain_value(result_e r, unsigned value, const char* failure, Out& out) {
    if (r != result_e::Success) {
        log_error(failure, r);
        return r;
    }
    // The cast narrows silently when Out is smaller than the value, so a caller with a wider
    // answer masks it first, as get_battery_percent does.
    out = static_cast<Out>(value);
    return result_e::Success;
}

// A setter: its failure text with the result.
result_e logged_set(result_e r, const char* failure) {
    if (r != result_e::Success) {
        log_error(failure, r);
    }
    return r;
}

// A configure command that answers a status of type S: Success only with status 0,
// InvalidParameter with another.
template <typename S, typename F>
result_e status_zero_answer(F&& command) {
    // S must be the status type that the generated command fills, since it sets the width of the
    // field. The lambda gets it by reference, and it is only read after the command succeeded.
    S status{};
    const result_e r = command(status);
    if (r != result_e::Success) {
        return r;
    }
    // The status number itself is lost here: statuses 1 and 7 both come back as InvalidParameter.
    // A method that has to tell them apart needs its own switch, as set_vp_language has.
    return raw(status) == 0 ? result_e::Success : result_e::InvalidParameter;
}

// A set command whose status must be `expected`: another is logged (`text` with the
// status, at the level `log` writes) and gives CommandUnexpectedPacket.
using log_line_t = void (*)(fmt::string_view, fmt::format_args) noexcept;
// A failed command is returned without a log line, since the text describes a wrong status and is
// formatted with that status alone. The function pointer lets each caller pick the level, for
// example GlobalLogger::vdebug or GlobalLogger::verror.
result_e expected_status(result_e r, unsigned status, unsigned expected, log_line_t log, const char* text) {
    if (r != result_e::Success) {
        return r;
    }
    if (status != expected) {
        log(text, fmt::make_format_args(status));
        return result_e::CommandUnexpectedPacket;
    }
    return result_e::Success;
}

// A set command whose answer echoes the value set: a failure (`failure` with the result)
// and another echo (`mismatch` with the value and the echo) are logged.
result_e echoed_value(result_e r, unsigned echo, unsigned value, const char* failure, const char* mismatch) {
    if (r != result_e::Success) {
        log_error(failure, r);
        return r;
    }
    // Both sides are compared as unsigned, so the 8-bit echo is widened first. For value 1 and
    // echo 0 the mismatch text gets 1 and then 0, in this order.
    if (echo != value) {
        log_error(mismatch, value, echo);
        return result_e::CommandUnexpectedPacket;
    }
    return result_e::Success;
}

// A getter whose answer of type V goes to `out` on Success only, an enum by its raw value.
template <typename V, typename F, typename Out>
result_e answer_to(F&& command, Out& out) {
    // The answer goes into a local first, so a failed command that has filled part of it does not
    // disturb the caller's variable. V has to be named by the caller because it cannot be deduced
    // from a generic lambda.
    V v{};
    const result_e r = command(v);
    if (r == result_e::Success) {
        // The branch must be chosen at compile time: raw() does not compile for a word array or a
        // plain integer, and a scoped enum does not convert to a number by itself.
        if constexpr (std::is_enum_v<V>) {
            out = raw(v);
        } else {
            out = v;
        }
    }
    return r;
}

// Replaces a value out of range with 0; it does not clamp to the nearest limit. With max 2, the
// values 0, 1 and 2 pass and 3 becomes 0, so a setter using it sends a valid command and reports
// no error for the replaced value.
unsigned mapped(unsigned value, unsigned max) { return value <= max ? value : 0; }

// Reads one character from the low byte of each unit and stops at the first zero unit. Without a
// zero unit the text has N characters, so no terminator is required. The units 0x0041, 0x0042,
// 0x0000 give "AB".
template <std::size_t N>
std::string text_of_units(const std::array<std::uint16_t, N>& units) {
    std::string text;
    for (const auto u : units) {
        if (u == 0) {
            break;
        }
        text += static_cast<char>(u & 0xFF);
    }
    return text;
}

// A getter whose answer is a Bluetooth address in four words.
template <typename F>
result_e bd_address_answer(F&& command, bdaddr_t& address) {
    std::array<std::uint16_t, 4> words{};
    const result_e r = command(words);
    if (r == result_e::Success) {
        // Converted only after Success, so a failed command leaves the address as it was. The word
        // order inside the answer is dealt with in uint16_to_bdaddr.
        uint16_to_bdaddr(words.data(), words.size(), 0, address);
    }
    return r;
}

// A getter whose answer is words, handed out as their bytes, low byte first.
template <typename F, std::size_t M>
result_e bytes_answer(F&& command, std::array<std::uint8_t, M>& bytes) {
    // Two bytes come from each word, so an odd M would leave a last byte without a source.
    static_assert(M % 2 == 0);
    std::array<std::uint16_t, M / 2> words{};
    const result_e r = command(words);
    if (r == result_e::Success) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            // A word 0x1234 is written as 0x34, 0x12. This is the opposite order to pack_block,
            // which puts the first byte into the high half of a word.
            bytes[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        }
    }
    return r;
}

}  // namespace

// Gives null for a number that is not one of the enumerators, which lets to_string print the raw
// value instead. The texts are string literals, so the pointer stays valid and must not be freed.
const char* upgrade_capabilities_command_text(IQtilPelnarParser::upgrade_capabilities_command_e command) {
    using c = IQtilPelnarParser::upgrade_capabilities_command_e;
    switch (command) {
    case c::ProcessData:
        return "ProcessData";
    case c::ProcessData232:
        return "ProcessData232";
    case c::ProcessData488:
        return "ProcessData488";
    case c::ProcessData620:
        return "ProcessData620";
    case c::GetProtocolVersion:
        return "GetProtocolVersion";
    }
    return nullptr;
}

std::string to_string(IQtilPelnarParser::upgrade_capabilities_command_e command) {
    if (const char* text = upgrade_capabilities_command_text(command)) {
        return text;
    }
    return fmt::format("unknown IQtilPelnarParser::upgrade_capabilities_command_e {:#x}", raw(command));
}

// Takes ownership of the generated object. It must not be null, because the methods use it without
// a test.
QtilPelnarParser::QtilPelnarParser(std::unique_ptr<IQtilPelnarparserGenerated> generated)
    : generated_(std::move(generated)) {}

QtilPelnarParser::~QtilPelnarParser() = default;

std::shared_ptr<broker_queue_t> QtilPelnarParser::subscribe_events() { return generated_->subscribe_events(); }

// Writes one flash key to the log under the caller's label, for diagnosis. It returns nothing, so
// a failure shows up only in the log: at trace level when the device does not offer the command,
// at error level for other results.
void QtilPelnarParser::dump_upgrade_resume_info(const std::string& label) {
    constexpr std::uint16_t resume_key = 45;
    std::uint16_t length = 0;
    words40_t data{};
    const result_e r = get_pskey(resume_key, length, data);
    if (r == result_e::Success) {
        // The size and the words printed are those of the whole fixed buffer; the length that the
        // device reported is not part of the line.
        std::string text = fmt::format("size: {}, data:", data.size());
        for (const auto w : data) {
            text += fmt::format(" {:04x}", w);
        }
        GlobalLogger::info("QtilPelnarParser::dump_upgrade_resume_info: '{}': {}", label, text);
    } else if (not_known(r)) {
        GlobalLogger::trace("QtilPelnarParser::dump_upgrade_resume_info: failed to get pskey for '{}', error: {}", label, r);
    } else {
        GlobalLogger::error("QtilPelnarParser::dump_upgrade_resume_info: failed to get pskey for '{}', error: {}", label, r);
    }
}

// One of many getters built on answer_to: the lambda names the generated command, and the template
// argument must be the type which that command fills. The number is handed out without a range
// check.
result_e QtilPelnarParser::get_device_state(std::uint16_t& state) {
    return answer_to<pelnar_e16_t>([this](auto& v) { return generated_->Device_GetDeviceState(v); }, state);
}

namespace {

// Shared by the three version getters. The device answers major, minor and patch as three words in
// this order, and the caller's variables change together or not at all.
template <typename F>
result_e version_words(F&& command, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) {
    std::array<std::uint16_t, 3> v{};
    const result_e r = command(v);
    if (r == result_e::Success) {
        major = v[0];
        minor = v[1];
        patch = v[2];
    }
    return r;
}

}  // namespace

result_e QtilPelnarParser::get_protocol_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) {
    return version_words([this](auto& v) { return generated_->Service_GetProtocolVersion(v); }, major, minor, patch);
}

result_e QtilPelnarParser::upgrade_is_supported() {
    pelnar_e16_t status{};
    const result_e r = generated_->Upgrade_IsSupported(status);
    if (r != result_e::Success) {
        return r;
    }
    // The command can succeed while the status still says no: status 1 becomes its own result, so
    // a caller can tell a device that lacks components for now from one that does not know the
    // command.
    switch (raw(status)) {
    case 0:
        return result_e::Success;
    case 1:
        return result_e::FirmwareTemporarilyMissingComponents;
    default:
        GlobalLogger::error("QtilPelnarParser: upgrade_is_supported returned unexpected status: {}", raw(status));
        return result_e::CommandUnexpectedPacket;
    }
}

// The 8-bit answer is widened to 32 bits and not checked, so a caller has to expect numbers it
// does not know.
result_e QtilPelnarParser::get_dfu_type(std::uint32_t& mode) {
    return answer_to<pelnar_e8_t>([this](auto& v) { return generated_->Service_GetDfuType(v); }, mode);
}

result_e QtilPelnarParser::enter_dfu() {
    pelnar_e8_t status{};
    const result_e r = generated_->Service_EnterDfu(status);
    // Entering DFU mode restarts the device, and it may vanish before its answer arrives. A
    // removed device therefore counts as success; passing the result on would make a working
    // restart look like a failure.
    if (r == result_e::DeviceRemoved) {
        GlobalLogger::info("pelnarparser: enter_dfu(): device rebooted before it sent ack");
        return result_e::Success;
    }
    if (r != result_e::Success) {
        return r;
    }
    const unsigned s = raw(status);
    // Here 1 means accepted, unlike the commands whose status must be 0. Do not move this method
    // to status_zero_answer.
    if (s == 1) {
        return result_e::Success;
    }
    GlobalLogger::error("pelnarparser: failed to enter DFU mode, result: {:#04x}", s);
    // Status 2 gives CommandFailed and 3 gives CommandNotSupported; any other number, 0 included,
    // gives CommandIllegal. The error line keeps the number itself.
    return s == 2 ? result_e::CommandFailed : s == 3 ? result_e::CommandNotSupported : result_e::CommandIllegal;
}

result_e QtilPelnarParser::get_sw_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) {
    return version_words([this](auto& v) { return generated_->Service_GetSwVersion(v); }, major, minor, patch);
}

result_e QtilPelnarParser::get_system_release_version(std::uint16_t& major, std::uint16_t& minor, std::uint16_t& patch) {
    return version_words([this](auto& v) { return generated_->Service_GetSystemReleaseVersion(v); }, major, minor,
                         patch);
}

// Passes the caller's variable straight to the command, as the other plain forwarding getters do.
// Check the result before using the count, since no local copy protects it on failure.
result_e QtilPelnarParser::get_num_partition_handles(std::uint16_t& count) {
    return generated_->Upgrade_GetNumPartitionHandles(count);
}

result_e QtilPelnarParser::get_partition_handle(std::uint16_t index, std::uint16_t& handle) {
    return generated_->Upgrade_GetPartitionHandle(index, handle);
}

result_e QtilPelnarParser::get_partition_info(std::uint16_t handle, Component_Component_e& component,
                                              Component_Subcomponent_e& subcomponent, std::uint16_t& major,
                                              std::uint16_t& minor, std::uint16_t& patch) {
    // All answer fields are collected in locals and copied after Success, so the caller never sees
    // the component of one partition next to the version of another.
    Component_Component_e c{};
    Component_Subcomponent_e s{};
    std::array<std::uint16_t, 3> v{};
    const result_e r = generated_->Upgrade_GetPartitionInfo(handle, c, s, v);
    if (r == result_e::Success) {
        component = c;
        subcomponent = s;
        major = v[0];
        minor = v[1];
        patch = v[2];
    }
    return r;
}

// The activation status is handed out as the raw byte; what each number means is left to the
// caller.
result_e QtilPelnarParser::get_activation_status(std::uint8_t& status) {
    return answer_to<pelnar_e8_t>([this](auto& v) { return generated_->Upgrade_GetActivationStatus(v); }, status);
}

result_e QtilPelnarParser::get_available_partition_handle(Component_Component_e component,
                                                          Component_Subcomponent_e subcomponent, std::uint16_t major,
                                                          std::uint16_t minor, std::uint16_t patch, bool& upgrade_needed,
                                                          std::uint16_t& handle) {
    const std::array<std::uint16_t, 3> version{major, minor, patch};
    pelnar_e8_t needed{};
    std::uint16_t h = 0;
    const result_e r = generated_->Upgrade_GetAvailablePartitionHandle(component, subcomponent, version, needed, h);
    if (r == result_e::Success) {
        // Only the answer 1 sets the flag; any other number reads as no upgrade needed, without an
        // error. The flag and the handle are written together, and only on Success.
        upgrade_needed = raw(needed) == 1;
        handle = h;
    }
    return r;
}

// The handle is passed through as it is, with no copy and no log line.
result_e QtilPelnarParser::get_active_partition_handle(Component_Component_e component, std::uint16_t& handle) {
    return generated_->Upgrade_GetActivePartitionHandle(component, handle);
}

result_e QtilPelnarParser::get_vp_language(std::uint16_t& language) {
    return answer_to<pelnar_e16_t>([this](auto& v) { return generated_->Tone_GetVpLanguage(v); }, language);
}

result_e QtilPelnarParser::set_vp_language(std::uint16_t language) {
    pelnar_e16_t status{};
    const result_e r = generated_->Tone_SetVpLanguage(e16(language), status);
    if (r != result_e::Success) {
        return r;
    }
    // The language is accepted only with status 0. Status 1 is a refusal with its own result,
    // which tells the caller that new firmware is required first; status_zero_answer would turn it
    // into InvalidParameter.
    switch (raw(status)) {
    case 0:
        return result_e::Success;
    case 1:
        return result_e::VoicePromptRequiresFirmwareUpdate;
    default:
        GlobalLogger::error("QtilPelnarParser::set_vp_language: received unexpected status {:#06x}", raw(status));
        return result_e::CommandUnexpectedPacket;
    }
}

// Translates the device's bit mask into the set of block commands that may be used. The set is
// added to and not cleared, so pass an empty one for a clean answer. max_payload_size goes
// directly to the command and is not tied to the bits.
result_e QtilPelnarParser::get_upgrade_capabilities(std::set<upgrade_capabilities_command_e>& commands,
                                                    std::uint16_t& max_payload_size) {
    pelnar_e8_t command{};
    const result_e r = generated_->Upgrade_GetUpgradeCapabilities(command, max_payload_size);
    if (r != result_e::Success) {
        return r;
    }
    const unsigned bits = raw(command);
    // The basic command has no bit of its own and is added after each successful answer, so the
    // set is never empty on Success.
    commands.insert(upgrade_capabilities_command_e::ProcessData);
    // The bits do not follow the order of the block sizes: 0x08 stands for 232, 0x04 for 488 and
    // 0x01 for 620. A mask of 0x09 therefore gives ProcessData, ProcessData232 and ProcessData620.
    if (bits & 0x08) {
        commands.insert(upgrade_capabilities_command_e::ProcessData232);
    }
    if (bits & 0x04) {
        commands.insert(upgrade_capabilities_command_e::ProcessData488);
    }
    if (bits & 0x01) {
        commands.insert(upgrade_capabilities_command_e::ProcessData620);
    }
    return result_e::Success;
}

result_e QtilPelnarParser::upgrade_connect(Component_Subcomponent_e subcomponent, std::uint16_t partition_handle,
                                           std::uint32_t total_size, std::uint16_t max_packet_size,
                                           const std::array<std::uint8_t, 8>& checksum, std::uint16_t major,
                                           std::uint16_t minor, std::uint16_t patch, std::uint16_t& status,
                                           std::uint32_t& offset) {
    // The checksum field holds eight words; the device takes eight bytes in the first four.
    std::array<std::uint16_t, 8> words{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Low byte first: checksum bytes 0x11, 0x22 become the word 0x2211. The last four words
        // stay zero from the initializer.
        words[i] = static_cast<std::uint16_t>(checksum[2 * i] | (checksum[2 * i + 1] << 8));
    }
    const std::array<std::uint16_t, 3> version{major, minor, patch};
    pelnar_e16_t s{};
    // Success means only that the command was answered; whether the device accepted the upgrade is
    // in status, which the caller must look at. offset is filled by the command directly, while
    // status is copied after Success.
    const result_e r = generated_->Upgrade_Connect(subcomponent, partition_handle, total_size, max_packet_size, words,
                                                   version, s, offset);
    if (r == result_e::Success) {
        status = raw(s);
    }
    return r;
}

namespace {

// Packs the bytes, high byte first, into a zeroed block of N words; false when they do not fit.
template <std::size_t N>
bool pack_block(const std::uint8_t* data, std::uint16_t count, std::array<std::uint16_t, N>& block) {
    // Each word takes two bytes, so N words hold 2 * N. A null pointer is accepted only with count
    // 0, which gives a block of zeros; with any other count it would be read in the loop.
    if (count > 2 * N || (count != 0 && data == nullptr)) {
        return false;
    }
    // The loop below combines bytes with OR, and callers pass an uninitialized block, so it must
    // be cleared first. The clearing also supplies the padding after the last byte.
    block.fill(0);
    for (std::size_t i = 0; i < count; ++i) {
        // Even positions go to the high half of a word. The three bytes 0x01, 0x02, 0x03 give the
        // words 0x0102 and 0x0300, and the rest of the block stays 0.
        const auto shift = (i % 2 == 0) ? 8 : 0;
        block[i / 2] = static_cast<std::uint16_t>(block[i / 2] | (data[i] << shift));
    }
    return true;
}

}  // namespace

// Sends up to 84 bytes, as 42 words. The generated call gets no byte count, only the zero-padded
// block, so a short piece looks the same as one that ends in zeros. Unlike process_data_block,
// this method hands out the status without checking its value.
result_e QtilPelnarParser::process_data(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                        Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) {
    // Left uninitialized because pack_block fills it completely; when pack_block returns false,
    // the contents are not used.
    std::array<std::uint16_t, 42> block;
    if (!pack_block(data, count, block)) {
        GlobalLogger::error("QtilPelnarParser::process_data: {} bytes do not fit a block of {}", count, 2 * block.size());
        return result_e::InvalidParameter;
    }
    return generated_->Upgrade_ProcessData(offset, block, status, next_offset);
}

// Common body of the three larger block commands. The name picks the command and also appears in
// the log lines, and any name other than the first two leads to the 620-byte command, so a new
// size needs its own branch. The outputs change only when the command succeeded with a known
// status.
result_e QtilPelnarParser::process_data_block(const char* name, std::uint32_t offset, const std::uint8_t* data,
                                              std::uint16_t count, Upgrade_ProcessData_Status_e& status,
                                              std::uint32_t& next_offset) {
    Upgrade_ProcessData_Status_e s{};
    std::uint32_t next = 0;
    result_e r = result_e::InvalidParameter;
    const std::string op = name;
    bool fits = false;
    if (op == "process_data232") {
        // The array length fixes the block size and must match the generated command: 116 words
        // are 232 bytes, 244 words are 488 bytes and 310 words are 620 bytes.
        std::array<std::uint16_t, 116> block;
        fits = pack_block(data, count, block);
        // When the bytes do not fit, no command is sent and r keeps its starting value; the common
        // test after the branches then logs and returns.
        r = fits ? generated_->Upgrade_ProcessData232(offset, block, s, next) : r;
    } else if (op == "process_data488") {
        std::array<std::uint16_t, 244> block;
        fits = pack_block(data, count, block);
        r = fits ? generated_->Upgrade_ProcessData488(offset, block, s, next) : r;
    } else {
        std::array<std::uint16_t, 310> block;
        fits = pack_block(data, count, block);
        r = fits ? generated_->Upgrade_ProcessData620(offset, block, s, next) : r;
    }
    if (!fits) {
        GlobalLogger::error("QtilPelnarParser::{}: {} bytes do not fit its block", op, count);
        return result_e::InvalidParameter;
    }
    if (r != result_e::Success) {
        return r;
    }
    const unsigned v = raw(s);
    // Statuses 0, 1 and 3 are passed on to the caller with Success. Others, such as 2, are refused
    // here, so the caller's status never holds a number outside these three.
    if (v != 0 && v != 1 && v != 3) {
        GlobalLogger::critical("QtilPelnarParser::{}: got unexpected status {:#06x}", op, v);
        return result_e::CommandUnexpectedPacket;
    }
    status = s;
    next_offset = next;
    return result_e::Success;
}

// Takes at most 232 bytes; a longer count gives InvalidParameter and nothing is sent.
result_e QtilPelnarParser::process_data232(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                           Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) {
    return process_data_block("process_data232", offset, data, count, status, next_offset);
}

// Takes at most 488 bytes. A device lists this command through bit 0x04 in
// get_upgrade_capabilities.
result_e QtilPelnarParser::process_data488(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                           Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) {
    return process_data_block("process_data488", offset, data, count, status, next_offset);
}

// Takes at most 620 bytes. The name passed here matches no branch by text and reaches the last
// one.
result_e QtilPelnarParser::process_data620(std::uint32_t offset, const std::uint8_t* data, std::uint16_t count,
                                           Upgrade_ProcessData_Status_e& status, std::uint32_t& next_offset) {
    return process_data_block("process_data620", offset, data, count, status, next_offset);
}

// The status of the activation is returned as a number and not judged here, so Success alone does
// not prove that the activation was accepted.
result_e QtilPelnarParser::upgrade_activate(upgrade_activation_type_e type, std::uint16_t& status) {
    return answer_to<pelnar_e16_t>([&](auto& v) { return generated_->Upgrade_Activate(type, v); }, status);
}

result_e QtilPelnarParser::get_device_audio_mode(std::uint32_t& mode) {
    return answer_to<pelnar_e8_t>([this](auto& v) { return generated_->Device_GetDeviceAudioMode(v); }, mode);
}

// The device sends the address as four words, not as six bytes, hence the detour through
// bd_address_answer.
result_e QtilPelnarParser::get_bd_address(bdaddr_t& address) {
    return bd_address_answer([this](auto& words) { return generated_->Device_GetBdAddr(words); }, address);
}

// The array size chosen by the caller's type sets the size of the answer: 8 bytes make
// bytes_answer ask for 4 words.
result_e QtilPelnarParser::get_serial(std::array<std::uint8_t, 8>& serial) {
    return bytes_answer([this](auto& words) { return generated_->Service_GetSerial(words); }, serial);
}

// Uses a different command from get_serial and a longer answer, 32 bytes from 16 words; the two
// are not interchangeable.
result_e QtilPelnarParser::serial_get(std::array<std::uint8_t, 32>& serial) {
    return bytes_answer([this](auto& words) { return generated_->Service_SerialGet(words); }, serial);
}

result_e QtilPelnarParser::serial_set(std::span<const std::uint16_t> serial) {
    std::array<std::uint16_t, 17> words{};
    // Copies no more than the 17 words of the command. A shorter serial is followed by zeros from
    // the initializer, and an empty one sends zeros only.
    std::copy_n(serial.begin(), std::min(serial.size(), words.size()), words.begin());
    return generated_->Service_SerialSet(words);
}

// The 48 bytes come from 24 words, each low byte first.
result_e QtilPelnarParser::get_device_id(std::array<std::uint8_t, 48>& id) {
    return bytes_answer([this](auto& words) { return generated_->Service_GetDeviceId(words); }, id);
}

result_e QtilPelnarParser::get_boot_mode(std::uint16_t& mode) {
    return answer_to<pelnar_e16_t>([this](auto& v) { return generated_->Boot_GetBootMode(v); }, mode);
}

// The result of the command is returned as it is; this command has no status field to check.
result_e QtilPelnarParser::set_boot_mode(const std::uint16_t& mode) { return generated_->Boot_SetBootMode(e16(mode)); }

result_e QtilPelnarParser::clear_link_keys() { return generated_->Device_ClearLinkKeys(); }

// The arguments are fixed zeros, so the caller has no influence on how pairing is started and
// learns only whether the command succeeded.
result_e QtilPelnarParser::enable_pairing() { return generated_->Device_EnablePairing(e16(0), 0, 0, 0); }

result_e QtilPelnarParser::get_connected_device_bd_address(bdaddr_t& address) {
    return bd_address_answer([this](auto& words) { return generated_->Device_GetConnectedDeviceBdAddr(words); },
                             address);
}

result_e QtilPelnarParser::warm_reboot() {
    const result_e r = generated_->Boot_WarmReboot();
    // As in enter_dfu, the device may be gone before it answers, which is the expected course of a
    // reboot and so counts as success. Other errors go back to the caller unchanged.
    if (r == result_e::DeviceRemoved) {
        GlobalLogger::info("pelnarparser: warm_reboot(): device rebooted before it sent ack");
        return result_e::Success;
    }
    return r;
}

// Reads one flash key into locals and copies length and words on Success. length is the device's
// own number and is not compared with the buffer size, so limit it before using it as an index
// into data.
result_e QtilPelnarParser::get_pskey(std::uint16_t key, std::uint16_t& length, words40_t& data) {
    std::uint16_t l = 0;
    words40_t d{};
    const result_e r = generated_->Flash_GetPSKey(key, l, d);
    if (r == result_e::Success) {
        length = l;
        data = d;
    }
    return r;
}

result_e QtilPelnarParser::set_pskey(std::uint16_t key, std::uint16_t count, std::span<const std::uint16_t> words) {
    words40_t buffer{};
    // Both limits are needed: the first protects the fixed buffer, the second the caller's span. A
    // count of 3 with only 2 words given is refused, as copy_n would read past the span.
    if (count > buffer.size() || count > words.size()) {
        GlobalLogger::error("QtilPelnarParser::set_pskey: {} words for key {} do not fit ({} given, at most {})", count,
                            key, words.size(), buffer.size());
        return result_e::InvalidParameter;
    }
    std::copy_n(words.begin(), count, buffer.begin());
    // The whole buffer is sent and count tells how many of its words belong to the key; the words
    // after them are zeros.
    return generated_->Flash_SetPSKey(key, count, buffer);
}

result_e QtilPelnarParser::get_number_of_sub_devices(std::uint16_t& count) {
    return generated_->Service_GetNumberOfSubDevices(count);
}

// The mask is passed on unread; the caller has to test its bits.
result_e QtilPelnarParser::get_sub_devices_connected(std::uint16_t& mask) {
    return generated_->Service_GetSubDevicesConnected(mask);
}

result_e QtilPelnarParser::get_vendor_id(std::uint16_t& id) { return generated_->Service_GetVendorIdNumber(id); }

result_e QtilPelnarParser::get_product_id(std::uint16_t& id) { return generated_->Service_GetProductIdNumber(id); }

// Gives the raw words of the string, not text. They are assigned as a whole array, through the
// branch of answer_to for types that are not enums.
result_e QtilPelnarParser::get_product_string(words40_t& text) {
    return answer_to<words40_t>([this](auto& v) { return generated_->USB_GetProductString(v); }, text);
}

result_e QtilPelnarParser::get_manufacturer_string(words40_t& text) {
    return answer_to<words40_t>([this](auto& v) { return generated_->USB_GetManufacturerString(v); }, text);
}

// The command takes a 16-bit number, so the bool is sent as an explicit 1 or 0.
result_e QtilPelnarParser::set_multipoint_connection_in_sco(bool on) {
    return generated_->Device_SetMultipointConnectionInSco(e16(on ? 1 : 0));
}

namespace {

// For getters that answer yes or no in one byte. Only 1 is true; 0 and every other number give
// false without an error, whereas checked_value would refuse a 2. Use that helper when an odd
// answer has to be noticed.
template <typename F>
result_e boolean_answer(F&& command, bool& on) {
    pelnar_e8_t v{};
    const result_e r = command(v);
    if (r == result_e::Success) {
        on = raw(v) == 1;
    }
    return r;
}

}  // namespace

result_e QtilPelnarParser::get_multipoint_connection_in_sco(bool& on) {
    return boolean_answer([this](auto& v) { return generated_->Device_GetMultipointConnectionInSco(v); }, on);
}

result_e QtilPelnarParser::get_bt_support_status(bool& on) {
    return boolean_answer([this](auto& v) { return generated_->Device_GetBtSupportStatus(v); }, on);
}

// The option is sent as it comes. A device that refuses it answers with a status other than 0,
// which the caller sees as InvalidParameter.
result_e QtilPelnarParser::configure_bt_support(std::uint8_t option) {
    return status_zero_answer<pelnar_e16_t>(
        [&](auto& s) { return generated_->Device_ConfigureBtSupport(e8(option), s); });
}

result_e QtilPelnarParser::get_device_pdl_mode(std::uint32_t& mode) {
    pelnar_e8_t v{};
    const result_e r = generated_->Device_GetDevicePdlMode(v);
    if (r == result_e::Success) {
        mode = raw(v);
    } else if (not_known(r)) {
        GlobalLogger::trace("QtilPelnarParser::get_device_pdl_mode: PDL mode command is not supported, result: {}", r);
    } else {
        GlobalLogger::error("QtilPelnarParser::get_device_pdl_mode: Unable to fetch device PDL mode, result: {}", r);
    }
    return r;
}

// The setter's answer is a 16-bit status, while the getter's answer is an 8-bit mode, hence the
// two different enum types.
result_e QtilPelnarParser::set_device_pdl_mode(std::uint8_t mode) {
    return status_zero_answer<pelnar_e16_t>([&](auto& s) { return generated_->Device_SetDevicePdlMode(e8(mode), s); });
}

result_e QtilPelnarParser::get_ring_feature_support(bool& on) {
    return boolean_answer([this](auto& v) { return generated_->Call_GetRingFeatureSupport(v); }, on);
}

// Shares its status handling with the other configure commands: 0 is Success, anything else
// InvalidParameter, and no log line is written.
result_e QtilPelnarParser::configure_ring_feature_support(std::uint8_t option) {
    return status_zero_answer<pelnar_e16_t>(
        [&](auto& s) { return generated_->Call_ConfigureRingFeatureSupport(e8(option), s); });
}

result_e QtilPelnarParser::get_audio_prompts_mode(std::uint32_t& mode) {
    return answer_to<pelnar_e8_t>([this](auto& v) { return generated_->Tone_GetAudioPromptsMode(v); }, mode);
}

result_e QtilPelnarParser::set_audio_prompts_mode(std::uint8_t mode) {
    return status_zero_answer<pelnar_e16_t>([&](auto& s) { return generated_->Tone_SetAudioPromptsMode(e8(mode), s); });
}

result_e QtilPelnarParser::configure_call_merge(std::uint8_t mode) {
    return status_zero_answer<pelnar_e16_t>([&](auto& s) { return generated_->Call_ConfigureCallMerge(e8(mode), s); });
}

// Reads one flag from the general settings. The device sends them as a block of words, so each
// call fetches the whole block and picks one bit; two calls may therefore see different states of
// the device. word counts from 0, and bit counts from the lowest bit.
result_e QtilPelnarParser::general_setting_bit(std::size_t word, unsigned bit, bool absent_is_false, bool& on) {
    std::uint16_t count = 0;
    words40_t words{};
    const result_e r = generated_->Flash_GetGeneralSettings(count, words);
    if (r != result_e::Success) {
        return r;
    }
    if (absent_is_false && count < word) {
        on = false;
        return result_e::Success;
    }
    if (count <= word) {
        return result_e::CommandUnexpectedPacket;
    }
    // Bit 12 of a word 0x1000 gives (0x1000 >> 12) & 1, which is 1, so the flag is true.
    on = ((words[word] >> bit) & 1) != 0;
    return result_e::Success;
}

// The flag has no command of its own; it is bit 12 of word 2 in the general settings, so the
// answer must hold at least three words.
result_e QtilPelnarParser::get_call_merge_state(bool& on) { return general_setting_bit(2, 12, false, on); }

// Success only says that the command was taken; no status comes with it.
result_e QtilPelnarParser::factory_reset() { return generated_->Service_FactoryReset(); }

result_e QtilPelnarParser::set_optimized_mic_setting(bool on) {
    return generated_->SpeakerMic_SetOptimizedMicSetting(e16(on ? 1 : 0));
}

// An answer other than 1 reads as off, as in the other getters based on boolean_answer.
result_e QtilPelnarParser::get_optimized_mic_setting(bool& on) {
    return boolean_answer([this](auto& v) { return generated_->SpeakerMic_GetOptimizedMicSetting(v); }, on);
}

// The status of this command is one byte wide, so the template argument differs from that of most
// setters. It has to match the generated signature.
result_e QtilPelnarParser::set_volume_limiter(std::uint8_t limiter) {
    return status_zero_answer<pelnar_e8_t>([&](auto& s) { return generated_->Sound_SetVolumeLimiter(e8(limiter), s); });
}

result_e QtilPelnarParser::get_volume_limiter(std::uint32_t& limiter) {
    pelnar_e8_t status{};
    pelnar_e8_t v{};
    const result_e r = generated_->Sound_GetVolumeLimiter(status, v);
    if (r != result_e::Success) {
        return r;
    }
    // This getter answers a status and a value, and the value counts only with status 0. Another
    // status gives CommandUnexpectedPacket and leaves limiter unchanged.
    if (raw(status) != 0) {
        return result_e::CommandUnexpectedPacket;
    }
    limiter = raw(v);
    return result_e::Success;
}

result_e QtilPelnarParser::set_anc_state(std::uint16_t state) {
    return status_zero_answer<pelnar_e16_t>(
        [&](auto& s) { return generated_->ANC_SetAdaptiveNoiseCancelationState(e16(state), s); });
}

result_e QtilPelnarParser::get_anc_state(std::uint32_t& state) {
    return answer_to<pelnar_e16_t>([this](auto& v) { return generated_->ANC_GetAdaptiveNoiseCancelationState(v); },
                                   state);
}

// Only the low byte of the gain is sent, as a plain 16-bit number and not as an enum: a gain of
// 0x105 goes out as 5.
result_e QtilPelnarParser::set_sidetone_gain(std::uint32_t gain) {
    return status_zero_answer<pelnar_e8_t>(
        [&](auto& s) { return generated_->Sound_SetSideToneGain(static_cast<std::uint16_t>(gain & 0xFF), s); });
}

result_e QtilPelnarParser::get_sidetone_gain(std::uint8_t& gain) {
    constexpr std::uint16_t sidetone_off = 0x8000;
    std::uint16_t v = 0;
    const result_e r = generated_->Sound_GetSideToneGain(v);
    if (r != result_e::Success) {
        return r;
    }
    // This marker must be tested before the range, because 0x8000 is also greater than 0xFF and
    // would otherwise come back as an unexpected packet, not as an unavailable feature.
    if (v == sidetone_off) {
        GlobalLogger::info("QtilPelnarParser::get_sidetone_gain: Sidetone is disabled as the ANC mode is ambient");
        return result_e::FeatureUnavailable;
    }
    // The caller's gain is one byte. A larger answer is refused and not cut, since 0x0105 would
    // turn into a believable 5.
    if (v > 0xFF) {
        return result_e::CommandUnexpectedPacket;
    }
    gain = static_cast<std::uint8_t>(v);
    return result_e::Success;
}

result_e QtilPelnarParser::set_pc_sound_priority(std::uint8_t priority) {
    return status_zero_answer<pelnar_e8_t>(
        [&](auto& s) { return generated_->Sound_SetPcSoundPriority(e8(priority), s); });
}

result_e QtilPelnarParser::get_pc_sound_priority(std::uint32_t& priority) {
    return answer_to<pelnar_e8_t>([this](auto& v) { return generated_->Sound_GetPcSoundPriority(v); }, priority);
}

// Fills the description of one component. The answer has a variable length, and its later fields
// are copied only if the length covers them, so info must come in with sensible defaults: a field
// that the device did not send keeps its old value.
result_e QtilPelnarParser::get_component_info(std::uint16_t index, component_info_t& info) {
    std::uint16_t length = 0;
    Component_Subcomponent_e sub{};
    Component_Component_e component{};
    pelnar_e16_t interface{}, upgrade{};
    pelnar_e8_t status{};
    std::uint16_t pid = 0;
    std::array<std::uint16_t, 3> version{};
    std::array<std::uint16_t, 16> serial{};
    const result_e r =
        generated_->Component_GetInfo(index, length, sub, component, interface, status, upgrade, pid, version, serial);
    if (r != result_e::Success) {
        return r;
    }
    // Nothing has been written to info up to here, so a failed command or a length of 4 or less
    // leaves it untouched.
    if (length <= 4) {
        return result_e::CommandUnexpectedPacket;
    }
    info.index = index;
    info.subcomponent = raw(sub);
    info.component = raw(component);
    info.interface = raw(interface);
    info.status = raw(status);
    info.upgrade_type = raw(upgrade);
    // The limits rise with the position of the fields. A length of 9 fills pid but neither version
    // nor serial number; a length of 11 adds the version, whose three words lie between the limits
    // 8 and 11; from 12 on there is also a serial number.
    if (length >= 8) {
        info.pid = pid;
    }
    if (length >= 11) {
        info.version = FirmwareVersion::qtil_sw(version[0], version[1], version[2]);
    }
    if (length >= 12) {
        // The serial number ends at its first zero unit or after 16 characters.
        info.serial_number = text_of_units(serial);
    }
    return result_e::Success;
}

// Appends the device's entries to the list and keeps what is already there, so a caller can gather
// several categories in one list. Nothing is appended on an error.
result_e QtilPelnarParser::get_sub_component_list(std::uint8_t category, std::uint16_t subcategory,
                                                  std::vector<std::uint16_t>& list) {
    std::uint8_t count = 0;
    std::array<std::uint16_t, 42> items{};
    const result_e r = generated_->Component_GetSubComponentList(e8(category), subcategory, count, items);
    if (r != result_e::Success) {
        return r;
    }
    // The count comes from the device and one byte can say up to 255, while the buffer holds 42
    // items. Without this test the insert below would read past the array.
    if (count > items.size()) {
        GlobalLogger::error("QtilPelnarParser::get_sub_component_list: device counts {} subcomponents, at most {} fit",
                            count, items.size());
        return result_e::CommandInvalidPacket;
    }
    list.insert(list.end(), items.begin(), items.begin() + count);
    return result_e::Success;
}

result_e QtilPelnarParser::get_all_sub_components_list(std::vector<std::uint16_t>& active,
                                                       std::vector<std::uint16_t>& inactive) {
    std::uint8_t active_count = 0, inactive_count = 0;
    std::array<std::uint16_t, 21> active_items{}, inactive_items{};
    const result_e r =
        generated_->Component_GetAllSubComponentsList(active_count, active_items, inactive_count, inactive_items);
    if (r != result_e::Success) {
        return r;
    }
    // Both counts are tested before either list is changed, so a bad count cannot leave the active
    // list extended and the inactive one not. Each list holds at most 21 items.
    if (active_count > active_items.size() || inactive_count > inactive_items.size()) {
        GlobalLogger::error(
            "QtilPelnarParser::get_all_sub_components_list: device counts {} active and {} inactive subcomponents, at "
            "most {} each fit",
            active_count, inactive_count, active_items.size());
        return result_e::CommandInvalidPacket;
    }
    // Only the counted items are taken; the rest of each array is filler. Like
    // get_sub_component_list, this adds to the lists and does not clear them.
    active.insert(active.end(), active_items.begin(), active_items.begin() + active_count);
    inactive.insert(inactive.end(), inactive_items.begin(), inactive_items.begin() + inactive_count);
    return result_e::Success;
}

result_e QtilPelnarParser::configure_pc_sound_priority_mmi(std::uint8_t state) {
    return status_zero_answer<pelnar_e8_t>(
        [&](auto& s) { return generated_->Sound_ConfigurePcSoundPriorityMmi(e8(state), s); });
}

// The method has only a position for a name: bit 2 of word 3. It needs an answer of at least four
// words, otherwise the result is CommandUnexpectedPacket.
result_e QtilPelnarParser::get_general_setting_word3_bit2(bool& on) { return general_setting_bit(3, 2, false, on); }

result_e QtilPelnarParser::configure_device_pdl_mode_mmi(std::uint8_t option) {
    return status_zero_answer<pelnar_e16_t>(
        [&](auto& s) { return generated_->Device_ConfigureDevicePdlModeMmi(e8(option), s); });
}

// This answer has a command of its own and is not read from the general settings block.
result_e QtilPelnarParser::get_device_pdl_mode_mmi_state(bool& on) {
    return boolean_answer([this](auto& v) { return generated_->Device_GetDevicePdlModeMmiState(v); }, on);
}

result_e QtilPelnarParser::get_general_setting_word2_bit9(bool& on) { return general_setting_bit(2, 9, false, on); }

result_e QtilPelnarParser::configure_clear_pairing_list_mmi(std::uint8_t option) {
    return status_zero_answer<pelnar_e16_t>(
        [&](auto& s) { return generated_->Device_ConfigureClearPairingListMmi(e8(option), s); });
}

result_e QtilPelnarParser::get_clear_pairing_list_mmi_support(bool& on) {
    return boolean_answer([this](auto& v) { return generated_->Device_GetClearPairingListMmiSupport(v); }, on);
}

result_e QtilPelnarParser::configure_factory_reset_mmi(std::uint8_t option) {
    return status_zero_answer<pelnar_e16_t>(
        [&](auto& s) { return generated_->Device_ConfigureFactoryResetMmi(e8(option), s); });
}

result_e QtilPelnarParser::get_factory_reset_mmi_support(bool& on) {
    return boolean_answer([this](auto& v) { return generated_->Device_GetFactoryResetMmiSupport(v); }, on);
}

// This command returns no status, so the result of the command is all that the caller learns, in
// contrast to the other configure methods around it.
result_e QtilPelnarParser::configure_optimized_mic_setting_mmi(std::uint8_t mode) {
    return generated_->SpeakerMic_ConfigureOptimizedMicSettingMmi(e8(mode));
}

result_e QtilPelnarParser::get_general_setting_word3_bit13(bool& on) { return general_setting_bit(3, 13, true, on); }

result_e QtilPelnarParser::configure_audio_prompts_mode_mmi(std::uint32_t mode) {
    // Takes a wider argument than its siblings and sends a 16-bit field, but only the low byte is
    // kept: 0x0102 is sent as 2.
    return status_zero_answer<pelnar_e16_t>(
        [&](auto& s) { return generated_->Tone_ConfigureAudiopromptsModeMMI(e16(mode & 0xFF), s); });
}

result_e QtilPelnarParser::get_general_setting_word2_bit5(bool& on) { return general_setting_bit(2, 5, false, on); }

result_e QtilPelnarParser::get_bt_local_name(std::string& name) {
    std::array<std::uint16_t, 32> units{};
    const result_e r = generated_->Device_GetBtLocalName(units);
    if (r == result_e::Success) {
        // The name ends at the first zero unit, and high bytes are dropped. Text that
        // set_bt_local_name sent, one byte per unit, is thus put back together byte by byte.
        name = narrow_string_from_units(units);
    } else if (not_known(r)) {
        GlobalLogger::trace("QtilPelnarParser::get_bt_local_name: BT name command is not supported, result: {}", r);
    } else {
        GlobalLogger::error("QtilPelnarParser::get_bt_local_name: Unable to fetch BT name, result: {}", r);
    }
    return r;
}

// Refuses a name that is empty or longer than 25 bytes before anything is sent. The limit counts
// bytes, not characters, so a name with multi-byte characters reaches it earlier.
result_e QtilPelnarParser::set_bt_local_name(const std::string& name) {
    constexpr std::size_t max_name_bytes = 25;
    if (name.empty() || name.size() > max_name_bytes) {
        GlobalLogger::error(
            "QtilPelnarParser::set_bt_local_name: Cannot set BT name due to invalid name length: {}, maximum valid "
            "length:{}",
            name.size(), max_name_bytes);
        return result_e::InvalidParameter;
    }
    // With at most 25 units used, at least seven zero units remain at the end, and the first of
    // them ends the text.
    std::array<std::uint16_t, 32> units{};
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The cast matters where char is signed: the byte 0xC3 would be a negative number and
        // widen to 0xFFC3, but through uint8_t it becomes 0x00C3.
        units[i] = static_cast<std::uint8_t>(name[i]);
    }
    return generated_->Device_SetBtLocalName(units);
}

// Locks or unlocks one remote device. The command takes the address in its three Bluetooth parts,
// so it is split first. A failed command returns its own result, while a refusal by the device,
// any status other than 0, returns InvalidParameter.
result_e QtilPelnarParser::lock_unlock_remote_device(const bdaddr_t& address, bool lock) {
    std::uint32_t lap = 0;
    std::uint8_t uap = 0;
    std::uint16_t nap = 0;
    bdaddr_to_lap_uap_nap(address, lap, uap, nap);
    pelnar_e16_t status{};
    const result_e r = generated_->Device_LockUnlockRemoteDevice(e8(lock ? 1 : 0), lap, uap, nap, status);
    // Formatted before the result is examined, because each of the log lines below, for failure,
    // refusal and success, names the device.
    const std::string text = format_bd_address(address);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::lock_unlock_remote_device: Failed to {} remote device {}, result: {}",
                            lock ? "lock" : "unlock", text, r);
        return r;
    }
    if (raw(status) != 0) {
        GlobalLogger::error(
            "QtilPelnarParser::lock_unlock_remote_device: Revceived error status while {} device {}, status: {}",
            lock ? "locking" : "unlocking", text, raw(status));
        return result_e::InvalidParameter;
    }
    GlobalLogger::info("QtilPelnarParser::lock_unlock_remote_device: {} remote device {}", lock ? "Locked" : "Unlocked",
                       text);
    return result_e::Success;
}

// Splits the address like lock_unlock_remote_device, but writes no log line: a status other than 0
// shows only as InvalidParameter.
result_e QtilPelnarParser::delete_paired_device(const bdaddr_t& address) {
    std::uint32_t lap = 0;
    std::uint8_t uap = 0;
    std::uint16_t nap = 0;
    bdaddr_to_lap_uap_nap(address, lap, uap, nap);
    return status_zero_answer<pelnar_e16_t>(
        [&](auto& s) { return generated_->Device_DeletePairedDevice(lap, uap, nap, s); });
}

// Reads one entry by its index and puts the address together from its three parts. device is
// changed only on Success, so an entry that could not be read keeps its previous contents.
result_e QtilPelnarParser::get_remote_ag_attribute_values(std::uint8_t index, paired_device_t& device) {
    std::array<std::uint16_t, 32> name{};
    std::uint32_t lap = 0;
    std::uint8_t uap = 0;
    std::uint16_t nap = 0;
    pelnar_e8_t locked{};
    const result_e r = generated_->Device_GetRemoteAGAttributeValues(index, name, lap, uap, nap, locked);
    if (r == result_e::Success) {
        device.name = narrow_string_from_units(name);
        device.address = lap_uap_nap_to_bdaddr(lap, uap, nap);
        // Every number other than 0 counts as locked here, unlike boolean_answer, where only 1 is
        // true.
        device.locked = raw(locked) != 0;
    }
    return r;
}

// Sends a link policy for one remote device. A status other than 0 is logged and becomes
// InvalidParameter; of the failed commands, only a missing one is logged, at trace level, and all
// of them are returned unchanged.
result_e QtilPelnarParser::override_link_policy(const bdaddr_t& address, bool on) {
    constexpr std::uint16_t address_size = 6;
    std::uint32_t lap = 0;
    std::uint8_t uap = 0;
    std::uint16_t nap = 0;
    bdaddr_to_lap_uap_nap(address, lap, uap, nap);
    std::array<std::uint16_t, 30> power_table{};
    // Only the first entry carries the choice, 0x0000 for on and 0x00FF for off; the other 29
    // entries stay zero from the initializer.
    power_table[0] = on ? 0x0000 : 0x00FF;
    pelnar_e16_t status{};
    const result_e r = generated_->Device_OverrideLinkPolicy(e16(0), lap, uap, nap, address_size, power_table, status);
    if (r == result_e::Success) {
        if (raw(status) != 0) {
            GlobalLogger::error("QtilPelnarParser::override_link_policy: command failed with: {:#06x}", raw(status));
            return result_e::InvalidParameter;
        }
        return result_e::Success;
    }
    if (not_known(r)) {
        GlobalLogger::trace("QtilPelnarParser::override_link_policy: OverrideLinkPolicy command is not supported, result: {}",
                            r);
    }
    return r;
}

// V is a plain integer here, so answer_to assigns it directly and the 16-bit count widens to 32
// bits.
result_e QtilPelnarParser::get_number_of_link_keys(std::uint32_t& count) {
    return answer_to<std::uint16_t>([this](auto& v) { return generated_->Device_GetNbrLinkKeys(v); }, count);
}

result_e QtilPelnarParser::device_event_control(std::uint32_t mode) {
    pelnar_e8_t status{};
    const result_e r = generated_->Device_EventControl(e8(mode), status);
    // The device must echo the mode. e8 sends only the low byte, so the comparison uses the same
    // mask: mode 0x101 is sent as 1, and 1 is expected back. Without the mask this would be
    // reported as a mismatch.
    return expected_status(r, raw(status), mode & 0xFF, GlobalLogger::vdebug,
                           "QtilPelnarParser::device_event_control: failed to enable/disable event control, got '{}'");
}

result_e QtilPelnarParser::enable_disable_auto_power_off_timer(std::uint8_t option) {
    pelnar_e16_t status{};
    const result_e r = generated_->Service_EnableDisableAutoPowerOffTimer(e8(option), status);
    // The expected status is a fixed 0 here, not an echo of the option as in device_event_control.
    return expected_status(
        r, raw(status), 0, GlobalLogger::vdebug,
        "QtilPelnarParser::enable_disable_auto_power_off_timer: failed to enable/disable auto power off '{}'");
}

result_e QtilPelnarParser::get_auto_power_off_status(std::uint8_t& status) {
    pelnar_e8_t v{};
    const result_e r = generated_->Service_GetAutoPowerOffTimerStatus(v);
    // Accepts 0 and 1. An answer of 2 is logged, gives CommandUnexpectedPacket and leaves status
    // as it was.
    return checked_value(r, raw(v), 1,
                         "QtilPelnarParser::get_auto_power_off_status:Couldn't read the auto power off timer status {}",
                         "QtilPelnarParser::get_auto_power_off_status: received unexpected auto power off status {}",
                         status);
}

result_e QtilPelnarParser::set_auto_power_off_timer_value(std::uint16_t value) {
    pelnar_e16_t status{};
    // The value goes out as a full 16-bit number, with no mask and no limit here; a device that
    // does not take it answers a status other than 0.
    const result_e r = generated_->Service_SetAutoPowerOffTimerValue(value, status);
    return expected_status(r, raw(status), 0, GlobalLogger::vdebug,
                           "QtilPelnarParser::set_auto_power_off_timer_value: failed to set auto power off '{}'");
}

result_e QtilPelnarParser::get_auto_power_off_timer_value(std::uint32_t& value) {
    std::uint16_t v = 0;
    const result_e r = generated_->Service_GetAutoPowerOffTimerValue(v);
    // Any 16-bit number is a valid answer, so there is no upper bound to test.
    return plain_value(r, v,
                       "QtilPelnarParser::get_auto_power_off_timer_value:Couldn't read the auto power off timer value {}",
                       value);
}

result_e QtilPelnarParser::configure_auto_pause_pcmusic_on_pccall(std::uint8_t state) {
    // Returns the result as it comes, without a log line; get_auto_pause_pcmusic_on_pccall reads
    // the setting back.
    return generated_->Service_ConfigureAutoPausePCMusicOnPCCall(e8(state));
}

result_e QtilPelnarParser::get_auto_pause_pcmusic_on_pccall(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Service_GetAutoPausePCMusicOnPCCallStatus(v);
    return checked_value(r, raw(v), 1,
                         "QtilPelnarParser::get_auto_pause_pcmusic_on_pccall:Couldn't read the auto pause state {}",
                         "QtilPelnarParser::get_auto_pause_pcmusic_on_pccall: received unexpected auto pause state {}",
                         state);
}

// Reads the device at one list position. connection_status and name are copied on Success, but
// cpl_index goes directly to the command, so it may be used only when the result is Success.
result_e QtilPelnarParser::get_remote_device_info(std::uint8_t tdl_position, std::uint8_t& cpl_index,
                                                  std::uint8_t& connection_status, std::string& name) {
    // The command answers a position as well; it is received here because the signature asks for
    // it, and it is not handed on.
    std::uint8_t tdl = 0;
    pelnar_e8_t status{};
    std::array<std::uint16_t, 32> units{};
    const result_e r = generated_->Device_GetRemoteDeviceInfo(tdl_position, tdl, cpl_index, status, units);
    if (r == result_e::Success) {
        connection_status = raw(status);
        name = narrow_string_from_units(units);
    }
    return r;
}

result_e QtilPelnarParser::get_dongle_boot_audio_mode(std::uint32_t& mode) {
    pelnar_e8_t v{};
    const result_e r = generated_->Boot_GetDongleBootAudioMode(v);
    if (r != result_e::Success) {
        return r;
    }
    // An answer of 0 is not a mode: it means that the device has no such setting, so the caller
    // gets FeatureUnsupported and mode stays unchanged.
    if (raw(v) == 0) {
        return result_e::FeatureUnsupported;
    }
    mode = raw(v);
    return result_e::Success;
}

result_e QtilPelnarParser::set_dongle_boot_audio_mode(std::uint8_t mode) {
    return generated_->Boot_SetDongleBootAudioMode(e8(mode));
}

result_e QtilPelnarParser::set_noise_reduction(std::uint8_t level) {
    pelnar_e8_t status{};
    const result_e r = generated_->Sound_SetNoiseReduction(e8(level), status);
    // A wrong status is logged as an error here, not at debug level as in the auto power off
    // setters. A failed command itself is returned without a log line.
    return expected_status(r, raw(status), 0, GlobalLogger::verror,
                           "QtilPelnarParser::set_noise_reduction: failed to set noise reduction '{}'");
}

result_e QtilPelnarParser::get_noise_reduction(std::uint32_t& level) {
    pelnar_e8_t v{};
    const result_e r = generated_->Sound_GetNoiseReduction(v);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::get_noise_reduction: failed to get noise reduction '{}'",
                            static_cast<std::int32_t>(r));
        return r;
    }
    level = raw(v);
    return result_e::Success;
}

// The latency is a full 16-bit number, while the status is only a byte; Success requires status 0.
result_e QtilPelnarParser::set_bidir_audio_link_latency(std::uint16_t latency) {
    pelnar_e8_t status{};
    const result_e r = generated_->Sound_SetPelnarBidirAudioLinkLatency(latency, status);
    return expected_status(r, raw(status), 0, GlobalLogger::verror,
                           "QtilPelnarParser::set_bidir_audio_link_latency: failed to set bt link latency '{}'");
}

result_e QtilPelnarParser::get_bidir_audio_link_latency(std::uint16_t& latency) {
    pelnar_e8_t status{};
    std::uint16_t v = 0;
    const result_e r = generated_->Sound_GetPelnarBidirAudioLinkLatency(status, v);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::get_bidir_audio_link_latency: failed to read the link latency, error {}", r);
        return r;
    }
    // The status decides whether the latency next to it means anything, so it is tested before the
    // value is copied out.
    if (raw(status) != 0) {
        GlobalLogger::error(
            "QtilPelnarParser::get_bidir_audio_link_latency: failed to read the link latency, response[2] = {:#04x}",
            raw(status));
        return result_e::CommandUnexpectedPacket;
    }
    latency = v;
    return result_e::Success;
}

// There is no separate read command: the set command is sent with the query value 2, and its
// answer byte is the current mode.
result_e QtilPelnarParser::get_proximity_mode(std::uint32_t& mode) {
    constexpr unsigned query = 2;
    pelnar_e8_t status{};
    const result_e r = generated_->Input_Proximity_SetMode(e16(query), status);
    if (r != result_e::Success) {
        GlobalLogger::debug("QtilPelnarParser::get_proximity_mode: failed to get proximity mode, error {}", r);
        return r;
    }
    mode = raw(status);
    return result_e::Success;
}

result_e QtilPelnarParser::set_proximity_mode(std::uint16_t mode) {
    pelnar_e8_t status{};
    const result_e r = generated_->Input_Proximity_SetMode(e16(mode), status);
    // The answer echoes the mode in force. Setting 1 and getting 0 back is logged with both
    // numbers and gives CommandUnexpectedPacket. Do not pass 2, as get_proximity_mode uses this
    // value to ask for the mode.
    return echoed_value(r, raw(status), mode,
                        "QtilPelnarParser::set_proximity_mode: failed to set the proximity mode, error {}",
                        "QtilPelnarParser::set_proximity_mode: failed to set proximity mode '{}' response {}");
}

// Reads the behaviour of one control type by sending the query value 2 through the configure
// command. The byte that comes back is the setting, not an error status, and it is passed on
// unchecked.
result_e QtilPelnarParser::get_wearing_detection_behaviour(std::uint8_t control_type, std::uint32_t& behaviour) {
    constexpr unsigned query = 2;
    pelnar_e8_t status{};
    const result_e r = generated_->Input_Proximity_ConfigureMMI(e8(control_type), e8(query), status);
    // Handled apart from the other errors because a device in this state refuses the read as
    // expected; the line goes to trace level and the caller still gets the distinct result.
    if (r == result_e::CommandLimitedFunctionality) {
        GlobalLogger::trace(
            "QtilPelnarParser::get_wearing_detection_behaviour: failed to read wearing detection behaviour, device is in "
            "limited functionality");
        return r;
    }
    if (r != result_e::Success) {
        GlobalLogger::error(
            "QtilPelnarParser::get_wearing_detection_behaviour: failed to read wearing detection behaviour, error {}", r);
        return r;
    }
    behaviour = raw(status);
    return result_e::Success;
}

result_e QtilPelnarParser::set_wearing_detection_behaviour(std::uint8_t control_type, std::uint8_t mode) {
    pelnar_e8_t status{};
    // The answer byte is needed for the call but not compared with the mode, unlike in
    // set_proximity_mode, so Success says only that the command went through.
    return logged_set(generated_->Input_Proximity_ConfigureMMI(e8(control_type), e8(mode), status),
                      "QtilPelnarParser::set_wearing_detection_behaviour: failed to set wearing detection behaviour, "
                      "error {}");
}

result_e QtilPelnarParser::get_battery_percent(std::uint8_t& percent) {
    std::uint16_t v = 0;
    const result_e r = generated_->Battery_GetBatteryPercent(v);
    // Only the low byte holds the percentage. An answer of 0x0164 gives 0x64, which is 100;
    // without the mask the cast would do the same, but the intended width would be hidden.
    return plain_value(r, v & 0xFFu, "QtilPelnarParser::get_battery_percent: failed to read the battery percent, error {}",
                       percent);
}

// The 16-bit answer is widened and passed on without a range check or a log line.
result_e QtilPelnarParser::get_charging_status(std::uint32_t& status) {
    return answer_to<pelnar_e16_t>([this](auto& v) { return generated_->Battery_GetChargingStatus(v); }, status);
}

result_e QtilPelnarParser::set_input_events_state(std::uint8_t state, std::uint8_t event_id) {
    pelnar_e8_t status{};
    // The generated command takes the event id first and the state second, the reverse of this
    // method's parameters. Both are bytes, so swapping them would compile without a warning sign.
    const result_e r = generated_->Input_Events_Control(event_id, e8(state), status);
    return echoed_value(r, raw(status), state,
                        "QtilPelnarParser::set_input_events_state: failed to set the event state, error {}",
                        "QtilPelnarParser::set_input_events_state: failed to set input events '{}' response {}");
}

// Asks with the same command as set_input_events_state, using the value 2 in place of a state. The
// answer is the present state of this event.
result_e QtilPelnarParser::get_input_events(std::uint8_t event_id, std::uint32_t& state) {
    constexpr unsigned query = 2;
    pelnar_e8_t status{};
    const result_e r = generated_->Input_Events_Control(event_id, e8(query), status);
    return plain_value(r, raw(status), "QtilPelnarParser::get_input_events: failed to get the input events, error {}",
                       state);
}

result_e QtilPelnarParser::set_battery_events(std::uint8_t mode) {
    pelnar_e8_t status{};
    const result_e r = generated_->Battery_Events_Control(e8(mode), status);
    // A device without this command is not an error worth a log line, which is why this test comes
    // before the general one. The caller still receives the result.
    if (not_known(r)) {
        return r;
    }
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::set_battery_events: failed to set battery events, error {}", r);
        return r;
    }
    // The device echoes the mode that is now in force; a different one means that the request was
    // not taken over.
    if (raw(status) != mode) {
        GlobalLogger::error("QtilPelnarParser::set_battery_events: failed to set battery mode '{}'", raw(status));
        return result_e::CommandUnexpectedPacket;
    }
    return result_e::Success;
}

// The value 2 asks and does not set, as in the other event getter.
result_e QtilPelnarParser::get_battery_events(std::uint32_t& mode) {
    constexpr unsigned query = 2;
    pelnar_e8_t status{};
    const result_e r = generated_->Battery_Events_Control(e8(query), status);
    return plain_value(r, raw(status),
                       "QtilPelnarParser::get_battery_events: failed to get the battery events status, error {}", mode);
}

result_e QtilPelnarParser::set_virtual_sound_mode(std::uint8_t mode) {
    // The byte is sent in a 16-bit field, so e16 is used, and the getter below likewise receives
    // 16 bits.
    return generated_->Sound_SetExternalisation(e16(mode));
}

result_e QtilPelnarParser::get_virtual_sound_mode(std::uint16_t& mode) {
    pelnar_e16_t v{};
    const result_e r = generated_->Sound_GetExternalisation(v);
    // The null text keeps a failed command out of the log; only an answer greater than 1 is
    // logged.
    return checked_value(r, raw(v), 1, nullptr,
                         "QtilPelnarParser::get_virtual_sound_mode: failed to get virtual sound mode '{}'", mode);
}

result_e QtilPelnarParser::set_boom_arm_placement(std::uint8_t placement) {
    // A placement greater than 1 is sent as 0, so the device never receives a number outside the
    // two it can answer in get_boom_arm_placement.
    return logged_set(generated_->SpeakerMic_SetBoomArmPlacement(e8(mapped(placement, 1))),
                      "QtilPelnarParser::set_boom_arm_placement: failed to set the boom arm placement, error {}");
}

result_e QtilPelnarParser::get_boom_arm_placement(std::uint8_t& placement) {
    pelnar_e8_t v{};
    const result_e r = generated_->SpeakerMic_GetBoomArmPlacement(v);
    return checked_value(r, raw(v), 1,
                         "QtilPelnarParser::get_boom_arm_placement: failed to get the boom arm placement, error {}",
                         "QtilPelnarParser::get_boom_arm_placement: received unexpected boom arm placement mode {}",
                         placement);
}

result_e QtilPelnarParser::set_sound_normalizer(std::uint8_t state) {
    // Uses the same rule as the boom arm placement: 0 and 1 are sent as given, any other state as
    // 0.
    return logged_set(generated_->Sound_EnableDisableNormalizer(e8(mapped(state, 1))),
                      "QtilPelnarParser::set_sound_normalizer: failed to set the sound normalizer, error {}");
}

result_e QtilPelnarParser::get_sound_normalizer(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Sound_GetNormalizer(v);
    return checked_value(r, raw(v), 1, "QtilPelnarParser::get_sound_normalizer: failed to get sound normalizer, error {}",
                         "QtilPelnarParser::get_sound_normalizer: received unexpected sound normalizer mode {}", state);
}

result_e QtilPelnarParser::set_tone_state_during_call(std::uint8_t state) {
    // The state is not mapped to the permitted range first, so the caller should pass 0 or 1, the
    // only values that the getter accepts as an answer.
    return logged_set(generated_->Tone_EnableDisableProductSoundsDuringCall(e8(state)),
                      "QtilPelnarParser::set_tone_state_during_call: failed to set tone state during call, error {}");
}

result_e QtilPelnarParser::get_tone_state_during_call(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Tone_GetProductSoundsDuringCallStatus(v);
    // A failed command is returned silently here; a state greater than 1 is logged and refused.
    return checked_value(r, raw(v), 1, nullptr,
                         "QtilPelnarParser::get_tone_state_during_call: received unexpected tone state during call {}",
                         state);
}

result_e QtilPelnarParser::set_boom_arm_action(std::uint8_t action, std::uint8_t state) {
    // The action selects which setting is changed and the state is its new value; both go out as
    // bytes without a range check.
    return logged_set(generated_->Input_ConfigureBoomArmMMIAction(e8(action), e8(state)),
                      "QtilPelnarParser::set_boom_arm_action: failed to set boom arm action, error {}");
}

result_e QtilPelnarParser::get_boom_arm_action(std::uint8_t action, std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Input_GetBoomArmMMIActionState(e8(action), v);
    return checked_value(r, raw(v), 1, nullptr,
                         "QtilPelnarParser::get_boom_arm_action: received unexpected boom arm MMI action state {}", state);
}

result_e QtilPelnarParser::get_anc_and_talk_through_mode(std::uint8_t& mode) {
    pelnar_e8_t v{};
    const result_e r = generated_->ANC_GetModeEx(v);
    // Three modes, 0 to 2, are accepted, and the setter maps to the same range. Extending the
    // range means changing the limit in both methods.
    return checked_value(r, raw(v), 2, nullptr,
                         "QtilPelnarParser::get_anc_and_talk_through_mode: failed to get anc and talk through mode {}",
                         mode);
}

result_e QtilPelnarParser::set_anc_and_talk_through_mode(std::uint8_t mode) {
    // A mode of 3 or more is sent as 0 and not refused, so the caller cannot see the replacement
    // in the result.
    return logged_set(generated_->ANC_SetModeEx(e8(mapped(mode, 2))),
                      "QtilPelnarParser::set_anc_and_talk_through_mode: failed to set anc and talk through mode, error {}");
}

result_e QtilPelnarParser::get_adjustable_anc_level(std::uint8_t& level) {
    std::uint8_t v = 0;
    const result_e r = generated_->ANC_GetAdjustableANCLevel(v);
    // The generated command already uses a plain byte here, so no raw() is needed, and every level
    // is accepted.
    return plain_value(r, v, "QtilPelnarParser::get_adjustable_anc_level: failed to get adjustable anc level {}", level);
}

result_e QtilPelnarParser::set_adjustable_anc_level(std::uint8_t level) {
    pelnar_e8_t status{};
    // The status in the answer is not evaluated: Success reports that the command went through,
    // not which level is in force. get_adjustable_anc_level reads that.
    return logged_set(generated_->ANC_SetAdjustableANCLevel(level, status),
                      "QtilPelnarParser::set_adjustable_anc_level: failed to set adjustable anc level, error {}");
}

result_e QtilPelnarParser::get_max_adjustable_anc_level(std::uint8_t& level) {
    std::uint8_t v = 0;
    const result_e r = generated_->ANC_GetMaxAdjustableANCLevel(v);
    // The maximum is asked from the device on each call and not kept, so a caller that needs it
    // often should store it.
    return plain_value(r, v,
                       "QtilPelnarParser::get_max_adjustable_anc_level: failed to get maximum adjustable anc level {}",
                       level);
}

// Mirrors the adjustable anc level with its own command; the level is copied only after Success.
result_e QtilPelnarParser::get_adjustable_hear_through_level(std::uint8_t& level) {
    std::uint8_t v = 0;
    const result_e r = generated_->ANC_GetAdjustableHearThroughLevel(v);
    return plain_value(
        r, v, "QtilPelnarParser::get_adjustable_hear_through_level: failed to get adjustable hear through level {}", level);
}

result_e QtilPelnarParser::set_adjustable_hear_through_level(std::uint8_t level) {
    pelnar_e8_t status{};
    // Evaluates only the result of the command, not the status byte that comes with it.
    return logged_set(
        generated_->ANC_SetAdjustableHearThroughLevel(level, status),
        "QtilPelnarParser::set_adjustable_hear_through_level: failed to set adjustable hear through level, error {}");
}

result_e QtilPelnarParser::get_max_adjustable_hear_through_level(std::uint8_t& level) {
    std::uint8_t v = 0;
    const result_e r = generated_->ANC_GetMaxAdjustableHearThroughLevel(v);
    // Read separately from the current level, so the two numbers come from two exchanges with the
    // device.
    return plain_value(r, v,
                       "QtilPelnarParser::get_max_adjustable_hear_through_level: failed to get maximum adjustable hear "
                       "through level {}",
                       level);
}

result_e QtilPelnarParser::set_talk_while_mute_led_indication(std::uint8_t state) {
    return logged_set(
        generated_->SpeakerMic_SetTalkWhileMuteLedIndication(e8(state)),
        "QtilPelnarParser::set_talk_while_mute_led_indication: failed to set talk while mute led indication, error {}");
}

result_e QtilPelnarParser::get_talk_while_mute_led_indication(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->SpeakerMic_GetTalkWhileMuteLedIndication(v);
    // The getter is stricter than the setter: it accepts only 0 and 1, while the setter sends any
    // byte.
    return checked_value(r, raw(v), 1, nullptr,
                         "QtilPelnarParser::get_talk_while_mute_led_indication: received unexpected get talk while mute "
                         "led indication {}",
                         state);
}

result_e QtilPelnarParser::set_interrupt_music_state(std::uint8_t state) {
    return logged_set(generated_->Stm_SetInterruptMusicState(e8(state)),
                      "QtilPelnarParser::set_interrupt_music_state: failed to set interrupt music state, error {}");
}

result_e QtilPelnarParser::get_interrupt_music_state(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Stm_GetInterruptMusicState(v);
    // With a null failure text, a caller that wants a failed read in the log has to write it
    // itself.
    return checked_value(r, raw(v), 1, nullptr,
                         "QtilPelnarParser::get_interrupt_music_state: received unexpected interrupt music state {}",
                         state);
}

result_e QtilPelnarParser::set_disable_hear_through_in_Call(std::uint8_t state) {
    // The setting is phrased as a negative: the state refers to disabling hear through, so take
    // care not to invert it when connecting it to an on/off switch.
    return logged_set(
        generated_->ANC_DisableHearThroughInCall(e8(state)),
        "QtilPelnarParser::set_disable_hear_through_in_Call: failed to set disable talk through in call, error {}");
}

result_e QtilPelnarParser::get_disable_hear_through_in_Call(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->ANC_GetDisableHearThroughInCallStatus(v);
    return checked_value(
        r, raw(v), 1,
        "QtilPelnarParser::get_disable_hear_through_in_Call: failed to get disable talk through in call state, error {}",
        "QtilPelnarParser::get_disable_hear_through_in_Call: received unexpected disable talk through in call state {}",
        state);
}

result_e QtilPelnarParser::set_adaptive_anc_status(std::uint8_t state) {
    return logged_set(generated_->ANC_EnableDisableAdaptiveANC(e8(state)),
                      "QtilPelnarParser::set_adaptive_anc_status: failed to set adaptive anc status, error {}");
}

result_e QtilPelnarParser::get_adaptive_anc_status(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->ANC_GetAdaptiveANCStatus(v);
    // Both texts are given, so a failed command and an answer greater than 1 each leave their own
    // error line.
    return checked_value(r, raw(v), 1,
                         "QtilPelnarParser::get_adaptive_anc_status: failed to get adaptive anc status, error {}",
                         "QtilPelnarParser::get_adaptive_anc_status: received unexpected adaptive anc status {}", state);
}

// Despite its name, this method sets the dock and undock action, through another command than
// set_boom_arm_action. Its matching getter is get_dock_undock_action.
result_e QtilPelnarParser::set_boomarm_action(std::uint8_t action, std::uint8_t state) {
    return logged_set(generated_->Input_ConfigureDockUndockMMIAction(e8(action), e8(state)),
                      "QtilPelnarParser::set_boomarm_action: failed to set dock undock action, error {}");
}

result_e QtilPelnarParser::get_dock_undock_action(std::uint8_t action, std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Input_GetDockUndockMMIActionState(e8(action), v);
    // Reads back what set_boomarm_action wrote for the same action number; only the states 0 and 1
    // are accepted.
    return checked_value(r, raw(v), 1,
                         "QtilPelnarParser::get_dock_undock_action: failed to get dock undock MMI action state, error {}",
                         "QtilPelnarParser::get_dock_undock_action: received unexpected dock undock MMI action state {}",
                         state);
}

result_e QtilPelnarParser::cancel_pairing_mode() {
    pelnar_e8_t status{};
    const result_e r = generated_->Device_CancelPairingMode(status);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::cancel_pairing_mode: failed to cancel the pairing mode, error {}", r);
        return r;
    }
    // Only status 2 counts as a failure. All other numbers, not just 0, are taken as success, so
    // neither status_zero_answer nor expected_status fits here.
    return raw(status) == 2 ? result_e::CommandUnexpectedPacket : result_e::Success;
}

// A different command from factory_reset; neither of the two returns a status.
result_e QtilPelnarParser::production_reset() { return generated_->Service_ProductionReset(); }

result_e QtilPelnarParser::set_output_control_led(std::uint8_t led, std::uint8_t state) {
    // led and state go out as raw bytes, and no getter here reads them back.
    return logged_set(generated_->Output_ControlLed(e8(led), e8(state)),
                      "QtilPelnarParser::set_output_control_led: failed to set led color, error {}");
}

result_e QtilPelnarParser::set_out_of_range_notification(std::uint8_t state) {
    return logged_set(generated_->Call_SetPreLinklossNotificationSupport(e8(state)),
                      "QtilPelnarParser::set_out_of_range_notification: failed to set out of range notification, error {}");
}

result_e QtilPelnarParser::get_out_of_range_notification(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Call_GetPreLinklossNotificationSupport(v);
    // Accepts 0 and 1 only and logs both kinds of error, so the caller need not log them again.
    return checked_value(
        r, raw(v), 1, "QtilPelnarParser::get_out_of_range_notification: failed to get out of range notification, error {}",
        "QtilPelnarParser::get_out_of_range_notification: received unexpected out of range notification {}", state);
}

result_e QtilPelnarParser::set_speech_enhancement_status(std::uint8_t state) {
    return logged_set(generated_->Call_SetSpeechEnhancement(e8(state)),
                      "QtilPelnarParser::set_speech_enhancement_status: failed to set speech enhancement, error {}");
}

result_e QtilPelnarParser::get_speech_enhancement_status(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Call_GetSpeechEnhancement(v);
    // Anything greater than 1 is refused, and state then keeps its old value.
    return checked_value(r, raw(v), 1,
                         "QtilPelnarParser::get_speech_enhancement_status: failed to get speech enhancement, error {}",
                         "QtilPelnarParser::get_speech_enhancement_status: received unexpected speech enhancement status {}",
                         state);
}

result_e QtilPelnarParser::disconnect() { return generated_->Device_Disconnect(); }

result_e QtilPelnarParser::set_busylight_state(std::uint8_t state) {
    // Knows the states 0 to 2; a larger one is sent as 0, and the caller is not told.
    return logged_set(generated_->Output_SetBusyLightControl(e8(mapped(state, 2))),
                      "QtilPelnarParser::set_busylight_state: failed to set busylight state, error {}");
}

result_e QtilPelnarParser::get_busylight_state(std::uint8_t& state) {
    pelnar_e8_t v{};
    const result_e r = generated_->Output_GetBusyLightControl(v);
    return checked_value(r, raw(v), 2, nullptr, "QtilPelnarParser::get_busylight_state: failed to get busylight state {}",
                         state);
}

result_e QtilPelnarParser::get_battery_level_and_state(std::uint16_t& valid_entries, unit_t& unit_1, unit_t& unit_2,
                                                       unit_t& unit_3, unit_t& unit_4) {
    // The five outputs go straight to the command without local copies, so their contents may be
    // used only when the result is Success.
    const result_e r = generated_->Battery_GetLevelAndState(valid_entries, unit_1, unit_2, unit_3, unit_4);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::get_battery_level_and_state: failed to get battery and level state, error {}",
                            r);
    }
    return r;
}

result_e QtilPelnarParser::set_incoming_call_ringtone_type(std::uint8_t type) {
    return logged_set(
        generated_->USB_SetIncomingCallRingtoneType(e8(mapped(type, 1))),
        "QtilPelnarParser::set_incoming_call_ringtone_type: failed to set incoming call ringtone type, error {}");
}

result_e QtilPelnarParser::get_incoming_call_ringtone_type(std::uint8_t& type) {
    pelnar_e8_t v{};
    const result_e r = generated_->USB_GetIncomingCallRingtoneType(v);
    return checked_value(r, raw(v), 1, nullptr,
                         "QtilPelnarParser::get_incoming_call_ringtone_type: failed to get incoming call ringtone type {}",
                         type);
}

// Looks up the action for one combination of mode, device, button and gesture. mode is passed as a
// plain byte, the other three as 8-bit enums, as the generated command requires.
result_e QtilPelnarParser::get_mmi_actions(std::uint8_t mode, std::uint8_t device, std::uint8_t button,
                                           std::uint8_t gesture, std::uint16_t& action) {
    pelnar_e16_t status{};
    pelnar_e16_t a{};
    const result_e r = generated_->Input_GetMMIActions(mode, e8(device), e8(button), e8(gesture), status, a);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "QtilPelnarParser::get_mmi_actions: failed to get MMI actions configured for the given device type {}", r);
        return r;
    }
    // The answer carries a status beside the action; with a status other than 0 the action is not
    // handed out.
    if (raw(status) != 0) {
        GlobalLogger::error("QtilPelnarParser::get_mmi_actions: received unexpected status {}", raw(status));
        return result_e::CommandUnexpectedPacket;
    }
    action = raw(a);
    return result_e::Success;
}

result_e QtilPelnarParser::set_mmi_actions(std::uint8_t mode, std::uint8_t device, std::uint8_t button,
                                           std::uint8_t gesture, std::uint16_t action) {
    pelnar_e16_t status{};
    // The device's status is received but not evaluated here, unlike in get_mmi_actions, so
    // reading the action back is the way to confirm a change.
    return logged_set(
        generated_->Input_SetMMIActions(mode, e8(device), e8(button), e8(gesture), e16(action), status),
        "QtilPelnarParser::set_mmi_actions: failed to set MMI actions configured for the given device type {}");
}

result_e QtilPelnarParser::get_sound_preset(std::uint32_t& preset) {
    pelnar_e16_t v{};
    const result_e r = generated_->Sound_GetPreset(v);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::get_sound_preset: failed to get sound preset {}", raw(v));
        return result_e::CommandUnexpectedPacket;
    }
    preset = raw(v);
    return result_e::Success;
}

result_e QtilPelnarParser::set_sound_preset(std::uint16_t preset) {
    // The preset is sent as a 16-bit number without a range check; the log text receives the
    // result, not the preset.
    return logged_set(generated_->Sound_SetPreset(e16(preset)),
                      "QtilPelnarParser::set_sound_preset: failed to set sound preset {}");
}

// Asks the device to reserve the upgrade for one client id. The status in the answer separates a
// granted claim from one held by another client and from a refusal, and each gets its own result.
// The counterpart is upgrade_release, called with the same id.
result_e QtilPelnarParser::upgrade_claim(std::uint32_t client_id) {
    pelnar_e16_t status{};
    std::uint32_t claimed = 0;
    const result_e r = generated_->Upgrade_Claim(client_id, status, claimed);
    // Returned without a log line, so a caller can recognize a device that has no claim command
    // and decide how to go on.
    if (not_known(r)) {
        return r;
    }
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::upgrade_claim: failed to claim upgrade with result {} for client_id {:#010x}",
                            r, client_id);
        return r;
    }
    switch (raw(status)) {
    case 0:
        GlobalLogger::info("QtilPelnarParser::upgrade_claim: client_id {:#010x} successfully claimed with claimed_id {:#010x}",
                           client_id, claimed);
        return result_e::Success;
    case 1:
        // An existing claim is a normal situation and is logged as information; the claimed id
        // shows who holds it.
        GlobalLogger::info(
            "QtilPelnarParser::upgrade_claim: client_id {:#010x} is already claimed and in use by claimed_id {:#010x}",
            client_id, claimed);
        return result_e::UpdateAlreadyRunning;
    case 2:
        GlobalLogger::error("QtilPelnarParser::upgrade_claim: failed to claim the client_id {:#010x}", client_id);
        return result_e::DeviceIsInInvalidState;
    default:
        GlobalLogger::error("QtilPelnarParser::upgrade_claim: unknown status {:#010x} received for client_id {:#010x}",
                            raw(status), client_id);
        return result_e::CommandUnexpectedPacket;
    }
}

result_e QtilPelnarParser::upgrade_release(std::uint32_t client_id) {
    pelnar_e16_t status{};
    const result_e r = generated_->Upgrade_Release(client_id, status);
    // A device without the command cannot hold a claim, so there is nothing to give back and the
    // release counts as done. upgrade_claim, in contrast, passes this result on.
    if (not_known(r)) {
        return result_e::Success;
    }
    if (r != result_e::Success) {
        GlobalLogger::error(
            "QtilPelnarParser::upgrade_release: failed to release upgrade with result {} for client_id {:#010x}", r,
            client_id);
        return r;
    }
    // The numbers are read differently from those of upgrade_claim: status 1 is GenericFailure
    // here and not UpdateAlreadyRunning, so the two switches cannot be shared.
    switch (raw(status)) {
    case 0:
        return result_e::Success;
    case 1:
        return result_e::GenericFailure;
    case 2:
        return result_e::DeviceIsInInvalidState;
    default:
        GlobalLogger::error("QtilPelnarParser::upgrade_release: status {} received for client_id {:#010x}", raw(status),
                            client_id);
        return result_e::CommandUnexpectedPacket;
    }
}

result_e QtilPelnarParser::get_encryption_state(std::uint16_t& state) {
    pelnar_e16_t v{};
    const result_e r = generated_->Secure_GetEncryptionState(v);
    // The 16-bit answer must be 0 or 1; a failed command is returned without a log line.
    return checked_value(r, raw(v), 1, nullptr, "QtilPelnarParser::get_encryption_state: failed to get encryption state {}",
                         state);
}

result_e QtilPelnarParser::get_button_control(std::uint16_t& control) {
    pelnar_e16_t v{};
    const result_e r = generated_->Input_GetButtonControl(v);
    // The control word is handed out whole and unchecked, and configure_button_control sends one
    // back in the same form.
    return plain_value(r, raw(v), "QtilPelnarParser::get_button_control: failed to get button control, error {}", control);
}

result_e QtilPelnarParser::configure_button_control(std::uint16_t control) {
    return logged_set(generated_->Input_ConfigureButtonControl(e16(control)),
                      "QtilPelnarParser::configure_button_control: failed to set button control, error {}");
}

result_e QtilPelnarParser::get_display_name(words40_t& text) {
    return answer_to<words40_t>([this](auto& v) { return generated_->Device_DisplayName(v); }, text);
}

// The template argument repeats the type of the output because answer_to needs an array of exactly
// 36 words for the command.
result_e QtilPelnarParser::get_product_guid(std::array<std::uint16_t, 36>& text) {
    return answer_to<std::array<std::uint16_t, 36>>([this](auto& v) { return generated_->Device_ProductGuid(v); },
                                                    text);
}

result_e QtilPelnarParser::get_bt_role_switch(std::uint8_t& mode) {
    pelnar_e8_t v{};
    const result_e r = generated_->Device_GetLMPRoleSwitchConfiguration(v);
    return checked_value(r, raw(v), 2, "QtilPelnarParser::get_bt_role_switch: failed to get bluetooth role switch, error {}",
                         "QtilPelnarParser::get_bt_role_switch: received unexpected bluetooth role, error {}", mode);
}

result_e QtilPelnarParser::set_bt_role_switch(std::uint8_t mode) {
    // Kept in a variable because the log line must show the value that was really sent: a mode of
    // 5 goes out as 0, and the line says 0.
    const unsigned sent = mapped(mode, 2);
    const result_e r = generated_->Device_SetLMPRoleSwitchConfiguration(e8(sent));
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::set_bt_role_switch: failed to set bluetooth role switch value {}, error {}",
                            sent, r);
    }
    return r;
}

result_e QtilPelnarParser::get_dictation_mode(std::uint8_t& mode) {
    pelnar_e8_t v{};
    const result_e r = generated_->Sound_GetDictationMode(v);
    // Only 0 and 1 are accepted; mode stays unchanged for any other answer.
    return checked_value(r, raw(v), 1, "QtilPelnarParser::get_dictation_mode: failed to get dictation mode, error {}",
                         "QtilPelnarParser::get_dictation_mode: recieved unexpected dictation mode: {}", mode);
}

result_e QtilPelnarParser::set_dictation_mode(std::uint8_t mode) {
    const result_e r = generated_->Sound_SetDictationMode(e8(mode));
    if (r != result_e::Success) {
        // Logs the mode together with the result, which logged_set cannot do since its text takes
        // the result alone.
        GlobalLogger::error("QtilPelnarParser::set_dictation_mode: failed to set dictation mode value {}, error {}", mode, r);
    }
    return r;
}

// Asks the device whether it can take a firmware version with a given method. Status 0 and 1 need
// nothing more; status 2 comes with a method that the device suggests. suggested_method is not
// cleared, so pass an empty optional if its presence is to mean a suggestion from this call.
result_e QtilPelnarParser::is_firmware_compatible(std::uint16_t major, std::uint16_t minor, std::uint16_t patch,
                                                  std::uint16_t method, std::uint16_t& status,
                                                  std::optional<std::uint16_t>& suggested_method) {
    // Methods 1 to 4 are sent as they are; everything else, for example 9, becomes 0.
    const unsigned sent = (method >= 1 && method <= 4) ? method : 0;
    pelnar_e16_t s{};
    pelnar_e16_t response{};
    const result_e r = generated_->Upgrade_IsFirmwareCompatible(major, minor, patch, e16(sent), s, response);
    if (not_known(r)) {
        return r;
    }
    if (r != result_e::Success) {
        GlobalLogger::error("QtilPelnarParser::is_firmware_compatible: failed to get firmware compatibility status, error {}",
                            r);
        return r;
    }
    // Written before the status is examined, so the caller also gets an unknown number together
    // with CommandUnexpectedPacket.
    status = raw(s);
    switch (raw(s)) {
    case 0:
    case 1:
        return result_e::Success;
    case 2: {
        const unsigned m = raw(response);
        // The suggestion is accepted only if it is one of these four numbers; otherwise
        // suggested_method is not touched.
        if (m == 0 || m == 1 || m == 3 || m == 4) {
            suggested_method = static_cast<std::uint16_t>(m);
            return result_e::Success;
        }
        GlobalLogger::error("QtilPelnarParser::is_firmware_compatible: suggested unexpected DFU method: {}", m);
        return result_e::CommandUnexpectedPacket;
    }
    default:
        GlobalLogger::error("QtilPelnarParser::is_firmware_compatible: recieved unexpected firmware compatibility status: {}",
                            raw(s));
        return result_e::CommandUnexpectedPacket;
    }
}

result_e QtilPelnarParser::activate_kovrand_blacklisting() { return generated_->Secure_ActivateKovrandBlacklisting(); }

// Reads the four words from start on, so the caller must supply at least start + 4. The words hold
// the address in the order LAP, UAP, NAP: 0x0012, 0x3456, 0x009A, 0xBCDE become BC:DE:9A:12:34:56.
// The high bytes of the first and third word are ignored.
void uint16_to_bdaddr(const std::uint16_t* words, std::size_t, std::size_t start, bdaddr_t& address) {
    const std::uint16_t* w = words + start;
    address = {static_cast<std::uint8_t>(w[3] >> 8), static_cast<std::uint8_t>(w[3] & 0xFF),
               static_cast<std::uint8_t>(w[2] & 0xFF), static_cast<std::uint8_t>(w[0] & 0xFF),
               static_cast<std::uint8_t>(w[1] >> 8), static_cast<std::uint8_t>(w[1] & 0xFF)};
    GlobalLogger::debug("QtilPelnarParser::uint16_to_bdaddr: {:#06x} {:#06x} {:#06x} {:#06x} -> {}", w[0], w[1], w[2], w[3],
                        format_bd_address(address));
}

// Splits an address stored with its most significant byte first into the three Bluetooth parts.
// BC:DE:9A:12:34:56 gives the NAP 0xBCDE, the UAP 0x9A and the LAP 0x123456.
void bdaddr_to_lap_uap_nap(const bdaddr_t& address, std::uint32_t& lap, std::uint8_t& uap, std::uint16_t& nap) {
    lap = (std::uint32_t{address[3]} << 16) | (std::uint32_t{address[4]} << 8) | address[5];
    uap = address[2];
    nap = static_cast<std::uint16_t>((address[0] << 8) | address[1]);
}

// The inverse of bdaddr_to_lap_uap_nap: splitting and joining gives the same address. The LAP has
// 24 bits, so the top byte of the 32-bit number is dropped.
bdaddr_t lap_uap_nap_to_bdaddr(std::uint32_t lap, std::uint8_t uap, std::uint16_t nap) {
    return {static_cast<std::uint8_t>(nap >> 8), static_cast<std::uint8_t>(nap & 0xFF), uap,
            static_cast<std::uint8_t>((lap >> 16) & 0xFF), static_cast<std::uint8_t>((lap >> 8) & 0xFF),
            static_cast<std::uint8_t>(lap & 0xFF)};
}

// Fixes the length at the 32 units of the name fields and makes the conversion available outside
// the unnamed namespace.
std::string narrow_string_from_units(const std::array<std::uint16_t, 32>& units) { return text_of_units(units); }

namespace {

constexpr std::uint16_t vp_component = 0x0100;
constexpr std::uint16_t vp_first_subcomponent = 0x0100;
// Together with the first subcomponent this gives the range 0x0100 to 0x0107. The conversions
// below count on from VP_English, so the eight voice prompt enumerators must have consecutive
// numbers in the same order as the subcomponents.
constexpr std::size_t vp_languages = 8;

}  // namespace

bool vp_component_subcomponent_to_component_type(std::uint16_t component, std::uint16_t subcomponent,
                                                 component_type_e& type) {
    if (component != vp_component) {
        GlobalLogger::error("QtilPelnarParser::vp_component_subcomponent_to_component_type: Invalid component value: {}",
                            component);
        return false;
    }
    // The upper bound is exclusive: 0x0107 is the last valid subcomponent and 0x0108 is refused.
    if (subcomponent < vp_first_subcomponent || subcomponent >= vp_first_subcomponent + vp_languages) {
        GlobalLogger::error("QtilPelnarParser::vp_component_subcomponent_to_component_type: Invalid subcomponent value: {}",
                            subcomponent);
        return false;
    }
    // The distance from the first subcomponent is added to VP_English: 0x0103 gives the enumerator
    // three places after it.
    type = static_cast<component_type_e>(static_cast<std::int32_t>(component_type_e::VP_English) +
                                         (subcomponent - vp_first_subcomponent));
    return true;
}

bool component_type_to_vp_index(component_type_e type, std::size_t& index) {
    // Computed with signed numbers, so that a type before VP_English gives a negative difference,
    // which the next test catches. The index is written only for a voice prompt type.
    const auto v = static_cast<std::int32_t>(type) - static_cast<std::int32_t>(component_type_e::VP_English);
    if (v < 0 || v >= static_cast<std::int32_t>(vp_languages)) {
        return false;
    }
    index = static_cast<std::size_t>(v);
    return true;
}

bool vp_index_to_component_subcomponent(std::size_t index, std::uint16_t& component, std::uint16_t& subcomponent) {
    // Set before the index is tested, so component is written even when the method returns false;
    // subcomponent is written only on true.
    component = vp_component;
    if (index >= vp_languages) {
        return false;
    }
    // Index 0 gives 0x0100 and index 7 gives 0x0107, the reverse of the subtraction in
    // vp_component_subcomponent_to_component_type.
    subcomponent = static_cast<std::uint16_t>(vp_first_subcomponent + index);
    return true;
}

// The inverse of component_type_to_vp_index: for an index from 0 to 7, converting to a type and
// back gives the same index. A larger index returns false, leaves type unchanged and writes no log
// line.
bool vp_index_to_component_type(std::size_t index, component_type_e& type) {
    if (index >= vp_languages) {
        return false;
    }
    type = static_cast<component_type_e>(static_cast<std::int32_t>(component_type_e::VP_English) +
                                         static_cast<std::int32_t>(index));
    return true;
}

}  // namespace ulvor::dci
