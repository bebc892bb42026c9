/*
 * Opens a sink or source of the PulseAudio server by id, and reads, sets and watches its volume
 * and mute. The object from the factory turns an id into a server name and shares one connection
 * among the endpoints it opens, replacing it once it is no longer ready. An endpoint sends its
 * requests through that connection, which blocks until the server has answered. Change events take
 * another path: the loop's thread queues them and the notifier's thread runs the handlers, which
 * may send requests themselves. An endpoint holds a share of its connection and unsubscribes
 * before letting go of it.
 */
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio_module.h"
#include "platform/audio/endpoint_controls.h"
#include "pulse_connect.h"

namespace ulvor::platform::audio {

namespace {

// The same prefixes the endpoint source puts before a server name, so an id from its list can be
// opened here as it stands.
constexpr const char sink_prefix[] = "sink:";
constexpr const char source_prefix[] = "source:";

// Change notifications of one connection: queued by the server's loop thread, delivered
// by a thread of their own, so that a handler may talk to the server again. Shared with
// that thread, which may outlive the connection by the handler it is running.
struct notifier_t {
    using key_t = std::pair<bool, std::uint32_t>;  // (sink, server index)

    std::mutex mutex;
    std::condition_variable wake;
    // Holds which sink or source changed, not what changed; a handler has to query the new state.
    std::deque<key_t> queue;
    bool stop = false;
    // Ordered by token within a key, so several subscribers of one endpoint run in the order they
    // subscribed.
    std::map<key_t, std::map<std::uint64_t, EndpointControl::change_t>> handlers;
    // Starts at 1 because an endpoint keeps 0 for "not subscribed".
    std::uint64_t next_token = 1;
    // Held while a handler runs, so that unsubscribing waits for a running handler.
    std::recursive_mutex dispatch;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !queue.empty(); });
            // Stop is looked at before the queue, so changes still waiting are dropped once the
            // connection is going away.
            if (stop) {
                return;
            }
            const key_t key = queue.front();
            queue.pop_front();
            lock.unlock();
            {
                // Taken with mutex released: dispatch comes first and mutex second, here as in
                // unsubscribing, and the reverse order could deadlock the two threads. With mutex
                // free while handlers run, the loop's thread can go on queueing.
                std::lock_guard running(dispatch);
                // Copies, so that a handler that unsubscribes itself neither disturbs the
                // iteration nor destroys the function being run.
                std::vector<EndpointControl::change_t> calls;
                {
                    std::lock_guard guard(mutex);
                    if (auto it = handlers.find(key); it != handlers.end()) {
                        for (const auto& [token, handler] : it->second) {
                            calls.push_back(handler);
                        }
                    }
                }
                for (const auto& call : calls) {
                    call();
                }
            }
            lock.lock();
        }
    }
};

// What one query of a sink or source answers.
struct info_t {
    bool found = false;
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool muted = false;
    std::string description;
    std::map<std::string, std::string> properties;
};

// The list is valid only during the server's callback, hence the copy. The iterator's state has to
// start as null. A value that is not text comes back as null and is left out.
std::map<std::string, std::string> properties_of(pa_proplist* list) {
    std::map<std::string, std::string> out;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(list, &state)) {
        if (const char* value = pa_proplist_gets(list, key)) {
            out[key] = value;
        }
    }
    return out;
}

