/*
 * Follows the sound server's audio endpoints and reports those that belong to USB or Bluetooth
 * devices as interface records. start_enum() subscribes to endpoint events first and then runs
 * enumerate() over what is already present, so an endpoint that appears between the two is not
 * missed. Both ways build the record through create_audio_interface(), which picks the USB or the
 * Bluetooth record or gives nothing. Event handlers hand their work to post() instead of reporting
 * directly. Records and removals are matched by the lower-cased endpoint id, and changes of the
 * default device go out as separate notifications.
 */
#include "dci/enumeration/endpoint_enumerator.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "dci/common/logger.h"
#include "dci/enumeration/bluetooth_interface.h"
#include "dci/enumeration/bt_identity.h"
#include "dci/enumeration/usb_interface_record.h"
#include "platform/audio/endpoint_source.h"
#include "platform/udev/device_tree.h"
#include "platform/unicode/unicode.h"

namespace ulvor::dci {

namespace {

namespace audio = platform::audio;

std::string lower(const std::string& text) { return platform::unicode::ascii_lower(text); }

// An endpoint of a USB device: same device as the device's other interfaces.
class UsbEndpointInterface : public usb_interface_record_t,
                             public audio_endpoint_interface_t,
                             public enumerator_interface_t {
public:
    // The id is made from the member endpoint_id_, not from the parameter, which has been moved
    // from by then. This depends on endpoint_id_ being declared before id_.
    UsbEndpointInterface(std::string endpoint_id, std::string usb_syspath, std::string port)
        : usb_interface_record_t(std::move(usb_syspath), std::move(port)),
          endpoint_id_(std::move(endpoint_id)),
          id_(lower(endpoint_id_)) {}

    // Reads the identity again on each call, and get_hardware_id() hands back what the last call
    // left. Before the first query it returns a default-constructed identity.
    const hardware_id_t& query_hardware_id() override {
        read_usb_identity(usb_device_path(), hardware_id_);
        return hardware_id_;
    }
    const hardware_id_t& get_hardware_id() override { return hardware_id_; }
    std::string description() override { return endpoint_id_; }
    // Must stay the lower-cased endpoint id, because the removal handler in start_enum()
    // lower-cases the id of the event and reports the removal with that.
    std::string id() override { return id_; }
    bool is_monitored() override { return false; }
    std::string get_endpoint_id() override { return endpoint_id_; }
    std::string get_enumerator_id() override { return "wasapi"; }

private:
    // Keeps the spelling the sound server uses, while id_ holds the form used for matching.
    std::string endpoint_id_;
    std::string id_;
    hardware_id_t hardware_id_;
};

// An endpoint of a Bluetooth device: the same device as the socket-found record of the
// same address.
class BtEndpointInterface : public CBluetoothInterface, public audio_endpoint_interface_t, public enumerator_interface_t {
public:
    // The base class is initialized before the members, so lower() still reads the whole parameter
    // before it is moved into endpoint_id_. The identity is complete at this point, as
    // create_bt_endpoint_interface() queries it before making the record.
    BtEndpointInterface(std::string endpoint_id, hardware_id_t id, bd_address_t address)
        : CBluetoothInterface(audio_endpoint, std::move(id), address, "", lower(endpoint_id)),
          endpoint_id_(std::move(endpoint_id)) {}

    std::string description() override { return endpoint_id_; }
    bool is_monitored() override { return false; }
    std::string get_endpoint_id() override { return endpoint_id_; }
    std::string get_enumerator_id() override { return "wasapi"; }

private:
    std::string endpoint_id_;
};

// There are two directions, and whatever is not render is taken as capture.
default_audio_device_notification_t::flow_e flow_of(audio::flow_e flow) {
    return flow == audio::flow_e::render ? default_audio_device_notification_t::flow_e::Render
                                         : default_audio_device_notification_t::flow_e::Capture;
}

}  // namespace

// Holds the source of endpoints in one of two states: a function that makes it later, or a source
// that was handed in ready-made.
struct EndpointEnumerator::impl_t {
    // Making the sound server's client loads its libraries, so it is made at the first
    // look rather than with the enumerator.
    std::unique_ptr<audio::EndpointSource> (*make)() = nullptr;
    // Empty until the first call of source() when the default constructor was used.
    std::unique_ptr<audio::EndpointSource> made;
    // True only between a successful start() of the source and stop_enum(). It guards against a
    // second subscription and against stopping a source that was not started.
    bool subscribed = false;

