// An audio module of another build: the module's entry answers a table of a version this
// build does not have, whose forms would seem to work (an endpoint source that starts and
// lists one endpoint, controls that open, a card with a sidetone). A loader that took it
// would show them; the tests lay it where the loader looks, under the module's file name.
#include <stdexcept>

#include "audio_module.h"

namespace {

using namespace ulvor::platform::audio;

class OtherSource : public EndpointSource {
public:
    std::vector<endpoint_t> list() override { return {endpoint_t{"sink:other-build", flow_e::render, "", "", "", ""}}; }
    std::optional<std::string> default_endpoint(flow_e) override { return std::string("sink:other-build"); }
    bool start(callback_t) override { return true; }
    void stop() override {}
};

class OtherControls : public EndpointControls {
public:
    std::unique_ptr<EndpointControl> open(const std::string& id) override {
        throw std::runtime_error("opened by the other build: " + id);
    }
};

class OtherMixer : public SidetoneMixer {
public:
    int get_range_db(double& min_db, double& max_db) override {
        min_db = -10;
        max_db = 0;
        return 0;
    }
    int get_level_db(double& db) override {
        db = 0;
        return 0;
    }
    int set_level_db(double) override { return 0; }
    int get_switch(bool& on) override {
        on = true;
        return 0;
    }
    int set_switch(bool) override { return 0; }
    int subscribe(change_t) override { return 0; }
    void unsubscribe() override {}
};

class OtherMixers : public SidetoneMixers {
public:
    std::unique_ptr<SidetoneMixer> open(const std::string&) override { return std::make_unique<OtherMixer>(); }
};

std::unique_ptr<EndpointSource> other_source() { return std::make_unique<OtherSource>(); }
std::shared_ptr<EndpointControls> other_controls() { return std::make_shared<OtherControls>(); }
std::shared_ptr<SidetoneMixers> other_mixers() { return std::make_shared<OtherMixers>(); }

constexpr audio_module_t module = {audio_module_version + 1, &other_source, &other_controls, &other_mixers};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ulvor::platform::audio::audio_module_t* ulvor_platform_audio_module() {
    return &module;
}
