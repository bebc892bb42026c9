/*
 * Plays a Qtil device in memory: handle() takes one request datagram and returns the datagrams the
 * device would send back, the answer first and then any change events. A readable request for the
 * device itself uses up a scripted fault if one waits, is checked against the profile's unknown
 * and unsupported commands, and then goes to answer_fields(), which tries the settings table, the
 * upgrade commands in ota_answer() and the remaining commands in that order. Requests for the
 * nested path are relayed to a second model. The helpers expect mutex_ to be held by their caller,
 * while callbacks run after it is released because they may call back into the model. When an
 * answer is to be followed by the device leaving, the transport has to call complete_exchange()
 * after sending it.
 */
#include "qtil_device_model.h"

#include <algorithm>

#include "dci/common/checksum.h"
#include "dci/qtil/qtil_command_table.h"
#include "dci/qtil/qtil_packet.h"
#include "dci/qtil/qtil_pelnar_generated.h"

namespace ulvor::dci::test {

namespace {

using words_t = QtilDeviceModel::words_t;
using bytes_t = QtilDeviceModel::bytes_t;

// Matches the whole word list, not a prefix. Null means that no layout is known, and handle() then
// sends the answer without padding.
const pelnar_command_layout_t* layout_of(const words_t& words) {
    for (const auto& l : pelnar_command_layouts()) {
        if (l.words == words) {
            return &l;
        }
    }
    return nullptr;
}

// Low byte first: 0x1395 goes out as 0x95, 0x13. Upgrade image data uses the opposite order, see
// ota_answer().
void put_word(bytes_t& bytes, std::uint16_t w) {
    bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
}

// Writes one character per word and always exactly N words, so the fields after a text keep their
// position. Longer text is cut, shorter text is filled with zeros. The cast to an unsigned byte
// keeps a character above 0x7F from being sign-extended into the high half of the word.
template <std::size_t N>
void put_text(words_t& fields, const std::string& text) {
    for (std::size_t i = 0; i < N; ++i) {
        fields.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

// The reverse of put_text(): reads up to the first zero word, or all N words when the text fills
// the array.
template <std::size_t N>
std::string text_of(const std::array<std::uint16_t, N>& words) {
    std::string text;
    for (const auto w : words) {
        if (w == 0) {
            break;
        }
        text += static_cast<char>(w & 0xFF);
    }
    return text;
}

}  // namespace

// answer_fields() searches this table before anything else, so a command listed here never reaches
// the later branches. A row with empty set words can be read by the host but not set; one with
// empty event words changes without an event. The volume limiter shows the position column: its
// value is at index 1 of two fields, so a get is answered with {0, value}.
QtilDeviceModel::QtilDeviceModel(profile_t profile) : profile_(std::move(profile)) {
    // set words, get words, value position and field count of the get answer, fields of
    // the set answer, change event, initial value.
    settings_ = {
        {{10, 11}, {10, 12}, 0, 1, 1, {10, 240, 2}, 3},     // side tone gain
        {{10, 26}, {10, 27}, 0, 1, 1, {10, 240, 3}, 1},     // PC sound priority
        {{10, 20}, {10, 21}, 1, 2, 1, {10, 240, 4}, 0},     // volume limiter (status first)
        {{10, 35}, {10, 36}, 0, 1, 0, {10, 240, 5}, 0},     // normalizer
        {{10, 42}, {10, 43}, 0, 1, 0, {}, 0},               // dictation mode
        {{23, 3}, {23, 4}, 0, 1, 1, {23, 7}, 0},            // ANC state
        {{7, 1}, {7, 5}, 0, 1, 1, {7, 7}, 1},               // audio prompts mode
        {{7, 2}, {7, 3}, 0, 1, 1, {7, 4}, 0},               // voice-prompt language
        {{1, 33}, {1, 34}, 0, 1, 1, {1, 240, 2}, 60},       // auto power-off minutes
        {{1, 31}, {1, 32}, 0, 1, 1, {1, 240, 3}, 1},        // auto power-off on/off
        {{19, 2}, {19, 1}, 0, 1, 0, {}, 1},                 // boot mode
        {{19, 11}, {19, 10}, 0, 1, 0, {}, 1},               // dongle boot audio mode
        {{23, 25}, {23, 26}, 0, 1, 1, {}, 3},               // adjustable ANC level
        {{}, {23, 27}, 0, 1, 0, {}, 10},                    // its maximum
        {{23, 28}, {23, 29}, 0, 1, 1, {}, 2},               // adjustable hear-through level
        {{}, {23, 30}, 0, 1, 0, {}, 5},                     // its maximum
        {{20, 6}, {20, 7}, 0, 1, 0, {}, 0},                 // busylight control
        {{16, 45}, {16, 46}, 0, 1, 0, {}, 1},               // boom arm placement
        {{6, 37}, {6, 36}, 0, 1, 1, {}, 1},                 // PDL (usage) mode: shared
        {{6, 40}, {6, 69}, 0, 1, 1, {}, 1},                 // usage mode button: unlocked
        {{1, 47}, {1, 48}, 0, 1, 0, {}, 0},                 // auto pause of PC music in a PC call
    };
    // This loop runs over the array, so the text must not be shorter than serial_. The loop for
    // the name runs over the text instead, which must not be longer than name_.
    const std::string serial = "ULV0000000000001";
    for (std::size_t i = 0; i < serial_.size(); ++i) {
        serial_[i] = static_cast<std::uint8_t>(serial[i]);
    }
    const std::string name = "Ulvor Qtil";
    for (std::size_t i = 0; i < name.size(); ++i) {
        name_[i] = static_cast<std::uint8_t>(name[i]);
    }
    // Reading this key with {17, 1} is answered with {3, 0, 1, 0}: the number of words, then the
    // words.
    pskeys_[26] = {0x0000, 0x0001, 0x0000};
}

// Builds one datagram around a payload. The length is stored low byte first, so 300 bytes give
// 0x2C, 0x01. The checksum covers the payload alone, which is why the relaying code may rewrite
// the path bytes of a finished datagram without computing it again.
bytes_t QtilDeviceModel::datagram(std::uint8_t type_status, const bytes_t& payload, std::uint8_t path) {
    bytes_t d{QTIL_REPORT_ID, 0xEB, 0xFE, 0x01, 0x00, 0x00, type_status, path, 0x00,
              static_cast<std::uint8_t>(payload.size() & 0xFF), static_cast<std::uint8_t>(payload.size() >> 8),
              crc8(payload.data(), payload.size()), 0x00};
    d.resize(qtil_header_size + payload.size());
    std::copy(payload.begin(), payload.end(), d.begin() + qtil_header_size);
    return d;
}

// Reads no member, so it can be called with or without the mutex held; both happen in this class.
bytes_t QtilDeviceModel::event(const words_t& payload_words, std::uint8_t path) {
    bytes_t payload;
    for (const auto w : payload_words) {
        put_word(payload, w);
    }
    return datagram(qtil_event_type, payload, path);
}

// Queues the fault count times; a count of zero queues nothing. Each readable request addressed to
// this device takes one from the front, whatever its command. Relayed requests do not, so a nested
// headset needs a script of its own.
void QtilDeviceModel::script(fault_e fault, int count) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
        faults_.push_back(fault);
    }
}

// Replaces any earlier handler. It is called without the lock, either at the end of handle() or
// from complete_exchange().
void QtilDeviceModel::on_removal(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    removal_ = std::move(handler);
}

// Looks a setting up by its get words. 0xFFFF stands for no such row, but a row may also hold that
// value.
std::uint16_t QtilDeviceModel::setting(const words_t& get_words) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : settings_) {
        if (s.get_words == get_words) {
            return s.value;
        }
    }
    return 0xFFFF;
}

