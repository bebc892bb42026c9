/*
 * Lists the PulseAudio server's sinks and sources as endpoints, names the default ones and reports
 * changes through a callback. Without a callback, a query connects, asks and disconnects again;
 * starting keeps the connection open until it is stopped. Answers arrive on the loop's thread,
 * where they fill the members that the waiting caller then copies out under the loop's lock. The
 * same handlers serve the events: they remember each id by its server index and call the callback
 * for what is new.
 */
#include <pulse/pulseaudio.h>

#include <map>

#include "audio_module.h"
#include "platform/audio/endpoint_source.h"
#include "pulse_connect.h"

namespace ulvor::platform::audio {

namespace {

std::string prop(pa_proplist* list, const char* key) {
    const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
    return value != nullptr ? std::string(value) : std::string();
}

// The id joins kind and name, so "sink" and "abc" give "sink:abc"; it is never empty, even without
// a name, and found relies on that. Missing properties become empty strings.
endpoint_t endpoint_of(const char* kind, const char* name, const char* description, pa_proplist* props, flow_e flow) {
    endpoint_t e;
    e.id = std::string(kind) + ":" + (name != nullptr ? name : "");
    e.flow = flow;
    e.description = description != nullptr ? description : "";
    e.bus = prop(props, "device.bus");
    e.sysfs_path = prop(props, "sysfs.path");
    e.bt_address = prop(props, "api.bluez5.address");
    // On a Bluetooth device without the bluez5 property, the address is taken from device.string;
    // on another bus that property is not read as an address.
    if (e.bt_address.empty() && e.bus == "bluetooth") {
        e.bt_address = prop(props, "device.string");
    }
    return e;
}

// One connection to the server on a threaded main loop; every call below runs with the
// loop's lock held, and the server's callbacks run on the loop's thread.
class PulseEndpointSource : public EndpointSource {
public:
    ~PulseEndpointSource() override { disconnect(); }

    // Empty when the server cannot be reached, just as when it has no endpoints.
    std::vector<endpoint_t> list() override {
        std::lock_guard guard(mutex_);
        if (!connect()) {
            return {};
        }
        pa_threaded_mainloop_lock(loop_);
        // found only appends, for new-endpoint events too, so old entries have to go before
        // asking.
        listing_.clear();
        wait(pa_context_get_sink_info_list(context_, &PulseEndpointSource::on_sink, this));
        wait(pa_context_get_source_info_list(context_, &PulseEndpointSource::on_source, this));
        auto out = listing_;
        pa_threaded_mainloop_unlock(loop_);
        // Without a callback nobody needs the connection any longer. Disconnecting comes after the
        // unlock, because stopping the loop while holding its lock would deadlock.
        if (!callback_) {
            disconnect();
        }
        return out;
    }

    std::optional<std::string> default_endpoint(flow_e flow) override {
        std::lock_guard guard(mutex_);
        if (!connect()) {
            return std::nullopt;
        }
        pa_threaded_mainloop_lock(loop_);
        wait(pa_context_get_server_info(context_, &PulseEndpointSource::on_server, this));
        auto out = flow == flow_e::render ? default_sink_ : default_source_;
        pa_threaded_mainloop_unlock(loop_);
        if (!callback_) {
            disconnect();
        }
        return out;
    }

    // Keeps the connection open for events until stop. The callback runs on the loop's thread with
    // the loop's lock held, so it must not call back into this object: a wait there would block
    // the very thread that brings the answer.
    bool start(callback_t callback) override {
        std::lock_guard guard(mutex_);
        if (!connect()) {
            return false;
        }
        pa_threaded_mainloop_lock(loop_);
        // Set under the loop's lock, since the loop's thread reads it.
        callback_ = std::move(callback);
        pa_context_set_subscribe_callback(context_, &PulseEndpointSource::on_subscribe, this);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        // The answer must wake this thread: a request without a callback never does.
        wait(pa_context_subscribe(context_, mask, &PulseEndpointSource::on_done, this));
        // Learn the ids of what is present, so that removals can be named.
        listing_.clear();
        // The subscription is already in place, so an endpoint that appears while the listing runs
        // still brings an event of its own.
        wait(pa_context_get_sink_info_list(context_, &PulseEndpointSource::on_sink, this));
        wait(pa_context_get_source_info_list(context_, &PulseEndpointSource::on_source, this));
        wait(pa_context_get_server_info(context_, &PulseEndpointSource::on_server, this));
        pa_threaded_mainloop_unlock(loop_);
        return true;
    }

    void stop() override {
        std::lock_guard guard(mutex_);
        disconnect();
    }

private:
    // Reuses the context if there is one. Each failure goes through disconnect, which leaves both
    // pointers null, so a later call can try again.
    bool connect() {
        if (context_ != nullptr) {
            return true;
        }
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) {
            return false;
        }
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "ulvor-dci");
        if (context_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
            disconnect();
            return false;
        }
        pa_threaded_mainloop_lock(loop_);
        pa_context_set_state_callback(context_, &PulseEndpointSource::on_state, this);
        const bool ready = connect_and_wait(loop_, context_);
        pa_threaded_mainloop_unlock(loop_);
        if (!ready) {
            disconnect();
        }
        return ready;
    }

