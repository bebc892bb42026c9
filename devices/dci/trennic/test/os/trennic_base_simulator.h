#pragma once
// A simulated Trennic base station on a simulated HID device (vendor page 0xFF58, usage 1,
// input and output report 0x48 of 63 bytes after the id). It joins the host's reports
// into a stream, takes the stream apart itself (SOH, escapes, CRC-16/XMODEM, EOT), checks
// the datagram's CRC-8 and answers by the request's command bytes: each answer is a full
// datagram (echoed command bytes, then the answer fields) framed and cut the way the base
// does it. By default the base answers ping and its versions; tests add or replace
// answers. On demand: silence, answers held back, a report of another id in the middle of
// an answer, the answer to another command first, events at any time.
// Handlers run on the sending thread without the simulator's lock held.

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <span>
#include <vector>

#include "dci/rtx/rtx_protocol.h"
#include "../../../rtx/test/os/rtx_base_simulator.h"
#include "dci/common/checksum.h"
#include "dci/io/pdevice_io.h"
#include "platform/sim/device_leaving.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::testing {

using sim_bytes_t = std::vector<std::uint8_t>;

inline const sim_bytes_t kTrennicBaseDescriptor = {
    0x06, 0x58, 0xFF, 0x09, 0x01, 0xA1, 0x01,                                      // page 0xFF58, usage 1
    0x85, 0x48, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,  // report 0x48, 63 bytes
    0x81, 0x02,                                                                    //   input
    0x09, 0x03, 0x75, 0x08, 0x95, 0x3F, 0x91, 0x02,                                //   output
    0x85, 0x50, 0x09, 0x04, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,                    // report 0x50: the tunnel
    0x09, 0x05, 0x75, 0x08, 0x95, 0x3F, 0x91, 0x02,
    0x85, 0x58, 0x09, 0x06, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,                    // report 0x58: the RTX side
    0x09, 0x07, 0x75, 0x08, 0x95, 0x3F, 0x91, 0x02,
    0xC0,
};
inline constexpr std::size_t kTrennicReportSize = 64;
// The Trennic interface of an RTX dongle carrying a Trennic headset: page 0xFFE9, usage 1,
// report 0xE9 both ways, of the base's size.
inline const sim_bytes_t kTrennicHeadsetLinkDescriptor = {
    0x06, 0xE9, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x85, 0xE9, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,
    0x81, 0x02,
    0x09, 0x03, 0x75, 0x08, 0x95, 0x3F, 0x91, 0x02,
    0xC0,
};

// One request as the base decoded it.
struct trennic_request_t {
    sim_bytes_t datagram;  // header and payload
    std::uint8_t address() const { return datagram[6]; }
    std::uint8_t sequence() const { return datagram[7]; }
    sim_bytes_t payload() const { return sim_bytes_t(datagram.begin() + 12, datagram.end()); }
    bool starts_with(const sim_bytes_t& command) const {
        const sim_bytes_t p = payload();
        return p.size() >= command.size() && std::equal(command.begin(), command.end(), p.begin());
    }
};

// A datagram of the base: kind/status byte, address, then the payload.
inline sim_bytes_t trennic_sim_datagram(std::uint8_t kind_status, std::uint8_t address, const sim_bytes_t& payload) {
    sim_bytes_t d = {0xEF, 0xBE, 0x01, 0x00, kind_status, 0x04, address, 0x00,
                     static_cast<std::uint8_t>(payload.size() & 0xFF), static_cast<std::uint8_t>(payload.size() >> 8),
                     crc8(payload.data(), payload.size()), 0x00};
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}
// The reply to a command: its bytes echoed, then the fields.
inline sim_bytes_t trennic_sim_reply(const sim_bytes_t& command, const sim_bytes_t& fields, std::uint8_t status = 0,
                                     std::uint8_t address = 0x05) {
    sim_bytes_t payload = command;
    payload.insert(payload.end(), fields.begin(), fields.end());
    return trennic_sim_datagram(status, address, payload);
}
inline sim_bytes_t trennic_sim_event(const sim_bytes_t& payload, std::uint8_t address = 0x05) {
    return trennic_sim_datagram(0x10, address, payload);
}

