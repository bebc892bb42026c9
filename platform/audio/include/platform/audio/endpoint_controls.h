#pragma once
// The volume and mute of one of the sound server's sinks or sources, in place of Core
// Audio's endpoint volume: opened by the ids the endpoint source hands out ("sink:<name>",
// "source:<name>"), read and set at any time from any thread, and watched for changes.
// Change handlers run on a thread of the controls' own, never on the caller's, so a
// handler may read the endpoint again; a handle unsubscribes when it is destroyed.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/endpoint_source.h"

namespace ulvor::platform::audio {

class EndpointControl {
public:
    using change_t = std::function<void()>;

    virtual ~EndpointControl() = default;
    virtual flow_e flow() const = 0;
    virtual std::string description() const = 0;
    // A server property of the endpoint (for instance "alsa.card"); empty when absent.
    virtual std::string property(const std::string& key) const = 0;

    // Each returns 0 or the sound server's error number. The volume is the loudest
    // channel as a fraction of the server's normal volume (1.0 is 100 %; it may exceed 1)
    // or in dB; setting it scales every channel, keeping the balance.
    virtual int get_volume(double& fraction) = 0;
    virtual int set_volume(double fraction) = 0;
    virtual int get_volume_db(double& db) = 0;
    virtual int set_volume_db(double db) = 0;
    virtual int get_mute(bool& muted) = 0;
    virtual int set_mute(bool muted) = 0;

    // One handler at a time, replacing an earlier one; called after every change of this
    // endpoint's volume or mute, whoever made it. 0 or an error number.
    virtual int subscribe(change_t on_change) = 0;
    // Idempotent; once it returns, the handler is not called again.
    virtual void unsubscribe() = 0;
};

class EndpointControls {
public:
    virtual ~EndpointControls() = default;
    // Throws std::runtime_error when the server cannot be reached or has no such endpoint.
    virtual std::unique_ptr<EndpointControl> open(const std::string& id) = 0;
};

// PulseAudio's (or PipeWire's PulseAudio server's) sinks and sources, over one
// connection shared by every handle it opens; the connection is made again on the next
// open after the server went away.
std::shared_ptr<EndpointControls> make_pulse_endpoint_controls();

// The controls the process's devices use: the ones installed last, else PulseAudio's.
std::shared_ptr<EndpointControls> process_endpoint_controls();
// Installs `controls` (an empty pointer restores PulseAudio's) and answers the ones it
// replaces, so that a test can put them back.
std::shared_ptr<EndpointControls> install_process_endpoint_controls(std::shared_ptr<EndpointControls> controls);

}  // namespace ulvor::platform::audio
