/*
 * Drives the command layer and the parser against a simulated headset or dongle, through the
 * broker and the I/O class of each transport. QtilStack builds that chain over a QtilDeviceModel,
 * and the tests check both ends: what a command returns to the host and what the model holds
 * afterwards. The parameterized tests repeat over HID and Bluetooth profiles, while the plain
 * tests cover scripted faults, a headset nested behind a dongle, split Bluetooth streams and two
 * transports sharing one model. Events are read from a subscription queue, which has to exist
 * before the change that raises them.
 */
#include <chrono>
#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dci/io/device_io_broker.h"
#include "dci/io/pdevice_io.h"
#include "dci/io/rfcomm_device_io.h"
#include "dci/qtil/qtil_bt_device_io.h"
#include "dci/qtil/qtil_datagram_io.h"
#include "dci/qtil/qtil_packet.h"
#include "dci/qtil/qtil_pelnar_generated.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "qtil_simulated_device.h"

namespace ulvor::dci {
namespace {

using test::QtilDeviceModel;
using test::SimulatedQtilHid;
using test::SimulatedQtilRfcomm;
using words_t = std::vector<std::uint16_t>;

// Upper bound on the wait for one event. A missing event then shows as an empty result instead of
// a hanging test.
constexpr auto kPatience = std::chrono::seconds(5);
const bd_address_t kHeadset = {0x00, 0x02, 0x5b, 0x00, 0xa5, 0xa6};

enum class transport_e { Hid, Bluetooth };

// One simulated headset reached through the real broker and I/O of a transport, with the
// datagram engine and the command layer over it.
class QtilStack {
public:
    // Builds from the device up: the simulated device, then the I/O that the broker owns, then the
    // command layer and the parser over that broker.
    QtilStack(std::shared_ptr<QtilDeviceModel> model, transport_e transport) : model_(std::move(model)) {
        broker_ = std::make_shared<DeviceIOBroker>("qtil_sim");
        if (transport == transport_e::Hid) {
            hid_ = std::make_unique<SimulatedQtilHid>(model_);
            std::error_code e;
            auto handle = hid_->device().open(e);
            // EXPECT and not ASSERT, because a fatal assertion returns from its function and
            // cannot be used in a constructor.
            EXPECT_TRUE(handle) << e.message();
            broker_->add_io(std::make_unique<PDeviceIO>(std::move(handle), false));
        } else {
            rfcomm_ = std::make_unique<SimulatedQtilRfcomm>(model_);
            // The callback that takes a duration does nothing, so the socket's waits cost the test
            // no time. The connector leads to the simulated peer, not to a real adapter.
            auto socket = std::make_unique<bluez::RfcommDeviceIO>(kHeadset, rfcomm_->peer().connector(),
                                                           [](std::chrono::milliseconds) {});
            // Only after the socket has been made from the peer's connector, since serve expects a
            // connected host. Without this call no request would be answered.
            rfcomm_->serve();
            broker_->add_io(std::make_unique<QtilBTDeviceIO>(std::move(socket)));
        }
        // Waits asked for by this command layer are recorded in slept instead of being spent, so a
        // test can check both their number and their length.
        pelnar_ = std::make_unique<QtilPelnarparserGenerated>(std::make_unique<QtilDatagramIO>(
            broker_, IQtilDatagramIO::pelnarparser_address_t{}, [this](std::chrono::milliseconds d) { slept.push_back(d); }));
        // The parser gets a datagram engine of its own over the same broker. That engine has no
        // recording callback, so its waits do not show up in slept.
        parser_ = std::make_unique<QtilPelnarParser>(std::make_unique<QtilPelnarparserGenerated>(
            std::make_unique<QtilDatagramIO>(broker_, IQtilDatagramIO::pelnarparser_address_t{})));
    }
    // Takes the I/O out of the broker while the simulated device still exists; the members are
    // destroyed only after this body has run.
    ~QtilStack() { broker_->remove_io(); }

