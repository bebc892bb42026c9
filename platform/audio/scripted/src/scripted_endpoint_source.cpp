/*
 * Holds a list of endpoints and a default per direction, and reports each change to one callback
 * on the calling thread. Every change is made under the mutex and emitted after it is released, so
 * the callback may call back into the source. The constructor installs the source's own controls
 * for the process, and the destructor puts back the ones they replaced.
 */
#include <algorithm>

#include "platform/audio/scripted_audio.h"

namespace ulvor::platform::audio {

// controls_ is declared before replaced_ and so is initialised first, which the install call
// relies on.
ScriptedEndpointSource::ScriptedEndpointSource()
    : controls_(std::make_shared<ScriptedEndpointControls>()), replaced_(install_process_endpoint_controls(controls_)) {}

ScriptedEndpointSource::~ScriptedEndpointSource() { install_process_endpoint_controls(std::move(replaced_)); }

std::vector<endpoint_t> ScriptedEndpointSource::list() {
    std::lock_guard lock(mutex_);
    return endpoints_;
}

std::optional<std::string> ScriptedEndpointSource::default_endpoint(flow_e flow) {
    std::lock_guard lock(mutex_);
    return flow == flow_e::render ? default_render_ : default_capture_;
}

bool ScriptedEndpointSource::start(callback_t callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    return true;
}

void ScriptedEndpointSource::stop() {
    std::lock_guard lock(mutex_);
    callback_ = nullptr;
}

void ScriptedEndpointSource::emit(const endpoint_event_t& event) {
    callback_t callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (callback) {
        callback(event);
    }
}

void ScriptedEndpointSource::add(const endpoint_t& endpoint) {
    {
        std::lock_guard lock(mutex_);
        endpoints_.push_back(endpoint);
    }
    // Done before the event goes out, so that a callback can already open the new endpoint's
    // controls.
    controls_->add({endpoint.id, endpoint.flow, endpoint.description, {}, 1.0, false});
    emit({endpoint_event_t::kind_e::added, endpoint});
}

void ScriptedEndpointSource::remove(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(endpoints_, [&](const endpoint_t& e) { return e.id == id; });
    }
    controls_->remove(id);
    endpoint_t gone;
    gone.id = id;
    emit({endpoint_event_t::kind_e::removed, gone});
}

void ScriptedEndpointSource::set_default(flow_e flow, const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        (flow == flow_e::render ? default_render_ : default_capture_) = id;
    }
    endpoint_t e;
    e.id = id;
    e.flow = flow;
    emit({endpoint_event_t::kind_e::default_changed, e});
}

}  // namespace ulvor::platform::audio
