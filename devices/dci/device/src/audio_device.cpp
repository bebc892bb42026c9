#include "dci/device/audio_device.h"

#include <algorithm>

namespace ulvor::dci {

void PAudioDevice::add_endpoint(const std::string& endpoint_id) {
    std::lock_guard lock(mutex_);
    if (std::find(endpoints_.begin(), endpoints_.end(), endpoint_id) == endpoints_.end()) {
        endpoints_.push_back(endpoint_id);
    }
}

void PAudioDevice::remove_endpoint(const std::string& endpoint_id) {
    std::lock_guard lock(mutex_);
    std::erase(endpoints_, endpoint_id);
}

std::vector<std::string> PAudioDevice::endpoints() const {
    std::lock_guard lock(mutex_);
    return endpoints_;
}

namespace {

bool of_type(const std::string& id, audio_endpoint_e type) {
    return id.rfind(type == audio_endpoint_e::Render ? "sink:" : "source:", 0) == 0;
}

}  // namespace

result_e PAudioDevice::get_endpoint_id(audio_endpoint_e type, std::string& out) const {
    std::lock_guard lock(mutex_);
    for (const auto& id : endpoints_) {
        if (of_type(id, type)) {
            out = id;
            return result_e::Success;
        }
    }
    return result_e::EndpointNotFound;
}

result_e PAudioDevice::get_endpoint_name(audio_endpoint_e type, std::string& out) const {
    // The sound server's endpoint name is what users and other programs see of it.
    std::string id;
    const result_e r = get_endpoint_id(type, id);
    if (r == result_e::Success) {
        out = id.substr(id.find(':') + 1);
    }
    return r;
}

}  // namespace ulvor::dci
