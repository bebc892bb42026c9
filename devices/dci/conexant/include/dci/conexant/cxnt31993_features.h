#pragma once
// The settings of a Conexant CX31993 device: which it offers (the Zoltrik capability table
// matched to its product and firmware) and reading and writing them through the records'
// getters and setters, which are the command protocol's operations. No setting locks.

#include "dci/common/feature_registry.h"
#include "dci/common/hardware_id.h"
#include "dci/conexant/cxnt_feature_tables.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "dci/device/device_settings.h"

namespace ulvor::dci {

// The protocol's operations by record.
class ZoltrikFeatureOperations : public IZoltrikFeatureOperations {
public:
    zoltrik_getter_t getter(zoltrik_record_e record) const override;
    zoltrik_setter_t setter(zoltrik_record_e record) const override;
};

class Cxnt31993Features : public DeviceFeatures {
public:
    explicit Cxnt31993Features(CxntZoltrikProtocol& protocol);

    result_e is_feature_supported(device_feature_e feature) override;
    result_e get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e lock_feature(device_feature_e feature) override;
    result_e unlock_feature(device_feature_e feature) override;
    result_e is_feature_locked(device_feature_e feature, bool& locked) override;
    result_e set_setting(const device_setting_t& setting) override;
    result_e get_setting(device_setting_t& setting) override;

    void set_device_details(const hardware_id_t& id, const FirmwareVersion& version);

private:
    feature_registry<zoltrik_feature_t> registry_;
    CxntZoltrikProtocol& protocol_;
};

}  // namespace ulvor::dci
