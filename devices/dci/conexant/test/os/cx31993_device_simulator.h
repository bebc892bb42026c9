#pragma once
// A whole simulated CX31993 headset: the command channel and storage of the chip, and the
// device's own answers: its active partition, firmware version, string descriptors, call
// status, and the firmware-update commands of its main firmware (start, data, signature,
// CRC check, end, reset), which it records; on demand it restarts into the partition it
// was loaded into, with that firmware's version. A device object over it opens the
// channel's I/O. Handlers run on the thread of the request.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dci/conexant/cxnt31993_device.h"
#include "cxnt_chip_simulator.h"
#include "zoltrik_simulator.h"
#include "zoltrik_storage_simulator.h"

namespace ulvor::dci::testing {

class Cx31993Simulator {
public:
    using frame_t = ZoltrikSimulator::frame_t;

    Cx31993Simulator() {
        sim.on_command(0x1CF, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            std::lock_guard lock(state_mutex_);
            f.set_word_count(1);
            const auto p = partitions.empty() ? 1u : partitions.front();
            if (partitions.size() > 1) {
                partitions.erase(partitions.begin());
            }
            f.set_word(0, p);
            return f;
        });
        sim.on_command(0x103, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            std::lock_guard lock(state_mutex_);
            f.set_word_count(static_cast<std::uint16_t>(version.size()));
            for (std::size_t i = 0; i < version.size(); ++i) {
                f.set_word(i, version[i]);
            }
            return f;
        });
        sim.on_command(0x13A, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            const auto it = strings.find(r.word(0));
            if (it == strings.end()) {
                f.set_word_count(0xFBDB);
                return f;
            }
            const auto& text = it->second;
            const std::uint32_t offset = r.word(1);
            std::fill(f.bytes.begin() + 10, f.bytes.end(), 0);
            f.bytes[10] = static_cast<std::uint8_t>(2 + 2 * text.size());
            f.bytes[11] = 3;
            for (std::size_t i = 0; i < 25 && offset / 2 + i < text.size(); ++i) {
                f.bytes[12 + 2 * i] = static_cast<std::uint8_t>(text[offset / 2 + i]);
            }
            return f;
        });
        sim.on_command(0x1E8, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            if (!new_status) {
                f.set_word_count(0xFFFE);
                return f;
            }
            f.set_word_count(1);
            f.set_word(0, *new_status);
            return f;
        });
        sim.on_command(0x96, [this](const frame_t& r) {
            auto f = ZoltrikSimulator::reply_to(r);
            f.set_word_count(2);
            f.set_word(0, old_playback ? 1 : 0);
            f.set_word(1, old_recording ? 1 : 0);
            return f;
        });
        for (std::uint16_t c : {200, 201, 202, 205, 220, 175}) {
            sim.on_command(c, [this, c](const frame_t& r) {
                auto f = ZoltrikSimulator::reply_to(r);
                if (retry_answers > 0) {
                    --retry_answers;
                    f.set_word_count(0xFFF5);
                    return f;
                }
                {
                    std::lock_guard lock(state_mutex_);
                    fwu.push_back(
                        {c, std::vector<std::uint8_t>(r.bytes.begin() + 10, r.bytes.begin() + 10 + 4 * r.word_count())});
                }
                if (c == 175 && on_reset) {
                    on_reset();
                }
                return f;
            });
        }
    }

    struct packet_t {
        std::uint16_t command;
        std::vector<std::uint8_t> payload;
    };

    std::vector<std::uint16_t> commands() const {
        std::lock_guard lock(state_mutex_);
        std::vector<std::uint16_t> out;
        for (const auto& p : fwu) {
            out.push_back(p.command);
        }
        return out;
    }

    // The main firmware as the chip took it since its last fwu_start: the 20-byte update
    // header, the data packets in order, and whether fwu_end closed it and reset followed.
    struct fm3_t {
        std::vector<std::uint8_t> header, data;
        bool ended = false, reset = false;
    };
    fm3_t fm3() const {
        std::lock_guard lock(state_mutex_);
        fm3_t out;
        for (const auto& p : fwu) {
            if (p.command == 200) {
                out = {p.payload, {}, false, false};
            } else if (p.command == 201) {
                out.data.insert(out.data.end(), p.payload.begin(), p.payload.end());
            } else if (p.command == 202) {
                out.ended = !out.header.empty();
            } else if (p.command == 175) {
                out.reset = out.ended;
            }
        }
        return out;
    }
    std::size_t packets() const {
        std::lock_guard lock(state_mutex_);
        return fwu.size();
    }
    // The chip starting again: from the partition and with the firmware version given (a
    // dual-partition chip boots the partition its last update was written to).
    void restart_into(std::uint32_t partition, std::vector<std::uint32_t> running) {
        std::lock_guard lock(state_mutex_);
        partitions = {partition};
        version = std::move(running);
    }

private:
    // Guards the partitions, the version and the recorded packets against the test's thread;
    // it outlives the channel whose handlers take it.
    mutable std::mutex state_mutex_;

public:
    ZoltrikSimulator sim;
    ZoltrikStorageSimulator storage{sim};
    std::vector<std::uint32_t> partitions{1};
    std::vector<std::uint32_t> version{7, 52, 55, 3};
    std::map<std::uint32_t, std::string> strings{{3, "A1B2C3D4E5F60718"}, {9, "guid-1"}, {10, "Headset 31993"}};
    std::optional<std::uint32_t> new_status = 0;
    bool old_playback = false, old_recording = false;
    int retry_answers = 0;
    std::function<void()> on_reset;  // the chip restarting after the reset command
    std::vector<packet_t> fwu;
};

class SimulatedCxnt31993Device : public Cxnt31993Device {
public:
    SimulatedCxnt31993Device(Cx31993Simulator& sim, const hardware_id_t& id, std::shared_ptr<const CxntTiming> timing)
        : Cxnt31993Device({}, internal_device_details_t(id), std::move(timing)), sim_(sim) {}
    std::unique_ptr<HIDDeviceIO> create_protocol_io() override { return sim_.sim.open_io(); }

private:
    Cx31993Simulator& sim_;
};

inline hardware_id_t cx31993_id(std::uint16_t product, std::uint16_t release = 0x0100) {
    return hardware_id_t{0x1395, product, release, {}, "Talv A/S", "Headset", ""};
}

}  // namespace ulvor::dci::testing
