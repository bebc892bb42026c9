// The over-the-air transfer of one component, byte for byte against the simulated
// headset's upgrade engine through the real parser, datagram engine and HID I/O: the data
// commands, the device's NACK, DISCONNECT and repeated requests, a busy partition, a
// resumed partition, and the activation answers.

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_datagram_io.h"
#include "dci/qtil/qtil_otau.h"
#include "dci/qtil/qtil_pelnar_generated.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "dci/qtil/qtil_upgrade_lock.h"
#include "dci/update/silent_update_listener.h"
#include "qtil_simulated_device.h"

namespace ulvor::dci {
namespace {

using test::QtilDeviceModel;
using test::SimulatedQtilHid;
using command_e = IQtilPelnarParser::upgrade_capabilities_command_e;
using block_e = QtilDeviceModel::block_e;
using bytes_t = std::vector<std::uint8_t>;

class Bundle : public FirmwareBundle {
public:
    std::shared_ptr<const std::vector<std::uint8_t>> get_component(const component_t& c) override {
        const auto it = images.find(c.type);
        return it == images.end() ? nullptr : std::make_shared<const bytes_t>(it->second);
    }
    bool has_component(const component_t& c) override { return images.contains(c.type); }
    bool get_component_details(const component_t& c, const std::string&, std::string& version) override {
        if (!images.contains(c.type) || this->version.empty()) {
            return false;
        }
        version = this->version;
        return true;
    }
    std::map<component_type_e, bytes_t> images;
    std::string version = "3.1.4";
};

bytes_t pattern(std::size_t size) {
    bytes_t data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return data;
}

component_t component_of(component_type_e type) {
    component_t c;
    c.type = type;
    c.name = "Qtil headset";
    return c;
}

// The simulated headset reached through the real I/O, with the parser over it.
class OtaStack {
public:
    explicit OtaStack(std::shared_ptr<QtilDeviceModel> model)
        : model(std::move(model)), hid(this->model), broker(std::make_shared<DeviceIOBroker>("qtil_otau")) {
        std::error_code e;
        auto handle = hid.device().open(e);
        EXPECT_TRUE(handle) << e.message();
        broker->add_io(std::make_unique<PDeviceIO>(std::move(handle), false));
        parser = std::make_unique<QtilPelnarParser>(std::make_unique<QtilPelnarparserGenerated>(
            std::make_unique<QtilDatagramIO>(broker, IQtilDatagramIO::pelnarparser_address_t{0x00, 0x01, 0x00, 0})));
    }
    ~OtaStack() { broker->remove_io(); }

    // The updaters the engine makes for the bundle's firmware, on capabilities `caps` (by
    // default the 232-byte data command at its full size).
    component_updaters_t application_updaters(const upgrade_capabilities_t& caps = {command_e::ProcessData232, 232}) {
        otau = std::make_unique<OTAU>(caps, *parser, bundle, [this](std::chrono::milliseconds d) { paused.push_back(d); });
        component_updaters_t updaters;
        otau->add_application_updaters(component_of(component_type_e::Firmware), progress, updaters);
        return updaters;
    }

    // Readies the updater's transfer, as the update does before it sends data.
    bool prepare(OTAComponentUpdater& updater) {
        progress.set_current_stage(updater.stage());
        return updater.prepare();
    }