// Changes the value behind the host's back: unlike a set command it produces no change event.
// Words that match no row are ignored.
void QtilDeviceModel::set_setting(const words_t& get_words, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    for (auto& s : settings_) {
        if (s.get_words == get_words) {
            s.value = value;
        }
    }
}

// An absent key and a key stored without words both come back empty.
words_t QtilDeviceModel::pskey(std::uint16_t key) const {
    std::lock_guard lock(mutex_);
    const auto it = pskeys_.find(key);
    return it == pskeys_.end() ? words_t{} : it->second;
}

// Stores the words as given, without the limit of 40 that the host's write command {17, 2}
// applies.
void QtilDeviceModel::set_pskey(std::uint16_t key, words_t words) {
    std::lock_guard lock(mutex_);
    pskeys_[key] = std::move(words);
}

void QtilDeviceModel::set_sw_version(std::array<std::uint16_t, 3> version) {
    std::lock_guard lock(mutex_);
    profile_.sw_version = version;
}

std::string QtilDeviceModel::serial() const {
    std::lock_guard lock(mutex_);
    return text_of(serial_);
}

void QtilDeviceModel::set_serial(const std::string& serial) {
    std::lock_guard lock(mutex_);
    // Clearing first keeps the tail of a longer old serial from showing behind a shorter new one.
    serial_.fill(0);
    for (std::size_t i = 0; i < serial_.size() && i < serial.size(); ++i) {
        serial_[i] = static_cast<std::uint8_t>(serial[i]);
    }
}

std::string QtilDeviceModel::name() const {
    std::lock_guard lock(mutex_);
    return text_of(name_);
}

std::vector<QtilDeviceModel::paired_t> QtilDeviceModel::pairing_list() const {
    std::lock_guard lock(mutex_);
    return pairing_;
}

void QtilDeviceModel::set_pairing_list(std::vector<paired_t> list) {
    std::lock_guard lock(mutex_);
    pairing_ = std::move(list);
}

void QtilDeviceModel::set_components(std::vector<component_t> list) {
    std::function<void(const bytes_t&)> sink;
    {
        std::lock_guard lock(mutex_);
        components_ = std::move(list);
        // The sink is copied here and called after the lock is gone. It may well send a request
        // straight back, and locking this non-recursive mutex twice in one thread would hang.
        sink = unsolicited_;
    }
    // The device tells its host that its components changed.
    if (sink) {
        sink(event({35, 240, 1, 0, 0}));
    }
}

int QtilDeviceModel::reboots() const {
    std::lock_guard lock(mutex_);
    return reboots_;
}

// True from the moment handle() has returned an answer that is followed by a removal until
// complete_exchange() is called. It stays false if no removal handler is registered.
bool QtilDeviceModel::leaves_after_exchange() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(pending_removal_);
}

