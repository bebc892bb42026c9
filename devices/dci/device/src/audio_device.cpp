#include "dci/device/audio_device.h"

#include <algorithm>
#include <exception>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/device/audio_endpoint.h"

namespace ulvor::dci {

PAudioDevice::PAudioDevice()
    : PAudioDevice([](const std::string& id, const audio_event_callback_t& on_event) {
          return std::make_shared<pulse::Endpoint>(id, on_event);
      }) {}

PAudioDevice::PAudioDevice(endpoint_factory_t factory) : factory_(std::move(factory)) {}

PAudioDevice::~PAudioDevice() = default;

void PAudioDevice::unregister_controls() {
    std::lock_guard lock(mutex_);
    for (const auto& endpoint : endpoints_) {
        endpoint->unregister_controls();
    }
}

result_e PAudioDevice::add_endpoint(const std::string& endpoint_id, const audio_event_callback_t& on_event) {
    std::lock_guard lock(mutex_);
    try {
        auto endpoint = factory_(endpoint_id, on_event);
        if (!endpoint) {
            GlobalLogger::error("PAudioDevice::add_endpoint: failed to create endpoint: {}", endpoint_id);
            return result_e::GenericFailure;
        }
        endpoints_.push_back(std::move(endpoint));
    } catch (const std::exception& e) {
        // The library's dci_exception and the sound server's own errors alike.
        GlobalLogger::error("PAudioDevice::add_endpoint: failed to create endpoint: {}", e.what());
        return result_e::GenericFailure;
    }
    return result_e::Success;
}

void PAudioDevice::remove_endpoint(const std::string& endpoint_id) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(endpoints_.begin(), endpoints_.end(),
                                 [&](const auto& endpoint) { return endpoint->id() == endpoint_id; });
    if (it == endpoints_.end()) {
        GlobalLogger::trace("Interface with id '{}' was not found in audio device", endpoint_id);
        return;
    }
    GlobalLogger::info("PAudioDevice::remove_endpoint: removing audio endpoint '{}'", (*it)->name());
    endpoints_.erase(it);
}

std::shared_ptr<pulse::Endpoint> PAudioDevice::with_control(int control_id) const {
    const auto it = std::find_if(endpoints_.begin(), endpoints_.end(),
                                 [&](const auto& endpoint) { return endpoint->has_control(control_id); });
    return it != endpoints_.end() ? *it : nullptr;
}

std::shared_ptr<pulse::Endpoint> PAudioDevice::of_type(audio_endpoint_e type) const {
    const auto it = std::find_if(endpoints_.begin(), endpoints_.end(),
                                 [&](const auto& endpoint) { return endpoint->type() == type; });
    return it != endpoints_.end() ? *it : nullptr;
}

bool PAudioDevice::has_control(int control_id) {
    std::lock_guard lock(mutex_);
    return with_control(control_id) != nullptr;
}

std::shared_ptr<audio::VolumeLevel> PAudioDevice::get_volume_control(int control_id) {
    std::lock_guard lock(mutex_);
    const auto endpoint = with_control(control_id);
    return endpoint ? endpoint->get_volume_control(control_id) : nullptr;
}

std::shared_ptr<audio::Mute> PAudioDevice::get_mute_control(int control_id) {
    std::lock_guard lock(mutex_);
    const auto endpoint = with_control(control_id);
    return endpoint ? endpoint->get_mute_control(control_id) : nullptr;
}

result_e PAudioDevice::get_endpoint_name(audio_endpoint_e type, std::string& out) {
    std::lock_guard lock(mutex_);
    const auto endpoint = of_type(type);
    if (!endpoint) {
        return result_e::EndpointNotFound;
    }
    out = endpoint->name();
    return result_e::Success;
}

result_e PAudioDevice::get_endpoint_id(audio_endpoint_e type, std::string& out) {
    std::lock_guard lock(mutex_);
    const auto endpoint = of_type(type);
    if (!endpoint) {
        return result_e::EndpointNotFound;
    }
    out = endpoint->id();
    return result_e::Success;
}

result_e PAudioDevice::check_control(int control_id) {
    std::lock_guard lock(mutex_);
    return with_control(control_id) ? result_e::Success : result_e::FeatureUnsupported;
}

std::vector<std::string> PAudioDevice::endpoints() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& endpoint : endpoints_) {
        ids.push_back(endpoint->id());
    }
    return ids;
}

}  // namespace ulvor::dci
