#pragma once
// The audio-endpoint part of a device: the ids of the operating system's audio endpoints
// that belong to it, in arrival order. Called from the enumeration thread and read from
// any thread.

#include <mutex>
#include <string>
#include <vector>

namespace ulvor::dci {

class PAudioDevice {
public:
    void add_endpoint(const std::string& endpoint_id);
    void remove_endpoint(const std::string& endpoint_id);
    std::vector<std::string> endpoints() const;
    void unregister_controls() {}

private:
    mutable std::mutex mutex_;
    std::vector<std::string> endpoints_;
};

}  // namespace ulvor::dci