    QtilPelnarparserGenerated& pelnar() { return *pelnar_; }
    QtilPelnarParser& parser() { return *parser_; }
    // The command layer of an endpoint behind the device, over the same broker.
    std::unique_ptr<QtilPelnarparserGenerated> nested(const IQtilDatagramIO::pelnarparser_address_t& address) {
        // Waits are dropped here without being recorded, so slept covers the outer device's
        // commands alone.
        return std::make_unique<QtilPelnarparserGenerated>(std::make_unique<QtilDatagramIO>(
            broker_, address, [](std::chrono::milliseconds) {}));
    }
    // Valid only on a Bluetooth stack, as hid() is only on a HID one: the constructor fills one of
    // the two pointers and leaves the other null.
    SimulatedQtilRfcomm& rfcomm() { return *rfcomm_; }
    SimulatedQtilHid& hid() { return *hid_; }
    std::vector<std::chrono::milliseconds> slept;

private:
    std::shared_ptr<QtilDeviceModel> model_;
    std::unique_ptr<SimulatedQtilHid> hid_;
    std::unique_ptr<SimulatedQtilRfcomm> rfcomm_;
    std::shared_ptr<DeviceIOBroker> broker_;
    std::unique_ptr<QtilPelnarparserGenerated> pelnar_;
    std::unique_ptr<QtilPelnarParser> parser_;
};

// Takes one character from each word and stops at the first zero word, or after all 40 when there
// is none. {'A', 'b', 0, 'x'} gives "Ab".
std::string text_of(const std::array<std::uint16_t, 40>& words) {
    std::string text;
    for (const auto w : words) {
        if (w == 0) {
            break;
        }
        text += static_cast<char>(w);
    }
    return text;
}

// The words of the next event on the subscription, without its header.
words_t next_event(broker_queue_t& queue) {
    // A timeout, or an item that is not a packet, gives empty words, so the caller's comparison
    // fails rather than the test crashing. Events come in queue order: one left unread is what the
    // next call returns.
    const auto item = queue.pop(kPatience);
    if (!item || !std::holds_alternative<packet_t>(*item)) {
        return {};
    }
    // The packet and its payload are views into these bytes, so the queue item has to live until
    // the words have been extracted.
    const auto& bytes = std::get<packet_t>(*item);
    const QtilReceivedPacket packet(BufferView(bytes.data(), bytes.size()));
    const BufferView payload = packet.get_payload();
    return qtil_command_words(payload.span());
}

// The name becomes the suffix of the generated test's name, so it must be unique among the cases
// and hold only letters, digits and underscores.
struct profile_case_t {
    const char* name;
    QtilDeviceModel::profile_t profile;
    transport_e transport;
};

// Found by GoogleTest through argument-dependent lookup; without it a failure would print the
// parameter as raw bytes.
void PrintTo(const profile_case_t& c, std::ostream* os) { *os << c.name; }

// Fields not set here keep the model's defaults. Any product id other than 0x4001 gets the
// dongle's product string.
QtilDeviceModel::profile_t profile(std::uint16_t pid, std::array<std::uint16_t, 3> sw) {
    QtilDeviceModel::profile_t p;
    p.product_id = pid;
    p.sw_version = sw;
    p.product = pid == 0x4001 ? "Ulvor Qtil Headset" : "Ulvor Qtil Dongle";
    return p;
}

class QtilSimulator : public ::testing::TestWithParam<profile_case_t> {
protected:
    // Declared before stack because members are initialized in declaration order and stack is
    // built from this pointer. Each test gets a fresh model, so no setting carries over from
    // another one.
    std::shared_ptr<QtilDeviceModel> model = std::make_shared<QtilDeviceModel>(GetParam().profile);
    QtilStack stack{model, GetParam().transport};
};

// The software version, product id and product string are compared with the profile under test,
// while the protocol version and the vendor id are expected to be the same for every profile.
TEST_P(QtilSimulator, IdentityAndVersions) {
    std::array<std::uint16_t, 3> version{};
    ASSERT_EQ(stack.pelnar().Service_GetSwVersion(version), result_e::Success);
    EXPECT_EQ(version, GetParam().profile.sw_version);
    ASSERT_EQ(stack.pelnar().Service_GetProtocolVersion(version), result_e::Success);
    EXPECT_EQ(version, (std::array<std::uint16_t, 3>{1, 0, 419}));
    std::uint16_t id = 0;
    ASSERT_EQ(stack.pelnar().Service_GetProductIdNumber(id), result_e::Success);
    EXPECT_EQ(id, GetParam().profile.product_id);
    ASSERT_EQ(stack.pelnar().Service_GetVendorIdNumber(id), result_e::Success);
    EXPECT_EQ(id, 0x1395);
    std::array<std::uint16_t, 40> text{};
    ASSERT_EQ(stack.pelnar().USB_GetProductString(text), result_e::Success);
    EXPECT_EQ(text_of(text), GetParam().profile.product);
}

// One setting written and read back through the command layer, with the event its change sends.
struct setting_case_t {
    // Both functions carry the value as a plain 16-bit word and convert it to the command's own
    // type inside, which lets one loop drive settings of different types.
    const char* name;
    std::function<result_e(QtilPelnarparserGenerated&, std::uint16_t)> set;
    std::function<result_e(QtilPelnarparserGenerated&, std::uint16_t&)> get;
    std::uint16_t value;
    words_t event;  // empty: the setting sends none
};

// The setters discard the status word that comes back, so for them the loop checks only the result
// code; the read-back then proves that the value was stored.
const std::vector<setting_case_t>& setting_cases() {
    static const std::vector<setting_case_t> cases{
        {"side tone gain",
         [](auto& p, std::uint16_t v) { pelnar_e8_t s{}; return p.Sound_SetSideToneGain(v, s); },
         [](auto& p, std::uint16_t& v) { return p.Sound_GetSideToneGain(v); }, 300, {10, 240, 2, 300}},
        {"pc sound priority",
         [](auto& p, std::uint16_t v) { pelnar_e8_t s{}; return p.Sound_SetPcSoundPriority(pelnar_e8_t(v), s); },
         [](auto& p, std::uint16_t& v) {
             pelnar_e8_t o{};
             const auto r = p.Sound_GetPcSoundPriority(o);
             v = static_cast<std::uint16_t>(o);
             return r;
         },
         0, {10, 240, 3, 0}},
        {"volume limiter",
         [](auto& p, std::uint16_t v) { pelnar_e8_t s{}; return p.Sound_SetVolumeLimiter(pelnar_e8_t(v), s); },
         [](auto& p, std::uint16_t& v) {
             // Starts as a failure, so a getter that never writes the status is not taken for a
             // good one.
             pelnar_e8_t status{1};
             pelnar_e8_t o{};
             const auto r = p.Sound_GetVolumeLimiter(status, o);
             // 0xEEEE cannot equal the expected 2, so a non-zero status fails the value comparison
             // even when the command itself succeeded.
             v = status == pelnar_e8_t{0} ? static_cast<std::uint16_t>(o) : 0xEEEE;
             return r;
         },
         2, {10, 240, 4, 2}},
        {"anc state",
         [](auto& p, std::uint16_t v) { pelnar_e16_t s{}; return p.ANC_SetAdaptiveNoiseCancelationState(pelnar_e16_t(v), s); },
         [](auto& p, std::uint16_t& v) {
             pelnar_e16_t o{};
             const auto r = p.ANC_GetAdaptiveNoiseCancelationState(o);
             v = static_cast<std::uint16_t>(o);
             return r;
         },
         1, {23, 7, 1}},
        {"voice-prompt language",
         [](auto& p, std::uint16_t v) { pelnar_e16_t s{}; return p.Tone_SetVpLanguage(pelnar_e16_t(v), s); },
         [](auto& p, std::uint16_t& v) {
             pelnar_e16_t o{};
             const auto r = p.Tone_GetVpLanguage(o);
             v = static_cast<std::uint16_t>(o);
             return r;
         },
         5, {7, 4, 5}},
        {"auto power-off minutes",
         [](auto& p, std::uint16_t v) { pelnar_e16_t s{}; return p.Service_SetAutoPowerOffTimerValue(v, s); },
         [](auto& p, std::uint16_t& v) { return p.Service_GetAutoPowerOffTimerValue(v); }, 120, {1, 240, 2, 120}},
        {"boot mode",
         [](auto& p, std::uint16_t v) { return p.Boot_SetBootMode(pelnar_e16_t(v)); },
         [](auto& p, std::uint16_t& v) {
             pelnar_e16_t o{};
             const auto r = p.Boot_GetBootMode(o);
             v = static_cast<std::uint16_t>(o);
             return r;
         },
         7, {}},
    };
    return cases;
}

TEST_P(QtilSimulator, SettingsRoundTripAndAnnounceTheirChange) {
    // Subscribed before the first change, or the events of the early settings could be missed.
    auto events = stack.pelnar().subscribe_events();
    ASSERT_NE(events, nullptr);
    for (const auto& c : setting_cases()) {
        ASSERT_EQ(c.set(stack.pelnar(), c.value), result_e::Success) << c.name;
        // A value no case uses, so a getter that leaves its output alone is caught. Starting from
        // 0 would hide that for the sound priority case, whose expected value is 0.
        std::uint16_t read = 0xABCD;
        ASSERT_EQ(c.get(stack.pelnar(), read), result_e::Success) << c.name;
        EXPECT_EQ(read, c.value) << c.name;
        // Waiting for an event that never comes would use up the whole patience and then compare
        // empty with empty, so such settings are skipped.
        if (!c.event.empty()) {
            EXPECT_EQ(next_event(*events), c.event) << c.name;
        }
    }
}

TEST_P(QtilSimulator, PsKeyNameAndSerialKeepWhatWasWritten) {
    std::array<std::uint16_t, 40> data{};
    data[0] = 0x1111;
    data[1] = 0x0001;
    data[2] = 0x2222;
    // The 3 is the number of words in use; the array always has room for 40. The model must keep
    // exactly those three, and the read-back must report the same length.
    ASSERT_EQ(stack.pelnar().Flash_SetPSKey(26, 3, data), result_e::Success);
    EXPECT_EQ(model->pskey(26), (words_t{0x1111, 0x0001, 0x2222}));
    std::uint16_t length = 0;
    std::array<std::uint16_t, 40> back{};
    ASSERT_EQ(stack.pelnar().Flash_GetPSKey(26, length, back), result_e::Success);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(back[2], 0x2222);

    std::array<std::uint16_t, 32> name{};
    const std::string wanted = "Desk headset";
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // Through an unsigned byte first: where char is signed, a character such as 0xE9 would
        // otherwise widen to 0xFFE9.
        name[i] = static_cast<std::uint8_t>(wanted[i]);
    }
    ASSERT_EQ(stack.pelnar().Device_SetBtLocalName(name), result_e::Success);
    EXPECT_EQ(model->name(), wanted);