// To be called once the answers of handle() have been sent. Both members are taken out under the
// lock, so a second call finds nothing to do and a removal runs once.
void QtilDeviceModel::complete_exchange() {
    std::function<void()> removal;
    std::shared_ptr<QtilDeviceModel> relayed;
    {
        std::lock_guard lock(mutex_);
        removal = std::move(pending_removal_);
        // A moved-from std::function has an unspecified value, and leaves_after_exchange() tests
        // this one, so it is cleared explicitly.
        pending_removal_ = nullptr;
        relayed = std::move(relayed_);
    }
    // The nested headset goes first. Its removal handler is detach_nested() of this object, which
    // takes mutex_ and would hang if the lock were still held here.
    if (relayed) {
        relayed->complete_exchange();
    }
    if (removal) {
        removal();
    }
}

int QtilDeviceModel::dfu_entries() const {
    std::lock_guard lock(mutex_);
    return dfu_entries_;
}

std::vector<QtilDeviceModel::partition_t> QtilDeviceModel::partitions() const {
    std::lock_guard lock(mutex_);
    return partitions_;
}

// Needs the mutex held. Without any voice-prompt partition every language is accepted; with some,
// language 2 needs one whose sub-component is voice_prompt_component + 2.
bool QtilDeviceModel::speaks(std::uint16_t language) const {
    // A device that keeps its voice prompts in partitions speaks only a language it holds.
    const auto prompts = [](const partition_t& p) { return p.component == voice_prompt_component; };
    return std::none_of(partitions_.begin(), partitions_.end(), prompts) ||
           std::any_of(partitions_.begin(), partitions_.end(), [&](const partition_t& p) {
               return prompts(p) && p.subcomponent == voice_prompt_component + language;
           });
}

// The handle is taken as given. Command {25, 8} hands out 0x0010 plus the number of partitions
// held, so with one added here the next new one gets 0x0011; choose handles that stay clear of
// those.
void QtilDeviceModel::add_partition(partition_t partition) {
    std::lock_guard lock(mutex_);
    partitions_.push_back(std::move(partition));
}

std::vector<std::uint16_t> QtilDeviceModel::activations() const {
    std::lock_guard lock(mutex_);
    return activations_;
}

int QtilDeviceModel::data_blocks() const {
    std::lock_guard lock(mutex_);
    return data_blocks_;
}

