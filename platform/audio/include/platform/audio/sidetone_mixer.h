#pragma once
// A USB headset's sidetone (the wearer's own voice fed back into the earpiece), in place
// of Core Audio's device topology: the ALSA mixer elements of the headset's sound card
// whose name holds "Sidetone" ("Sidetone Playback Volume", "Sidetone Playback Switch").
// Calls may come from any thread; change handlers run on a thread of the mixer's own.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ulvor::platform::audio {

class SidetoneMixer {
public:
    using change_t = std::function<void()>;

    virtual ~SidetoneMixer() = default;
    // Each returns 0 or a negative errno. The level is channel 0's, in dB; setting it sets
    // every channel. The switch is on when the sidetone is heard (not muted).
    virtual int get_range_db(double& min_db, double& max_db) = 0;
    virtual int get_level_db(double& db) = 0;
    virtual int set_level_db(double db) = 0;
    virtual int get_switch(bool& on) = 0;
    virtual int set_switch(bool on) = 0;
    // One handler at a time, called after every change of the level or the switch,
    // whoever made it. 0 or a negative errno.
    virtual int subscribe(change_t on_change) = 0;
    // Idempotent; once it returns, the handler is not called again.
    virtual void unsubscribe() = 0;
};

class SidetoneMixers {
public:
    virtual ~SidetoneMixers() = default;
    // The sidetone of the card with this ALSA card number ("1", as the sound server's
    // "alsa.card" property gives it); empty when the card has no sidetone level and
    // switch, or cannot be opened.
    virtual std::unique_ptr<SidetoneMixer> open(const std::string& card) = 0;
};

// ALSA's simple mixer on "hw:<card>".
std::shared_ptr<SidetoneMixers> make_alsa_sidetone_mixers();

// The mixers the process's devices use: the ones installed last, else ALSA's.
std::shared_ptr<SidetoneMixers> process_sidetone_mixers();
// Installs `mixers` (an empty pointer restores ALSA's) and answers the ones it replaces.
std::shared_ptr<SidetoneMixers> install_process_sidetone_mixers(std::shared_ptr<SidetoneMixers> mixers);

}  // namespace ulvor::platform::audio