    // Setting takes 17 words, here 16 digits and a closing zero, while reading returns 16 with no
    // room for the zero. The check of index 15 shows that the last digit is not lost.
    std::array<std::uint16_t, 17> serial{};
    const std::string generated = "4821903377125568";
    for (std::size_t i = 0; i < generated.size(); ++i) {
        serial[i] = static_cast<std::uint8_t>(generated[i]);
    }
    ASSERT_EQ(stack.pelnar().Service_SerialSet(serial), result_e::Success);
    std::array<std::uint16_t, 16> serial_back{};
    ASSERT_EQ(stack.pelnar().Service_SerialGet(serial_back), result_e::Success);
    EXPECT_EQ(model->serial(), generated);
    EXPECT_EQ(serial_back[15], static_cast<std::uint8_t>('8'));
}

TEST_P(QtilSimulator, ScriptedRetryAndBusy) {
    // Two retry answers come before the real one, so the command succeeds on its third attempt and
    // has asked for exactly two waits of 100 ms.
    model->script(QtilDeviceModel::fault_e::Retry, 2);
    std::array<std::uint16_t, 3> version{};
    EXPECT_EQ(stack.pelnar().Service_GetSwVersion(version), result_e::Success);
    EXPECT_EQ(stack.slept, std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(100)));
    // Unlike a retry answer, busy reaches the caller as a result of its own.
    model->script(QtilDeviceModel::fault_e::Busy);
    EXPECT_EQ(stack.pelnar().Service_GetSwVersion(version), result_e::CommandFailedDeviceBusy);
}

