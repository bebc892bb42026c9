#pragma once
// Test doubles of the audio layer: endpoints, their volume and mute, and sidetone mixers
// that a test adds and changes as another program would. Only tests and benchmarks link
// them (target PlatformAudioScripted).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/endpoint_controls.h"
#include "platform/audio/endpoint_source.h"
#include "platform/audio/sidetone_mixer.h"

namespace ulvor::platform::audio {

// The test double: endpoints the test adds, with values it sets as another program would;
// every change, also one made through a handle, calls the handlers at once on the thread
// that made it, after the double's lock is released.
class ScriptedEndpointControls : public EndpointControls {
public:
    struct endpoint_t {
        std::string id;
        flow_e flow = flow_e::render;
        std::string description;
        std::map<std::string, std::string> properties;
        double volume = 1.0;
        bool muted = false;
    };

    ScriptedEndpointControls();
    std::unique_ptr<EndpointControl> open(const std::string& id) override;

    void add(const endpoint_t& endpoint);
    void remove(const std::string& id);
    // As another program would: the handlers of the endpoint are called.
    void set_volume(const std::string& id, double fraction);
    void set_mute(const std::string& id, bool muted);
    // A change notification without a change.
    void notify(const std::string& id);
    // Opening any endpoint throws while set.
    void fail_open(bool fail);
    // Reads of the volume, or of the mute, answer this error number (0: succeed again).
    void fail_volume_reads(const std::string& id, int error);
    void fail_mute_reads(const std::string& id, int error);
    // Subscriptions answer this error number (0: succeed again).
    void fail_subscribe(const std::string& id, int error);
    // The endpoint's state as the handles left it.
    endpoint_t endpoint(const std::string& id) const;
    // How many handles of the endpoint have a handler now.
    int subscribers(const std::string& id) const;

    struct state_t;

private:
    std::shared_ptr<state_t> state_;
};

// The test double: endpoints the test adds and removes; events are delivered at once on
// the caller's thread. Like a real sound server it also serves the volume and mute of its
// endpoints: while it exists its controls are the process's (process_endpoint_controls),
// each added endpoint at full volume and unmuted.
class ScriptedEndpointSource : public EndpointSource {
public:
    ScriptedEndpointSource();
    ~ScriptedEndpointSource() override;
    ScriptedEndpointSource(const ScriptedEndpointSource&) = delete;
    ScriptedEndpointSource& operator=(const ScriptedEndpointSource&) = delete;

    std::vector<endpoint_t> list() override;
    std::optional<std::string> default_endpoint(flow_e flow) override;
    bool start(callback_t callback) override;
    void stop() override;

    void add(const endpoint_t& endpoint);
    void remove(const std::string& id);
    void set_default(flow_e flow, const std::string& id);
    ScriptedEndpointControls& controls() { return *controls_; }

private:
    void emit(const endpoint_event_t& event);

    std::mutex mutex_;
    std::vector<endpoint_t> endpoints_;
    std::optional<std::string> default_render_;
    std::optional<std::string> default_capture_;
    callback_t callback_;
    std::shared_ptr<ScriptedEndpointControls> controls_;
    std::shared_ptr<EndpointControls> replaced_;
};

// The test double: cards the test adds with a range, a level and a switch; changes from
// the test or through a handle call the handlers at once on the thread that made them.
class ScriptedSidetoneMixers : public SidetoneMixers {
public:
    struct card_t {
        double min_db = -30.0;
        double max_db = 0.0;
        double level_db = 0.0;
        bool on = true;
        // Errors the card answers (0: none).
        int range_error = 0;
        int level_error = 0;
        int subscribe_error = 0;
    };

    ScriptedSidetoneMixers();
    std::unique_ptr<SidetoneMixer> open(const std::string& card) override;

    void add(const std::string& card, const card_t& state);
    // As another program would: the handlers are called.
    void set_level_db(const std::string& card, double db);
    void set_switch(const std::string& card, bool on);
    card_t card(const std::string& card) const;
    int subscribers(const std::string& card) const;

    struct state_t;

private:
    std::shared_ptr<state_t> state_;
};

}  // namespace ulvor::platform::audio
