#include "dci/enumeration/scripted_bt_identity.h"

namespace ulvor::dci {

void ScriptedBtDeviceInstance::set_property(const std::string& name, std::string value) {
    std::lock_guard lock(mutex_);
    properties_[name] = std::move(value);
}

void ScriptedBtDeviceInstance::fail_property(const std::string& name, int code, int times) {
    std::lock_guard lock(mutex_);
    failures_[name] = {code, times};
}

int ScriptedBtDeviceInstance::reads(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = reads_.find(name);
    return it == reads_.end() ? 0 : it->second;
}

int ScriptedBtDeviceInstance::read_property(const std::string& name, std::string& value) {
    std::lock_guard lock(mutex_);
    ++reads_[name];
    if (auto f = failures_.find(name); f != failures_.end() && f->second.second > 0) {
        --f->second.second;
        return f->second.first;
    }
    const auto it = properties_.find(name);
    if (it == properties_.end()) {
        return cr_no_such_value;
    }
    value = it->second;
    return cr_success;
}

class ScriptedLookup : public bt_service_lookup_t {
public:
    ScriptedLookup(ScriptedBtSdp& owner, std::vector<bt_sdp_record_t> records)
        : owner_(owner), records_(std::move(records)) {}
    int next(bt_sdp_record_t& record) override {
        if (at_ >= records_.size()) {
            return ENODATA;
        }
        record = records_[at_++];
        return 0;
    }
    int end() override {
        std::lock_guard lock(owner_.mutex_);
        ++owner_.ended_;
        return owner_.end_result_;
    }

private:
    ScriptedBtSdp& owner_;
    std::vector<bt_sdp_record_t> records_;
    std::size_t at_ = 0;
};

void ScriptedBtSdp::set_begin_result(int code) {
    std::lock_guard lock(mutex_);
    begin_result_ = code;
}

void ScriptedBtSdp::set_records(std::vector<bt_sdp_record_t> records) {
    std::lock_guard lock(mutex_);
    records_ = std::move(records);
}

void ScriptedBtSdp::set_end_result(int code) {
    std::lock_guard lock(mutex_);
    end_result_ = code;
}

int ScriptedBtSdp::begun() const {
    std::lock_guard lock(mutex_);
    return begun_;
}

int ScriptedBtSdp::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

int ScriptedBtSdp::begin_lookup(const bd_address_t&, std::uint16_t service_class,
                                std::unique_ptr<bt_service_lookup_t>& lookup) {
    std::lock_guard lock(mutex_);
    ++begun_;
    if (begin_result_ != 0) {
        return begin_result_;
    }
    lookup = std::make_unique<ScriptedLookup>(
        *this, service_class == pnp_information_service_class ? records_ : std::vector<bt_sdp_record_t>{});
    return 0;
}

std::shared_ptr<ScriptedBtDeviceInstance> ScriptedBtIdentitySystem::add_device(const bd_address_t& address) {
    auto device = std::make_shared<ScriptedBtDeviceInstance>("/org/bluez/hci0/dev_" + format_bd_address(address));
    device->set_property("Address", format_bd_address(address));
    std::lock_guard lock(mutex_);
    devices_[address] = device;
    return device;
}

std::vector<std::chrono::milliseconds> ScriptedBtIdentitySystem::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

std::shared_ptr<bt_device_instance_t> ScriptedBtIdentitySystem::find_device_instance(const bd_address_t& address) {
    std::lock_guard lock(mutex_);
    const auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second;
}

void ScriptedBtIdentitySystem::sleep(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(delay);
}

}  // namespace ulvor::dci
