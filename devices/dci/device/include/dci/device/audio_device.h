#pragma once
// The audio part of a device: the sound server's endpoints (sinks and sources) that
// enumeration attributes to the device, in arrival order, and the volume, mute and
// sidetone controls they bring. Questions about a control or a direction go to the first
// endpoint in that order that has it. Every operation holds the part's mutex; the
// controls handed out stay valid after it is released. Owned by the device.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dci/common/device_enums.h"
#include "dci/common/result.h"
#include "dci/device/audio_control.h"

namespace ulvor::dci {

namespace pulse {
class Endpoint;
}  // namespace pulse

namespace audio {

class Device {
public:
    virtual ~Device() = default;
    virtual void unregister_controls() = 0;
    // Success, or GenericFailure when the endpoint cannot be opened.
    virtual result_e add_endpoint(const std::string& endpoint_id, const audio_event_callback_t& on_event) = 0;
    virtual void remove_endpoint(const std::string& endpoint_id) = 0;
    virtual bool has_control(int control_id) = 0;
    virtual std::shared_ptr<VolumeLevel> get_volume_control(int control_id) = 0;
    virtual std::shared_ptr<Mute> get_mute_control(int control_id) = 0;
    // EndpointNotFound leaves `out` untouched.
    virtual result_e get_endpoint_name(audio_endpoint_e type, std::string& out) = 0;
    virtual result_e get_endpoint_id(audio_endpoint_e type, std::string& out) = 0;
    // Success when an endpoint has the control, else FeatureUnsupported.
    virtual result_e check_control(int control_id) = 0;
};

}  // namespace audio

class PAudioDevice : public audio::Device {
public:
    // Makes the endpoint for an id, or throws when it cannot be opened.
    using endpoint_factory_t =
        std::function<std::shared_ptr<pulse::Endpoint>(const std::string& id, const audio_event_callback_t& on_event)>;

    // Endpoints open on the process's sound server.
    PAudioDevice();
    explicit PAudioDevice(endpoint_factory_t factory);
    ~PAudioDevice() override;

    void unregister_controls() override;
    result_e add_endpoint(const std::string& endpoint_id, const audio_event_callback_t& on_event) override;
    void remove_endpoint(const std::string& endpoint_id) override;
    bool has_control(int control_id) override;
    std::shared_ptr<audio::VolumeLevel> get_volume_control(int control_id) override;
    std::shared_ptr<audio::Mute> get_mute_control(int control_id) override;
    result_e get_endpoint_name(audio_endpoint_e type, std::string& out) override;
    result_e get_endpoint_id(audio_endpoint_e type, std::string& out) override;
    result_e check_control(int control_id) override;

    // The ids of the endpoints held, in list order.
    std::vector<std::string> endpoints() const;

private:
    std::shared_ptr<pulse::Endpoint> with_control(int control_id) const;
    std::shared_ptr<pulse::Endpoint> of_type(audio_endpoint_e type) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<pulse::Endpoint>> endpoints_;
    endpoint_factory_t factory_;
};

}  // namespace ulvor::dci
