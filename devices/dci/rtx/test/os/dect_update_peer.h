#pragma once
// The module's side of a DECT firmware update, on a simulated RTX module: it confirms the
// enable steps (and the feature step where the dialect has one), tells of its devices once
// enabled, asks for an offered update, pulls the image block by block in the sizes it is
// set to, checks it with single or multi CRCs, reports completion and, for a headset, its
// new firmware. What it received is kept for the test. On demand it misbehaves: no enable
// confirm at all, only the first step confirmed, the enable confirm before the feature
// confirm, a malformed message, or an input error.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "dci/rtx/fwu_messages.h"
#include "dci/rtx/kelbrin_image.h"
#include "rtx_module_simulator.h"

namespace ulvor::dci::testing {

template <typename P>
class DectUpdatePeer {
public:
    using bytes_t = std::vector<std::uint8_t>;
    using frames_t = std::vector<bytes_t>;
    using devicenr_t = typename P::devicenr_t;

    struct device_t {
        devicenr_t devicenr = 0;
        std::uint32_t deviceid = 0;
        std::uint8_t fwumode = 0x01;
        fwu_date_t date{};
        std::uint32_t range_start = 0;
        std::uint32_t range_size = 0;
    };

    enum class enable_e { normal, silent, first_step_only, before_features };
    // The kinds of request the host makes of the peer in an update, in their order: its
    // switch of the update mode on, its response to the offered update (which starts the
    // transfer), each block, each checksum (the last of which completes the update).
    enum class exchange_e { enable, update_response, block, crc };

    explicit DectUpdatePeer(RtxModuleSimulator& module) : module_(module) {
        module_.on_primitive(fwu_primitive::enable_req, [this](const rtx_frame_t& r) { return on_enable(r); });
        module_.on_primitive(fwu_primitive::set_features_req, [this](const rtx_frame_t& r) { return on_features(r); });
        module_.on_primitive(fwu_primitive::update_req, [this](const rtx_frame_t& r) { return on_update_request(r); });
        module_.on_primitive(fwu_primitive::update_res, [this](const rtx_frame_t& r) { return on_update_response(r); });
        module_.on_primitive(fwu_primitive::get_block_res, [this](const rtx_frame_t& r) { return on_block(r); });
        module_.on_primitive(fwu_primitive::get_crc_res, [this](const rtx_frame_t& r) { return on_crc(r); });
        module_.on_primitive(fwu_primitive::multi_crc_res, [this](const rtx_frame_t& r) { return on_multi_crc(r); });
    }

    // Configuration, before the run.
    void add_device(const device_t& d) {
        std::lock_guard lock(mutex_);
        devices_.push_back(d);
    }
    void set_block_size(std::uint32_t size) { block_size_ = size; }
    void use_multi_crc(std::uint16_t entry_size, std::uint8_t entries) {
        multi_entry_size_ = entry_size;
        multi_entries_ = entries;
    }
    void set_enable(enable_e e) { enable_ = e; }
    // The headset's date once its update completed; none: it reports nothing more.
    void report_after_update(std::optional<fwu_date_t> date) { new_date_ = date; }
    // After the first block response: a message cut short, or an input error.
    void malformed_after_first_block() { malformed_ = true; }
    void unplug_after_first_block() { unplug_ = true; }
    // Never answers the update request.
    void ignore_update_requests() { ignore_update_ = true; }
    // Runs when an update completes, before the host is told.
    void on_complete(std::function<void()> f) { on_complete_ = std::move(f); }
    // Runs as the host's request of a kind is taken (numbered from 0 for each kind), before
    // the peer takes it or answers; set before the run.
    void on_exchange(std::function<void(exchange_e, int)> f) { on_exchange_ = std::move(f); }

    // What the host sent.
    struct seen_t {
        std::vector<std::pair<std::uint8_t, std::uint8_t>> enables;
        int features = 0;
        std::vector<std::pair<devicenr_t, std::uint8_t>> update_requests;
        std::vector<std::uint32_t> update_contexts;
        std::map<std::uint32_t, std::uint8_t> flash;
        int blocks = 0;
        int crcs = 0;
        int crc_mismatches = 0;
        bool completed = false;