TEST_P(QtilSimulator, CommandsTheFirmwareLacks) {
    // Works on a copy of the profile with a second model and stack, so the fixture's own pair
    // stays unaffected. The pair {6, 78} stands for the device state command and {6, 20} for the
    // address command; the two sets must lead to different result codes.
    auto p = GetParam().profile;
    p.unknown.insert({6, 78});
    p.unsupported.insert({6, 20});
    auto lacking = std::make_shared<QtilDeviceModel>(p);
    QtilStack other(lacking, GetParam().transport);
    pelnar_e16_t state{};
    EXPECT_EQ(other.pelnar().Device_GetDeviceState(state), result_e::CommandUnknown);
    std::array<std::uint16_t, 4> address{};
    EXPECT_EQ(other.pelnar().Device_GetBdAddr(address), result_e::CommandNotSupported);
}

TEST_P(QtilSimulator, RebootLeavesTheBusAndIsTheExpectedRemoval) {
    // At this layer the loss of the device is itself the expected result of a reboot. The parser's
    // warm_reboot turns the same outcome into Success.
    EXPECT_EQ(stack.pelnar().Boot_WarmReboot(), result_e::DeviceRemoved);
    EXPECT_EQ(model->reboots(), 1);
}

TEST_P(QtilSimulator, PairingListKeepsItsLocks) {
    // The address is held in its three Bluetooth parts: a 24-bit lower part, an 8-bit upper part
    // and a 16-bit non-significant part. All three have to match for an entry to be found.
    model->set_pairing_list({{"Phone", 0x123456, 0x78, 0x9ABC, false}, {"Laptop", 0x00ABCD, 0x01, 0x0002, false}});
    std::uint16_t count = 0;
    ASSERT_EQ(stack.pelnar().Device_GetNbrLinkKeys(count), result_e::Success);
    EXPECT_EQ(count, 2);
    pelnar_e16_t status{};
    ASSERT_EQ(stack.pelnar().Device_LockUnlockRemoteDevice(pelnar_e8_t{1}, 0x123456, 0x78, 0x9ABC, status), result_e::Success);
    EXPECT_EQ(status, pelnar_e16_t{0});

    std::array<std::uint16_t, 32> name{};
    std::uint32_t lap = 0;
    std::uint8_t uap = 0;
    std::uint16_t nap = 0;
    pelnar_e8_t locked{};
    // Entries are numbered from 1.
    ASSERT_EQ(stack.pelnar().Device_GetRemoteAGAttributeValues(1, name, lap, uap, nap, locked), result_e::Success);
    EXPECT_EQ(name[0], 'P');
    EXPECT_EQ(lap, 0x123456u);
    EXPECT_EQ(uap, 0x78);
    EXPECT_EQ(nap, 0x9ABC);
    EXPECT_EQ(locked, pelnar_e8_t{1});
    // With two entries the valid indexes are 1 and 2, so 0 and 3 probe just outside each end.
    EXPECT_EQ(stack.pelnar().Device_GetRemoteAGAttributeValues(0, name, lap, uap, nap, locked), result_e::CommandFailed);
    EXPECT_EQ(stack.pelnar().Device_GetRemoteAGAttributeValues(3, name, lap, uap, nap, locked), result_e::CommandFailed);

    // A locked entry cannot be deleted; an unlocked one can; clearing the link keys takes
    // the locked ones too.
    ASSERT_EQ(stack.pelnar().Device_DeletePairedDevice(0x123456, 0x78, 0x9ABC, status), result_e::Success);
    // The command is answered, hence Success above, but status 1 says that the deletion was
    // refused. Checking the result code alone would miss that.
    EXPECT_EQ(status, pelnar_e16_t{1});
    ASSERT_EQ(model->pairing_list().size(), 2u);
    stack.pelnar().Device_LockUnlockRemoteDevice(pelnar_e8_t{0}, 0x123456, 0x78, 0x9ABC, status);
    ASSERT_EQ(stack.pelnar().Device_DeletePairedDevice(0x123456, 0x78, 0x9ABC, status), result_e::Success);
    EXPECT_EQ(status, pelnar_e16_t{0});
    ASSERT_EQ(model->pairing_list().size(), 1u);
    EXPECT_EQ(model->pairing_list()[0].name, "Laptop");
    // Locks the remaining entry first, since clearing an unlocked one would not show that locks
    // are ignored.
    stack.pelnar().Device_LockUnlockRemoteDevice(pelnar_e8_t{1}, 0x00ABCD, 0x01, 0x0002, status);
    ASSERT_EQ(stack.pelnar().Device_ClearLinkKeys(), result_e::Success);
    EXPECT_TRUE(model->pairing_list().empty());
}