// One connection to the server on a threaded main loop. Every request runs with the
// loop's lock held and waits for its answer; the server's callbacks run on the loop's
// thread and only store, signal or queue.
class PulseConnection {
public:
    // Each failure closes what was made so far before throwing, because the destructor does not
    // run for an object whose constructor throws. The notifier's thread starts last, so no failure
    // leaves a joinable std::thread behind, whose destruction would end the program.
    PulseConnection() : notifier_(std::make_shared<notifier_t>()) {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) {
            throw std::runtime_error("cannot create the sound server's main loop");
        }
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "ulvor-dci-controls");
        if (context_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
            close();
            throw std::runtime_error("cannot start the sound server's main loop");
        }
        pa_threaded_mainloop_lock(loop_);
        // Set before connecting, as connect_and_wait sleeps until this callback signals a change
        // of state.
        pa_context_set_state_callback(context_, &PulseConnection::on_state, this);
        const bool ready = connect_and_wait(loop_, context_);
        if (ready) {
            pa_context_set_subscribe_callback(context_, &PulseConnection::on_subscribe, this);
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
            ack_t ack{this};
            finish(pa_context_subscribe(context_, mask, &PulseConnection::on_success, &ack), ack);
        }
        pa_threaded_mainloop_unlock(loop_);
        if (!ready) {
            close();
            throw std::runtime_error("no sound server reachable");
        }
        thread_ = std::thread([n = notifier_] { n->run(); });
    }

    ~PulseConnection() {
        {
            // Under the mutex, so that the notifier cannot find stop still false and then fall
            // asleep after the wake-up has passed.
            std::lock_guard lock(notifier_->mutex);
            notifier_->stop = true;
        }
        notifier_->wake.notify_all();
        if (thread_.joinable()) {
            // The last handle may go inside a handler, on the notifier's own thread.
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                // Joined before the connection is closed below, because a running handler may
                // still be waiting for an answer through the loop.
                thread_.join();
            }
        }
        close();
    }

    // A context that has failed does not become ready again, so false tells the caller to make a
    // new connection.
    bool alive() {
        pa_threaded_mainloop_lock(loop_);
        const bool good = pa_context_get_state(context_) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(loop_);
        return good;
    }

    // The current state of "sink:<name>" or "source:<name>"; 0 or an error number.
    int query(bool sink, const std::string& name, info_t& out) {
        pa_threaded_mainloop_lock(loop_);
        request_t request{this, &out};
        out = info_t{};
        pa_operation* op = sink ? pa_context_get_sink_info_by_name(context_, name.c_str(), &on_sink, &request)
                                : pa_context_get_source_info_by_name(context_, name.c_str(), &on_source, &request);
        // No callback is given this ack, so it stays ok, and finish reports only a request that
        // could not be sent or was cancelled.
        ack_t ack{this};
        const int error = finish(op, ack);
        pa_threaded_mainloop_unlock(loop_);
        if (error != 0) {
            return error;
        }
        // For an unknown name the server sends no entry: the request is done, yet nothing was
        // stored.
        return out.found ? 0 : PA_ERR_NOENTITY;
    }

    int set_volume(bool sink, const std::string& name, const pa_cvolume& volume) {
        pa_threaded_mainloop_lock(loop_);
        // Lives on this stack frame, which works because finish returns only once the request has
        // stopped running, so the callback cannot write to it afterwards.
        ack_t ack{this};
        pa_operation* op =
            sink ? pa_context_set_sink_volume_by_name(context_, name.c_str(), &volume, &on_success, &ack)
                 : pa_context_set_source_volume_by_name(context_, name.c_str(), &volume, &on_success, &ack);
        const int error = finish(op, ack);
        pa_threaded_mainloop_unlock(loop_);
        return error;
    }

    int set_mute(bool sink, const std::string& name, bool muted) {
        pa_threaded_mainloop_lock(loop_);
        ack_t ack{this};
        pa_operation* op = sink ? pa_context_set_sink_mute_by_name(context_, name.c_str(), muted ? 1 : 0, &on_success, &ack)
                                : pa_context_set_source_mute_by_name(context_, name.c_str(), muted ? 1 : 0,
                                                                     &on_success, &ack);
        const int error = finish(op, ack);
        pa_threaded_mainloop_unlock(loop_);
        return error;
    }

    // Registers by the server's index rather than by name, since the index is all that a change
    // event carries.
    std::uint64_t subscribe(notifier_t::key_t key, EndpointControl::change_t handler) {
        std::lock_guard lock(notifier_->mutex);
        const auto token = notifier_->next_token++;
        notifier_->handlers[key][token] = std::move(handler);
        return token;
    }

    void unsubscribe(notifier_t::key_t key, std::uint64_t token) {
        // Waits for a handler that is running now, unless that handler is the caller.
        std::lock_guard running(notifier_->dispatch);
        std::lock_guard lock(notifier_->mutex);
        if (auto it = notifier_->handlers.find(key); it != notifier_->handlers.end()) {
            it->second.erase(token);
            if (it->second.empty()) {
                notifier_->handlers.erase(it);
            }
        }
    }

