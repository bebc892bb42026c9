#pragma once
// The interfaces a device hands out beside its settings: the Bluetooth side of a headset
// or dongle (its pairing list, pairing mode and local name) and a busylight's light and
// ringer. The caller owns the object it gets; the object keeps its device alive.

#include <array>
#include <cstdint>
#include <string>

#include "dci/common/device_setting.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class Bluetooth {
public:
    virtual ~Bluetooth() = default;
    virtual result_e is_pairing_list_management_supported(bool& supported) = 0;
    virtual result_e get_pairing_list(pairing_list_t& list) = 0;
    virtual result_e lock_device(const bdaddr_t& address) = 0;
    virtual result_e unlock_device(const bdaddr_t& address) = 0;
    virtual result_e delete_device(const bdaddr_t& address) = 0;
    virtual result_e is_locking_supported(bool& supported) = 0;
    // `include_locked` also clears the locked entries; otherwise only the unlocked ones go.
    virtual result_e clear_pairing_list(bool include_locked) = 0;
    virtual result_e enter_pairing_mode() = 0;
    virtual result_e cancel_pairing_mode() = 0;
    virtual result_e disconnect() = 0;
    virtual result_e set_bt_local_name(const std::string& name) = 0;
    virtual result_e get_bt_local_name(std::string& name) = 0;
};

struct busylight_state_t {
    std::array<std::uint8_t, 3> color{};
    std::int32_t led_mode = 0;
    std::int32_t ringtone = 0;
    std::int32_t volume = 0;
    std::int32_t ringtone_variant = 0;
    std::int32_t stop_ringtone = 0;
};

class Busylight {
public:
    virtual ~Busylight() = default;
    virtual result_e set_state(const busylight_state_t& state) = 0;
};

}  // namespace ulvor::dci