inline void trennic_sim_stuff(sim_bytes_t& out, std::uint8_t b) {
    if (b == 0x01 || b == 0x04 || b == 0x10) {
        out.push_back(0x10);
    }
    out.push_back(b);
}
// SOH, the stuffed datagram and CRC-16 (low byte first), EOT; `crc_error` is XORed into the
// CRC-16 for a stream that must be refused.
inline sim_bytes_t trennic_sim_stream(const sim_bytes_t& datagram, std::uint16_t crc_error = 0) {
    sim_bytes_t s{0x01};
    for (const auto b : datagram) {
        trennic_sim_stuff(s, b);
    }
    const auto crc = static_cast<std::uint16_t>(crc16_ccitt(datagram.data(), datagram.size()) ^ crc_error);
    trennic_sim_stuff(s, static_cast<std::uint8_t>(crc & 0xFF));
    trennic_sim_stuff(s, static_cast<std::uint8_t>(crc >> 8));
    s.push_back(0x04);
    return s;
}
// A stream cut into reports: id, length byte, up to 62 stream bytes, zero padding.
inline std::vector<sim_bytes_t> trennic_sim_reports(const sim_bytes_t& stream, std::uint8_t report_id = 0x48) {
    std::vector<sim_bytes_t> reports;
    for (std::size_t at = 0; at < stream.size(); at += kTrennicReportSize - 2) {
        const std::size_t n = std::min(kTrennicReportSize - 2, stream.size() - at);
        sim_bytes_t r{report_id, static_cast<std::uint8_t>(n)};
        r.insert(r.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        r.resize(kTrennicReportSize, 0x00);
        reports.push_back(std::move(r));
    }
    return reports;
}
// Undoes the stream: the datagram, or nullopt when the stream or its CRC-16 is wrong.
inline std::optional<sim_bytes_t> trennic_sim_unstream(const sim_bytes_t& s, std::size_t min_datagram = 12) {
    if (s.size() < 4 || s.front() != 0x01 || s.back() != 0x04) {
        return std::nullopt;
    }
    sim_bytes_t u;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == 0x10) {
            ++i;
        }
        u.push_back(s[i]);
    }
    if (u.size() < min_datagram + 2) {
        return std::nullopt;
    }
    const auto crc = static_cast<std::uint16_t>(u[u.size() - 2] | (u[u.size() - 1] << 8));
    u.pop_back();
    u.pop_back();
    if (crc != crc16_ccitt(u.data(), u.size())) {
        return std::nullopt;
    }
    return u;
}

// The device in the base's USB-A port as the tunnel reaches it: feature reports it keeps,
// output reports it takes and acknowledges, input reports the test pushes. A test may
// answer any 03 xx command itself.
struct TrennicSimDongle {
    // The reply payload to one tunnel request (03 xx ...); none: no reply.
    using handler_t = std::function<std::optional<sim_bytes_t>(const sim_bytes_t& payload)>;
    std::map<std::uint8_t, sim_bytes_t> features;  // by report id
    std::vector<sim_bytes_t> outputs;
    std::vector<sim_bytes_t> requests;  // payloads, 03 xx first
    std::map<std::uint8_t, handler_t> handlers;  // by the second command byte
    bool silent = false;
    // The feature report a 03 01 read answers with (the dongle does not say which it is).
    std::uint8_t read_feature_id = 0x01;

    // The port as the base reports it: a dongle there, its ids (bit 15 of the product id
    // in its DFU mode), its reboots since the base was last asked.
    bool present = true;
    std::uint16_t vendor_id = 0x1395;
    std::uint16_t product_id = 0x002D;
    std::uint8_t reboots = 0;
    // Its string descriptors by type, and how many reads the base's USB stack answers busy
    // (status 1) before it tells them.
    std::map<std::uint8_t, std::string> strings{{1, "Ulvor"}, {2, "Ulvor Skarn Dongle"}};
    int busy_string_reads = 0;
    // Requests to enter DFU mode it acknowledges without going there.
    int ignore_enter_dfu = 0;
    int enter_dfu_requests = 0;
    // HID DFU mode: feature report 1 takes blocks, a read gives the DFU status (report 2),
    // report 3 clears the status (04) or resets into the application (FF).
    enum : std::uint8_t { dfuIDLE = 2, dfuDNLOAD_SYNC = 3, dfuDNLOAD_IDLE = 5, dfuMANIFEST_SYNC = 6,
                          dfuMANIFEST_WAIT_RESET = 8, dfuERROR = 10 };
    bool dfu_mode = false;
    std::uint8_t dfu_state = dfuIDLE;
    std::uint8_t dfu_status = 0;
    sim_bytes_t image;
    std::vector<std::uint16_t> blocks;
    int resets = 0;
    // Leaves the port (and answers nothing more) once this many blocks arrived.
    std::optional<std::size_t> vanish_after_blocks;
    // Status reads answered download-busy before the state moves on.
    int busy_reads = 0;

    void enter_dfu() {
        ++enter_dfu_requests;
        if (ignore_enter_dfu > 0) {
            --ignore_enter_dfu;
            return;
        }
        dfu_mode = true;
        dfu_state = dfuIDLE;
        product_id |= 0x8000;
        ++reboots;
    }

