#pragma once
// A simulated Qtil headset or dongle, independent of its transport: takes one request
// datagram (HID form) and gives the datagrams the device sends back, the answer and the
// events its change causes. It keeps state (settings, PS keys, name, serial, versions,
// identity, device state, voice prompts) and answers each command byte for byte with its
// status nibble; a profile gives the product, its firmware and the commands it lacks;
// scripted faults make it ask for a retry, report busy, stay silent, corrupt its CRC or
// leave the bus. Shared by the transports' simulators; all calls take its lock.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace ulvor::dci::test {

class QtilDeviceModel {
public:
    using bytes_t = std::vector<std::uint8_t>;
    using words_t = std::vector<std::uint16_t>;

    struct profile_t {
        std::uint16_t vendor_id = 0x1395;
        std::uint16_t product_id = 0x4001;
        std::string product = "Ulvor Qtil Headset";
        std::string manufacturer = "Ulvor";
        std::array<std::uint16_t, 3> sw_version{1, 2, 3};
        std::array<std::uint16_t, 3> protocol_version{1, 0, 419};
        // Commands the firmware does not know (status 1) or does not support (status 2).
        std::set<words_t> unknown;
        std::set<words_t> unsupported;
        // Answers a reboot before it leaves (a headset behind its dongle does).
        bool acknowledges_reboot = false;
    };

    enum class fault_e { Retry, Busy, Silence, BadCrc, Removal };

    struct paired_t {
        std::string name;
        std::uint32_t lap;
        std::uint8_t uap;
        std::uint16_t nap;
        bool locked = false;
    };
    struct component_t {
        std::uint16_t subcomponent;
        std::uint16_t component;
        std::uint16_t interface;
        std::uint8_t status;
        std::uint16_t upgrade_type;
        std::uint16_t pid;
        std::array<std::uint16_t, 3> version;
        std::string serial;
        bool active = true;
    };

    explicit QtilDeviceModel(profile_t profile);

    // The datagrams the device sends for one request, answer first.
    std::vector<bytes_t> handle(std::span<const std::uint8_t> request);
    // Called by the transport once it has sent those datagrams: a device that answered
    // before leaving the bus leaves now.
    void complete_exchange();
    // The exchange in progress ends with the device leaving the bus (complete_exchange takes it).
    bool leaves_after_exchange() const;
    // The words of a request to the device itself (its command's, then its fields) as it
    // reads them; empty for one it cannot read or one relayed to a nested headset.
    static words_t request_words(std::span<const std::uint8_t> request);
    // The next `count` requests meet the fault instead of their normal answer.
    void script(fault_e fault, int count = 1);
    // Called (without the model's lock) when the device leaves the bus: a reboot or a
    // scripted removal. The transport simulator unplugs.
    void on_removal(std::function<void()> handler);

    // Where the device's unsolicited datagrams go (the transport simulator sets it).
    void on_unsolicited(std::function<void(const bytes_t&)> sink);
    // A dongle's headset: requests to the first nested path go to it; attaching and
    // detaching it announce the change of the connection mask. A nested reboot detaches it
    // until it is attached again.
    void attach_nested(std::shared_ptr<QtilDeviceModel> nested);
    void detach_nested();
    bool has_nested() const;

    // State, for tests to arrange and check.
    std::uint16_t setting(const words_t& get_words) const;
    void set_setting(const words_t& get_words, std::uint16_t value);
    words_t pskey(std::uint16_t key) const;
    void set_pskey(std::uint16_t key, words_t words);
    std::string serial() const;
    void set_serial(const std::string& serial);
    // The application version it reports (a new image brings its own).
    void set_sw_version(std::array<std::uint16_t, 3> version);
    // The device's own Bluetooth address and that of the headset it is connected to, as the
    // four words the device sends.
    words_t bd_address_words{0x0000, 0xa6a6, 0x005b, 0x0002};
    words_t connected_address_words{0x0000, 0xb7b7, 0x005b, 0x0002};
    // Further bits of the connection mask, for endpoints that nothing answers behind.
    std::uint16_t extra_connection_bits = 0;
    std::string name() const;
    int reboots() const;
    // The times it left for its DFU mode.
    int dfu_entries() const;
    std::vector<std::uint32_t> claims_seen() const;
    std::vector<std::uint32_t> releases_seen() const;
    std::vector<paired_t> pairing_list() const;
    void set_pairing_list(std::vector<paired_t> list);
    void set_components(std::vector<component_t> list);
    // The Pelnar device state: 0 normal, 1 charging only, 2 and 4 recovery, 3 busy, 5 update only, 6 limited.
    std::uint16_t device_state = 0;
    // The update side: the DFU type (0 unknown, 1 legacy, 2 HID DFU, 3 application, 4 none),
    // the over-the-air status (0 supported, 1 components temporarily missing), the
    // encryption state, and the compatibility answer (status, required method) with the
    // queries it took (major, minor, patch, method).
    std::uint16_t dfu_type = 3;
    std::uint16_t over_the_air_status = 0;
    std::uint16_t encryption_state = 0;
    std::uint16_t compatibility_status = 0;
    std::uint16_t compatibility_required = 0;
    std::vector<words_t> compatibility_queries;
    // The answer to Service_EnterDfu (1: it goes) and to an upgrade claim (0: claimed), and
    // the client ids of the claims and releases it took.
    std::uint16_t enter_dfu_status = 1;
    std::uint16_t claim_status = 0;
    std::vector<std::uint32_t> claims;
    std::vector<std::uint32_t> releases;

