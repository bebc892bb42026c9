#pragma once
// Which settings the two Conexant families offer, by product id and firmware: the EEPROM
// devices answer from cxnt_feature_table, the devices driven by the Zoltrik command
// protocol from zoltrik_feature_table. The Zoltrik records' getters and setters are the
// protocol's; they are bound into a copy of the table through IZoltrikFeatureOperations.

#include <cstdint>
#include <functional>
#include <vector>

#include "dci/common/device_setting.h"
#include "dci/common/feature_description.h"
#include "dci/common/product_support.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class CxntZoltrikProtocol;

using cxnt_feature_t = feature_description_t;

// The Zoltrik records; BusylightState comes with two or three states.
enum class zoltrik_record_e : std::int32_t {
    AudioLimiter,
    ConvenientCall,
    LEDAndButtonStatus,
    BusylightState2,
    BusylightState3,
    BoomArmAnswerCall,
    SetPostUpdateLED,
    Sidetone,
};

using zoltrik_getter_t = std::function<result_e(CxntZoltrikProtocol&, device_setting_t&)>;
using zoltrik_setter_t = std::function<result_e(CxntZoltrikProtocol&, const device_setting_t&)>;

struct zoltrik_feature_t {
    feature_description_t description;
    // Empty until bound; SetPostUpdateLED never has a getter.
    zoltrik_getter_t getter;
    zoltrik_setter_t setter;
    zoltrik_record_e record = zoltrik_record_e::AudioLimiter;
};

// The protocol's getters and setters by record; an empty function marks a record without
// that operation.
class IZoltrikFeatureOperations {
public:
    virtual ~IZoltrikFeatureOperations() = default;
    virtual zoltrik_getter_t getter(zoltrik_record_e record) const = 0;
    virtual zoltrik_setter_t setter(zoltrik_record_e record) const = 0;
};

// EEPROM devices whose limiter needs firmware 2C.05.11.0.
const std::vector<std::uint16_t>& cxnt_limiter_fw_ids();
// Zoltrik devices without features, and those with the limiter only.
const std::vector<std::uint16_t>& zoltrik_excluded_ids();
const std::vector<std::uint16_t>& zoltrik_limited_ids();

// The Zoltrik devices with the full feature set: the first Zoltrik list without the
// excluded and the limited ids, in order.
std::vector<std::uint16_t> zoltrik_product_ids();

const std::vector<cxnt_feature_t>& cxnt_feature_records();
const std::vector<zoltrik_feature_t>& zoltrik_feature_records();
const zoltrik_feature_t& zoltrik_feature_record(zoltrik_record_e record);

const std::vector<product_support_t<cxnt_feature_t>>& cxnt_feature_table();
// With unbound records.
const std::vector<product_support_t<zoltrik_feature_t>>& zoltrik_feature_table();
std::vector<product_support_t<zoltrik_feature_t>> bind_zoltrik_feature_table(const IZoltrikFeatureOperations& operations);

}  // namespace ulvor::dci
