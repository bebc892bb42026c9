/*
 * Keeps cards and change handlers in one mutex-guarded state shared by the factory and the mixers
 * it opens. A mixer stores only its card's name and looks the card up on each call, so values set
 * by the test and through any mixer are seen by all of them. Changes are stored under the lock and
 * announced after its release, on the thread that made them.
 */
#include <cstdint>
#include <vector>

#include "platform/audio/scripted_audio.h"
#include "change_handlers.h"

namespace ulvor::platform::audio {

struct ScriptedSidetoneMixers::state_t {
    mutable std::mutex mutex;
    std::map<std::string, card_t> cards;
    std::map<std::string, std::map<std::uint64_t, SidetoneMixer::change_t>> handlers;
    // Token 0 is kept free to mean "not subscribed" in a mixer.
    std::uint64_t next_token = 1;

    void notify(const std::string& card) { call_handlers(mutex, handlers, card); }
};

namespace {

class ScriptedMixer : public SidetoneMixer {
public:
    using state_t = ScriptedSidetoneMixers::state_t;

    ScriptedMixer(std::shared_ptr<state_t> state, std::string card) : state_(std::move(state)), card_(std::move(card)) {}
    ~ScriptedMixer() override { ScriptedMixer::unsubscribe(); }

    int get_range_db(double& min_db, double& max_db) override {
        std::lock_guard lock(state_->mutex);
        // The lookup finds its card because open refuses unknown names and nothing here erases a
        // card.
        const auto& c = state_->cards.at(card_);
        if (c.range_error != 0) {
            return c.range_error;
        }
        min_db = c.min_db;
        max_db = c.max_db;
        return 0;
    }
    int get_level_db(double& db) override {
        std::lock_guard lock(state_->mutex);
        const auto& c = state_->cards.at(card_);
        if (c.level_error != 0) {
            return c.level_error;
        }
        db = c.level_db;
        return 0;
    }
    int set_level_db(double db) override {
        {
            std::lock_guard lock(state_->mutex);
            auto& c = state_->cards.at(card_);
            // The one level_error fails both reading and setting the level through a mixer; a
            // failed set stores nothing and calls no handler.
            if (c.level_error != 0) {
                return c.level_error;
            }
            c.level_db = db;
        }
        // Called after the block has released the mutex, because notify locks it again to copy the
        // handlers.
        state_->notify(card_);
        return 0;
    }
    int get_switch(bool& on) override {
        std::lock_guard lock(state_->mutex);
        on = state_->cards.at(card_).on;
        return 0;
    }
    int set_switch(bool on) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->cards.at(card_).on = on;
        }
        state_->notify(card_);
        return 0;
    }
    int subscribe(change_t on_change) override {
        std::lock_guard lock(state_->mutex);
        // Checked before the old token is erased, so a refused subscription keeps the previous
        // handler.
        if (const int error = state_->cards.at(card_).subscribe_error; error != 0) {
            return error;
        }
        auto& mine = state_->handlers[card_];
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
            state_->handlers[card_].erase(token_);
            token_ = 0;
        }
    }

private:
    std::shared_ptr<state_t> state_;
    std::string card_;
    std::uint64_t token_ = 0;
};

}  // namespace

ScriptedSidetoneMixers::ScriptedSidetoneMixers() : state_(std::make_shared<state_t>()) {}

std::unique_ptr<SidetoneMixer> ScriptedSidetoneMixers::open(const std::string& card) {
    std::lock_guard lock(state_->mutex);
    // An unknown card gives an empty pointer and not an exception, so callers have to test the
    // result.
    if (state_->cards.count(card) == 0) {
        return nullptr;
    }
    return std::make_unique<ScriptedMixer>(state_, card);
}

void ScriptedSidetoneMixers::add(const std::string& card, const card_t& state) {
    std::lock_guard lock(state_->mutex);
    // Adding a known card replaces its whole state, errors included. Subscriptions stay, and no
    // handler is called.
    state_->cards[card] = state;
}

void ScriptedSidetoneMixers::set_level_db(const std::string& card, double db) {
    {
        std::lock_guard lock(state_->mutex);
        // Throws std::out_of_range for an unknown card. The level is neither clamped to the card's
        // range nor stopped by level_error, unlike a set through a mixer, which does answer that
        // error.
        state_->cards.at(card).level_db = db;
    }
    state_->notify(card);
}

void ScriptedSidetoneMixers::set_switch(const std::string& card, bool on) {
    {
        std::lock_guard lock(state_->mutex);
        state_->cards.at(card).on = on;
    }
    state_->notify(card);
}

ScriptedSidetoneMixers::card_t ScriptedSidetoneMixers::card(const std::string& card) const {
    std::lock_guard lock(state_->mutex);
    return state_->cards.at(card);
}

int ScriptedSidetoneMixers::subscribers(const std::string& card) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->handlers.find(card);
    // Counts mixers and not calls to subscribe, since a mixer that subscribes again replaces its
    // own entry.
    return it != state_->handlers.end() ? static_cast<int>(it->second.size()) : 0;
}

}  // namespace ulvor::platform::audio