    std::optional<sim_bytes_t> take_dfu(const sim_bytes_t& p) {
        const sim_bytes_t r(p.begin() + 2, p.end());
        if (p[1] == 0x01) {
            if (busy_reads > 0) {
                --busy_reads;
                return sim_bytes_t{0x03, 0x01, 0x02, 0x00, 0x05, 0x00, 0x00, 0x04, 0x00};
            }
            const sim_bytes_t answer{0x03, 0x01, 0x02, dfu_status, 0x05, 0x00, 0x00, dfu_state, 0x00};
            if (dfu_state == dfuDNLOAD_SYNC) {
                dfu_state = dfuDNLOAD_IDLE;
            } else if (dfu_state == dfuMANIFEST_SYNC) {
                dfu_state = dfuMANIFEST_WAIT_RESET;
            }
            return answer;
        }
        if (p[1] != 0x09 || r.empty()) {
            return std::nullopt;
        }
        if (r[0] == 0x01 && r.size() >= 6 && r[1] == 0x01) {
            const auto block = static_cast<std::uint16_t>(r[2] | (r[3] << 8));
            const auto count = static_cast<std::size_t>(r[4] | (r[5] << 8));
            blocks.push_back(block);
            if (count == 0) {
                dfu_state = dfu_state == dfuDNLOAD_IDLE ? dfuMANIFEST_SYNC : dfuERROR;
            } else if ((dfu_state == dfuIDLE || dfu_state == dfuDNLOAD_IDLE) && r.size() >= 6 + count) {
                image.insert(image.end(), r.begin() + 6, r.begin() + 6 + static_cast<std::ptrdiff_t>(count));
                dfu_state = dfuDNLOAD_SYNC;
            } else {
                dfu_state = dfuERROR;
            }
            if (vanish_after_blocks && blocks.size() >= *vanish_after_blocks) {
                present = false;
                silent = true;
            }
        } else if (r[0] == 0x03 && r.size() >= 2 && r[1] == 0x04) {
            dfu_status = 0;
            if (dfu_state == dfuERROR) {
                dfu_state = dfuIDLE;
            }
        } else if (r[0] == 0x03 && r.size() >= 2 && r[1] == 0xFF) {
            ++resets;
            dfu_mode = false;
            product_id &= 0x7FFF;
            ++reboots;
        }
        return std::nullopt;
    }

    std::optional<sim_bytes_t> take(const sim_bytes_t& p) {
        requests.push_back(p);
        if (silent || p.size() < 2 || p[0] != 0x03) {
            return std::nullopt;
        }
        if (auto h = handlers.find(p[1]); h != handlers.end()) {
            return h->second(p);
        }
        if (dfu_mode) {
            return take_dfu(p);
        }
        const sim_bytes_t data(p.begin() + 2, p.end());
        switch (p[1]) {
        case 0x09:
            if (!data.empty()) {
                features[data[0]] = data;
            }
            return std::nullopt;
        case 0x01:
        case 0x02: {
            const std::uint8_t id = p[1] == 0x02 && !data.empty() ? data[0] : read_feature_id;
            sim_bytes_t r = {0x03, p[1]};
            const auto f = features.find(id);
            if (f != features.end()) {
                r.insert(r.end(), f->second.begin(), f->second.end());
            }
            return r;
        }
        case 0x04:
            outputs.push_back(data);
            return sim_bytes_t{0x03, 0x04};
        default:
            return std::nullopt;
        }
    }
};