    // Gives the one source this enumerator uses, making it on the first call and reusing it
    // afterwards. `make` is set only by the default constructor, so a source passed to the other
    // constructor must not be null.
    audio::EndpointSource& source() {
        if (!made) {
            made = make();
        }
        return *made;
    }
};

EndpointEnumerator::EndpointEnumerator() : SdkCommonEnumerator("wasapi"), impl_(std::make_unique<impl_t>()) {
    impl_->make = &audio::make_pulse_endpoint_source;
    GlobalLogger::info("EndpointEnumerator: initialized endpoint enumerator");
}

EndpointEnumerator::EndpointEnumerator(std::unique_ptr<audio::EndpointSource> source)
    : SdkCommonEnumerator("wasapi"), impl_(std::make_unique<impl_t>()) {
    // `make` stays null here, since source() finds `made` filled and has no need of it.
    impl_->made = std::move(source);
    GlobalLogger::info("EndpointEnumerator: initialized endpoint enumerator");
}

// The event handler and the posted tasks hold `this`, so the thread and the subscription are ended
// while impl_ still exists. Calling stop_enum() again after an earlier stop does nothing.
EndpointEnumerator::~EndpointEnumerator() {
    stop_thread();
    stop_enum();
}

namespace {

// An endpoint of a Bluetooth device, with the device's identity; nothing, with the reason
// logged, when the device has no object, no address or no supported identity.
std::unique_ptr<os_interface_t> create_bt_endpoint_interface(const audio::endpoint_t& endpoint) {
    try {
        bd_address_t wanted{};
        // An address that does not parse gives a null instance without a search, so it ends in the
        // same error branch as a device that is not found.
        const auto instance = parse_bd_address(endpoint.bt_address, wanted)
                                  ? current_bt_identity_system()->find_device_instance(wanted)
                                  : nullptr;
        if (!instance) {
            GlobalLogger::error("create_bt_endpoint_interface: failed to get device instance of parent with path {}. "
                                "Error code: {}",
                                endpoint.id, cr_no_such_devnode);
            return nullptr;
        }
        // The address is read back from the device found, and it is this one that goes into the
        // identity query and the record.
        bd_address_t address{};
        if (const int result = get_bluetooth_device_bdaddr(*instance, address); result != cr_success) {
            GlobalLogger::error("create_bt_endpoint_interface: unable to get bluetooth address of [{}]. Error code: {}",
                                instance->path(), result);
            return nullptr;
        }
        // The identity is settled before a record exists, so an unsupported device yields no
        // record at all rather than one with an empty identity.
        auto hardware_id = query_hardware_id_for_bt_device(*instance, address, endpoint.id);
        if (!hardware_id) {
            GlobalLogger::error("create_bt_endpoint_interface: unable to get usb id of [{}], address: [{}] - ignoring "
                                "the device. Error code: {}",
                                instance->path(), format_bd_address(address), hardware_id.error());
            return nullptr;
        }
        return std::make_unique<BtEndpointInterface>(endpoint.id, std::move(*hardware_id), address);
    } catch (const std::exception& e) {
        // A malformed property of one device must not end discovery of the others.
        GlobalLogger::error("create_bt_endpoint_interface: unable to get usb id of [{}] - ignoring the device. Error "
                            "code: {}",
                            endpoint.id, e.what());
        return nullptr;
    }
}

// Chooses the record for an endpoint. A null result means the endpoint is not to be reported, and
// both callers skip it and go on with the next.
std::unique_ptr<os_interface_t> create_audio_interface(const audio::endpoint_t& endpoint) {
    GlobalLogger::debug("EndpointEnumerator::create_audio_interface: searching for USB main instance of audio endpoint "
                        "'{}'",
                        endpoint.id);
    // Bluetooth endpoints are found by address and do not need a sysfs path, so they branch off
    // before the path check.
    if (endpoint.bus == "bluetooth") {
        return create_bt_endpoint_interface(endpoint);
    }
    // The path is appended to "/sys" below. An empty one would ask about "/sys" itself, and one
    // with ".." could lead out of that tree. The test is for the two characters anywhere, so a
    // name that merely contains ".." is refused too.
    if (endpoint.sysfs_path.empty() || endpoint.sysfs_path.find("..") != std::string::npos) {
        GlobalLogger::error(
            "EndpointEnumerator::create_audio_interface: skipping device instance lookup of '{}' (audio endpoint) due "
            "to invalid device instance id",
            endpoint.id);
        return nullptr;
    }
    GlobalLogger::debug("EndpointEnumerator::create_audio_interface: instance id: {}", endpoint.sysfs_path);
    // The endpoint's path lacks the mount point: "/devices/a/1-2/sound/card1" is looked up as
    // "/sys/devices/a/1-2/sound/card1".
    auto usb = platform::udev::open_udev_tree()->usb_device_of("/sys" + endpoint.sysfs_path);
    // An endpoint with no USB device above it ends here. That is an ordinary outcome, so it is
    // logged at debug level and not as an error.
    if (!usb) {
        GlobalLogger::debug(
            "EndpointEnumerator::create_audio_interface: invalid device instance (={}) or main instance (={}), ignore "
            "device",
            endpoint.sysfs_path, "");
        return nullptr;
    }
    GlobalLogger::info(
        "EndpointEnumerator::create_audio_interface: arrival of {} endpoint with main instance {}, device_instance: {}",
        endpoint.id, usb->syspath, endpoint.sysfs_path);
    return std::make_unique<UsbEndpointInterface>(endpoint.id, usb->syspath, usb->port_path);
}

// An endpoint the sound server adds is one that became active; one it removes is gone.
void log_state_change(const std::string& endpoint_id, const char* state) {
    GlobalLogger::debug("EndpointEnumerator::OnDeviceStateChanged: device_id: {}, dwNewState: {}", endpoint_id, state);
}

}  // namespace

// Throws std::logic_error when a subscription is already active. When the source could not start,
// `subscribed` stays false, so a later call may try again.
void EndpointEnumerator::start_enum() {
    if (impl_->subscribed) {
        throw std::logic_error("Already subscribed to endpoint notifications, need to stop() first");
    }
    impl_->subscribed = impl_->source().start([this](const audio::endpoint_event_t& event) {
        switch (event.kind) {
        case audio::endpoint_event_t::kind_e::added:
            log_state_change(event.endpoint.id, "ACTIVE");
            // The endpoint is copied into the task, because the event is only a reference and may
            // be gone when the task runs. Looking up the device is also left to the task, which
            // keeps the source's callback short.
            post([this, endpoint = event.endpoint] {
                if (auto record = create_audio_interface(endpoint)) {
                    report_added(std::move(record));
                }
            });
            break;
        case audio::endpoint_event_t::kind_e::removed:
            log_state_change(event.endpoint.id, "NOTPRESENT");
            // Lower-cased to equal the id() of the record reported earlier. No check is made here
            // whether that endpoint ever had a record.
            post([this, id = lower(event.endpoint.id)] { report_removed(id); });
            break;
        case audio::endpoint_event_t::kind_e::default_changed: {
            // The sound server has one default per direction; it serves every role.
            using role_e = default_audio_device_notification_t::role_e;
            for (const auto role : {role_e::Console, role_e::Multimedia, role_e::Communication}) {
                default_audio_device_notification_t n{role, flow_of(event.endpoint.flow), event.endpoint.id};
                GlobalLogger::info("OnDefaultDeviceChange: changed role {}, flow {}, default_device_id {}", n.role,
                                   n.flow, n.endpoint_id);
                // Each role gets its own task with its own copy of the notification, so one change
                // of the default yields three reports.
                post([this, n] { report_notification(n); });
            }
            break;
        }
        }
    });
    // Not fatal: the endpoints are still listed once below, but later changes go unseen.
    if (!impl_->subscribed) {
        GlobalLogger::warning("EndpointEnumerator::start_enum: no sound server, audio endpoints are not followed");
    }
    enumerate();
}

// Asks for the source only when subscribed, so destroying an enumerator that was never started
// does not make the sound server's client just to stop it.
void EndpointEnumerator::stop_enum() {
    if (impl_->subscribed) {
        impl_->source().stop();
        impl_->subscribed = false;
    }
}

// Reports the present endpoints first and the defaults after them, so a default that has a record
// is already known when its notification arrives. Unlike the event handler, it reports directly
// without post().
void EndpointEnumerator::enumerate() {
    for (const auto& endpoint : impl_->source().list()) {
        if (auto record = create_audio_interface(endpoint)) {
            report_added(std::move(record));
        }
    }
    using role_e = default_audio_device_notification_t::role_e;
    // Three roles times two directions gives up to six notifications. The source is asked by
    // direction only, so the roles of one direction normally name the same endpoint.
    for (const auto role : {role_e::Console, role_e::Multimedia, role_e::Communication}) {
        for (const auto flow : {audio::flow_e::capture, audio::flow_e::render}) {
            const auto id = impl_->source().default_endpoint(flow);
            if (!id) {
                GlobalLogger::warning("notifiy_on_default_audio_endpoints: couldn't get default endpoint for role {}, "
                                      "flow {}",
                                      role, flow_of(flow));
                // A machine with speakers but no microphone still gets its render notifications,
                // as only the missing direction is skipped.
                continue;
            }
            default_audio_device_notification_t n{role, flow_of(flow), *id};
            GlobalLogger::info("notify_on_default_audio_device: changed role {}, flow {}, default_device_id {}", role,
                               n.flow, n.endpoint_id);
            report_notification(n);
        }
    }
}

}  // namespace ulvor::dci
