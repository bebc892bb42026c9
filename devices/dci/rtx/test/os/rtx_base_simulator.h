#pragma once
// A simulated RTX base station or dongle: a module that answers the RTX command set from
// a state the test sets and reads — module version, wireless address, base identity, the
// master headset (connected, version, model, identity, call state), the parameters behind
// the parameter sub-command and the DIP switches with their override mask and setting.
// Writes change the state as the module would. Any handler can be replaced through
// module() for a misbehaving answer.

#include <map>
#include <mutex>
#include <optional>

#include "rtx_module_simulator.h"

namespace ulvor::dci::testing {

class RtxBaseSimulator {
public:
    struct state_t {
        std::uint16_t version = 0x0170;  // module version, 0xHHLL
        rtx_address_t address{0x01, 0x02, 0x03, 0x04, 0x05};
        std::vector<std::uint8_t> base_id{0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5};  // "A123456789012345"
        bool headset_connected = false;
        rtx_address_t headset_address{0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
        std::uint16_t headset_version = 0x0170;
        // When set, the headset version answer as these bytes (a Trennic headset's four).
        std::optional<std::vector<std::uint8_t>> headset_version_bytes;
        // Answers of the headset version read still to come, before the one above.
        std::vector<std::uint16_t> headset_versions_next;
        std::optional<rtx_headset_model_t> headset_model;
        std::vector<std::uint8_t> headset_id{'H', 'S', '0', '0', '0', '1'};
        std::uint8_t call_status = 0;
        bool active_call = false;
        std::map<std::uint8_t, std::vector<std::uint8_t>> parameters;
        std::uint8_t dip_mask = 0;
        std::uint8_t dip_setting = 0;
        // The hardware switches; the DIP byte the module reports takes the overridden bits
        // from the override setting.
        std::uint8_t dip_hw = 0;
        // The DIP status answer; its byte 1 is the DIP byte above.
        std::vector<std::uint8_t> dip_status{0, 0, 0, 0, 0, 0, 0};
        int reboots = 0;
        // The parameter writes, in order: code, value.
        std::vector<std::pair<std::uint8_t, std::uint8_t>> writes;
        // The override writes, in order: mask, setting.
        std::vector<std::pair<std::uint8_t, std::uint8_t>> override_writes;
    };

    // With `shared`, the module answers on that device (see RtxModuleSimulator).
    explicit RtxBaseSimulator(std::shared_ptr<platform::sim::VirtualHidDevice> shared = nullptr)
        : sim_(std::move(shared)) {
        using bytes_t = std::vector<std::uint8_t>;
        const auto reply = [](std::uint16_t function, bytes_t data) {
            return std::vector<bytes_t>{rtx_hw_test_confirm(function, std::move(data))};
        };
        sim_.on_hw_test(rtx_subcommand::firmware_version, [this, reply](const rtx_frame_t&) {
            std::lock_guard lock(mutex_);
            return reply(rtx_subcommand::firmware_version, {static_cast<std::uint8_t>(state_.version & 0xFF),
                                                            static_cast<std::uint8_t>(state_.version >> 8)});
        });
        sim_.on_hw_test(rtx_subcommand::wireless_address, [this, reply](const rtx_frame_t&) {
            std::lock_guard lock(mutex_);
            return reply(rtx_subcommand::wireless_address, bytes_t(state_.address.begin(), state_.address.end()));
        });
        sim_.on_hw_test(rtx_headset_address_test_id, [this, reply](const rtx_frame_t&) {
            std::lock_guard lock(mutex_);
            return reply(rtx_headset_address_test_id,
                         bytes_t(state_.headset_address.begin(), state_.headset_address.end()));
        });
        sim_.on_hw_test(rtx_subcommand::headset_firmware_version, [this, reply](const rtx_frame_t&) {
            std::lock_guard lock(mutex_);
            if (state_.headset_version_bytes) {
                return reply(rtx_subcommand::headset_firmware_version, *state_.headset_version_bytes);
            }
            std::uint16_t v = state_.headset_version;
            if (!state_.headset_versions_next.empty()) {
                v = state_.headset_versions_next.front();
                state_.headset_versions_next.erase(state_.headset_versions_next.begin());
            }
            return reply(rtx_subcommand::headset_firmware_version,
                         {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v & 0xFF)});
        });
        sim_.on_hw_test(rtx_subcommand::headset_info, [this, reply](const rtx_frame_t& r) {
            std::lock_guard lock(mutex_);
            const auto d = r.data();
            if (!d.empty() && d[0] == rtx_parameter::headset_model) {
                bytes_t answer(5, 0);
                if (state_.headset_model) {
                    answer[2] = static_cast<std::uint8_t>(state_.headset_model->manic & 0xFF);
                    answer[3] = static_cast<std::uint8_t>(state_.headset_model->manic >> 8);
                    answer[4] = state_.headset_model->modic;
                }
                return reply(rtx_subcommand::headset_info, answer);
            }
            return reply(rtx_subcommand::headset_info, id_page(state_.headset_id, d.size() > 1 ? d[1] : 0, 1));
        });
        sim_.on_hw_test(rtx_subcommand::dip_switch_override, [this, reply](const rtx_frame_t&) {
            std::lock_guard lock(mutex_);
            return reply(rtx_subcommand::dip_switch_override, {state_.dip_mask, state_.dip_setting});
        });
        sim_.on_hw_test(rtx_subcommand::dip_switch_mask_and_setting, [this, reply](const rtx_frame_t& r) {
            std::lock_guard lock(mutex_);
            const auto d = r.data();
            if (d.size() >= 2) {
                state_.dip_mask = d[0];
                state_.dip_setting = d[1];
                state_.override_writes.emplace_back(d[0], d[1]);
            }
            return reply(rtx_subcommand::dip_switch_mask_and_setting, {0x01});
        });
        sim_.on_hw_test(rtx_subcommand::reboot, [this](const rtx_frame_t&) {
            std::lock_guard lock(mutex_);
            ++state_.reboots;
            return std::vector<bytes_t>{};
        });
        sim_.on_hw_test(rtx_subcommand::parameter, [this, reply](const rtx_frame_t& r) {
            std::lock_guard lock(mutex_);
            const auto d = r.data();
            const std::uint8_t code = d.empty() ? 0 : d[0];
            const std::uint8_t value = d.size() > 1 ? d[1] : 0;
            return reply(rtx_subcommand::parameter, parameter(code, value));
        });
    }