// Returned fields are the answer. No fields with a status other than 0 is a refusal, which
// handle() turns into a status byte. No fields with status 0 means that the command is not handled
// here and answer_fields() goes on looking. Needs the mutex held.
std::optional<words_t> QtilDeviceModel::ota_answer(const words_t& command, const words_t& in, bool& removed,
                                                   std::uint8_t& status) {
    // Fields missing at the end of a request read as 0, so a short request is never read past its
    // end.
    auto arg = [&in](std::size_t i) -> std::uint16_t { return i < in.size() ? in[i] : 0; };
    // A 32-bit field travels high half first.
    auto arg32 = [&arg](std::size_t i) { return (std::uint32_t{arg(i)} << 16) | arg(i + 1); };
    const auto is = [&command](std::uint16_t g, std::uint16_t c) { return command == words_t{g, c}; };
    if (is(25, 11)) {
        return words_t{upgrade_capability_bits, max_payload};
    }
    // Only the query with both arguments 0 is taken here. Any other {35, 1} falls through to the
    // component list in answer_fields(). The answer is a count followed by 42 slots, the unused
    // ones zero.
    if (is(35, 1) && arg(0) == 0 && arg(1) == 0) {
        words_t fields{static_cast<std::uint16_t>(application_subcomponents.size())};
        fields.insert(fields.end(), application_subcomponents.begin(), application_subcomponents.end());
        fields.resize(1 + 42, 0);
        return fields;
    }
    if (is(25, 8)) {
        // Counts down: with a value of 2, two requests are answered as busy and the third is
        // carried out.
        if (partition_busy > 0) {
            --partition_busy;
            status = 4;
            return std::nullopt;
        }
        const std::uint16_t component = arg(0), subcomponent = arg(1);
        auto it = std::find_if(partitions_.begin(), partitions_.end(), [&](const partition_t& p) {
            return p.component == component && p.subcomponent == subcomponent;
        });
        // A component and sub-component pair not seen before gets a new partition, so the command
        // does not fail for want of one. The iterator has to be taken anew, because push_back may
        // move the elements.
        if (it == partitions_.end()) {
            partition_t p;
            p.handle = static_cast<std::uint16_t>(0x0010 + partitions_.size());
            p.component = component;
            p.subcomponent = subcomponent;
            partitions_.push_back(p);
            it = partitions_.end() - 1;
        }
        it->version = {arg(2), arg(3), arg(4)};
        // The first field follows the upgrade_needed switch; the version just stored is not
        // compared with the old one.
        return words_t{static_cast<std::uint16_t>(upgrade_needed ? 1 : 0), it->handle};
    }
    // Opens a transfer. Field 1 is the handle, 2 and 3 the total size, 4 the bytes per packet and
    // 5 to 8 the checksum; field 0 is not read.
    if (is(25, 2)) {
        const std::uint16_t handle = arg(1);
        const auto it = std::find_if(partitions_.begin(), partitions_.end(),
                                     [&](const partition_t& p) { return p.handle == handle; });
        if (it == partitions_.end()) {
            status = 3;
            return std::nullopt;
        }
        const std::uint32_t total = arg32(2);
        const std::array<std::uint16_t, 4> checksum{arg(5), arg(6), arg(7), arg(8)};
        // The same image again resumes where the last transfer stopped.
        if (it->total != total || it->checksum != checksum) {
            // A different size or checksum is another image, so the bytes held and the progress
            // are dropped.
            it->total = total;
            it->checksum = checksum;
            it->image.assign(total, 0);
            it->received = 0;
        }
        // An index and not a pointer, since a later {25, 8} can add a partition and move the
        // others in memory.
        connected_ = static_cast<std::size_t>(it - partitions_.begin());
        has_connected_ = true;
        connected_packet_ = arg(4);
        // Progress is passed on only for connect statuses 0 and 2; any other sends 0. A resume
        // offset of 0x00012000 travels as the words 0x0001, 0x2000.
        const std::uint32_t resume = connect_status == 0 || connect_status == 2 ? it->received : 0;
        return words_t{connect_status, static_cast<std::uint16_t>(resume >> 16), static_cast<std::uint16_t>(resume)};
    }
    const bool data = is(25, 3) || is(25, 12) || is(25, 14) || is(25, 17);
    if (data) {
        // Counted before any check, so refused and repeated blocks are included in data_blocks().
        ++data_blocks_;
        if (!has_connected_) {
            status = 3;
            return std::nullopt;
        }
        auto& p = partitions_[connected_];
        const std::uint32_t offset = arg32(0);
        // The first two words are the offset, and each word after them brings two bytes: 66 words
        // carry up to 128 bytes.
        const std::size_t capacity = 2 * (in.size() > 2 ? in.size() - 2 : 0);
        // Both values are unsigned, so the comparison keeps an offset beyond the end from wrapping
        // to a huge remainder. Such a block stores nothing.
        const std::uint32_t left = offset < p.total ? p.total - offset : 0;
        // The smallest limit wins. With a total of 1000, offset 960 and packets of 128 bytes, 40
        // bytes are left and 40 are stored, even if the last words were padded.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({connected_packet_, left, capacity}));
        const auto answer = [](std::uint16_t s, std::uint32_t next) {
            return words_t{s, static_cast<std::uint16_t>(next >> 16), static_cast<std::uint16_t>(next)};
        };
        // One script entry is used up per block; once the script is empty, blocks are accepted as
        // usual.
        const auto scripted = block_script.empty() ? block_e::Ack : block_script.front();
        if (!block_script.empty()) {
            block_script.pop_front();
        }
        if (scripted != block_e::Ack) {
            // None of these outcomes stores the data. An answer is a status and the offset to go
            // on from: Repeat reports success but names the same offset again, and NackBeyond
            // names one past the end of the image.
            switch (scripted) {
            case block_e::Ack:
            case block_e::Nack: return answer(1, offset);
            case block_e::NackBeyond: return answer(1, p.total + 1);
            case block_e::Disconnect: return answer(3, offset);
            case block_e::Repeat: return answer(0, offset);
            }
        }
        // The data words carry their bytes high byte first.
        for (std::uint32_t i = 0; i < n; ++i) {
            // Two bytes share a word: i = 0 and 1 read field 2, i = 2 and 3 read field 3. A word
            // 0x1234 puts 0x12 at the even position and 0x34 at the odd one.
            const std::uint16_t w = arg(2 + i / 2);
            p.image[offset + i] = static_cast<std::uint8_t>(i % 2 == 0 ? w >> 8 : w & 0xFF);
        }
        // received is the length of the part without gaps. With 256 received, a block at 512 is
        // stored but leaves it at 256, so a later connect resumes at the gap. The maximum keeps a
        // block sent twice from moving it back.
        if (offset <= p.received) {
            p.received = std::max(p.received, offset + n);
        }
        return answer(0, offset + n);
    }
    if (is(25, 4)) {
        // Recorded before the status is looked at, so activations() also lists the refused ones.
        activations_.push_back(arg(0));
        if (activate_status != 0) {
            return words_t{activate_status};
        }
        const bool application = has_connected_ && partitions_[connected_].component == 0x0000;
        // Only an application partition restarts the device. Activating a voice-prompt partition,
        // or an application with a non-zero first field, is just acknowledged.
        if (arg(0) == 0 && application) {
            // NOW: the new application starts; it answers, then leaves the bus.
            activated_ = true;
            // Changed before the device leaves, so the host reads the new state with {6, 78} when
            // it is back.
            if (device_state_after_activation) {
                device_state = *device_state_after_activation;
            }
            ++reboots_;
            removed = true;
        }
        return words_t{0};
    }
    if (is(25, 9)) {
        // The statuses are handed out one per query and the last one stays: a list of 1, 2, 0
        // answers 1, 2, 0, 0 and so on.
        if (activated_ && !activation_statuses_after.empty()) {
            const auto s = activation_statuses_after.front();
            if (activation_statuses_after.size() > 1) {
                activation_statuses_after.pop_front();
            }
            return words_t{s};
        }
        return words_t{activation_status};
    }
    if (is(25, 10)) {
        // The partition the device uses of the component: for its voice prompts, the one of
        // its current language; none (0xFFFF) when it holds no such partition.
        const std::uint16_t component = arg(0);
        // The language comes from the settings row read with {7, 3}, so a language the host has
        // set decides which partition is named.
        std::uint16_t language = 0;
        for (const auto& s : settings_) {
            if (s.get_words == words_t{7, 3}) {
                language = s.value;
            }
        }
        const auto it = std::find_if(partitions_.begin(), partitions_.end(), [&](const partition_t& p) {
            return p.component == component &&
                   (component != voice_prompt_component || p.subcomponent == voice_prompt_component + language);
        });
        return words_t{it == partitions_.end() ? std::uint16_t{0xFFFF} : it->handle};
    }
    if (is(25, 5)) {
        return words_t{static_cast<std::uint16_t>(partitions_.size())};
    }
    if (is(25, 6)) {
        // Partitions are numbered from 0 here, while the pairing list counts from 1.
        if (arg(0) >= partitions_.size()) {
            status = 3;
            return std::nullopt;
        }
        return words_t{partitions_[arg(0)].handle};
    }
    if (is(25, 7)) {
        const auto it = std::find_if(partitions_.begin(), partitions_.end(),
                                     [&](const partition_t& p) { return p.handle == arg(0); });
        if (it == partitions_.end()) {
            status = 3;
            return std::nullopt;
        }
        return words_t{it->component, it->subcomponent, it->version[0], it->version[1], it->version[2]};
    }
    if (is(18, 5)) {
        // Always a count and four units of four words, 17 in all. With five units configured the
        // count is 4 and the fifth is left out; unused slots are zero.
        words_t fields{static_cast<std::uint16_t>(std::min<std::size_t>(battery_units.size(), 4))};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto unit = i < battery_units.size() ? battery_units[i] : std::array<std::uint16_t, 4>{};
            fields.insert(fields.end(), unit.begin(), unit.end());
        }
        return fields;
    }
    // status is still 0 here, which tells the caller that this was not an upgrade command.
    return std::nullopt;
}