TEST_P(QtilSimulator, ComponentsAndTheirLists) {
    // The last field decides which list an entry goes to: the first component is active and the
    // second is not.
    model->set_components({{0x0001, 0x0002, 3, 0, 1, 0x4001, {2, 5, 9}, "C0FFEE", true},
                           {0x0100, 0x0100, 3, 0, 2, 0x4001, {1, 0, 0}, "", false}});
    std::uint16_t length = 0;
    Component_Subcomponent_e sub{};
    Component_Component_e component{};
    pelnar_e16_t interface{}, upgrade{};
    pelnar_e8_t status{};
    std::uint16_t pid = 0;
    std::array<std::uint16_t, 3> version{};
    std::array<std::uint16_t, 16> serial{};
    ASSERT_EQ(stack.pelnar().Component_GetInfo(0x0001, length, sub, component, interface, status, upgrade, pid, version, serial),
              result_e::Success);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(component, Component_Component_e{2});
    EXPECT_EQ(version, (std::array<std::uint16_t, 3>{2, 5, 9}));
    EXPECT_EQ(serial[0], 'C');
    // 0x0002 is the first entry's component value and not the id of any entry, so this lookup has
    // to fail.
    EXPECT_EQ(stack.pelnar().Component_GetInfo(0x0002, length, sub, component, interface, status, upgrade, pid, version, serial),
              result_e::CommandFailed);

    std::uint8_t active = 0, inactive = 0;
    std::array<std::uint16_t, 21> active_list{}, inactive_list{};
    ASSERT_EQ(stack.pelnar().Component_GetAllSubComponentsList(active, active_list, inactive, inactive_list),
              result_e::Success);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(active_list[0], 0x0001);
    EXPECT_EQ(inactive, 1);
    EXPECT_EQ(inactive_list[0], 0x0100);
}