private:
    struct request_t {
        PulseConnection* self;
        info_t* out;
    };
    // The server's yes or no to one request; each request has its own, as the loop's
    // lock is released while a request waits.
    struct ack_t {
        PulseConnection* self;
        bool ok = true;
    };

    void close() {
        close_connection(loop_, context_);
    }

    // Waits, with the loop's lock held, until the request is answered or cancelled.
    int finish(pa_operation* op, const ack_t& ack) {
        // A null operation means the request was never sent; the context holds the reason.
        if (op == nullptr) {
            return pa_context_errno(context_);
        }
        // Any signal of the loop wakes every waiter, so the request's own state is checked again
        // after each wake. If the connection breaks, the library cancels the request and the
        // signal from on_state lets this loop see it.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            pa_threaded_mainloop_wait(loop_);
        }
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        if (!done) {
            return PA_ERR_CONNECTIONTERMINATED;
        }
        if (!ack.ok) {
            const int error = pa_context_errno(context_);
            // A refusal must not come back as 0, which the callers take for success.
            return error != 0 ? error : PA_ERR_UNKNOWN;
        }
        return 0;
    }

    static void on_state(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseConnection*>(self)->loop_, 0);
    }

    static void on_success(pa_context*, int success, void* userdata) {
        auto* ack = static_cast<ack_t*>(userdata);
        ack->ok = success != 0;
        pa_threaded_mainloop_signal(ack->self->loop_, 0);
    }

    // Serves sinks and sources alike, as both structures use the same field names. It is called
    // with the entry and then with eol set to mark the end, where it only signals. The strings are
    // copied because they do not outlive the callback.
    template <typename Info>
    static void store(const Info* info, int eol, request_t* request) {
        if (eol == 0 && info != nullptr) {
            request->out->found = true;
            request->out->index = info->index;
            request->out->volume = info->volume;
            request->out->muted = info->mute != 0;
            request->out->description = info->description != nullptr ? info->description : "";
            request->out->properties = properties_of(info->proplist);
        }
        pa_threaded_mainloop_signal(request->self->loop_, 0);
    }

    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        store(info, eol, static_cast<request_t*>(userdata));
    }
    static void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        store(info, eol, static_cast<request_t*>(userdata));
    }

    // Runs on the loop's thread, which must not wait for an answer it would have to deliver
    // itself, so it queues a key and returns. Added and removed endpoints are passed over. A
    // change of the sink with index 3 queues (true, 3).
    static void on_subscribe(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
        auto* self = static_cast<PulseConnection*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE ||
            (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE)) {
            return;
        }
        {
            std::lock_guard lock(self->notifier_->mutex);
            self->notifier_->queue.emplace_back(facility == PA_SUBSCRIPTION_EVENT_SINK, index);
        }
        self->notifier_->wake.notify_one();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::shared_ptr<notifier_t> notifier_;
    std::thread thread_;
};

// Volume and mute are asked of the server at each call, while the description, properties and
// index are those read at opening. Requests address the endpoint by name, subscriptions by that
// index.
class PulseEndpoint : public EndpointControl {
public:
    PulseEndpoint(std::shared_ptr<PulseConnection> connection, bool sink, std::string name, info_t info)
        : connection_(std::move(connection)), sink_(sink), name_(std::move(name)), info_(std::move(info)) {}
    // The subscribed handler holds a plain pointer to the connection, so it has to be removed
    // before connection_ is released.
    ~PulseEndpoint() override { PulseEndpoint::unsubscribe(); }

    flow_e flow() const override { return sink_ ? flow_e::render : flow_e::capture; }
    std::string description() const override { return info_.description; }
    std::string property(const std::string& key) const override {
        const auto it = info_.properties.find(key);
        return it != info_.properties.end() ? it->second : std::string();
    }

    // The loudest channel stands for the whole endpoint. PA_VOLUME_NORM is 65536, so channels at
    // 65536 and 32768 give 1.0. On an error the caller's value is left untouched.
    int get_volume(double& fraction) override {
        info_t now;
        const int error = connection_->query(sink_, name_, now);
        if (error == 0) {
            fraction = static_cast<double>(pa_cvolume_max(&now.volume)) / PA_VOLUME_NORM;
        }
        return error;
    }
    // 0.5 becomes 32768, and values above 1.0 amplify: 1.5 becomes 98304. The clamp comes before
    // the cast, since converting a negative or too large double to an unsigned integer is
    // undefined.
    int set_volume(double fraction) override {
        const auto v = static_cast<pa_volume_t>(std::clamp(fraction, 0.0, static_cast<double>(PA_VOLUME_MAX) / PA_VOLUME_NORM) *
                                                PA_VOLUME_NORM);
        return scale_to(v);
    }
    // PA_VOLUME_NORM reads as 0 dB, and a volume of zero as PA_DECIBEL_MININFTY.
    int get_volume_db(double& db) override {
        info_t now;
        const int error = connection_->query(sink_, name_, now);
        if (error == 0) {
            db = pa_sw_volume_to_dB(pa_cvolume_max(&now.volume));
        }
        return error;
    }
    int set_volume_db(double db) override { return scale_to(pa_sw_volume_from_dB(db)); }
    int get_mute(bool& muted) override {
        info_t now;
        const int error = connection_->query(sink_, name_, now);
        if (error == 0) {
            muted = now.muted;
        }
        return error;
    }
    int set_mute(bool muted) override { return connection_->set_mute(sink_, name_, muted); }

