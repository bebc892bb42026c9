/*
 * Opens a sound card by number, picks a playback volume and a playback switch from its simple
 * mixer elements, and wraps the pair in an object that reads, sets and watches them. Subscribing
 * starts a thread that polls the card's descriptors together with an eventfd used to stop it. A
 * card event makes snd_mixer_handle_events call on_elem, which only sets a flag; the thread then
 * calls the handler with the mixer's mutex released. Where both locks are needed, dispatch is
 * taken before mutex.
 */
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <thread>
#include <vector>

#include "audio_module.h"
#include "platform/audio/sidetone_mixer.h"
#include "platform/unicode/unicode.h"

namespace ulvor::platform::audio {

namespace {

// Names of the mixer elements that carry a USB headset's sidetone, tried in this order:
// the headset's own "Sidetone" control, else the USB audio class's mic-to-output path,
// which is how most headsets without a vendor control expose it.
constexpr std::string_view sidetone_element_names[] = {"sidetone", "mic"};

// ALSA's dB values are hundredths of a dB.
constexpr double alsa_db_scale = 100.0;

// The word must be given in lower case, as only the name is lowered. "Headset Mic" holds "mic"; a
// null name counts as empty and matches nothing.
bool name_holds(const char* name, std::string_view word) {
    return unicode::ascii_lower(name != nullptr ? name : "").find(word) != std::string::npos;
}

// The open mixer and what its watcher needs: shared with the watcher thread, which may
// outlive the mixer object by the handler it is running.
struct mixer_core_t {
    // Takes ownership of the mixer. If eventfd fails, stop_fd is negative: levels and switch still
    // work, and only subscribe reports the error.
    mixer_core_t(snd_mixer_t* m, snd_mixer_elem_t* l, snd_mixer_elem_t* t)
        : mixer(m), level(l), toggle(t), stop_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~mixer_core_t() {
        // Also closes the attached control device and frees the elements, so level and toggle need
        // no release of their own.
        snd_mixer_close(mixer);
        if (stop_fd >= 0) {
            close(stop_fd);
        }
    }
    mixer_core_t(const mixer_core_t&) = delete;
    mixer_core_t& operator=(const mixer_core_t&) = delete;

    std::mutex mutex;
    snd_mixer_t* mixer;
    snd_mixer_elem_t* level;
    snd_mixer_elem_t* toggle;
    SidetoneMixer::change_t handler;
    bool changed = false;
    // Atomic because unsubscribe sets it without the mutex while the watcher reads it between its
    // steps.
    std::atomic<bool> stopping{false};
    int stop_fd;
    // Held while the handler runs, so that unsubscribing waits for a running handler.
    std::recursive_mutex dispatch;

    // Takes in what the card reported since the last look; never blocks (the control
    // device is opened non-blocking).
    void refresh() { snd_mixer_handle_events(mixer); }

    // Runs inside snd_mixer_handle_events, while the caller holds the mutex. Calling the handler
    // from here would deadlock as soon as it read the level.
    static int on_elem(snd_mixer_elem_t* elem, unsigned int mask) {
        auto* self = static_cast<mixer_core_t*>(snd_mixer_elem_get_callback_private(elem));
        if (self != nullptr && (mask & SND_CTL_EVENT_MASK_VALUE) != 0) {
            self->changed = true;
        }
        return 0;
    }