TEST_P(QtilSimulator, ParserReadsAndChangesTheDevice) {
    std::uint16_t major = 0, minor = 0, patch = 0;
    ASSERT_EQ(stack.parser().get_sw_version(major, minor, patch), result_e::Success);
    EXPECT_EQ(major, GetParam().profile.sw_version[0]);
    ASSERT_EQ(stack.parser().set_bt_local_name("Desk headset"), result_e::Success);
    std::string name;
    ASSERT_EQ(stack.parser().get_bt_local_name(name), result_e::Success);
    EXPECT_EQ(name, "Desk headset");
    std::uint8_t gain = 0;
    ASSERT_EQ(stack.parser().set_sidetone_gain(200), result_e::Success);
    // The gain goes through the parser as one byte here, while the settings table writes 300
    // through the command layer as a full word.
    ASSERT_EQ(stack.parser().get_sidetone_gain(gain), result_e::Success);
    EXPECT_EQ(gain, 200);

    model->set_pairing_list({{"Phone", 0x123456, 0x78, 0x9ABC, false}});
    // The same address as the list entry above, as six bytes with the highest first: 0x9ABC gives
    // 9A BC, then comes 78, and 0x123456 gives 12 34 56.
    const bdaddr_t phone{0x9A, 0xBC, 0x78, 0x12, 0x34, 0x56};
    ASSERT_EQ(stack.parser().lock_unlock_remote_device(phone, true), result_e::Success);
    paired_device_t entry;
    ASSERT_EQ(stack.parser().get_remote_ag_attribute_values(1, entry), result_e::Success);
    EXPECT_EQ(entry.name, "Phone");
    EXPECT_EQ(entry.address, phone);
    EXPECT_TRUE(entry.locked);
    // The parser folds the refusal into its result. For the same locked entry the command layer
    // returns Success with status 1.
    EXPECT_EQ(stack.parser().delete_paired_device(phone), result_e::InvalidParameter);

    model->set_components({{0x0001, 0x0002, 3, 0, 1, 0x4001, {2, 5, 9}, "C0FFEE", true}});
    component_info_t info;
    ASSERT_EQ(stack.parser().get_component_info(0x0001, info), result_e::Success);
    EXPECT_EQ(info.version.to_string(), "2.5.9");
    EXPECT_EQ(info.serial_number, "C0FFEE");
    // Last in the test, because the device leaves the bus and nothing after it could be answered.
    EXPECT_EQ(stack.parser().warm_reboot(), result_e::Success);
}