        // The update completed with every checksum right, and the flash holds each block's
        // bytes where the block goes.
        template <typename Blocks>
        bool took(const Blocks& blocks) const {
            if (!completed || crc_mismatches != 0) return false;
            for (const auto& block : blocks)
                for (std::size_t i = 0; i < block.data.size(); ++i) {
                    const auto it = flash.find(static_cast<std::uint32_t>(block.address + i));
                    if (it == flash.end() || it->second != block.data[i]) return false;
                }
            return true;
        }
    };
    seen_t seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The image the host served, by the checksums it gave: set before the run.
    void expect_image(std::shared_ptr<kelbrin::firmware_context_t> context) { image_ = std::move(context); }

    // Module messages.
    static bytes_t frame(std::uint16_t primitive, const bytes_t& fields) {
        bytes_t payload;
        write_u16_le(payload, primitive);
        write_bytes(payload, fields);
        return rtx_module_frame(payload, rtx_service_fwu);
    }
    static bytes_t enable_cfm() { return frame(fwu_primitive::enable_cfm, {0x00}); }
    bytes_t notify(const device_t& d, std::uint8_t present = 1) const {
        bytes_t f{present};
        P::write_devicenr(f, d.devicenr);
        write_u32_le(f, d.deviceid);
        write_u32_le(f, 0x77);
        write_u8(f, d.fwumode);
        write_bytes(f, d.date.data(), d.date.size());
        write_u32_le(f, d.range_start);
        write_u32_le(f, d.range_size);
        write_u16_le(f, 0);
        write_u8(f, 0);
        write_bytes(f, bytes_t(15, 0));
        return frame(fwu_primitive::device_notify_ind, f);
    }

private:
    // Counts the host's request of that kind and runs the test's hook on it, outside the lock.
    void exchange(exchange_e kind) {
        int n = 0;
        {
            std::lock_guard lock(mutex_);
            n = exchanges_[kind]++;
        }
        if (on_exchange_) {
            on_exchange_(kind, n);
        }
    }

    frames_t on_enable(const rtx_frame_t& r) {
        const std::uint8_t enable = r.payload.size() > 2 ? r.payload[2] : 0;
        if (enable == 1) {
            exchange(exchange_e::enable);
        }
        std::lock_guard lock(mutex_);
        const std::uint8_t mode = r.payload.size() > 3 ? r.payload[3] : 0;
        seen_.enables.emplace_back(enable, mode);
        switch (enable_) {
        case enable_e::silent:
            return {};
        case enable_e::first_step_only:
            return enable == 0 ? frames_t{enable_cfm()} : frames_t{};
        default:
            break;
        }
        frames_t out{enable_cfm()};
        if (enable == 1) {
            for (const auto& d : devices_) {
                out.push_back(notify(d));
            }
        }
        return out;
    }

    frames_t on_features(const rtx_frame_t&) {
        std::lock_guard lock(mutex_);
        ++seen_.features;
        if (enable_ == enable_e::before_features) {
            return {enable_cfm()};
        }
        return {frame(fwu_primitive::set_features_cfm, {0x00, 0x01})};
    }

    frames_t on_update_request(const rtx_frame_t& r) {
        std::lock_guard lock(mutex_);
        BufferView v(r.payload.data() + 2, r.payload.size() - 2);
        devicenr_t n = 0;
        std::uint8_t available = 0;
        P::read_devicenr(v, n);
        read_u8(v, available);
        seen_.update_requests.emplace_back(n, available);
        if (available != 1 || ignore_update_) {
            return {};
        }
        for (const auto& d : devices_) {
            if (d.devicenr == n) {
                current_ = d;
                bytes_t f;
                P::write_devicenr(f, d.devicenr);
                write_u32_le(f, d.deviceid);
                write_u32_le(f, 0x77);
                write_u8(f, d.fwumode);
                write_bytes(f, d.date.data(), d.date.size());
                write_u32_le(f, d.range_start);
                write_u32_le(f, d.range_size);
                return {frame(fwu_primitive::update_cfm, [&] {
                            bytes_t c;
                            P::write_devicenr(c, n);
                            c.push_back(0);
                            return c;
                        }()),
                        frame(fwu_primitive::update_ind, f)};
            }
        }
        return {};
    }

