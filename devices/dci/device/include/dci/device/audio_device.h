#pragma once
// The audio-endpoint part of a device: the ids of the operating system's audio endpoints
// that belong to it, in arrival order. Called from the enumeration thread and read from
// any thread.

#include <mutex>
#include <string>
#include <vector>

#include "dci/common/device_enums.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class PAudioDevice {
public:
    void add_endpoint(const std::string& endpoint_id);
    void remove_endpoint(const std::string& endpoint_id);
    std::vector<std::string> endpoints() const;
    void unregister_controls() {}

    // The first endpoint of the direction: render endpoints are the sound server's sinks
    // ("sink:..."), capture endpoints its sources ("source:..."). EndpointNotFound leaves
    // `out` untouched.
    result_e get_endpoint_id(audio_endpoint_e type, std::string& out) const;
    result_e get_endpoint_name(audio_endpoint_e type, std::string& out) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> endpoints_;
};

}  // namespace ulvor::dci
