#pragma once
// Connecting a context of a threaded main loop to the sound server, never starting one.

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

}  // namespace ulvor::platform::audio