    frames_t on_update_response(const rtx_frame_t& r) {
        exchange(exchange_e::update_response);
        std::lock_guard lock(mutex_);
        BufferView v(r.payload.data() + 2, r.payload.size() - 2);
        devicenr_t n = 0;
        P::read_devicenr(v, n);
        consume_bytes(v, 5);
        std::uint32_t context = 0;
        std::uint32_t count = 0;
        read_u32_le(v, context);
        read_u32_le(v, count);
        seen_.update_contexts.push_back(context);
        blocks_.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            fwu_block_t b;
            read_u32_le(v, b.address);
            read_u32_le(v, b.length);
            blocks_.push_back(b);
        }
        if (context == 0 || blocks_.empty()) {
            return {};
        }
        context_ = context;
        block_index_ = 0;
        block_offset_ = 0;
        return {next_block_request()};
    }

    bytes_t request(std::uint16_t primitive, std::uint32_t address, std::uint32_t size) const {
        bytes_t f;
        P::write_devicenr(f, current_.devicenr);
        write_u32_le(f, context_);
        write_u32_le(f, address);
        write_u32_le(f, size);
        return frame(primitive, f);
    }

    bytes_t next_block_request() {
        const auto& b = blocks_[block_index_];
        const std::uint32_t size = std::min(block_size_, b.length - block_offset_);
        return request(fwu_primitive::get_block_ind, b.address + block_offset_, size);
    }

    frames_t on_block(const rtx_frame_t& r) {
        exchange(exchange_e::block);
        std::lock_guard lock(mutex_);
        BufferView v(r.payload.data() + 2, r.payload.size() - 2);
        devicenr_t n = 0;
        std::uint32_t context = 0, address = 0, size = 0;
        P::read_devicenr(v, n);
        read_u32_le(v, context);
        read_u32_le(v, address);
        read_u32_le(v, size);
        const BufferView data = consume_bytes(v, size);
        for (std::uint32_t i = 0; i < size; ++i) {
            seen_.flash[address + i] = data.data()[i];
        }
        if (seen_.blocks++ == 0) {
            if (malformed_) {
                // A status-carrying message without its status: the report's fill is read
                // in its place, and no status is that high.
                return {frame(fwu_primitive::enable_cfm, {})};
            }
            if (unplug_) {
                module_.device->unplug();
                return {};
            }
        }
        block_offset_ += size;
        if (block_offset_ >= blocks_[block_index_].length) {
            ++block_index_;
            block_offset_ = 0;
        }
        if (block_index_ < blocks_.size()) {
            return {next_block_request()};
        }
        // Written: check from the start.
        block_index_ = 0;
        return {next_crc_request()};
    }

    bytes_t next_crc_request() {
        if (block_index_ >= blocks_.size()) {
            // Past the last block: the host answers an empty range and the transfer is whole.
            const auto& last = blocks_.back();
            if (multi_entries_ > 0) {
                return multi_request(last.address + last.length, 1);
            }
            return request(fwu_primitive::get_crc_ind, last.address + last.length, 0x100);
        }
        const auto& b = blocks_[block_index_];
        if (multi_entries_ > 0) {
            return multi_request(b.address, multi_entries_);
        }
        return request(fwu_primitive::get_crc_ind, b.address, b.length);
    }