    // The loop is stopped first, so its thread can no longer be using callback_ and ids_ when they
    // are cleared. Indexes belong to one connection's view of the server and are not kept for the
    // next.
    void disconnect() {
        close_connection(loop_, context_);
        callback_ = nullptr;
        ids_.clear();
    }

    // Needs the loop's lock. A null operation, one that could not be sent, returns at once and
    // leaves the members as they were. The state is checked in a loop because the callbacks signal
    // for each entry, not just at the end.
    void wait(pa_operation* op) {
        if (op == nullptr) {
            return;
        }
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(loop_);
        }
        pa_operation_unref(op);
    }

    // An empty string in ids_ means the index was not known before. If a listing and an event both
    // report sink 5, the second finds its id present and is not announced again.
    void found(const endpoint_t& e, std::uint32_t index, bool sink) {
        auto& known = ids_[{sink, index}];
        const bool fresh = known.empty();
        known = e.id;
        listing_.push_back(e);
        if (fresh && announce_ && callback_) {
            callback_({endpoint_event_t::kind_e::added, e});
        }
    }

    static void on_done(pa_context*, int, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseEndpointSource*>(self)->loop_, 0);
    }

    static void on_state(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseEndpointSource*>(self)->loop_, 0);
    }

    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseEndpointSource*>(userdata);
        if (eol == 0 && info != nullptr) {
            self->found(endpoint_of("sink", info->name, info->description, info->proplist, flow_e::render),
                        info->index, true);
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    static void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<PulseEndpointSource*>(userdata);
        // Monitor sources mirror a sink; they are not microphones.
        if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
            self->found(endpoint_of("source", info->name, info->description, info->proplist, flow_e::capture),
                        info->index, false);
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    static void on_server(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<PulseEndpointSource*>(userdata);
        if (info != nullptr) {
            self->update_default(flow_e::render, info->default_sink_name, "sink:", self->default_sink_);
            self->update_default(flow_e::capture, info->default_source_name, "source:", self->default_source_);
        }
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    // Stores the default and announces it only if it differs: from "sink:a" to the name "b" gives
    // one event with "sink:b", and a repeated "b" gives none. A missing name clears the default
    // and is announced with an empty id.
    void update_default(flow_e flow, const char* name, const char* prefix, std::optional<std::string>& current) {
        std::optional<std::string> next;
        if (name != nullptr) {
            next = std::string(prefix) + name;
        }
        if (next != current) {
            current = next;
            if (announce_ && callback_) {
                endpoint_t e;
                e.id = next.value_or("");
                e.flow = flow;
                callback_({endpoint_event_t::kind_e::default_changed, e});
            }
        }
    }

    // Runs on the loop's thread, so it cannot wait for answers; it sends requests whose callbacks
    // announce the result later. Plain changes of a sink or source are ignored.
    static void on_subscribe(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                             void* userdata) {
        auto* self = static_cast<PulseEndpointSource*>(userdata);
        self->announce_ = true;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool sink = facility == PA_SUBSCRIPTION_EVENT_SINK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (auto* op = pa_context_get_server_info(context, &PulseEndpointSource::on_server, self)) {
                // Gives up this side's reference only; the request stays alive in the context
                // until it is answered.
                pa_operation_unref(op);
            }
            return;
        }
        if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE) {
            return;
        }
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            // The event carries just an index, and the server can no longer be asked about what is
            // gone, so the id comes from ids_. An index never recorded, such as a monitor
            // source's, is passed over.
            const auto it = self->ids_.find({sink, index});
            if (it != self->ids_.end()) {
                endpoint_t gone;
                gone.id = it->second;
                self->ids_.erase(it);
                if (self->callback_) {
                    self->callback_({endpoint_event_t::kind_e::removed, gone});
                }
            }
            return;
        }
        if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
            pa_operation* op = sink ? pa_context_get_sink_info_by_index(context, index, &PulseEndpointSource::on_sink, self)
                                    : pa_context_get_source_info_by_index(context, index,
                                                                          &PulseEndpointSource::on_source, self);
            if (op != nullptr) {
                pa_operation_unref(op);
            }
        }
    }

    // Lets one public call at a time use the connection; the data shared with the loop's thread is
    // guarded by the loop's own lock.
    std::mutex mutex_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    callback_t callback_;
    // Set once the first change arrives: from then on, what the server reports is news.
    bool announce_ = false;
    std::vector<endpoint_t> listing_;
    // Keyed by kind as well as index, because a sink and a source can have the same index.
    std::map<std::pair<bool, std::uint32_t>, std::string> ids_;
    std::optional<std::string> default_sink_;
    std::optional<std::string> default_source_;
};

}  // namespace

std::unique_ptr<EndpointSource> module_pulse_endpoint_source() { return std::make_unique<PulseEndpointSource>(); }

}  // namespace ulvor::platform::audio
