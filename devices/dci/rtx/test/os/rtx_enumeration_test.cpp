// The enumeration loop of an RTX base against a simulated base: the headset attached and
// removed as the module reports it, DIP-switch events as settings events, call-state
// events and polls as status events, battery notifications forwarded to the headset, an
// old base that never looks for a headset, and the stop.

#include <thread>

#include <gtest/gtest.h>

#include "../../../common/test/recording_logger.h"
#include "dci/rtx/rtx_device.h"
#include "dci/rtx/rtx_event_handler.h"
#include "rtx_simulated_device.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using F = device_feature_e;
using V = feature_value_e;

// Waits, bounded, until `done` holds; the bound only keeps a broken loop from hanging.
template <typename Done>
bool eventually(Done done) {
    // At least 1 ms for each of up to 30000 rounds gives a bound of 30 seconds or more. The
    // condition is evaluated once more for the result, so it should be one that stays true after
    // it first held; one that flips back may be reported as false.
    for (int i = 0; i < 30000 && !done(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// Runs the enumeration loop of a simulated base on a thread of its own. The device sends its
// events through the recording enumerator, and the tests read them back from there or from the
// device. The thread uses the other members, so it has to be joined before they are destroyed.
struct Loop {
    explicit Loop(std::uint16_t product = 0x0077, std::uint16_t version = 0x0170) {
        sim.change([&](auto& s) {
            s.version = version;
            s.dip_hw = 0x08;
        });
        device = std::make_shared<SimBase>(sim, product, std::make_shared<SteppedRtxTiming>(), "Ulvor Skarn 9400",
                                           enumerator);
        // The version goes into the details by hand as well as into the simulator, because the
        // tests start the loop without querying the details first.
        device->details().set_firmware_version(FirmwareVersion::make_rtx(version));
    }
    // An ASSERT that fails returns from the test early. Stopping here joins the thread even then,
    // as destroying a joinable std::thread ends the program.
    ~Loop() { stop(); }
    // Starts the loop and waits until it polls the module (its subscription is then in place).
    void start() {
        thread = std::thread([this] { device->enumerate_nested_devices(); });
        // A failed ASSERT leaves only start(), so the test goes on after it.
        ASSERT_TRUE(eventually([this] {
            for (const auto& r : sim.module().requests()) {
                // The data follows the sub-command at payload byte 9.
                if (r.subcommand() == rtx_subcommand::parameter && r.payload.size() > 9 &&
                    r.payload[9] == rtx_parameter::get_connect_status) {
                    return true;
                }
            }
            return false;
        }));
    }
    // The flag must be set before the join, or the loop would have no reason to end. The joinable
    // check allows a second call, which is the usual case: the test stops the loop and the
    // destructor does so again.
    void stop() {
        device->nested.stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
    void push_event(std::uint16_t kind, std::vector<std::uint8_t> data) {
        sim.module().push_frame(rtx_function_message(rtx_event_ind, kind, std::move(data)));
    }
    // The settings events the base sent, as feature and value.
    std::vector<std::pair<F, V>> dip_events() {
        std::vector<std::pair<F, V>> out;
        for (const auto& e : device->events()) {
            if (e.kind == enumerator_event_t::event_e::SettingsChanged) {
                // Every SettingsChanged event must carry a list of settings, and each value an
                // enumerated one; std::get throws on another type, which fails the test.
                for (const auto& s : std::get<std::list<device_setting_t>>(e.payload)) {
                    out.emplace_back(s.feature, std::get<V>(s.value));
                }
            }
        }
        return out;
    }
    std::vector<device_status_e> status_events() {
        std::vector<device_status_e> out;
        for (const auto& e : device->events()) {
            if (e.kind == enumerator_event_t::event_e::DeviceStatusChanged) {
                out.push_back(std::get<device_status_e>(e.payload));
            }
        }
        return out;
    }

    RtxBaseSimulator sim;
    std::shared_ptr<RecordingEnumerator> enumerator = std::make_shared<RecordingEnumerator>();
    std::shared_ptr<SimBase> device;
    std::thread thread;
};

TEST(RtxEnumeration, AnOldBaseNeverLooksForAHeadset) {
    Loop loop(0x0077, 0x0130);
    loop.sim.change([](auto& s) { s.headset_connected = true; });
    // Called on the test's own thread, with a headset reported as connected. The version 0x0130
    // alone makes it return, and it does so before a first request.
    loop.device->enumerate_nested_devices();  // returns at once
    EXPECT_EQ(loop.device->get_headset_device(), nullptr);
    EXPECT_TRUE(loop.sim.module().requests().empty());
}

TEST(RtxEnumeration, HeadsetAttachedAndRemoved) {
    Loop loop;
    loop.start();
    loop.sim.change([](auto& s) { s.headset_connected = true; });
    // The base holds its headset a moment before it tells its enumerator.
    ASSERT_TRUE(
        eventually([&] { return loop.device->get_headset_device() != nullptr && loop.enumerator->added() > 0; }));
    // The loop goes on polling while the headset stays connected, yet the headset is announced
    // only once.
    EXPECT_EQ(loop.enumerator->added(), 1u);
    EXPECT_TRUE(loop.device->has_nested_devices());
    loop.sim.change([](auto& s) { s.headset_connected = false; });
    ASSERT_TRUE(
        eventually([&] { return loop.device->get_headset_device() == nullptr && loop.enumerator->removed() > 0; }));
    EXPECT_EQ(loop.enumerator->removed(), 1u);

    // Stopping with a headset held removes it.
    loop.sim.change([](auto& s) { s.headset_connected = true; });
    ASSERT_TRUE(eventually([&] { return loop.device->get_headset_device() != nullptr; }));
    loop.stop();
    // The loop itself lets go of its headset on the way out, so this holds as soon as stop() has
    // joined the thread. The second removal is the one made by stopping.
    EXPECT_EQ(loop.device->get_headset_device(), nullptr);
    EXPECT_EQ(loop.enumerator->removed(), 2u);
}

// Five steps give four events. 0x08 to 0x18 changes bit 0x10, which is AutoLink. 0x18 to 0x1E
// changes 0x06, two bits that form the one PSTN switch. 0x1E to 0x1C clears 0x02 of it. 0x1C to
// 0x0D changes 0x11, bits of two switches, and gives no event. It does become the new value to
// compare with, so 0x0D to 0x05 is a change of 0x08 alone, which is RadioRange.
TEST(RtxEnumeration, DipSwitchEvents) {
    Loop loop;
    loop.start();
    // From the start value 0x08: one switch at a time, then two at once, then one again.
    const std::uint8_t sequence[] = {0x18, 0x1E, 0x1C, 0x0D, 0x05};
    for (const auto dip : sequence) {
        loop.push_event(rtx_event_dip_switch, {0x00, dip});
    }
    const std::vector<std::pair<F, V>> expected{{F::AutoLink, V::AutoLinkON},
                                                {F::PSTN, V::PSTNFastLink},
                                                {F::PSTN, V::PSTNStandardMSH},
                                                {F::RadioRange, V::RadioRangeLongRange}};
    ASSERT_TRUE(eventually([&] { return loop.dip_events().size() >= expected.size(); }));
    // The wait ends at four events, so the list is compared only after the loop has stopped, when
    // no more can be added.
    loop.stop();
    EXPECT_EQ(loop.dip_events(), expected);
}

TEST(RtxEnumeration, RingtoneOnABaseWithoutDeskPhone) {
    Loop loop(0x00A3);
    // Set before the start, so that the event is compared with 0x06 and changes only bit 0x02.
    // Against the default 0x08 the change would be 0x0C and take in the range switch as well.
    loop.sim.change([](auto& s) { s.dip_hw = 0x06; });
    loop.start();
    loop.push_event(rtx_event_dip_switch, {0x00, 0x04});
    ASSERT_TRUE(eventually([&] { return !loop.dip_events().empty(); }));
    loop.stop();
    // The bits that mean PSTN on product 0x0077 select the ringtone on this one. The product id
    // decides how the same switch is reported.
    EXPECT_EQ(loop.dip_events(), (std::vector<std::pair<F, V>>{{F::Ringtone, V::RingtoneRingtone2}}));
}

// Events and polls feed one status, and only a change of it is sent. The event makes it InACall,
// the next poll finds no call and makes it Idle, and a later poll finds music.
TEST(RtxEnumeration, CallStatusFromEventsAndPolls) {
    Loop loop;
    test::ScopedRecordingLogger log;
    loop.start();
    // The event tells of a call the module's status does not show: the next poll corrects it.
    loop.push_event(rtx_event_software, {0x00, 0x01});
    ASSERT_TRUE(eventually([&] { return loop.status_events().size() >= 2; }));
    // Changed only after the Idle event has come. Otherwise the poll could go straight from
    // InACall to PlayingMusic and the list would lack Idle.
    loop.sim.change([](auto& s) { s.call_status = 3; });
    ASSERT_TRUE(eventually([&] { return loop.status_events().size() >= 3; }));
    loop.stop();
    EXPECT_EQ(loop.status_events(), (std::vector<device_status_e>{device_status_e::InACall, device_status_e::Idle,
                                                                  device_status_e::PlayingMusic}));
    int from_event = 0;
    int from_polling = 0;
    for (const auto& l : log->lines()) {
        from_event += l.text.find("new device status: InACall, got from event") != std::string::npos;
        from_polling += l.text.find("new device status: PlayingMusic, got from polling") != std::string::npos;
    }
    // One line for each change; polls that find the same status again add none.
    EXPECT_EQ(from_event, 1);
    EXPECT_EQ(from_polling, 1);
}

TEST(RtxEnumeration, BatteryNotificationsReachTheHeadset) {
    Loop loop;
    loop.sim.change([](auto& s) {
        s.headset_connected = true;
        s.headset_version = 0x0157;
    });
    // The loop has not started yet, so it finds no headset at first, while the headset version set
    // above stays in place.
    loop.sim.change([](auto& s) { s.headset_connected = false; });
    test::ScopedRecordingLogger log;
    loop.start();
    // Before the headset exists: dropped, and it must not silence the headset later.
    loop.push_event(rtx_event_software, {0x01, 0x40, 0x00, 0x00});
    // Waits until the handler has had the notification. If the headset were connected earlier, the
    // notification might still reach it and no longer be the dropped one.
    ASSERT_TRUE(eventually([&] {
        for (const auto& l : log->lines()) {
            if (l.text.find("RtxEventHandler received packet func: 0xf84f") != std::string::npos) {
                return true;
            }
        }
        return false;
    }));
    loop.sim.change([](auto& s) { s.headset_connected = true; });
    ASSERT_TRUE(eventually([&] { return loop.device->get_headset_device() != nullptr; }));
    const auto headset = loop.device->get_headset_device();
    headset->query_details();
    const auto battery_events = [&] {
        std::vector<battery_status_t> out;
        for (const auto& s : loop.enumerator->sent()) {
            // The enumerator records the events of more than one device, so only those of this
            // headset count. The shared pointer held above keeps the headset comparable after the
            // loop has removed it.
            if (s.device == headset && s.event.kind == enumerator_event_t::event_e::SettingsChanged) {
                for (const auto& setting : std::get<std::list<device_setting_t>>(s.event.payload)) {
                    if (setting.feature == F::BatteryStatus) {
                        const auto& list = std::get<std::vector<battery_status_t>>(setting.value);
                        out.insert(out.end(), list.begin(), list.end());
                    }
                }
            }
        }
        return out;
    };
    // The second byte is the charge in percent and the last one the charge state: 0x50 is 80 and 5
    // is FullyCharged, 0x4F is 79 and 1 is Charging. The repeated notification changes nothing and
    // gives no event, so three notifications make two events.
    loop.push_event(rtx_event_software, {0x01, 0x50, 0x00, 0x05});
    loop.push_event(rtx_event_software, {0x01, 0x50, 0x00, 0x05});
    loop.push_event(rtx_event_software, {0x01, 0x4F, 0x00, 0x01});
    ASSERT_TRUE(eventually([&] { return battery_events().size() >= 2; }));
    // Stopped before the count, so that an extra event for the repeated notification could not
    // slip in after the check.
    loop.stop();
    const auto events = battery_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].state, battery_status_t::state_e::FullyCharged);
    EXPECT_EQ(events[0].percent, 80);
    EXPECT_EQ(events[1].state, battery_status_t::state_e::Charging);
    EXPECT_EQ(events[1].percent, 79);
}

// Several codes share one state: 1, 2, 3 and 7 are all Charging. 6 gives Unknown although it lies
// between known codes, so the mapping cannot be reduced to a range check, and 8 shows the same for
// a value past the last known one.
TEST(RtxEnumeration, ChargeStates) {
    using S = battery_status_t::state_e;
    const std::pair<std::uint8_t, S> cases[] = {{0, S::Discharging}, {1, S::Charging},    {2, S::Charging},
                                                {3, S::Charging},    {4, S::ErrorCharging}, {5, S::FullyCharged},
                                                {6, S::Unknown},     {7, S::Charging},    {8, S::Unknown}};
    for (const auto& [status, state] : cases) {
        EXPECT_EQ(rtx_charge_state(status), state) << int(status);
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