    bytes_t multi_request(std::uint32_t address, std::uint8_t entries) const {
        bytes_t f;
        P::write_devicenr(f, current_.devicenr);
        write_u32_le(f, context_);
        write_u32_le(f, address);
        write_u8(f, entries);
        for (std::uint8_t i = 0; i < entries; ++i) {
            write_u16_le(f, multi_entry_size_);
        }
        return frame(fwu_primitive::multi_crc_ind, f);
    }

    std::uint16_t flash_crc(std::uint32_t address, std::uint32_t size) const {
        bytes_t bytes;
        for (std::uint32_t i = 0; i < size; ++i) {
            const auto it = seen_.flash.find(address + i);
            bytes.push_back(it == seen_.flash.end() ? 0xFF : it->second);
        }
        return kelbrin::image_crc16(bytes.data(), bytes.size(), kelbrin::image_crc_initial);
    }

    frames_t finish() {
        seen_.completed = true;
        if (on_complete_) {
            on_complete_();
        }
        bytes_t c;
        write_u32_le(c, context_);
        frames_t out{frame(fwu_primitive::complete_ind, c)};
        if (new_date_) {
            // The device runs the new firmware from now on.
            for (auto& d : devices_) {
                if (d.devicenr == current_.devicenr) {
                    d.date = *new_date_;
                }
            }
        }
        if (current_.devicenr != 0 && new_date_) {
            device_t updated = current_;
            updated.date = *new_date_;
            out.push_back(notify(updated));
        }
        return out;
    }

    frames_t on_crc(const rtx_frame_t& r) {
        exchange(exchange_e::crc);
        std::lock_guard lock(mutex_);
        BufferView v(r.payload.data() + 2, r.payload.size() - 2);
        devicenr_t n = 0;
        std::uint32_t context = 0, address = 0, size = 0;
        std::uint16_t crc = 0;
        P::read_devicenr(v, n);
        read_u32_le(v, context);
        read_u32_le(v, address);
        read_u32_le(v, size);
        read_u16_le(v, crc);
        ++seen_.crcs;
        if (address == 0 && size == 0) {
            return finish();
        }
        seen_.crc_mismatches += flash_crc(address, size) != crc;
        ++block_index_;
        return {next_crc_request()};
    }

    frames_t on_multi_crc(const rtx_frame_t& r) {
        exchange(exchange_e::crc);
        std::lock_guard lock(mutex_);
        BufferView v(r.payload.data() + 2, r.payload.size() - 2);
        devicenr_t n = 0;
        std::uint32_t context = 0, address = 0;
        std::uint8_t count = 0;
        P::read_devicenr(v, n);
        read_u32_le(v, context);
        read_u32_le(v, address);
        read_u8(v, count);
        ++seen_.crcs;
        if (address == 0 && count == 1) {
            return finish();
        }
        std::uint32_t cursor = address;
        for (std::uint8_t i = 0; i < count; ++i) {
            std::uint16_t size = 0, crc = 0;
            read_u16_le(v, size);
            read_u16_le(v, crc);
            seen_.crc_mismatches += flash_crc(cursor, size) != crc;
            cursor += size;
        }
        ++block_index_;
        return {next_crc_request()};
    }

    RtxModuleSimulator& module_;
    mutable std::mutex mutex_;
    std::vector<device_t> devices_;
    device_t current_;
    std::vector<fwu_block_t> blocks_;
    std::size_t block_index_ = 0;
    std::uint32_t block_offset_ = 0;
    std::uint32_t context_ = 0;
    std::uint32_t block_size_ = 0x200;
    std::uint16_t multi_entry_size_ = 0;
    std::uint8_t multi_entries_ = 0;
    enable_e enable_ = enable_e::normal;
    std::optional<fwu_date_t> new_date_;
    bool malformed_ = false;
    bool unplug_ = false;
    bool ignore_update_ = false;
    std::function<void()> on_complete_;
    std::function<void(exchange_e, int)> on_exchange_;
    std::map<exchange_e, int> exchanges_;
    std::shared_ptr<kelbrin::firmware_context_t> image_;
    seen_t seen_;
};

}  // namespace ulvor::dci::testing
