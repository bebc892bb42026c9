#pragma once
// Connecting a context of a threaded main loop to the sound server (never starting one),
// and taking both down again.

#include <pulse/pulseaudio.h>

namespace ulvor::platform::audio {

// Connects and waits until the context is ready or has failed; true when ready. The loop's
// lock must be held, and the context's state callback must signal the loop.
inline bool connect_and_wait(pa_threaded_mainloop* loop, pa_context* context) {
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    for (;;) {
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            return true;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return false;
        }
        pa_threaded_mainloop_wait(loop);
    }
}

// Stops the loop, drops the context's callbacks, disconnects and frees both; either may be
// empty. Called without the loop's lock.
inline void close_connection(pa_threaded_mainloop*& loop, pa_context*& context) {
    if (loop != nullptr) {
        pa_threaded_mainloop_stop(loop);
    }
    if (context != nullptr) {
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    if (loop != nullptr) {
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
}

}  // namespace ulvor::platform::audio