// Every parameterized test runs once for each of these four profiles. The headset with version
// 1.2.3 appears on both transports, so a failure on just one of them points at the transport and
// not at the model.
INSTANTIATE_TEST_SUITE_P(Profiles, QtilSimulator,
                         ::testing::Values(profile_case_t{"HeadsetOverHid", profile(0x4001, {1, 2, 3}), transport_e::Hid},
                                           profile_case_t{"DongleOverHid", profile(0x4002, {2, 10, 7}), transport_e::Hid},
                                           profile_case_t{"HeadsetOverBluetooth", profile(0x4001, {1, 2, 3}),
                                                          transport_e::Bluetooth},
                                           profile_case_t{"NewFirmwareOverBluetooth", profile(0x4001, {3, 0, 1}),
                                                          transport_e::Bluetooth}),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls the model directly, with no transport, broker or retries between, so each scripted fault
// is seen exactly as the model produces it.
TEST(QtilDeviceModelFaults, SilenceAndBadCrcAsScripted) {
    QtilDeviceModel model(profile(0x4001, {1, 2, 3}));
    const std::vector<std::uint8_t> payload{0x01, 0x00, 0x03, 0x00};
    auto request = QtilRequest(BufferView(payload.data(), payload.size()), {}).serialize();
    // Zero padding after the datagram, as a fixed-size HID report would bring it; the model has to
    // find the real end by itself.
    request.resize(64, 0);
    model.script(QtilDeviceModel::fault_e::Silence);
    EXPECT_TRUE(model.handle(request).empty());
    model.script(QtilDeviceModel::fault_e::BadCrc);
    const auto bad = model.handle(request);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_FALSE(QtilReceivedPacket(BufferView(bad[0].data(), bad[0].size())).validate());
    // The same request without a new script: the bad checksum applied to one answer only, and the
    // model is back to normal.
    const auto good = model.handle(request);
    ASSERT_EQ(good.size(), 1u);
    EXPECT_TRUE(QtilReceivedPacket(BufferView(good[0].data(), good[0].size())).validate());
    bool removed = false;
    // The callback runs inside handle, on this thread, which is why a plain bool is enough and can
    // be checked right after the call.
    model.on_removal([&removed] { removed = true; });
    model.script(QtilDeviceModel::fault_e::Removal);
    EXPECT_TRUE(model.handle(request).empty());
    EXPECT_TRUE(removed);
}

TEST(QtilSimulatorDongle, NestedHeadsetAppearsAnswersRebootsReturnsAndLeaves) {
    auto dongle = std::make_shared<QtilDeviceModel>(profile(0x4002, {2, 10, 7}));
    QtilStack stack(dongle, transport_e::Hid);
    auto events = stack.pelnar().subscribe_events();
    // The address of slot 0 behind the outer device. It is worked out before anything is attached
    // and stays usable across the headset's reboot.
    const auto nested_address = *qtil_nested_address(IQtilDatagramIO::pelnarparser_address_t{}, 0);

    auto headset_profile = profile(0x4001, {1, 2, 3});
    // Makes the headset answer the reboot command before it goes, so the nested reboot below
    // returns Success and not DeviceRemoved.
    headset_profile.acknowledges_reboot = true;
    auto headset = std::make_shared<QtilDeviceModel>(headset_profile);
    dongle->attach_nested(headset);
    // The last word is 1 when the headset arrives and 0 when it leaves. These events come on the
    // dongle's own subscription, not on the nested one.
    EXPECT_EQ(next_event(*events), (words_t{1, 240, 1, 1}));
    std::uint16_t mask = 0;
    ASSERT_EQ(stack.pelnar().Service_GetSubDevicesConnected(mask), result_e::Success);
    // Bit 0 stands for slot 0, the only one in use here.
    EXPECT_EQ(mask, 1);

    // The headset behind the dongle answers on its own path.
    auto nested = stack.nested(nested_address);
    std::uint16_t pid = 0;
    ASSERT_EQ(nested->Service_GetProductIdNumber(pid), result_e::Success);
    EXPECT_EQ(pid, 0x4001);
    // A separate queue for the nested address, so the headset's own events are not mixed with the
    // dongle's arrival and departure events.
    auto nested_events = nested->subscribe_events();
    pelnar_e16_t status{};
    ASSERT_EQ(nested->ANC_SetAdaptiveNoiseCancelationState(pelnar_e16_t{1}, status), result_e::Success);
    EXPECT_EQ(next_event(*nested_events), (words_t{23, 7, 1}));

    // A reboot takes it away until it returns; detaching it for good says so too.
    EXPECT_EQ(nested->Boot_WarmReboot(), result_e::Success);
    EXPECT_EQ(next_event(*events), (words_t{1, 240, 1, 0}));
    EXPECT_EQ(headset->reboots(), 1);
    dongle->attach_nested(headset);
    EXPECT_EQ(next_event(*events), (words_t{1, 240, 1, 1}));
    // The command layer made before the reboot works again without being rebuilt, as it holds only
    // the address and the shared broker.
    ASSERT_EQ(nested->Service_GetProductIdNumber(pid), result_e::Success);
    dongle->detach_nested();
    EXPECT_EQ(next_event(*events), (words_t{1, 240, 1, 0}));
    EXPECT_FALSE(dongle->has_nested());
}

TEST(QtilSimulatorBluetooth, AnswersCutAtEveryByteArriveWhole) {
    // The version words hold bytes that the framing has to escape, so some of the cuts below fall
    // inside an escaped pair.
    auto model = std::make_shared<QtilDeviceModel>(profile(0x4001, {0x2A3F, 0x3F2A, 42}));
    QtilStack stack(model, transport_e::Bluetooth);
    std::array<std::uint16_t, 3> version{};
    // Sent uncut, this first answer uses up the link's opening delimiter, so all the streams in
    // the loop have the same form.
    ASSERT_EQ(stack.pelnar().Service_GetSwVersion(version), result_e::Success);
    // First frame delimiter, 12 header bytes and 10 payload bytes, four of them escaped,
    // and the closing delimiter: no later answer is longer than 28 bytes.
    for (std::size_t cut = 1; cut < 28; ++cut) {
        stack.rfcomm().cut_answers_at(cut);
        // Cleared each time, or the version left from the previous round would let a failed read
        // pass.
        version = {};
        ASSERT_EQ(stack.pelnar().Service_GetSwVersion(version), result_e::Success) << cut;
        EXPECT_EQ(version, (std::array<std::uint16_t, 3>{0x2A3F, 0x3F2A, 42})) << cut;
    }
}

TEST(QtilSimulatorBluetooth, OneSerialOverUsbAndBluetoothAtOnce) {
    // One model behind both stacks stands for a single headset connected in two ways at once.
    auto model = std::make_shared<QtilDeviceModel>(profile(0x4001, {1, 2, 3}));
    QtilStack usb(model, transport_e::Hid);
    QtilStack bluetooth(model, transport_e::Bluetooth);
    std::array<std::uint16_t, 17> serial{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Gives the digits 0123456789012345; the 17th word stays zero and closes the text.
        serial[i] = static_cast<std::uint16_t>('0' + i % 10);
    }
    ASSERT_EQ(usb.pelnar().Service_SerialSet(serial), result_e::Success);
    std::array<std::uint16_t, 16> over_bluetooth{};
    ASSERT_EQ(bluetooth.pelnar().Service_SerialGet(over_bluetooth), result_e::Success);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(over_bluetooth[i], serial[i]);
    }
}

TEST(QtilSimulatorBluetooth, DeviceEventReachesTheSubscription) {
    auto model = std::make_shared<QtilDeviceModel>(profile(0x4001, {1, 2, 3}));
    QtilStack stack(model, transport_e::Bluetooth);
    auto events = stack.pelnar().subscribe_events();
    // Pushed by the test itself with no request before it, so it covers a frame the host did not
    // ask for. The leading report id is dropped on the way out, as for any answer over this link.
    stack.rfcomm().push_event(QtilDeviceModel::event({18, 240, 4, 55}));
    EXPECT_EQ(next_event(*events), (words_t{18, 240, 4, 55}));
}

}  // namespace
}  // namespace ulvor::dci