std::vector<std::uint32_t> QtilDeviceModel::claims_seen() const {
    std::lock_guard lock(mutex_);
    return claims;
}

std::vector<std::uint32_t> QtilDeviceModel::releases_seen() const {
    std::lock_guard lock(mutex_);
    return releases;
}

// Replaces any earlier sink. attach_nested() relies on this to take over the nested model's
// events, so a sink set on that model beforehand is lost.
void QtilDeviceModel::on_unsolicited(std::function<void(const bytes_t&)> sink) {
    std::lock_guard lock(mutex_);
    unsolicited_ = std::move(sink);
}

namespace {

// The path of the first endpoint below the device, and the mask bit that announces it.
constexpr std::uint8_t first_nested_path = 0x05;
constexpr std::uint16_t first_nested_bit = 0x0001;

}  // namespace

// Makes this model a dongle with a headset behind it. Both callbacks below keep a plain pointer to
// this object, so it has to outlive every use the headset makes of them.
void QtilDeviceModel::attach_nested(std::shared_ptr<QtilDeviceModel> nested) {
    std::function<void(const bytes_t&)> sink;
    {
        std::lock_guard lock(mutex_);
        nested_ = nested;
        sink = unsolicited_;
    }
    // The nested headset's own events come out of the dongle with its path.
    nested->on_unsolicited([this](const bytes_t& d) {
        std::function<void(const bytes_t&)> out;
        {
            std::lock_guard lock(mutex_);
            // Looked up for each event and not captured once, so a sink registered after the
            // headset was attached is used as well.
            out = unsolicited_;
        }
        if (out) {
            auto routed = d;
            // Events carry path 0x04, whereas the answers relayed by handle() carry 0x05.
            routed[qtil_offset::path] = first_nested_path - 1;  // bit 0 of an event's path is free
            out(routed);
        }
    });
    // When the headset reboots or is scripted to leave, the dongle stays and reports the loss of
    // its sub-device.
    nested->on_removal([this] { detach_nested(); });
    if (sink) {
        // Sent last: a host that reacts at once with a request to the nested path already finds
        // the headset and its callbacks in place.
        sink(event({1, 240, 1, first_nested_bit}));
    }
}

void QtilDeviceModel::detach_nested() {
    std::function<void(const bytes_t&)> sink;
    {
        std::lock_guard lock(mutex_);
        // A second call ends here, so the host hears of one removal only.
        if (!nested_) {
            return;
        }
        // When this runs because a relayed request made the headset leave, handle() or
        // complete_exchange() still holds a shared pointer to it, so the model is not destroyed in
        // the middle of its own call.
        nested_.reset();
        sink = unsolicited_;
    }
    if (sink) {
        sink(event({1, 240, 1, 0}));
    }
}

bool QtilDeviceModel::has_nested() const {
    std::lock_guard lock(mutex_);
    return nested_ != nullptr;
}

// Reads only the request and no member. Empty for a datagram that does not validate, is not a
// plain request or is addressed to a nested device.
words_t QtilDeviceModel::request_words(std::span<const std::uint8_t> request) {
    const QtilReceivedPacket packet(BufferView(request.data(), request.size()));
    if (!packet.validate() || packet.type_status() != 0x00 || packet.address_byte1() != 0x01) {
        return {};
    }
    return qtil_command_words(packet.get_payload().span());
}

