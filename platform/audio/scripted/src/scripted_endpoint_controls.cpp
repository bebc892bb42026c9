/*
 * Keeps endpoints, the errors to inject and the change handlers in one state behind a single
 * mutex, shared by the controls object and every handle it opens. A handle looks its endpoint up
 * by id on each read, write or subscription, so it holds no pointer into the map and answers an
 * error once the endpoint is removed. A change is stored under the lock, the lock is released, and
 * then the handlers registered for that id run on the same thread. The mutex is not recursive, so
 * nothing that calls notify may still hold it.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <pulse/volume.h>

#include "platform/audio/scripted_audio.h"
#include "change_handlers.h"

namespace ulvor::platform::audio {

// Handlers live in a map of their own, beside the endpoints and not inside them. Removing an
// endpoint therefore leaves its subscriptions in place, and they fire again if the same id is
// added later.
struct ScriptedEndpointControls::state_t {
    struct entry_t {
        endpoint_t endpoint;
        int volume_error = 0;
        int mute_error = 0;
        int subscribe_error = 0;
    };

    mutable std::mutex mutex;
    std::map<std::string, entry_t> endpoints;
    std::map<std::string, std::map<std::uint64_t, EndpointControl::change_t>> handlers;
    // Starts at 1 because a handle uses token 0 to mean that it has no handler.
    std::uint64_t next_token = 1;
    bool fail_open = false;

    void notify(const std::string& id) { call_handlers(mutex, handlers, id); }
};

namespace {

// Unknown endpoint: the sound server's "no such entity".
constexpr int no_entity = 5;

// The same software-volume scale as the server's, so dB and fractions agree.
double db_of(double fraction) {
    // Negative fractions are clamped first because pa_volume_t is unsigned. The scale is cubic:
    // 1.0 gives 0 dB, and 0.5 becomes step 32768 of 65536, about -18 dB.
    return pa_sw_volume_to_dB(static_cast<pa_volume_t>(std::lround(std::max(0.0, fraction) * PA_VOLUME_NORM)));
}

// The result is a whole number of steps divided by PA_VOLUME_NORM, so a dB value set and read back
// can differ by a rounding error. 0 dB gives exactly 1.0.
double fraction_of(double db) { return static_cast<double>(pa_sw_volume_from_dB(db)) / PA_VOLUME_NORM; }

class ScriptedHandle : public EndpointControl {
public:
    using state_t = ScriptedEndpointControls::state_t;

    // The endpoint is copied when the handle is opened. Flow, description and properties are
    // answered from that copy without the lock, even after the endpoint is removed; volume and
    // mute come from the shared state.
    ScriptedHandle(std::shared_ptr<state_t> state, ScriptedEndpointControls::endpoint_t endpoint)
        : state_(std::move(state)), endpoint_(std::move(endpoint)) {}
    // The shared state can outlive the handle, so the handler has to be taken out of it here.
    ~ScriptedHandle() override { ScriptedHandle::unsubscribe(); }

    flow_e flow() const override { return endpoint_.flow; }
    std::string description() const override { return endpoint_.description; }
    std::string property(const std::string& key) const override {
        const auto it = endpoint_.properties.find(key);
        return it != endpoint_.properties.end() ? it->second : std::string();
    }

    int get_volume(double& fraction) override {
        return read([&](const state_t::entry_t& e) {
            // On an injected error the caller's variable is left untouched.
            if (e.volume_error == 0) {
                fraction = e.endpoint.volume;
            }
            return e.volume_error;
        });
    }
    int set_volume(double fraction) override {
        // Negative fractions are stored as 0, while values above 1 are kept. The injected read
        // errors do not affect writes.
        return write([&](state_t::entry_t& e) { e.endpoint.volume = std::max(0.0, fraction); });
    }
    int get_volume_db(double& db) override {
        return read([&](const state_t::entry_t& e) {
            if (e.volume_error == 0) {
                db = db_of(e.endpoint.volume);
            }
            return e.volume_error;
        });
    }
    int set_volume_db(double db) override {
        return write([&](state_t::entry_t& e) { e.endpoint.volume = fraction_of(db); });
    }
    int get_mute(bool& muted) override {
        return read([&](const state_t::entry_t& e) {
            if (e.mute_error == 0) {
                muted = e.endpoint.muted;
            }
            return e.mute_error;
        });
    }
    int set_mute(bool muted) override {
        return write([&](state_t::entry_t& e) { e.endpoint.muted = muted; });
    }

    // Both checks come before the old handler is erased, so a subscription that fails leaves the
    // earlier one working. Each success takes a fresh token: a handle holding token 1 that
    // subscribes again erases 1 and stores the new handler under the next free number.
    int subscribe(change_t on_change) override {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->endpoints.find(endpoint_.id);
        if (it == state_->endpoints.end()) {
            return no_entity;
        }
        if (it->second.subscribe_error != 0) {
            return it->second.subscribe_error;
        }
        auto& mine = state_->handlers[endpoint_.id];
        if (token_ != 0) {
            mine.erase(token_);
        }
        token_ = state_->next_token++;
        mine[token_] = std::move(on_change);
        return 0;
    }
    void unsubscribe() override {
        std::lock_guard lock(state_->mutex);
        if (token_ != 0) {
            state_->handlers[endpoint_.id].erase(token_);
            token_ = 0;
        }
    }

private:
    // Runs f under the lock and passes on its result, so f must not call anything that locks the
    // state again.
    template <typename F>
    int read(F&& f) {
        std::lock_guard lock(state_->mutex);
        const auto it = state_->endpoints.find(endpoint_.id);
        return it == state_->endpoints.end() ? no_entity : f(it->second);
    }
    template <typename F>
    int write(F&& f) {
        {
            std::lock_guard lock(state_->mutex);
            const auto it = state_->endpoints.find(endpoint_.id);
            if (it == state_->endpoints.end()) {
                return no_entity;
            }
            f(it->second);
        }
        // Must stay outside the block above, since notify locks the same mutex. It runs even when
        // the value written equals the old one.
        state_->notify(endpoint_.id);
        return 0;
    }

    std::shared_ptr<state_t> state_;
    ScriptedEndpointControls::endpoint_t endpoint_;
    std::uint64_t token_ = 0;
};

}  // namespace

ScriptedEndpointControls::ScriptedEndpointControls() : state_(std::make_shared<state_t>()) {}

std::unique_ptr<EndpointControl> ScriptedEndpointControls::open(const std::string& id) {
    std::lock_guard lock(state_->mutex);
    if (state_->fail_open) {
        throw std::runtime_error("the scripted sound server refuses to open '" + id + "'");
    }
    const auto it = state_->endpoints.find(id);
    if (it == state_->endpoints.end()) {
        throw std::runtime_error("the sound server has no sink or source '" + id + "'");
    }
    // The handle shares ownership of the state, so it stays usable after the controls object is
    // destroyed.
    return std::make_unique<ScriptedHandle>(state_, it->second.endpoint);
}

void ScriptedEndpointControls::add(const endpoint_t& endpoint) {
    std::lock_guard lock(state_->mutex);
    // Adding an id that exists replaces its values but keeps its injected errors and its
    // subscriptions. No handler is called.
    state_->endpoints[endpoint.id].endpoint = endpoint;
}

void ScriptedEndpointControls::remove(const std::string& id) {
    std::lock_guard lock(state_->mutex);
    state_->endpoints.erase(id);
}

void ScriptedEndpointControls::set_volume(const std::string& id, double fraction) {
    {
        std::lock_guard lock(state_->mutex);
        // An unknown id throws std::out_of_range here, before any handler is called. The fraction
        // is stored as given, without the clamp that a handle applies.
        state_->endpoints.at(id).endpoint.volume = fraction;
    }
    state_->notify(id);
}

void ScriptedEndpointControls::set_mute(const std::string& id, bool muted) {
    {
        std::lock_guard lock(state_->mutex);
        state_->endpoints.at(id).endpoint.muted = muted;
    }
    state_->notify(id);
}

// The id is not checked: one without handlers simply calls nothing.
void ScriptedEndpointControls::notify(const std::string& id) { state_->notify(id); }

void ScriptedEndpointControls::fail_open(bool fail) {
    std::lock_guard lock(state_->mutex);
    state_->fail_open = fail;
}

void ScriptedEndpointControls::fail_volume_reads(const std::string& id, int error) {
    std::lock_guard lock(state_->mutex);
    state_->endpoints.at(id).volume_error = error;
}

void ScriptedEndpointControls::fail_mute_reads(const std::string& id, int error) {
    std::lock_guard lock(state_->mutex);
    state_->endpoints.at(id).mute_error = error;
}

void ScriptedEndpointControls::fail_subscribe(const std::string& id, int error) {
    std::lock_guard lock(state_->mutex);
    state_->endpoints.at(id).subscribe_error = error;
}

ScriptedEndpointControls::endpoint_t ScriptedEndpointControls::endpoint(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    return state_->endpoints.at(id).endpoint;
}

int ScriptedEndpointControls::subscribers(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->handlers.find(id);
    // An id whose handlers have all unsubscribed may still have an empty inner map, which also
    // counts as 0.
    return it != state_->handlers.end() ? static_cast<int>(it->second.size()) : 0;
}

}  // namespace ulvor::platform::audio