    // The module behind the HID interface, for its requests and misbehaviour.
    RtxModuleSimulator& module() { return sim_; }

    template <typename F>
    void change(F&& f) {
        std::lock_guard lock(mutex_);
        f(state_);
    }
    state_t state() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

    // The answer data of an identity page: in page 0 the identity's bytes at every second
    // place from pair `offset` on; the other pages add nothing.
    static std::vector<std::uint8_t> id_page(const std::vector<std::uint8_t>& id, std::uint8_t page, int offset) {
        if (page != 0) {
            return {0x00};
        }
        std::vector<std::uint8_t> data(static_cast<std::size_t>(2 * offset), 0x00);
        for (const std::uint8_t b : id) {
            data.push_back(0x00);
            data.push_back(b);
        }
        return data;
    }

private:
    std::vector<std::uint8_t> parameter(std::uint8_t code, std::uint8_t value) {
        switch (code) {
        case rtx_parameter::base_device_id:
            return id_page(state_.base_id, value, 0);
        case rtx_parameter::get_connect_status:
            return {static_cast<std::uint8_t>(state_.headset_connected ? 1 : 0)};
        case rtx_parameter::get_active_call_status:
            return {static_cast<std::uint8_t>(state_.active_call ? 1 : 0)};
        case rtx_parameter::get_call_status_new:
            return {state_.call_status};
        case rtx_parameter::get_dip_switch_status: {
            auto status = state_.dip_status;
            if (status.size() > 1) {
                status[1] = static_cast<std::uint8_t>((state_.dip_hw & ~state_.dip_mask) |
                                                      (state_.dip_setting & state_.dip_mask));
            }
            return status;
        }
        default:
            break;
        }
        if (const auto it = state_.parameters.find(code); it != state_.parameters.end()) {
            return it->second;
        }
        // A write: kept as the value its read (one code above) answers; the USB HID switch
        // also shows in the DIP status.
        state_.parameters[static_cast<std::uint8_t>(code + 1)] = {value};
        state_.writes.emplace_back(code, value);
        if (code == rtx_parameter::set_usb_hid_enable && state_.dip_status.size() > 2) {
            state_.dip_status[2] = value;
        }
        return {0x01, 0x00};
    }

    mutable std::mutex mutex_;
    state_t state_;
    RtxModuleSimulator sim_;
};

}  // namespace ulvor::dci::testing
