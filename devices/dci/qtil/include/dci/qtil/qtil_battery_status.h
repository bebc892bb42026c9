#pragma once
// A Qtil device's batteries as the library's battery records, whichever way its firmware
// reports them: older firmware answers a charging status and a percentage for one battery,
// newer firmware up to four battery units with a state word each. The decoders hold the
// device's parser without owning it; the device picks one and calls it from its own threads.

#include <array>
#include <cstdint>
#include <vector>

#include "dci/common/battery_status.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class IQtilPelnarParser;

class IQtilBatteryStatus {
public:
    virtual ~IQtilBatteryStatus() = default;
    // Fills `statuses` on Success; the command's error otherwise.
    virtual result_e get_battery_statuses(std::vector<battery_status_t>& statuses) = 0;
};

class QtilOldBatteryStatus : public IQtilBatteryStatus {
public:
    explicit QtilOldBatteryStatus(IQtilPelnarParser* parser) : parser_(parser) {}
    result_e get_battery_statuses(std::vector<battery_status_t>& statuses) override;
    static std::vector<battery_status_t> create_battery_status(std::uint8_t level, std::uint32_t charging_status);

private:
    IQtilPelnarParser* parser_;
};

class QtilNewBatteryStatus : public IQtilBatteryStatus {
public:
    explicit QtilNewBatteryStatus(IQtilPelnarParser* parser) : parser_(parser) {}
    result_e get_battery_statuses(std::vector<battery_status_t>& statuses) override;

private:
    IQtilPelnarParser* parser_;
};

// A unit: id, state word, level, accuracy.
using qtil_battery_unit_t = std::array<std::uint16_t, 4>;

struct qtil_battery_state_t {
    battery_status_t::state_e state = battery_status_t::state_e::Unknown;
    decltype(battery_status_t::detail) detail;
};

// The low byte is the state, the high byte its substate.
qtil_battery_state_t extract_state_substate(std::uint16_t state_word);
battery_status_t make_battery_status(const qtil_battery_unit_t& unit);

}  // namespace ulvor::dci
