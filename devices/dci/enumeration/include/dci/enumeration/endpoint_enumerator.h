#pragma once
// The discovery source of audio endpoints on Linux: the sound server's endpoints that
// belong to a USB device (tied to it through the sound card's sysfs path) or to a
// Bluetooth device (through its address), reported as audio-endpoint records, followed as
// they come and go, and the default endpoints of each direction reported as
// notifications. Endpoint ids are lower-cased for removals. Server events only post;
// records are built and reported on "wasapi_enum". It waits for the enumerator's first
// device, and the sound server's client is made at the first look.

#include <memory>

#include "dci/enumeration/sdk_common_enumerator.h"

namespace ulvor::platform::audio {
class EndpointSource;
}

namespace ulvor::dci {

class EndpointEnumerator : public SdkCommonEnumerator {
public:
    // The sound server's endpoints.
    EndpointEnumerator();
    // Endpoints from the given source (a scripted one in tests).
    explicit EndpointEnumerator(std::unique_ptr<platform::audio::EndpointSource> source);
    ~EndpointEnumerator() override;

    // The sound server's client is started only when a device may have an endpoint.
    bool waits_for_first_device() const override { return true; }
    void start_enum() override;
    void stop_enum() override;
    void enumerate() override;

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace ulvor::dci