    void watch() {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(mutex);
            const int count = snd_mixer_poll_descriptors_count(mixer);
            // Slot 0 is for the stop descriptor and the card's follow it: with one card descriptor
            // the array has two entries and the card's is at index 1.
            fds.resize(static_cast<std::size_t>(std::max(count, 0)) + 1);
            snd_mixer_poll_descriptors(mixer, fds.data() + 1, static_cast<unsigned>(fds.size() - 1));
            fds[0] = {stop_fd, POLLIN, 0};
        }
        while (!stopping) {
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                return;
            }
            if (stopping || (fds[0].revents & POLLIN) != 0) {
                return;
            }
            // A card that is gone (headset unplugged) hangs up its descriptors for good:
            // watching them further would only spin.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                    return;
                }
            }
            // Taken before the mutex and kept until the handler has returned, in the same order as
            // in unsubscribe.
            std::lock_guard running(dispatch);
            SidetoneMixer::change_t call;
            {
                std::lock_guard lock(mutex);
                changed = false;
                if (snd_mixer_handle_events(mixer) == -ENODEV) {
                    return;
                }
                if (changed) {
                    // Copied under the mutex and called after its release, so that the handler can
                    // use the mixer's getters and setters, which lock it.
                    call = handler;
                }
            }
            if (call && !stopping) {
                call();
            }
        }
    }

};

class AlsaSidetoneMixer : public SidetoneMixer {
public:
    AlsaSidetoneMixer(snd_mixer_t* mixer, snd_mixer_elem_t* level, snd_mixer_elem_t* toggle)
        : core_(std::make_shared<mixer_core_t>(mixer, level, toggle)) {}

    ~AlsaSidetoneMixer() override { AlsaSidetoneMixer::unsubscribe(); }

    int get_range_db(double& min_db, double& max_db) override {
        std::lock_guard lock(core_->mutex);
        long lo = 0;
        long hi = 0;
        const int error = snd_mixer_selem_get_playback_dB_range(core_->level, &lo, &hi);
        if (error == 0) {
            // ALSA's -3000 becomes -30.0 dB. Both outputs are written only on success.
            min_db = static_cast<double>(lo) / alsa_db_scale;
            max_db = static_cast<double>(hi) / alsa_db_scale;
        }
        return error;
    }

    int get_level_db(double& db) override {
        std::lock_guard lock(core_->mutex);
        // ALSA answers from values it has cached, so pending events are taken in first; otherwise
        // a change made by another program could be missed.
        core_->refresh();
        long value = 0;
        const int error = snd_mixer_selem_get_playback_dB(core_->level, SND_MIXER_SCHN_MONO, &value);
        if (error == 0) {
            db = static_cast<double>(value) / alsa_db_scale;
        }
        return error;
    }

    int set_level_db(double db) override {
        std::lock_guard lock(core_->mutex);
        // Rounded and not truncated, because -0.29 * 100 is slightly above -29 in floating point
        // and a plain cast would give -28.
        return snd_mixer_selem_set_playback_dB_all(core_->level, std::lround(db * alsa_db_scale), 0);
    }

    int get_switch(bool& on) override {
        std::lock_guard lock(core_->mutex);
        core_->refresh();
        int value = 0;
        const int error = snd_mixer_selem_get_playback_switch(core_->toggle, SND_MIXER_SCHN_MONO, &value);
        if (error == 0) {
            on = value != 0;
        }
        return error;
    }

    int set_switch(bool on) override {
        std::lock_guard lock(core_->mutex);
        return snd_mixer_selem_set_playback_switch_all(core_->toggle, on ? 1 : 0);
    }

    int subscribe(change_t on_change) override {
        // Ends an earlier watcher first: assigning to a std::thread that is still joinable would
        // terminate the process.
        unsubscribe();
        if (core_->stop_fd < 0) {
            return -EMFILE;
        }
        {
            std::lock_guard lock(core_->mutex);
            for (auto* elem : {core_->level, core_->toggle}) {
                snd_mixer_elem_set_callback(elem, &mixer_core_t::on_elem);
                snd_mixer_elem_set_callback_private(elem, core_.get());
            }
            core_->handler = std::move(on_change);
            // An earlier unsubscribe leaves this true, and the new watcher would return at once.
            core_->stopping = false;
        }
        // The thread holds its own reference to the core, so the mixer stays open for as long as
        // watch runs.
        watcher_ = std::thread([core = core_] { core->watch(); });
        return 0;
    }