std::vector<bytes_t> QtilDeviceModel::handle(std::span<const std::uint8_t> request) {
    std::function<void()> removal;
    std::vector<bytes_t> out;
    {
        std::unique_lock lock(mutex_);
        const QtilReceivedPacket packet(BufferView(request.data(), request.size()));
        if (!packet.validate() || packet.type_status() != 0x00) {
            return {};  // a real device ignores what it cannot read
        }
        const std::uint8_t path = packet.address_byte1();
        // Path 0x01 is this device itself. Anything else leaves the lock early, before faults and
        // profile are considered.
        if (path != 0x01) {
            // Relayed to the nested headset, which answers on its own path; silence without one.
            auto nested = path == first_nested_path ? nested_ : nullptr;
            // Unlocked before the headset is asked: during that call its removal handler may enter
            // detach_nested(), which locks this mutex.
            lock.unlock();
            if (!nested) {
                return {};
            }
            auto relayed = bytes_t(request.begin(), request.end());
            // The headset expects to be addressed directly, so the request is rewritten to path
            // 0x01 with no parent. With the old path it would try to relay the request itself and
            // stay silent.
            relayed[qtil_offset::path] = 0x01;
            relayed[qtil_offset::parent_path] = 0x00;
            auto answers = nested->handle(relayed);
            {
                std::lock_guard relay(mutex_);
                // Remembered so that complete_exchange(), called on the dongle, also reaches a
                // headset that leaves after its answer.
                relayed_ = nested;
            }
            for (auto& a : answers) {
                // The path is put back on everything returned, the events after the answer
                // included.
                a[qtil_offset::path] = path;
            }
            return answers;
        }
        const BufferView payload = packet.get_payload();
        const auto* row = find_qtil_command(payload.span());
        const words_t all = qtil_command_words(payload.span());
        // A known command has as many words as its row says. For an unknown one the first two, or
        // fewer in a shorter payload, are taken, so that the refusal can still echo them.
        words_t command = row ? row->words : words_t(all.begin(), all.begin() + std::min<std::size_t>(2, all.size()));
        bytes_t echo;
        // Each answer begins with the words of its command, by which the host can match the two.
        for (const auto w : command) {
            put_word(echo, w);
        }

        if (!faults_.empty()) {
            // Faults come before the command is looked at. Except for a removal without a handler,
            // the command is not carried out, so settings keep their values and a repeated request
            // finds the device unchanged.
            const fault_e fault = faults_.front();
            faults_.pop_front();
            switch (fault) {
            case fault_e::Retry:
                return {datagram(0x80, echo, path)};
            case fault_e::Busy:
                return {datagram(0x40, echo, path)};
            case fault_e::Silence:
                return {};
            case fault_e::BadCrc: {
                auto d = datagram(0x00, echo, path);
                // An exclusive or with a non-zero value always changes the byte, so the checksum
                // is sure to mismatch.
                d[qtil_offset::crc] ^= 0x5A;
                return {d};
            }
            case fault_e::Removal:
                // The request gets no answer and the handler runs at the end. If none is
                // registered, removal stays empty and the request is answered normally.
                removal = removal_;
                break;
            }
        }
        if (!removal) {
            // Checked ahead of the unsupported set, so a command listed in both is answered with
            // 0x10.
            if (row == nullptr || profile_.unknown.contains(command)) {
                return {datagram(0x10, echo, path)};
            }
            if (profile_.unsupported.contains(command)) {
                return {datagram(0x20, echo, path)};
            }
            const words_t fields_in(all.begin() + static_cast<std::ptrdiff_t>(command.size()), all.end());
            std::vector<bytes_t> events;
            bool removed = false;
            std::uint8_t status = 0;
            const auto fields = answer_fields(command, fields_in, events, removed, status);
            // Leaving takes one of two ways. With fields, the removal waits for
            // complete_exchange(). Without, as for the reboot command {19, 3}, it runs at the end
            // of this call, before the caller has the acknowledgement in hand.
            if (removed) {
                removal = removal_;
                if (fields) {
                    // It leaves once its transport has sent the answer.
                    pending_removal_ = removal;
                    // Cleared so that the call at the bottom does not run it as well.
                    removal = nullptr;
                    // An answer it sends before it leaves.
                    bytes_t answer = echo;
                    for (const auto w : *fields) {
                        put_word(answer, w);
                    }
                    out.push_back(datagram(0x00, answer, path));
                } else if (profile_.acknowledges_reboot) {
                    out.push_back(datagram(0x00, echo, path));
                }
            } else if (status != 0) {
                // The status sits in the high half of the byte: 3 becomes 0x30 and 4 becomes 0x40,
                // the same as a scripted Busy.
                out.push_back(datagram(static_cast<std::uint8_t>(status << 4), echo, path));
            } else {
                bytes_t answer = echo;
                for (const auto w : fields.value_or(words_t{})) {
                    put_word(answer, w);
                }
                // Fills a short answer with zeros up to the length the command table gives, and
                // never cuts a longer one. The echoed words count towards that length.
                if (const auto* l = layout_of(command); l && answer.size() < l->answer_bytes) {
                    answer.resize(l->answer_bytes, 0);
                }
                out.push_back(datagram(0x00, answer, path));
                // The answer goes first, so the host sees its set confirmed before the event about
                // the change.
                for (auto& e : events) {
                    out.push_back(std::move(e));
                }
            }
        }
    }
    if (removal) {
        // Outside the locked block, because the handler may call back into this model.
        removal();
    }
    return out;
}

