/*
 * Checks sidetone mixers opened by card number. The ALSA tests walk the machine's real cards and
 * only read from them, while the scripted test changes a made-up card and counts the handler's
 * calls.
 */
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <string>

#include "platform/audio/sidetone_mixer.h"
#include "platform/audio/scripted_audio.h"

namespace ulvor::platform::audio {
namespace {

TEST(AlsaSidetoneMixers, ReadTheSidetoneOfEveryCardThatHasOne) {
    auto mixers = make_alsa_sidetone_mixers();
    int found = 0;
    // ALSA's walk starts from -1 and ends by setting the card to -1 again. Cards 0 and 2 give 0,
    // 2, -1, so gaps in the numbering are fine.
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
        auto mixer = mixers->open(std::to_string(card));
        if (!mixer) {
            continue;
        }
        ++found;
        double lo = 0;
        double hi = 0;
        double db = 0;
        bool on = false;
        EXPECT_EQ(mixer->get_range_db(lo, hi), 0);
        EXPECT_LE(lo, hi);
        EXPECT_EQ(mixer->get_level_db(db), 0);
        EXPECT_EQ(mixer->get_switch(on), 0);
        EXPECT_EQ(mixer->subscribe([] {}), 0);
        mixer->unsubscribe();
    }
    if (found == 0) {
        GTEST_SKIP() << "no sound card with a sidetone control";
    }
}

TEST(AlsaSidetoneMixers, CardsThatAreNotThereGiveNoMixer) {
    auto mixers = make_alsa_sidetone_mixers();
    // Refusal is a null mixer, not an exception. "1;reboot" starts with a valid number, so the
    // whole string has to be checked, not just its leading digits.
    for (const char* card : {"", "hw:0", "-1", "1;reboot", "4096"}) {
        EXPECT_FALSE(mixers->open(card)) << card;
    }
}

TEST(ScriptedSidetoneMixers, ChangesReachTheHandlerUntilUnsubscribed) {
    ScriptedSidetoneMixers mixers;
    mixers.add("1", {});
    EXPECT_FALSE(mixers.open("2"));
    auto mixer = mixers.open("1");
    ASSERT_TRUE(mixer);
    int calls = 0;
    ASSERT_EQ(mixer->subscribe([&] { ++calls; }), 0);
    mixers.set_level_db("1", -6.0);
    EXPECT_EQ(mixer->set_switch(false), 0);
    EXPECT_EQ(calls, 2);
    double db = 0;
    EXPECT_EQ(mixer->get_level_db(db), 0);
    EXPECT_DOUBLE_EQ(db, -6.0);
    // Destroying the mixer without unsubscribing has to drop its handler, while the switch state
    // stays with the card.
    mixer.reset();
    EXPECT_EQ(mixers.subscribers("1"), 0);
    EXPECT_FALSE(mixers.card("1").on);
}

}  // namespace
}  // namespace ulvor::platform::audio