inline sim_bytes_t trennic_sim_dongle_datagram(const sim_bytes_t& payload) {
    sim_bytes_t d = {0xF4, 0x00, 0x00};
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// The flash keys of the base and its units with the keystore login that guards them. The
// login's constants are the simulated unit's own; tests hand the same to the agent side.
struct TrennicSimFlash {
    struct rule_t {
        std::uint16_t first_mask, second_mask, first_addend, second_addend, modulus;
    };
    rule_t rule{};
    std::map<std::pair<std::uint8_t, std::uint16_t>, sim_bytes_t> keys;  // by address and key
    std::map<std::uint8_t, std::uint16_t> challenges;  // open logins by address
    std::set<std::uint8_t> logged_in;
    std::uint16_t next_challenge = 0x3A5C;
    // Keys the unit refuses to write (status 1), such as one it holds for its own switches.
    std::set<std::uint16_t> refused;
    int logins = 0;
    int reboots = 0;
    // The base answers its cold reboot with this status (0 restarts).
    std::uint8_t reboot_status = 0;

    // What the unit expects for a challenge: each masked copy offset, multiplied in 16
    // bits, reduced below the modulus.
    std::uint16_t expected(std::uint16_t c) const {
        const std::uint16_t a = static_cast<std::uint16_t>((c ^ rule.first_mask) + rule.first_addend);
        const std::uint16_t b = static_cast<std::uint16_t>((c ^ rule.second_mask) + rule.second_addend);
        std::uint16_t p = static_cast<std::uint16_t>(std::uint32_t{a} * b);
        while (p > rule.modulus) {
            p = static_cast<std::uint16_t>(p - rule.modulus);
        }
        return p;
    }
    // The unit whose keys a request reaches: the base's units share the base's flash.
    static std::uint8_t owner(std::uint8_t address) { return address == 0x01 ? 0x05 : address; }
};

class TrennicBaseSimulator {
public:
    // The reply datagrams to one request (none: the base stays silent).
    using handler_t = std::function<std::vector<sim_bytes_t>(const trennic_request_t&)>;

    // The base on its own interface, or (report 0xE9) a headset's link through an RTX dongle.
    explicit TrennicBaseSimulator(std::uint8_t report_id = 0x48)
        : device(platform::sim::VirtualHidDevice::create(report_id == 0x48 ? kTrennicBaseDescriptor
                                                                           : kTrennicHeadsetLinkDescriptor)),
          report_id_(report_id) {
        device->on_output([this](std::span<const std::uint8_t> r) { return take(r); });
        answer({0x01, 0x01}, {});
        answer({0x01, 0x03}, {0x02, 0x00, 0x03, 0x00, 0x16, 0x00});
        answer({0x01, 0x04}, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00});
        answer({0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x00});  // DECT identity
        answer({0x01, 0x0B}, sim_bytes_t{'T', 'B', '2', '0', '2', '6', '0', '7', '1', '5', '0', '0', '4', '2', 'A', 'C'});
        serve_usb_a_port();
        set_rtx_version(0x02, 0x01, 0x99);
    }

    ~TrennicBaseSimulator() {
        relay_stop_ = true;
        if (rtx_handle_) {
            rtx_handle_->cancel();
        }
        if (rtx_relay_.joinable()) {
            rtx_relay_.join();
        }
    }

    // The base's RTX side: reports 0x58 go to this simulated module, and what the module
    // sends comes back on the base's interface.
    void attach_rtx_module(const std::shared_ptr<platform::sim::VirtualHidDevice>& module) {
        std::error_code e;
        rtx_handle_ = module->open(e);
        if (!rtx_handle_) {
            return;
        }
        rtx_relay_ = std::thread([this] {
            std::array<std::uint8_t, kTrennicReportSize> buffer{};
            while (!relay_stop_) {
                std::size_t n = 0;
                const std::error_code error = rtx_handle_->read(buffer, std::chrono::milliseconds(20), n);
                if (!error && n > 0) {
                    device->push_input(sim_bytes_t(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)));
                } else if (error && error != std::errc::timed_out) {
                    return;
                }
            }
        });
    }

    // The firmware version the RTX side tells: three 16-bit numbers, low byte first.
    void set_rtx_version(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        rtx_.module().on_hw_test(rtx_subcommand::firmware_version, [a, b, c](const rtx_frame_t&) {
            return std::vector<sim_bytes_t>{rtx_hw_test_confirm(
                rtx_subcommand::firmware_version,
                {static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>(a >> 8),
                 static_cast<std::uint8_t>(b & 0xFF), static_cast<std::uint8_t>(b >> 8),
                 static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)})};
        });
    }

    // The base's side of its USB-A port, from the dongle's state: the connected units
    // (bit 1: the dongle), the dongle's ids, its string descriptors (busy on demand), its HID
    // report sizes by report tag, its reboot
    // count (cleared by each question), and the switch into DFU mode of the base (address 1,
    // counted) or of the dongle (address 9).
    void serve_usb_a_port() {
        on_command({0x01, 0x09}, [this](const trennic_request_t& r) {
            const bool present = with_dongle([](TrennicSimDongle& d) { return d.present; });
            return std::vector<sim_bytes_t>{
                trennic_sim_reply({0x01, 0x09}, {static_cast<std::uint8_t>(present ? 0x02 : 0x00), 0x00}, 0,
                                  r.address())};
        });
        on_command({0xEF, 0xE6, 0xEF, 0x05}, [this](const trennic_request_t& r) {
            const sim_bytes_t fields = with_dongle([](TrennicSimDongle& d) {
                if (!d.present) {
                    return sim_bytes_t{0, 0, 0, 0, 0x02, 0x00};
                }
                return sim_bytes_t{static_cast<std::uint8_t>(d.vendor_id & 0xFF), static_cast<std::uint8_t>(d.vendor_id >> 8),
                                   static_cast<std::uint8_t>(d.product_id & 0xFF),
                                   static_cast<std::uint8_t>(d.product_id >> 8), 0x00,
                                   static_cast<std::uint8_t>(d.dfu_mode ? 1 : 0)};
            });
            return std::vector<sim_bytes_t>{trennic_sim_reply({0xEF, 0xE6, 0xEF, 0x05}, fields, 0, r.address())};
        });
        on_command({0xEF, 0xE6, 0xEF, 0x07}, [this](const trennic_request_t& r) {
            const sim_bytes_t p = r.payload();
            const std::uint8_t type = p.size() > 4 ? p[4] : 0;
            // Status, length, then the text in a field of 80 bytes, zero padded.
            sim_bytes_t fields = with_dongle([type](TrennicSimDongle& d) {
                if (!d.present) {
                    return sim_bytes_t{0x02, 0x00, 0x00};  // NO_DEVICE
                }
                if (d.busy_string_reads > 0) {
                    --d.busy_string_reads;
                    return sim_bytes_t{0x01, 0x00, 0x00};  // ERR: the USB stack is busy
                }
                const auto it = d.strings.find(type);
                const std::string text = it == d.strings.end() ? std::string() : it->second;
                sim_bytes_t f{0x00, static_cast<std::uint8_t>(text.size())};
                f.insert(f.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(text.size(), 79)));
                return f;
            });
            fields.resize(82, 0x00);
            return std::vector<sim_bytes_t>{trennic_sim_reply({0xEF, 0xE6, 0xEF, 0x07}, fields, 0, r.address())};
        });
        on_command({0xEF, 0xE6, 0xEF, 0x08}, [this](const trennic_request_t& r) {
            const sim_bytes_t p = r.payload();
            const std::uint8_t tag = p.size() > 5 ? p[5] : 0;
            std::uint8_t bits = 0;
            {
                std::lock_guard lock(mutex_);
                if (const auto it = report_bits_.find(tag); it != report_bits_.end()) {
                    bits = it->second;
                }
            }
            return std::vector<sim_bytes_t>{trennic_sim_reply(
                {0xEF, 0xE6, 0xEF, 0x08}, {p.size() > 4 ? p[4] : std::uint8_t{0}, tag, bits, 0x00}, 0, r.address())};
        });
        on_command({0xEF, 0xE6, 0xEF, 0x09}, [this](const trennic_request_t& r) {
            const std::uint8_t count = with_dongle([](TrennicSimDongle& d) {
                const std::uint8_t c = d.reboots;
                d.reboots = 0;
                return c;
            });
            return std::vector<sim_bytes_t>{trennic_sim_reply({0xEF, 0xE6, 0xEF, 0x09}, {count, 0x00}, 0, r.address())};
        });
        on_command({0x01, 0x06}, [this](const trennic_request_t& r) {
            std::uint8_t status = 1;
            std::function<void()> leave;
            if (r.address() == 0x09) {
                with_dongle([](TrennicSimDongle& d) { d.enter_dfu(); });
            } else {
                std::lock_guard lock(mutex_);
                ++base_enter_dfu_;
                status = base_enter_dfu_status_;
                if (status == 1) {
                    leave = at_enter_dfu_;
                }
            }
            leaving_e how = leaving_e::after_its_answer;
            if (leave) {
                {
                    std::lock_guard lock(mutex_);
                    how = enter_dfu_leaving_;
                }
                leave();
                if (how != leaving_e::after_its_answer) {
                    device->restart();
                    std::lock_guard lock(mutex_);
                    refuse_write_ = how == leaving_e::during_the_request;
                    return std::vector<sim_bytes_t>{};
                }
                std::lock_guard lock(mutex_);
                restart_after_answer_ = true;
            }
            return std::vector<sim_bytes_t>{trennic_sim_reply({0x01, 0x06}, {status}, 0, r.address())};
        });
    }
    // The bit count the base tells for a report tag of the dongle (8 input, 9 output, 11 feature).
    void set_report_bits(std::uint8_t tag, std::uint8_t bits) {
        std::lock_guard lock(mutex_);
        report_bits_[tag] = bits;
    }
    // The status the base answers its own switch into update mode with (1: done).
    void set_base_enter_dfu_status(std::uint8_t status) {
        std::lock_guard lock(mutex_);
        base_enter_dfu_status_ = status;
    }
    // The boot mode the base tells as it runs: in its update mode (under the product id with
    // bit 15 set) it tells its DFU boot mode, 2, and otherwise its normal one, 1.
    void run_update_mode(bool on) { answer({0xEF, 0xEE, 0x04}, {on ? std::uint8_t{0x02} : std::uint8_t{0x01}, 0x00}); }
    // When the base leaves the bus at its switch into update mode.
    using leaving_e = platform::sim::leaving_e;
    // The base leaves the bus the moment it takes its own switch into update mode: `at_answer`
    // runs then, on the thread of the request and before any answer reaches the host, and the
    // handles open until then lose the base.
    void leave_at_enter_dfu(std::function<void()> at_answer, leaving_e how = leaving_e::after_its_answer) {
        std::lock_guard lock(mutex_);
        at_enter_dfu_ = std::move(at_answer);
        enter_dfu_leaving_ = how;
    }
    // The base restarts as it takes its cold reboot (status 0) and leaves the bus `how`; it
    // counts the reboots it took.
    void leave_at_cold_reboot(leaving_e how) {
        on_command({0xEF, 0xEE, 0x01}, [this, how](const trennic_request_t& r) {
            {
                std::lock_guard lock(flash_mutex_);
                ++flash_.reboots;
                flash_.logged_in.clear();
            }
            if (how == leaving_e::after_its_answer) {
                std::lock_guard lock(mutex_);
                restart_after_answer_ = true;
                return std::vector<sim_bytes_t>{trennic_sim_reply({0xEF, 0xEE, 0x01}, {0x00}, 0, r.address())};
            }
            device->restart();
            std::lock_guard lock(mutex_);
            refuse_write_ = how == leaving_e::during_the_request;
            return std::vector<sim_bytes_t>{};
        });
    }
    int base_enter_dfu_requests() const {
        std::lock_guard lock(mutex_);
        return base_enter_dfu_;
    }
    // The protocol version the base tells (default 1.2.3, too old to report its USB-A port).
    void set_protocol_version(std::uint8_t major, std::uint8_t minor, std::uint8_t build) {
        answer({0x01, 0x04}, {major, 0x00, minor, 0x00, build, 0x00});
    }
    // The base's RTX side: firmware version, reboot, the DECT update through module().
    RtxBaseSimulator& rtx() { return rtx_; }

    std::unique_ptr<PDeviceIO> open_io() {
        std::error_code e;
        auto handle = device->open(e);
        return handle ? std::make_unique<PDeviceIO>(std::move(handle), false) : nullptr;
    }

    // Requests beginning with `command` get these replies.
    void on_command(sim_bytes_t command, handler_t handler) {
        std::lock_guard lock(mutex_);
        handlers_[std::move(command)] = std::move(handler);
    }
    // Requests beginning with `command` get its echo and these fields, with this status.
    void answer(sim_bytes_t command, sim_bytes_t fields, std::uint8_t status = 0) {
        on_command(command, [command, fields, status](const trennic_request_t& r) {
            return std::vector<sim_bytes_t>{trennic_sim_reply(command, fields, status, r.address())};
        });
    }
    // The same, for requests to one address only; these come before the others.
    void answer_for(std::uint8_t address, sim_bytes_t command, sim_bytes_t fields, std::uint8_t status = 0) {
        std::lock_guard lock(mutex_);
        address_handlers_[{address, command}] = [command, fields, status](const trennic_request_t& r) {
            return std::vector<sim_bytes_t>{trennic_sim_reply(command, fields, status, r.address())};
        };
    }
    void on_command_for(std::uint8_t address, sim_bytes_t command, handler_t handler) {
        std::lock_guard lock(mutex_);
        address_handlers_[{address, std::move(command)}] = std::move(handler);
    }
    void set_silent(bool silent) {
        std::lock_guard lock(mutex_);
        silent_ = silent;
    }
    void hold_answers(bool hold) {
        std::lock_guard lock(mutex_);
        hold_ = hold;
    }
    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    void release() {
        std::vector<sim_bytes_t> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        send_in_a_row(std::move(held));
    }
    // The next answer has a report of this id after its first report.
    void foreign_report_inside_answer(std::uint8_t report_id) {
        std::lock_guard lock(mutex_);
        foreign_ = report_id;
    }
    // The next answer's CRC-16 is wrong; its datagram and CRC-8 are right.
    void wrong_crc16_in_answer() {
        std::lock_guard lock(mutex_);
        crc_error_ = 0x8001;
    }
    // Datagrams sent before the next answer.
    void before_answer(sim_bytes_t datagram) {
        std::lock_guard lock(mutex_);
        before_.push_back(std::move(datagram));
    }
    void push_datagram(const sim_bytes_t& datagram) {
        send_in_a_row(trennic_sim_reports(trennic_sim_stream(datagram), report_id_));
    }

    std::vector<trennic_request_t> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The streams that did not decode (bad stuffing, CRC-16 or CRC-8).
    std::size_t rejected() const {
        std::lock_guard lock(mutex_);
        return rejected_;
    }

    std::shared_ptr<platform::sim::VirtualHidDevice> device;

    // Serves the flash-key, login and cold-reboot commands from the flash state. A key
    // read or write before any login answers status 1 (the lock bitmap excepted); so does a
    // wrong answer to a challenge.
    void serve_flash(const TrennicSimFlash::rule_t& rule) {
        {
            std::lock_guard lock(flash_mutex_);
            flash_.rule = rule;
        }
        const auto u16 = [](const sim_bytes_t& p, std::size_t at) {
            return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
        };
        on_command({0xEF, 0xE3, 0x04}, [this](const trennic_request_t& r) {
            std::lock_guard lock(flash_mutex_);
            const std::uint16_t c = flash_.next_challenge++;
            flash_.challenges[r.address()] = c;
            return std::vector<sim_bytes_t>{trennic_sim_reply(
                {0xEF, 0xE3, 0x04}, {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8), 0x00}, 0,
                r.address())};
        });
        on_command({0xEF, 0xE3, 0x05}, [this, u16](const trennic_request_t& r) {
            std::lock_guard lock(flash_mutex_);
            const sim_bytes_t p = r.payload();
            std::uint8_t status = 1;
            const auto open = flash_.challenges.find(r.address());
            if (p.size() >= 5 && open != flash_.challenges.end() && u16(p, 3) == flash_.expected(open->second)) {
                flash_.logged_in.insert(r.address());
                ++flash_.logins;
                status = 0;
            }
            flash_.challenges.erase(r.address());
            return std::vector<sim_bytes_t>{trennic_sim_reply({0xEF, 0xE3, 0x05}, {status}, 0, r.address())};
        });
        on_command({0xEF, 0xE3, 0x01}, [this, u16](const trennic_request_t& r) {
            std::lock_guard lock(flash_mutex_);
            const sim_bytes_t p = r.payload();
            sim_bytes_t fields;
            const auto key = flash_.keys.find({TrennicSimFlash::owner(r.address()), u16(p, 3)});
            if (open_key(u16(p, 3)) && key != flash_.keys.end()) {
                const auto n = key->second.size();
                fields = {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)};
                fields.insert(fields.end(), key->second.begin(), key->second.end());
                fields.push_back(0x00);
            } else {
                fields = {0x00, 0x00, 0x01};
            }
            fields.resize(2 + 80 + 1, 0x00);  // the answer has the full key's room
            return std::vector<sim_bytes_t>{trennic_sim_reply({0xEF, 0xE3, 0x01}, fields, 0, r.address())};
        });
        on_command({0xEF, 0xE3, 0x02}, [this, u16](const trennic_request_t& r) {
            std::lock_guard lock(flash_mutex_);
            const sim_bytes_t p = r.payload();
            std::uint8_t status = 1;
            if (p.size() >= 7 && open_key(u16(p, 3)) && !flash_.refused.contains(u16(p, 3))) {
                const std::uint16_t length = u16(p, 5);
                if (length <= 80 && p.size() >= 7u + length) {
                    flash_.keys[{TrennicSimFlash::owner(r.address()), u16(p, 3)}] =
                        sim_bytes_t(p.begin() + 7, p.begin() + 7 + length);
                    status = 0;
                }
            }
            return std::vector<sim_bytes_t>{trennic_sim_reply({0xEF, 0xE3, 0x02}, {status}, 0, r.address())};
        });
        on_command({0xEF, 0xEE, 0x01}, [this](const trennic_request_t& r) {
            std::lock_guard lock(flash_mutex_);
            if (flash_.reboot_status == 0) {
                ++flash_.reboots;
                flash_.logged_in.clear();
            }
            return std::vector<sim_bytes_t>{
                trennic_sim_reply({0xEF, 0xEE, 0x01}, {flash_.reboot_status}, 0, r.address())};
        });
    }
    // The lock bitmap is not behind the login.
    bool open_key(std::uint16_t key) const { return key == 0x3C || !flash_.logged_in.empty(); }
    template <typename F>
    auto with_flash(F f) {
        std::lock_guard lock(flash_mutex_);
        return f(flash_);
    }

    // An input report of the dongle, as the base relays it: 03 05, the declared length, the bytes.
    void push_dongle_input(const sim_bytes_t& report, std::optional<std::uint16_t> declared = std::nullopt) {
        const std::uint16_t length = declared.value_or(static_cast<std::uint16_t>(report.size()));
        sim_bytes_t p = {0x03, 0x05, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
        p.insert(p.end(), report.begin(), report.end());
        push_tunnel(p);
    }
    void push_tunnel(const sim_bytes_t& payload) {
        send_in_a_row(trennic_sim_reports(trennic_sim_stream(trennic_sim_dongle_datagram(payload)), 0x50));
    }
    // The dongle's state; lock it while the base may be answering.
    template <typename F>
    auto with_dongle(F f) -> decltype(f(std::declval<TrennicSimDongle&>())) {
        std::lock_guard lock(mutex_);
        return f(dongle_);
    }
    // A copy of the dongle's state.
    TrennicSimDongle dongle() const {
        std::lock_guard lock(mutex_);
        return dongle_;
    }
    // Tunnel reports as they went out, report id first.
    std::vector<sim_bytes_t> tunnel_reports() const {
        std::lock_guard lock(mutex_);
        return tunnel_reports_;
    }

private:
    std::error_code take_tunnel(std::span<const std::uint8_t> report) {
        std::optional<sim_bytes_t> reply;
        {
            std::lock_guard lock(mutex_);
            tunnel_reports_.emplace_back(report.begin(), report.end());
            // No length byte: the stream runs from byte 1 to its unescaped EOT; zeros pad.
            bool ended = false;
            for (std::size_t i = 1; i < report.size() && !ended; ++i) {
                if (tunnel_stream_.empty() && report[i] != 0x01) {
                    break;  // padding
                }
                tunnel_stream_.push_back(report[i]);
                if (report[i] == 0x04) {
                    std::size_t escapes = 0;
                    for (std::size_t k = tunnel_stream_.size() - 1; k > 0 && tunnel_stream_[k - 1] == 0x10; --k) {
                        ++escapes;
                    }
                    ended = escapes % 2 == 0;
                }
            }
            if (!ended) {
                return {};
            }
            const std::optional<sim_bytes_t> datagram = trennic_sim_unstream(tunnel_stream_, 3);
            tunnel_stream_.clear();
            if (!datagram || (*datagram)[0] != 0xF4) {
                ++rejected_;
                return {};
            }
            reply = dongle_.take(sim_bytes_t(datagram->begin() + 3, datagram->end()));
        }
        if (reply) {
            push_tunnel(*reply);
        }
        return {};
    }

    std::error_code take(std::span<const std::uint8_t> report) {
        if (!report.empty() && report[0] == 0x50) {
            return take_tunnel(report);
        }
        if (!report.empty() && report[0] == 0x58 && rtx_handle_) {
            // An attached module simulator stands for the RTX side.
            std::size_t written = 0;
            return rtx_handle_->write(report, std::chrono::milliseconds(1000), written);
        }
        if (!report.empty() && report[0] == rtx_report_id) {
            return rtx_.module().feed(report);
        }
        trennic_request_t request;
        handler_t handler;
        {
            std::lock_guard lock(mutex_);
            if (report.size() < 2 || report[0] != report_id_ || report[1] > report.size() - 2) {
                return {};
            }
            stream_.insert(stream_.end(), report.begin() + 2, report.begin() + 2 + report[1]);
            std::size_t escapes = 0;
            for (std::size_t i = stream_.size() - 1; i > 0 && stream_[i - 1] == 0x10; --i) {
                ++escapes;
            }
            if (stream_.back() != 0x04 || escapes % 2 != 0) {
                return {};  // more reports of this message follow
            }
            const std::optional<sim_bytes_t> datagram = trennic_sim_unstream(stream_);
            stream_.clear();
            const bool crc8_ok = datagram && datagram->size() == 12u + (*datagram)[8] + ((*datagram)[9] << 8) &&
                                 crc8(datagram->data() + 12, datagram->size() - 12) == (*datagram)[10];
            if (!crc8_ok) {
                ++rejected_;
                return {};
            }
            request.datagram = *datagram;
            requests_.push_back(request);
            if (silent_) {
                return {};
            }
            std::size_t best = 0;
            for (const auto& [key, h] : address_handlers_) {
                if (key.first == request.address() && key.second.size() > best && request.starts_with(key.second)) {
                    best = key.second.size();
                    handler = h;
                }
            }
            const bool handler_for_address = static_cast<bool>(handler);
            for (const auto& [command, h] : handlers_) {
                if (!handler_for_address && command.size() > best && request.starts_with(command)) {
                    best = command.size();
                    handler = h;
                }
            }
        }
        if (!handler) {
            return {};
        }
        std::vector<sim_bytes_t> out;
        int foreign = -1;
        std::uint16_t crc_error = 0;
        {
            std::lock_guard lock(mutex_);
            for (auto& d : before_) {
                for (auto& r : trennic_sim_reports(trennic_sim_stream(d), report_id_)) {
                    out.push_back(std::move(r));
                }
            }
            before_.clear();
            foreign = foreign_;
            foreign_ = -1;
            crc_error = crc_error_;
            crc_error_ = 0;
        }
        for (const auto& d : handler(request)) {
            auto reports = trennic_sim_reports(trennic_sim_stream(d, crc_error), report_id_);
            for (std::size_t i = 0; i < reports.size(); ++i) {
                out.push_back(std::move(reports[i]));
                if (i == 0 && foreign >= 0) {
                    sim_bytes_t other(kTrennicReportSize, 0x00);
                    other[0] = static_cast<std::uint8_t>(foreign);
                    other[1] = 2;
                    other[2] = 0x01;
                    other[3] = 0x04;
                    out.push_back(std::move(other));
                    foreign = -1;
                }
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (hold_) {
                for (auto& r : out) {
                    held_.push_back(std::move(r));
                }
                return {};
            }
        }
        send_in_a_row(std::move(out));
        bool restart = false;
        bool refused = false;
        {
            std::lock_guard lock(mutex_);
            restart = std::exchange(restart_after_answer_, false);
            refused = std::exchange(refuse_write_, false);
        }
        if (restart) {
            device->restart();
        }
        return refused ? std::make_error_code(std::errc::no_such_device) : std::error_code{};
    }

    // The reports of one message go out in a row, as the base's firmware sends them: an
    // answer and a relayed dongle report made on two threads never interleave.
    void send_in_a_row(std::vector<sim_bytes_t> reports) {
        std::lock_guard out(out_mutex_);
        for (auto& r : reports) {
            device->push_input(std::move(r));
        }
    }

    const std::uint8_t report_id_;
    std::unique_ptr<platform::hid::HidDevice> rtx_handle_;
    std::thread rtx_relay_;
    std::atomic<bool> relay_stop_{false};
    mutable std::mutex mutex_;
    // Held by send_in_a_row.
    std::mutex out_mutex_;
    std::mutex flash_mutex_;
    TrennicSimFlash flash_;
    TrennicSimDongle dongle_;
    sim_bytes_t tunnel_stream_;
    std::vector<sim_bytes_t> tunnel_reports_;
    std::map<sim_bytes_t, handler_t> handlers_;
    std::map<std::pair<std::uint8_t, sim_bytes_t>, handler_t> address_handlers_;
    sim_bytes_t stream_;
    std::vector<trennic_request_t> requests_;
    std::vector<sim_bytes_t> held_;
    std::vector<sim_bytes_t> before_;
    int foreign_ = -1;
    std::uint16_t crc_error_ = 0;
    std::size_t rejected_ = 0;
    bool silent_ = false;
    bool hold_ = false;
    std::map<std::uint8_t, std::uint8_t> report_bits_;
    std::uint8_t base_enter_dfu_status_ = 1;
    std::function<void()> at_enter_dfu_;
    leaving_e enter_dfu_leaving_ = leaving_e::after_its_answer;
    // The base leaves the bus once the answer being made has gone out.
    bool restart_after_answer_ = false;
    // The request being taken fails its write: the base left as it took it.
    bool refuse_write_ = false;
    int base_enter_dfu_ = 0;
    RtxBaseSimulator rtx_{device};
};

}  // namespace ulvor::dci::testing