    std::shared_ptr<QtilDeviceModel> model;
    SimulatedQtilHid hid;
    std::shared_ptr<DeviceIOBroker> broker;
    std::unique_ptr<QtilPelnarParser> parser;
    Bundle bundle;
    UpdateProgress progress{nullptr, std::make_shared<testing::SilentUpdateListener>()};
    std::unique_ptr<OTAU> otau;
    std::vector<std::chrono::milliseconds> paused;
};

// The code the operation ends with: Success when it returns, the code it throws otherwise.
template <typename Operation>
result_e outcome(Operation operation) {
    try {
        operation();
    } catch (const dci_exception& e) {
        return e.code();
    }
    return result_e::Success;
}

std::shared_ptr<QtilDeviceModel> headset() {
    QtilDeviceModel::profile_t p;
    p.product_id = 0x0190;
    return std::make_shared<QtilDeviceModel>(p);
}

struct transfer_case_t {
    const char* name;
    upgrade_capabilities_t caps;
    std::size_t image_size;
    std::vector<block_e> script;
    result_e expected;
    int blocks;
};

TEST(QtilOtaTransfer, BlocksAsTheDeviceAsksForThem) {
    const upgrade_capabilities_t c232{command_e::ProcessData232, 232};
    const transfer_case_t cases[] = {
        {"odd-sized image in ProcessData232 blocks", c232, 1001, {}, result_e::Success, 5},
        {"plain ProcessData", {command_e::ProcessData, 84}, 500, {}, result_e::Success, 6},
        {"smaller blocks than the command carries", {command_e::ProcessData232, 100}, 450, {}, result_e::Success, 5},
        {"a NACK sends the block again", c232, 1001, {block_e::Nack}, result_e::Success, 6},
        {"three NACKs in a row", c232, 1001, {block_e::Nack, block_e::Nack, block_e::Nack}, result_e::CommandFailed, 3},
        {"a NACK beyond the image", c232, 1001, {block_e::NackBeyond}, result_e::DeviceRequestedUnexpectedData, 1},
        {"DISCONNECT", c232, 1001, {block_e::Disconnect}, result_e::CancelUpdateResumeLater, 1},
        {"four repeats", c232, 700, std::vector<block_e>(4, block_e::Repeat), result_e::Success, 8},
        {"five repeats stall", c232, 700, std::vector<block_e>(5, block_e::Repeat), result_e::FirmwareUpdateStalled, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = headset();
        model->block_script.assign(c.script.begin(), c.script.end());
        OtaStack stack(model);
        const auto image = pattern(c.image_size);
        stack.bundle.images[component_type_e::Firmware] = image;
        auto updaters = stack.application_updaters(c.caps);
        ASSERT_EQ(updaters.size(), 1u);
        ASSERT_TRUE(stack.prepare(*updaters[0]));
        std::atomic<bool> cancel{false};
        EXPECT_EQ(outcome([&] { updaters[0]->update(cancel); }), c.expected);
        EXPECT_EQ(model->data_blocks(), c.blocks);
        const auto partitions = model->partitions();
        ASSERT_EQ(partitions.size(), 1u);
        EXPECT_EQ(partitions[0].version, (std::array<std::uint16_t, 3>{3, 1, 4}));
        if (c.expected == result_e::Success) {
            EXPECT_EQ(partitions[0].image, image);
        }
    }
}

// Without data to carry, the protocol-version command paces the transfer.
TEST(QtilOtaTransfer, ProtocolVersionCommandSendsNoData) {
    auto model = headset();
    OtaStack stack(model);
    stack.bundle.images[component_type_e::Firmware] = pattern(300);
    auto updaters = stack.application_updaters({command_e::GetProtocolVersion, 100});
    ASSERT_TRUE(stack.prepare(*updaters[0]));
    std::atomic<bool> cancel{false};
    updaters[0]->update(cancel);
    EXPECT_EQ(model->data_blocks(), 0);
    EXPECT_EQ(updaters[0]->offset(), 300u);
}

TEST(QtilOtaTransfer, CancelEndsTheTransferAfterTheBlock) {
    auto model = headset();
    OtaStack stack(model);
    stack.bundle.images[component_type_e::Firmware] = pattern(1000);
    auto updaters = stack.application_updaters();
    ASSERT_TRUE(stack.prepare(*updaters[0]));
    std::atomic<bool> cancel{true};
    ASSERT_EQ(outcome([&] { updaters[0]->update(cancel); }), result_e::UpdateCancelled);
    EXPECT_EQ(model->data_blocks(), 1);
}

// A device that stopped a transfer keeps the partition: the next connect resumes where
// it left off and only the rest travels.
TEST(QtilOtaTransfer, DisconnectedTransferResumesAtTheDevicesOffset) {
    auto model = headset();
    model->block_script = {block_e::Ack, block_e::Ack, block_e::Disconnect};
    OtaStack stack(model);
    const auto image = pattern(1200);
    stack.bundle.images[component_type_e::Firmware] = image;
    std::atomic<bool> cancel{false};
    auto first = stack.application_updaters();
    ASSERT_TRUE(stack.prepare(*first[0]));
    ASSERT_EQ(outcome([&] { first[0]->update(cancel); }), result_e::CancelUpdateResumeLater);

    auto second = stack.application_updaters();
    ASSERT_TRUE(stack.prepare(*second[0]));
    EXPECT_EQ(second[0]->offset(), 464u);
    second[0]->update(cancel);
    EXPECT_EQ(model->data_blocks(), 3 + 4);
    EXPECT_EQ(model->partitions()[0].image, image);
}

struct busy_case_t {
    int busy;
    result_e expected;
    std::size_t pauses;
};

// A busy device is asked again after 2 s, then up to 15 times 2 s apart.
TEST(QtilOtaTransfer, BusyPartitionIsAskedAgain) {
    const busy_case_t cases[] = {{3, result_e::Success, 3}, {16, result_e::Success, 16},
                                 {17, result_e::CommandFailedDeviceBusy, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        auto model = headset();
        model->partition_busy = c.busy;
        OtaStack stack(model);
        stack.bundle.images[component_type_e::Firmware] = pattern(100);
        auto updaters = stack.application_updaters();
        EXPECT_EQ(outcome([&] { updaters[0]->prepare(); }), c.expected);
        ASSERT_EQ(stack.paused.size(), c.pauses);
        for (const auto p : stack.paused) {
            EXPECT_EQ(p, std::chrono::milliseconds(2000));
        }
    }
}

struct connect_case_t {
    std::uint16_t status;
    result_e expected;
};

TEST(QtilOtaTransfer, ConnectAnswers) {
    const connect_case_t cases[] = {{0, result_e::Success},
                                    {2, result_e::Success},
                                    {1, result_e::ErasePartitionFailed},
                                    {7, result_e::UnrecognizedResponse}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto model = headset();
        model->connect_status = c.status;
        OtaStack stack(model);
        stack.bundle.images[component_type_e::Firmware] = pattern(100);
        auto updaters = stack.application_updaters();
        EXPECT_EQ(outcome([&] { EXPECT_TRUE(updaters[0]->prepare()); }), c.expected);
    }
}

// The device that does not want an update: a voice prompt is skipped, the application
// is sent anyway.
TEST(QtilOtaTransfer, UnwantedUpdateSkipsOnlyVoicePrompts) {
    auto model = headset();
    model->upgrade_needed = false;
    OtaStack stack(model);
    stack.bundle.images[component_type_e::Firmware] = pattern(100);
    stack.bundle.images[component_type_e::VP_German] = pattern(80);
    auto updaters = stack.application_updaters();
    stack.otau->add_voice_prompt_updater(component_of(component_type_e::VP_German), stack.progress, updaters);
    ASSERT_EQ(updaters.size(), 2u);
    EXPECT_TRUE(updaters[0]->prepare());
    EXPECT_TRUE(updaters[1]->is_voice_prompt());
    EXPECT_EQ(updaters[1]->partition().component, 0x0100);
    EXPECT_EQ(updaters[1]->partition().subcomponent, 0x0101);
    EXPECT_FALSE(updaters[1]->prepare());
}

struct list_case_t {
    const char* name;
    std::vector<std::uint16_t> listed;
    bool known;
    std::vector<std::uint16_t> subcomponents;
    std::vector<bool> depends;
};

// One updater per listed application subcomponent, each depending on the next but the
// last; without the list command, the application alone.
TEST(QtilOtaTransfer, UpdatersFollowTheSubcomponentList) {
    const list_case_t cases[] = {
        {"earbud set", {0, 1, 2}, true, {0, 1, 2}, {true, true, false}},
        {"unknown subcomponent skipped", {0, 3}, true, {0}, {true}},
        {"no list command", {}, false, {0}, {false}},
        {"nothing listed", {}, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtilDeviceModel::profile_t p;
        if (!c.known) {
            p.unknown.insert({35, 1});
        }
        auto model = std::make_shared<QtilDeviceModel>(p);
        model->application_subcomponents = c.listed;
        OtaStack stack(model);
        stack.bundle.images[component_type_e::Firmware] = pattern(64);
        const auto updaters = stack.application_updaters();
        ASSERT_EQ(updaters.size(), c.subcomponents.size());
        for (std::size_t i = 0; i < updaters.size(); ++i) {
            EXPECT_EQ(updaters[i]->subcomponent(), c.subcomponents[i]);
            EXPECT_EQ(updaters[i]->depends_on_next(), c.depends[i]);
        }
    }
}

struct activation_case_t {
    std::uint16_t status;
    result_e expected;
};

TEST(QtilOtaTransfer, ActivationAnswers) {
    const activation_case_t cases[] = {{0, result_e::Success},
                                       {1, result_e::DeviceRejectedFirmware},
                                       {4, result_e::FirmwareFailedBatteryLow},
                                       {5, result_e::MissingComponentsDuringActivation},
                                       {9, result_e::CommandUnexpectedPacket}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto model = headset();
        model->activate_status = c.status;
        OtaStack stack(model);
        stack.bundle.images[component_type_e::Firmware] = pattern(64);
        auto updaters = stack.application_updaters();
        EXPECT_EQ(outcome([&] { updaters[0]->activate(upgrade_activation_type_e::IDLE); }), c.expected);
        EXPECT_EQ(model->activations(), (std::vector<std::uint16_t>{1}));
    }
}

struct capabilities_case_t {
    const char* name;
    std::optional<std::set<command_e>> parent;
    std::set<command_e> own;
    std::uint16_t max;
    result_e expected;
    command_e command;
};

TEST(QtilOtaTransfer, CapabilitiesAgreeWithTheParent) {
    const std::set<command_e> all{command_e::ProcessData, command_e::ProcessData232, command_e::ProcessData488,
                                  command_e::ProcessData620};
    const capabilities_case_t cases[] = {
        {"largest command for 500 bytes", std::nullopt, all, 500, result_e::Success, command_e::ProcessData620},
        {"no command carries 700 bytes", std::nullopt, all, 700, result_e::FirmwarePayloadCannotBeDeduced, {}},
        {"232 fits", std::nullopt, {command_e::ProcessData, command_e::ProcessData232}, 200, result_e::Success,
         command_e::ProcessData232},
        {"the plain command up to 84 bytes", std::nullopt, {command_e::ProcessData}, 84, result_e::Success,
         command_e::ProcessData},
        {"parent and child share nothing", std::set<command_e>{command_e::ProcessData232},
         {command_e::ProcessData620}, 200, result_e::ParentChildCapabilitiesDontMatch, {}},
        {"the parent limits the command", std::set<command_e>{command_e::ProcessData, command_e::ProcessData488},
         all, 300, result_e::Success, command_e::ProcessData488},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto caps = agree_upgrade_capabilities(c.parent ? &*c.parent : nullptr, c.own, c.max);
            EXPECT_EQ(c.expected, result_e::Success);
            EXPECT_EQ(caps.command, c.command);
            EXPECT_EQ(caps.max_payload_size, c.max);
        } catch (const dci_exception& e) {
            EXPECT_EQ(e.code(), c.expected);
        }
    }
}

struct client_case_t {
    update_method_e method;
    device_connection_e connection;
    std::uint32_t id;
};

TEST(QtilOtaTransfer, ClientIdNamesMethodAndLink) {
    const client_case_t cases[] = {
        {update_method_e::LegacyDFU, device_connection_e::BluetoothClassic, 0x20330},
        {update_method_e::OTAU, device_connection_e::BluetoothViaDongle, 0x10430},
        {update_method_e::Undefined, device_connection_e::USB, 0x30},
        {update_method_e::HIDDFU, device_connection_e::BluetoothLowEnergy, 0x20130},
        {update_method_e::Application, device_connection_e::USB, 0x0230},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upgrade_client_id(c.method, c.connection), c.id);
    }
}

}  // namespace
}  // namespace ulvor::dci
