#pragma once
// The system's audio endpoints (speakers, microphones) tied to the USB or Bluetooth device
// they belong to, in place of Core Audio: the PulseAudio sinks and sources that are
// present, followed as they come and go, and the default endpoint of each direction.
// Events arrive on the source's own thread; start and stop may be called from any other.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ulvor::platform::audio {

enum class flow_e { render, capture };

struct endpoint_t {
    // "sink:<name>" or "source:<name>", stable while the endpoint exists.
    std::string id;
    flow_e flow = flow_e::render;
    std::string description;
    // "usb", "bluetooth" or what the server reports.
    std::string bus;
    // For USB: the sound card's sysfs path below /sys ("/devices/.../1-3:1.0/sound/card1").
    std::string sysfs_path;
    // For Bluetooth: "12:34:56:78:9A:BC".
    std::string bt_address;
};

struct endpoint_event_t {
    enum class kind_e { added, removed, default_changed };
    kind_e kind = kind_e::added;
    endpoint_t endpoint;  // added: the endpoint; removed: only the id; default_changed: id and flow
};

class EndpointSource {
public:
    using callback_t = std::function<void(const endpoint_event_t&)>;

    virtual ~EndpointSource() = default;
    // The endpoints present now; empty without a sound server.
    virtual std::vector<endpoint_t> list() = 0;
    // The default endpoint ids by direction; empty when unknown.
    virtual std::optional<std::string> default_endpoint(flow_e flow) = 0;
    // False when no sound server can be reached.
    virtual bool start(callback_t callback) = 0;
    virtual void stop() = 0;
};

// PulseAudio's (or PipeWire's PulseAudio server's) endpoints.
std::unique_ptr<EndpointSource> make_pulse_endpoint_source();

}  // namespace ulvor::platform::audio
