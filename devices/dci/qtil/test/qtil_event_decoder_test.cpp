/*
 * Feeds hand-written payloads of little-endian words to the event decoder and checks which variant
 * alternative results and how its fields are filled. The leading words select the event and the
 * following words fill its fields in order. A payload that matches no event gives an empty
 * optional, while a known event that is cut short raises an exception.
 */
#include "dci/qtil/qtil_event_decoder.h"

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;

std::optional<qtil_event_t> decode(const bytes_t& b) { return decode_qtil_event(b.data(), b.size()); }

TEST(QtilEventDecoder, DecodesByTheLeadingWords) {
    test::ScopedRecordingLogger log;
    // The words 0027, 00F0 and 0003 select the event and the fourth word is its state.
    const auto music = decode({0x27, 0x00, 0xF0, 0x00, 0x03, 0x00, 0x01, 0x00});
    ASSERT_TRUE(music.has_value());
    // The index depends on the order of alternatives in the variant, so reordering them breaks
    // these checks.
    ASSERT_EQ(music->index(), 0u);
    EXPECT_EQ(std::get<qtil_events::Stm_Events_InterruptMusicStateChanged>(*music).state, 1);
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "[]: Received Stm_Events_InterruptMusicStateChanged from device.");

    const auto mask = decode({0x01, 0x00, 0xF0, 0x00, 0x01, 0x00, 0x03, 0x00});
    ASSERT_EQ(mask->index(), 42u);
    EXPECT_EQ(std::get<qtil_events::Service_Events_SubDevicesChanged>(*mask).connection_mask, 3);

    // This event is selected by two words instead of three, so its state is already the third
    // word.
    const auto anc = decode({0x17, 0x00, 0x07, 0x00, 0x02, 0x00});
    ASSERT_EQ(anc->index(), 2u);
    EXPECT_EQ(std::get<qtil_events::ANC_AdaptiveNoiseCancelationStateChanged>(*anc).state, 2);

    const auto button = decode({0x08, 0x00, 0xF0, 0x00, 0x03, 0x00, 0x05, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00});
    ASSERT_EQ(button->index(), 22u);
    const auto& b = std::get<qtil_events::Input_Events_VirtualButtonEvent>(*button);
    EXPECT_EQ(b.virtual_button, 5);
    EXPECT_EQ(b.action, 1);
    EXPECT_EQ(b.new_state, 2);
    EXPECT_EQ(b.old_state, 0);
}

TEST(QtilEventDecoder, BatteryUnitsAndEightBitFields) {
    bytes_t payload{0x12, 0x00, 0xF0, 0x00, 0x05, 0x00, 0x02, 0x00};
    // Sixteen words follow, four per unit, so the fourth unit holds 13 to 16. It is filled even
    // though valid_entries is 2: the decoder reads all units and leaves that count to the caller.
    for (std::uint16_t w = 1; w <= 16; ++w) {
        payload.push_back(static_cast<std::uint8_t>(w));
        payload.push_back(0);
    }
    const auto battery = decode(payload);
    ASSERT_EQ(battery->index(), 11u);
    const auto& e = std::get<qtil_events::Battery_Events_LevelAndStateChanged>(*battery);
    EXPECT_EQ(e.valid_entries, 2);
    EXPECT_EQ(e.unit_4, (qtil_battery_unit_t{13, 14, 15, 16}));
    // An eight-bit field takes the low byte of its word; the high byte 0xFF is ignored.
    const auto percent = decode({0x12, 0x00, 0xF0, 0x00, 0x04, 0x00, 0x37, 0xFF});
    EXPECT_EQ(std::get<qtil_events::Battery_Events_Percentage>(*percent).percentage, 0x37);
}

TEST(QtilEventDecoder, UnknownAndTruncatedPayloads) {
    test::ScopedRecordingLogger log;
    EXPECT_FALSE(decode({0x01, 0x00, 0xF0, 0x00, 0x04, 0x00}).has_value());
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "[]: Received unknown event from device: 01 00 f0 00 04 00");
    // Three bytes do not complete the second word, so no event is recognised and nothing is
    // thrown.
    EXPECT_FALSE(decode({0x17, 0x00, 0x07}).has_value());
    EXPECT_FALSE(decode({}).has_value());
    try {
        // Here the three leading words do identify an event but its state is missing, so this is
        // an invalid packet and not an unknown one.
        decode({0x27, 0x00, 0xF0, 0x00, 0x03, 0x00});
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandInvalidPacket);
    }
}

}  // namespace
}  // namespace ulvor::dci
