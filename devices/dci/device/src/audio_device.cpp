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

}  // namespace ulvor::dci