// Finds the fields for a command, in a fixed order where the first match wins. Returning nothing
// needs either status or removed set; otherwise handle() sends a success without fields. Needs the
// mutex held.
std::optional<words_t> QtilDeviceModel::answer_fields(const words_t& command, const words_t& in,
                                                       std::vector<bytes_t>& events, bool& removed,
                                                       std::uint8_t& status) {
    auto arg = [&in](std::size_t i) -> std::uint16_t { return i < in.size() ? in[i] : 0; };
    // Has to come before the settings loop, which would store the language and announce the change
    // before it could be refused.
    if (command == words_t{7, 2} && !speaks(arg(0))) {
        status = 3;
        return std::nullopt;
    }
    for (auto& s : settings_) {
        if (command == s.get_words) {
            words_t fields(s.get_fields, 0);
            fields[s.get_value_index] = s.value;
            return fields;
        }
        if (command == s.set_words) {
            const std::uint16_t value = arg(0);
            // Setting the value already held is confirmed but raises no event.
            if (value != s.value) {
                s.value = value;
                if (!s.event_words.empty()) {
                    // The event is the row's words with the new value at the end: a side tone gain
                    // set to 5 gives {10, 240, 2, 5}.
                    words_t e = s.event_words;
                    e.push_back(value);
                    events.push_back(event(e));
                }
            }
            return words_t(s.set_fields, 0);
        }
    }
    {
        // A separate variable, so the caller's status is touched only when the upgrade code has
        // dealt with the command.
        std::uint8_t ota_status = 0;
        auto ota = ota_answer(command, in, removed, ota_status);
        if (ota || ota_status != 0) {
            status = ota_status;
            return ota;
        }
    }
    const auto is = [&command](std::uint16_t g, std::uint16_t c) { return command == words_t{g, c}; };
    if (is(1, 3)) {
        return words_t(profile_.sw_version.begin(), profile_.sw_version.end());
    }
    if (is(1, 4)) {
        return words_t(profile_.protocol_version.begin(), profile_.protocol_version.end());
    }
    if (is(1, 22)) {
        return words_t(profile_.sw_version.begin(), profile_.sw_version.end());
    }
    if (is(1, 8)) {
        return words_t{1};
    }
    if (is(1, 9)) {
        // The same bit that attach_nested() announces, so a host that asks and one that listens
        // get the same picture. The extra bits can pretend further connections.
        return words_t{static_cast<std::uint16_t>((nested_ ? first_nested_bit : 0) | extra_connection_bits)};
    }
    if (is(1, 20)) {
        return words_t{profile_.product_id};
    }
    if (is(1, 46)) {
        return words_t{profile_.vendor_id};
    }
    if (is(9, 1) || is(9, 2)) {
        words_t fields;
        put_text<40>(fields, is(9, 1) ? profile_.product : profile_.manufacturer);
        return fields;
    }
    if (is(1, 11)) {
        return words_t(serial_.begin(), serial_.end());
    }
    if (is(1, 10)) {
        // Seventeen words arrive; the serial keeps sixteen.
        for (std::size_t i = 0; i < serial_.size(); ++i) {
            serial_[i] = arg(i);
        }
        return words_t{};
    }
    if (is(17, 1)) {
        const auto it = pskeys_.find(arg(0));
        // An unknown key is not refused; it answers a count of 0, just like a key without words.
        if (it == pskeys_.end()) {
            return words_t{0};
        }
        words_t fields{static_cast<std::uint16_t>(it->second.size())};
        fields.insert(fields.end(), it->second.begin(), it->second.end());
        return fields;
    }
    if (is(17, 2)) {
        const std::size_t length = std::min<std::size_t>(arg(1), 40);
        // The announced length is cut to 40 and then to the words that arrived: a length of 5 with
        // two words stores two.
        const std::size_t given = in.size() > 2 ? std::min(length, in.size() - 2) : 0;
        pskeys_[arg(0)] = words_t(in.begin() + 2, in.begin() + 2 + static_cast<std::ptrdiff_t>(given));
        return words_t{};
    }
    if (is(17, 5)) {
        words_t fields{static_cast<std::uint16_t>(general_settings_.size())};
        fields.insert(fields.end(), general_settings_.begin(), general_settings_.end());
        return fields;
    }
    if (is(6, 39)) {
        return words_t(name_.begin(), name_.end());
    }
    if (is(6, 38)) {
        for (std::size_t i = 0; i < name_.size(); ++i) {
            name_[i] = arg(i);
        }
        return words_t{};
    }
    if (is(6, 20)) {
        return bd_address_words;
    }
    if (is(6, 16)) {
        return connected_address_words;
    }
    if (is(6, 78)) {
        return words_t{device_state};
    }
    if (is(1, 13)) {
        return words_t{dfu_type};
    }
    if (is(25, 1)) {
        return words_t{over_the_air_status};
    }
    if (is(24, 4)) {
        return words_t{encryption_state};
    }
    if (is(25, 18)) {
        // Kept so that a test can check what the host asked, whatever status is configured.
        compatibility_queries.push_back({arg(0), arg(1), arg(2), arg(3)});
        return words_t{compatibility_status, compatibility_required};
    }
    // The pairing list: an address travels as LAP (high word first), UAP, NAP.
    const auto find_paired = [this, &arg](std::size_t at) {
        // The words 0x0012, 0x3456 make the LAP 0x00123456. Of the UAP word only the low byte is
        // compared. The argument is the position where the address starts, as not every command
        // puts it first.
        const std::uint32_t lap = (std::uint32_t{arg(at)} << 16) | arg(at + 1);
        return std::find_if(pairing_.begin(), pairing_.end(), [&](const paired_t& p) {
            return p.lap == lap && p.uap == (arg(at + 2) & 0xFF) && p.nap == arg(at + 3);
        });
    };
    if (is(6, 17)) {
        return words_t{static_cast<std::uint16_t>(pairing_.size())};
    }
    if (is(6, 19)) {
        pairing_.clear();  // the locked entries too
        return words_t{};
    }
    if (is(6, 34)) {
        // Entries are numbered from 1.
        const std::size_t index = arg(0) & 0xFF;
        // Index 0 would wrap below zero in the lookup, so it is refused along with those past the
        // end.
        if (index == 0 || index > pairing_.size()) {
            status = 3;
            return std::nullopt;
        }
        const auto& p = pairing_[index - 1];
        words_t fields;
        // The name takes 32 words whatever its length, so the address starts at field 32 and the
        // lock flag is field 36.
        put_text<32>(fields, p.name);
        fields.push_back(static_cast<std::uint16_t>(p.lap >> 16));
        fields.push_back(static_cast<std::uint16_t>(p.lap & 0xFFFF));
        fields.push_back(p.uap);
        fields.push_back(p.nap);
        fields.push_back(p.locked ? 1 : 0);
        return fields;
    }
    if (is(6, 35)) {
        // The address starts at field 1, behind the lock flag in field 0. An entry not found is
        // answered with a 1 in a normal answer, not with an error status.
        const auto it = find_paired(1);
        if (it == pairing_.end()) {
            return words_t{1};
        }
        it->locked = (arg(0) & 0xFF) != 0;
        return words_t{0};
    }
    if (is(6, 42)) {
        const auto it = find_paired(0);
        if (it == pairing_.end() || it->locked) {
            return words_t{1};  // a locked entry stays
        }
        pairing_.erase(it);
        return words_t{0};
    }
    // Components.
    if (is(35, 3)) {
        // A component is addressed by its sub-component id.
        const auto it = std::find_if(components_.begin(), components_.end(),
                                     [&arg](const component_t& c) { return c.subcomponent == arg(0); });
        if (it == components_.end()) {
            status = 3;
            return std::nullopt;
        }
        const auto& c = *it;
        words_t fields{12, c.subcomponent, c.component, c.interface, c.status, c.upgrade_type, c.pid};
        fields.insert(fields.end(), c.version.begin(), c.version.end());
        put_text<16>(fields, c.serial);
        return fields;
    }
    // {35, 1} with both arguments 0 does not get here; ota_answer() has already taken it.
    if (is(35, 1) || is(35, 2)) {
        words_t active, inactive;
        for (const auto& c : components_) {
            (c.active ? active : inactive).push_back(c.subcomponent);
        }
        words_t fields;
        if (is(35, 1)) {
            // The list of the active ones.
            active.resize(std::min<std::size_t>(active.size(), 42));
            fields.push_back(static_cast<std::uint16_t>(active.size()));
            fields.insert(fields.end(), active.begin(), active.end());
            fields.resize(1 + 42, 0);
            return fields;
        }
        for (auto* list : {&active, &inactive}) {
            // Cutting to 21 first keeps the padding below from going negative. Each list takes a
            // count and 21 slots, 44 words in total: three active ids give 3, the ids and 18
            // zeros, and the inactive count follows at field 22.
            list->resize(std::min<std::size_t>(list->size(), 21));
            fields.push_back(static_cast<std::uint16_t>(list->size()));
            fields.insert(fields.end(), list->begin(), list->end());
            fields.resize(fields.size() + 21 - list->size(), 0);
        }
        return fields;
    }
    if (is(1, 6)) {
        // Into its DFU mode: it acknowledges, then leaves the bus.
        if (enter_dfu_status != 1) {
            // With any status other than 1 the device answers and stays on the bus, and the entry
            // is not counted.
            return words_t{enter_dfu_status};
        }
        ++dfu_entries_;
        // Returned together with fields, so the device leaves in complete_exchange() and not
        // before its answer is sent.
        removed = true;
        return words_t{1};
    }
    if (is(25, 15)) {
        // A 32-bit field travels high half first.
        claims.push_back((std::uint32_t{arg(0)} << 16) | arg(1));
        // The claimed bits are sent back as received. The claim is recorded even when claim_status
        // is set to refuse it.
        return words_t{claim_status, arg(0), arg(1)};
    }
    if (is(25, 16)) {
        releases.push_back((std::uint32_t{arg(0)} << 16) | arg(1));
        return words_t{0};
    }
    if (is(19, 3)) {
        ++reboots_;
        removed = true;
        // No fields on purpose: handle() then lets the profile decide whether the reboot is
        // acknowledged, and the device leaves at once.
        return std::nullopt;
    }
    // Every other command of the set: answered with zero fields.
    return words_t{};
}

}  // namespace ulvor::dci::test