    // An endpoint has one handler at a time; a second call replaces the first.
    int subscribe(change_t on_change) override {
        unsubscribe();
        // The server tells of many changes of a sink or source (a stream starting, its
        // latency); only those of the volume or the mute reach the handler.
        auto last = std::make_shared<seen_t>();
        // The state to compare with is read before subscribing. If that fails, known stays false,
        // and the first notice whose state can be read goes to the handler.
        last->known = connection_->query(sink_, name_, last->info) == 0;
        auto filtered = [connection = connection_.get(), sink = sink_, name = name_, last,
                         on_change = std::move(on_change)] {
            info_t now;
            if (connection->query(sink, name, now) != 0) {
                return;
            }
            {
                std::lock_guard lock(last->mutex);
                // With 65536 on each channel and no mute as the last state, a notice showing the
                // same is dropped; one showing 32768 passes and becomes the new last state.
                if (last->known && pa_cvolume_equal(&now.volume, &last->info.volume) != 0 &&
                    now.muted == last->info.muted) {
                    return;
                }
                last->known = true;
                last->info = now;
            }
            // Called with last->mutex released, so a slow handler does not hold it.
            on_change();
        };
        std::lock_guard lock(mutex_);
        token_ = connection_->subscribe({sink_, info_.index}, std::move(filtered));
        return 0;
    }
    void unsubscribe() override {
        std::lock_guard lock(mutex_);
        // Makes a repeated call harmless, and covers the destructor of an endpoint that was never
        // subscribed.
        if (token_ != 0) {
            connection_->unsubscribe({sink_, info_.index}, token_);
            token_ = 0;
        }
    }

private:
    struct seen_t {
        std::mutex mutex;
        bool known = false;
        info_t info;
    };

    // Sets the loudest channel to v and keeps the balance between channels, which is why the
    // current volume is read first. Channels at 65536 and 32768 scaled to 32768 become 32768 and
    // 16384. If all channels are at zero there is no balance to keep, and each is set to v.
    int scale_to(pa_volume_t v) {
        info_t now;
        int error = connection_->query(sink_, name_, now);
        if (error == 0) {
            pa_cvolume volume = now.volume;
            if (pa_cvolume_scale(&volume, v) == nullptr) {
                return PA_ERR_INVALID;
            }
            error = connection_->set_volume(sink_, name_, volume);
        }
        return error;
    }

    std::shared_ptr<PulseConnection> connection_;
    bool sink_;
    std::string name_;
    info_t info_;
    std::mutex mutex_;
    std::uint64_t token_ = 0;
};

class PulseEndpointControls : public EndpointControls {
public:
    // The query proves that the name exists and supplies the index that later subscriptions need.
    // An unknown prefix, an unreachable server or a failed query throws, so the result is never
    // null.
    std::unique_ptr<EndpointControl> open(const std::string& id) override {
        bool sink = false;
        std::string name;
        if (id.rfind(sink_prefix, 0) == 0) {
            sink = true;
            // sizeof counts the closing zero, hence the minus one: 5 characters are cut, and
            // "sink:abc" gives "abc".
            name = id.substr(sizeof sink_prefix - 1);
        } else if (id.rfind(source_prefix, 0) == 0) {
            name = id.substr(sizeof source_prefix - 1);
        } else {
            throw std::runtime_error("'" + id + "' names no sink or source of the sound server");
        }
        auto connection = connection_now();
        info_t info;
        const int error = connection->query(sink, name, info);
        if (error != 0) {
            throw std::runtime_error("cannot open '" + id + "' on the sound server: " + pa_strerror(error));
        }
        return std::make_unique<PulseEndpoint>(std::move(connection), sink, std::move(name), std::move(info));
    }

private:
    // The lock keeps two threads from each making a connection. Endpoints opened earlier keep the
    // old connection through their own share, so replacing it here does not move them to the new
    // one.
    std::shared_ptr<PulseConnection> connection_now() {
        std::lock_guard lock(mutex_);
        if (!connection_ || !connection_->alive()) {
            connection_ = std::make_shared<PulseConnection>();
        }
        return connection_;
    }

    std::mutex mutex_;
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

std::shared_ptr<EndpointControls> module_pulse_endpoint_controls() { return std::make_shared<PulseEndpointControls>(); }

}  // namespace ulvor::platform::audio