    void unsubscribe() override {
        // Without a watcher there is nothing to undo, which makes repeated calls and the one from
        // the destructor harmless.
        if (!watcher_.joinable()) {
            return;
        }
        core_->stopping = true;
        const std::uint64_t one = 1;
        // Wakes the watcher, whose poll waits without a timeout and would not notice the flag
        // alone.
        [[maybe_unused]] const auto written = write(core_->stop_fd, &one, sizeof one);
        if (watcher_.get_id() == std::this_thread::get_id()) {
            // Called from the handler: the watcher ends when the handler returns, and
            // keeps the mixer open until then.
            watcher_.detach();
            return;
        }
        watcher_.join();
        // Empties the eventfd, or the next subscription's watcher would find it readable and stop
        // immediately. The descriptor is non-blocking, so this read cannot hang.
        std::uint64_t drained = 0;
        [[maybe_unused]] const auto read_back = read(core_->stop_fd, &drained, sizeof drained);
        std::lock_guard running(core_->dispatch);
        std::lock_guard lock(core_->mutex);
        for (auto* elem : {core_->level, core_->toggle}) {
            snd_mixer_elem_set_callback(elem, nullptr);
        }
        core_->handler = nullptr;
    }

private:
    std::shared_ptr<mixer_core_t> core_;
    std::thread watcher_;
};

class AlsaSidetoneMixers : public SidetoneMixers {
public:
    std::unique_ptr<SidetoneMixer> open(const std::string& card) override {
        // The empty check is needed because all_of is true for an empty string. "1" becomes
        // "hw:1", while "1,0" or a card name is refused.
        if (card.empty() || !std::all_of(card.begin(), card.end(), [](unsigned char c) { return std::isdigit(c); })) {
            return nullptr;
        }
        const std::string name = "hw:" + card;
        snd_hctl_t* hctl = nullptr;
        if (snd_hctl_open(&hctl, name.c_str(), SND_CTL_NONBLOCK) < 0) {
            return nullptr;
        }
        snd_mixer_t* mixer = nullptr;
        if (snd_mixer_open(&mixer, 0) < 0) {
            snd_hctl_close(hctl);
            return nullptr;
        }
        if (snd_mixer_attach_hctl(mixer, hctl) < 0) {
            // Not attached: the mixer does not own it yet.
            snd_hctl_close(hctl);
            snd_mixer_close(mixer);
            return nullptr;
        }
        if (snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
            // The attached control device now belongs to the mixer, so closing the mixer is enough
            // from here on.
            snd_mixer_close(mixer);
            return nullptr;
        }
        // Both parts must be found under the same word, though they may be different elements. A
        // card with a "Sidetone" volume but no such switch falls through to "mic", starting again
        // with neither. The first match of each kind wins.
        for (const auto word : sidetone_element_names) {
            snd_mixer_elem_t* level = nullptr;
            snd_mixer_elem_t* toggle = nullptr;
            for (auto* e = snd_mixer_first_elem(mixer); e != nullptr; e = snd_mixer_elem_next(e)) {
                if (!snd_mixer_selem_is_active(e) || !name_holds(snd_mixer_selem_get_name(e), word)) {
                    continue;
                }
                if (level == nullptr && snd_mixer_selem_has_playback_volume(e)) {
                    level = e;
                }
                if (toggle == nullptr && snd_mixer_selem_has_playback_switch(e)) {
                    toggle = e;
                }
            }
            if (level != nullptr && toggle != nullptr) {
                // The new object takes over the mixer and closes it; the return paths that give
                // nullptr close it themselves.
                return std::make_unique<AlsaSidetoneMixer>(mixer, level, toggle);
            }
        }
        snd_mixer_close(mixer);
        return nullptr;
    }
};

}  // namespace

// Every call gives a new factory, which is harmless because the class holds no state and each open
// makes its own connection to the card.
std::shared_ptr<SidetoneMixers> module_alsa_sidetone_mixers() { return std::make_shared<AlsaSidetoneMixers>(); }

}  // namespace ulvor::platform::audio