    // The over-the-air engine: the data commands it takes (bits as the capability answer
    // carries them: 0x08 ProcessData232, 0x04 ProcessData488, 0x01 ProcessData620; the
    // plain ProcessData always) and its largest block; the application subcomponents it
    // lists; partitions by handle, each receiving one image; scripted answers.
    struct partition_t {
        std::uint16_t handle = 0;
        std::uint16_t component = 0;
        std::uint16_t subcomponent = 0;
        std::array<std::uint16_t, 3> version{};
        std::uint32_t total = 0;
        std::array<std::uint16_t, 4> checksum{};
        bytes_t image;
        // How far the received bytes run without a gap.
        std::uint32_t received = 0;
    };
    enum class block_e { Ack, Nack, NackBeyond, Disconnect, Repeat };
    std::uint16_t upgrade_capability_bits = 0x08;
    std::uint16_t max_payload = 232;
    words_t application_subcomponents{0x0000};
    // Busy answers to the next partition requests; whether the device wants the update;
    // the connect status; the next blocks' answers instead of ACK.
    int partition_busy = 0;
    bool upgrade_needed = true;
    std::uint16_t connect_status = 0;
    std::deque<block_e> block_script;
    // The activation answer; an accepted activation NOW of an application partition reboots
    // it (it answers, then leaves the bus); the activation status before, and the ones it
    // gives in turn afterwards (the last one stays).
    std::uint16_t activate_status = 0;
    std::uint8_t activation_status = 0;
    std::deque<std::uint8_t> activation_statuses_after{1};
    // The Pelnar device state it comes back in after an activation; unchanged when empty.
    std::optional<std::uint16_t> device_state_after_activation;
    // Up to four battery units: id, state word, level, accuracy.
    std::vector<std::array<std::uint16_t, 4>> battery_units;
    std::vector<partition_t> partitions() const;
    // The component of its voice-prompt partitions; a language's partition is its
    // subcomponent, this plus the language's number (the voice-prompt language setting).
    static constexpr std::uint16_t voice_prompt_component = 0x0100;
    // A partition its flash holds from the start (the image it runs, a voice-prompt
    // language it keeps); its handle is the caller's.
    void add_partition(partition_t partition);
    std::vector<std::uint16_t> activations() const;
    int data_blocks() const;

    // An event datagram of the endpoint on the transport: the words, then the fields.
    static bytes_t event(const words_t& payload_words, std::uint8_t path = 0x00);
    // An answer datagram: type-and-status byte, payload bytes.
    static bytes_t datagram(std::uint8_t type_status, const bytes_t& payload, std::uint8_t path);

private:
    struct setting_t {
        words_t set_words;
        words_t get_words;
        // Position of the value among the getter's answer fields (a status may come first).
        std::size_t get_value_index;
        std::size_t get_fields;
        // Fields of the setter's answer (a status of 0), 0 when it answers the echo alone.
        std::size_t set_fields;
        words_t event_words;
        std::uint16_t value;
    };

    // The answer's fields; `status` set for a failure answer, `removed` when the device leaves.
    std::optional<words_t> answer_fields(const words_t& command, const words_t& request, std::vector<bytes_t>& events,
                                         bool& removed, std::uint8_t& status);

    mutable std::mutex mutex_;
    profile_t profile_;
    std::vector<setting_t> settings_;
    std::map<std::uint16_t, words_t> pskeys_;
    words_t general_settings_{0x0000, 0x0000, 0x1000, 0x2004};
    std::array<std::uint16_t, 16> serial_{};
    std::array<std::uint16_t, 32> name_{};
    std::vector<paired_t> pairing_;
    std::vector<component_t> components_;
    std::deque<fault_e> faults_;
    std::shared_ptr<QtilDeviceModel> nested_;
    std::function<void(const bytes_t&)> unsolicited_;
    std::function<void()> removal_;
    std::function<void()> pending_removal_;
    // The nested headset that answered the last relayed request.
    std::shared_ptr<QtilDeviceModel> relayed_;
    int reboots_ = 0;
    int dfu_entries_ = 0;
    std::vector<partition_t> partitions_;
    std::size_t connected_ = 0;
    bool has_connected_ = false;
    std::uint16_t connected_packet_ = 0;
    std::vector<std::uint16_t> activations_;
    bool activated_ = false;
    int data_blocks_ = 0;
    std::optional<words_t> ota_answer(const words_t& command, const words_t& in, bool& removed, std::uint8_t& status);
    // Whether it can speak the language (the lock held).
    bool speaks(std::uint16_t language) const;
};

}  // namespace ulvor::dci::test
