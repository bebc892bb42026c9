#include "dci/trennic/trennic_headset_via_dongle.h"

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/device_io_broker.h"

namespace ulvor::dci {

TrennicHeadsetViaDongle::TrennicHeadsetViaDongle(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                                 std::weak_ptr<CDevice> dongle, io_creator_t create_io,
                                                 const hardware_id_t& id, const FirmwareVersion& version,
                                                 std::chrono::milliseconds response_timeout)
    : TrennicHeadsetDevice(std::move(enumerator), std::move(dongle), id, version, slave_e::master_headset),
      io_factory(std::move(create_io)),
      datagram_io(std::make_shared<TrennicDatagramIO>(get_io_broker())),
      parser(std::make_shared<TrennicPelnarparser>(datagram_io, trennic_headset_link_report_id, response_timeout)),
      event_reader(std::make_unique<TrennicEventReader>(parser->subscribe_events())) {}

TrennicHeadsetViaDongle::~TrennicHeadsetViaDongle() {
    polling.cancel();
    event_reader.reset();
    parser.reset();
    datagram_io.reset();
    io_factory = nullptr;
}

void TrennicHeadsetViaDongle::start_polling(std::chrono::milliseconds period) {
    std::weak_ptr<CDevice> weak = weak_from_this();
    polling = task_queue().schedule(
        [weak] {
            if (const auto self = std::dynamic_pointer_cast<TrennicHeadsetViaDongle>(weak.lock())) {
                self->poll_for_event();
            }
        },
        period);
}

std::shared_ptr<ITrennicPelnarparser> TrennicHeadsetViaDongle::get_pelnarparser_interface() {
    std::lock_guard lock(io_mutex);
    const auto broker = get_io_broker();
    if (broker->has_io()) {
        return parser;
    }
    auto io = io_factory();
    if (!io) {
        throw dci_exception(result_e::DeviceIsInaccessible, "TrennicHeadsetViaDongle: the dongle has no TRENNIC interface");
    }
    broker->add_io(std::move(io));
    if (const result_e r = parser->refresh_protocol_version(slave_e::master_headset); r != result_e::Success) {
        // Without a protocol version the link is of no use; the next command opens it again.
        broker->remove_io();
        throw dci_exception(r, "TrennicHeadsetViaDongle: failed to detect protocol version");
    }
    return parser;
}

void TrennicHeadsetViaDongle::poll_for_event() {
    std::optional<trennic_event_t> event;
    try {
        event = event_reader->read_event(std::chrono::milliseconds(0));
    } catch (const dci_exception& e) {
        GlobalLogger::critical(
            "TrennicHeadsetViaDongle::poll_for_event: Received invalid trennic event from device '{}': {}",
            get_product_name(), e.what());
        return;
    }
    if (event) {
        handle_event(*event);
    }
}

void TrennicHeadsetViaDongle::handle_event(const trennic_event_t& event) {
    using namespace trennic_events;
    const auto battery = [this] {
        if (!battery_events_supported()) {
            GlobalLogger::error("TrennicHeadsetViaDongle::handle_battery_event: Battery status not supported");
            return;
        }
        if (update_headset_battery_status() != result_e::Success) {
            GlobalLogger::error("TrennicHeadsetViaDongle::handle_battery_event: Error retrieving battery status");
        }
    };
    if (std::holds_alternative<Trennic_Battery_Events_ChargingChanged_t>(event) ||
        std::holds_alternative<Trennic_Monitor_Events_BatteryPercentageChanged_t>(event)) {
        battery();
    } else if (const auto* config = std::get_if<Trennic_Monitor_Events_SysManCfgChanged_t>(&event)) {
        device_setting_t setting = handle_sysmancfgchanged_event(config->value);
        setting.feature = device_feature_e::BoomArmPlacement;
        send_event_to_enumerator(enumerator_event_t(std::list<device_setting_t>{setting}));
    }
}

result_e TrennicHeadsetViaDongle::update_headset_battery_status() {
    device_setting_t battery;
    battery.feature = device_feature_e::BatteryStatus;
    result_e r = result_e::FeatureUnsupported;
    {
        const auto settings = create_settings_interface();
        if (settings) {
            r = settings->get_setting(battery);
        }
    }
    if (r != result_e::Success) {
        GlobalLogger::error(
            "TrennicHeadsetViaDongle::update_headset_battery_status: Couldn't get the new battery status for headset "
            "[{}]: result {}",
            get_product_name(), r);
        return r;
    }
    send_event_to_enumerator(enumerator_event_t(std::list<device_setting_t>{battery}));
    return result_e::Success;
}

FirmwareVersion trennic_headset_version_from_dongle(const FirmwareVersion& reported) {
    const auto& n = reported.numbers();
    if (reported.family() != FirmwareVersion::family_e::rtx_fw || n.size() != 3) {
        return reported;
    }
    return FirmwareVersion::make_rtx_fw(static_cast<std::uint16_t>(n[0]), static_cast<std::uint16_t>(n[1]),
                                        static_cast<std::uint16_t>(n[2]));
}

std::shared_ptr<CDevice> make_trennic_headset_via_dongle(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                                         std::weak_ptr<CDevice> dongle,
                                                         TrennicHeadsetViaDongle::io_creator_t create_io,
                                                         const hardware_id_t& id, const FirmwareVersion& version,
                                                         std::string keystore_login) {
    auto headset = std::make_shared<TrennicHeadsetViaDongle>(std::move(enumerator), std::move(dongle),
                                                             std::move(create_io), id,
                                                             trennic_headset_version_from_dongle(version));
    headset->set_keystore_login(std::move(keystore_login));
    headset->start_polling();
    return headset;
}

headset_via_dongle_maker_t trennic_headset_via_dongle_maker(std::string keystore_login) {
    return [keystore_login = std::move(keystore_login)](std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                                        std::weak_ptr<CDevice> dongle,
                                                        std::function<std::unique_ptr<RawDeviceIO>()> create_io,
                                                        const hardware_id_t& id, const FirmwareVersion& version) {
        return make_trennic_headset_via_dongle(std::move(enumerator), std::move(dongle), std::move(create_io), id,
                                               version, keystore_login);
    };
}

}  // namespace ulvor::dci
