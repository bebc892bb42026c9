#include "dci/device/cdevice.h"

#include <algorithm>
#include <array>
#include <future>
#include <random>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "dci/common/device_models.h"
#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/io/device_io_broker.h"
#include "dci/update/firmware_update.h"

namespace ulvor::dci {

namespace {

std::atomic<std::uint32_t> device_counter{0};

// Pairs of (vendor, product) that are one physical device under different ids.
struct equivalent_id_t {
    std::uint16_t vendor_id;
    std::uint16_t product_id;
};
const std::vector<std::vector<equivalent_id_t>> equivalent_id_groups = {
    {{0x1395, 0x002D}, {0x1395, 0x008E}, {0x1395, 0xFF81}},
    {{0x1395, 0x0382}, {0x1395, 0x0383}, {0x1395, 0xFF81}},
    {{0x1395, 0x0189}, {0x1395, 0x018A}},
    {{0x1395, 0x010E}, {0x1395, 0x010F}},
};

constexpr std::array<std::string_view, 10> placeholder_serials = {
    "                ", "          ",       "1234567890123456", "FFFFFFFFFF",       "F000000000",
    "FFFFFFFFFFFFFFFF", "FBFBFFFFFFFFFFFF", "A001800000000000", "A001670000000000", "ABCDEF0123456789",
};

bool is_ascii_alnum_or_dash(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Waits for the update on a helper thread so that the wait can end; a helper whose
// update never finishes keeps only the update object alive.
void wait_for_update_bounded(const std::shared_ptr<FirmwareUpdate>& update, const std::string& product,
                             std::chrono::milliseconds update_wait_limit) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([update, done] {
        try {
            update->wait_for_update();
        } catch (...) {
        }
        done->set_value();
    }).detach();
    if (finished.wait_for(update_wait_limit) != std::future_status::ready) {
        GlobalLogger::critical("CDevice: gave up waiting {} for the firmware update of '{}' to finish",
                               update_wait_limit, product);
    }
}

}  // namespace

bool ReturnedDeviceState::wait_for_return(const std::chrono::milliseconds& timeout) {
    std::unique_lock lock(mutex);
    condition.wait_for(lock, timeout, [this] { return did_device_return.load() || wait_cancelled; });
    const bool outcome = did_device_return.load() || wait_cancelled;
    if (did_device_return.load()) {
        unawaited_return = false;
    }
    GlobalLogger::info("ReturnedDeviceState::wait_for_return: did_device_return={}, set reboot_requested flag to false",
                       outcome);
    did_device_return.store(false);
    reboot_requested.reset();
    if (wait_cancelled) {
        throw dci_exception(result_e::DeviceDidNotReturn,
                            "ReturnedDeviceState::wait_for_return: Wait was cancelled. Device is probably about to be "
                            "removed");
    }
    return outcome;
}

CDevice::CDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
                 device_family_e family, std::uint32_t without_audio, device_connection_e connection)
    : details_(details),
      device_thread_(task_queue_),
      enumerator_(std::move(enumerator)),
      family_(family),
      connection_(connection) {
    if (without_audio != 1) {
        audio_device_ = std::make_shared<PAudioDevice>();
    }
    construct();
}

CDevice::CDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
                 const internal_device_details_t& details, device_family_e family, device_connection_e connection)
    : details_(details),
      parent_(std::move(parent)),
      nested_(true),
      device_thread_(task_queue_),
      enumerator_(std::move(enumerator)),
      family_(family),
      connection_(connection) {
    construct();
}

void CDevice::construct() {
    device_number_ = device_counter.fetch_add(1);
    io_broker_ = std::make_shared<DeviceIOBroker>(fmt::format("{}_{}", family_, device_number_));
}

CDevice::~CDevice() { device_thread_.terminate(); }

serial_validator_t CDevice::validator() {
    return [this](const std::string& serial) { return validate_serial_number(serial); };
}

result_e CDevice::is_device_accessible() {
    switch (state_.load()) {
    case device_state_e::Maintenance:
    case device_state_e::Busy:
        return result_e::DeviceBusy;
    case device_state_e::Recovery:
        return result_e::DeviceIsInRecovery;
    case device_state_e::ServiceRequired:
        return result_e::ServiceRequired;
    case device_state_e::NotResponding:
        return result_e::DeviceNotResponding;
    case device_state_e::ChargingOnly:
        return result_e::DeviceIsInChargingOnly;
    case device_state_e::FwUpdateOnlyMode:
        return result_e::DeviceIsInFwUpdateModeOnly;
    case device_state_e::Inaccessible:
        return result_e::DeviceIsInaccessible;
    case device_state_e::Removed:
        return result_e::DeviceRemoved;
    case device_state_e::FwIncompatibleWithWeb:
        return result_e::FirmwareIncompatibleWithWeb;
    default:
        return result_e::Success;
    }
}

std::list<usage_t> CDevice::get_hid_usages() {
    std::list<usage_t> usages;
    if (auto enumerator = get_enumerator()) {
        enumerator->for_each_interface(this, [&usages](os_interface_t& iface) {
            if (auto* hid = dynamic_cast<hid_interface_t*>(&iface)) {
                usages.splice(usages.end(), hid->get_usages());
            }
        });
    }
    return usages;
}

bool CDevice::has_monitored_interface() {
    bool monitored = false;
    if (auto enumerator = get_enumerator()) {
        enumerator->for_each_interface(this, [&monitored](os_interface_t& iface) {
            monitored = monitored || iface.is_monitored();
        });
    }
    return monitored;
}

std::string CDevice::get_instance_id() {
    std::string out;
    if (auto parent = get_parent_device()) {
        out = parent->get_instance_id() + "\\";
    }
    switch (connection_) {
    case device_connection_e::USB: out += "usb\\"; break;
    case device_connection_e::BluetoothViaDongle: out += "frask\\"; break;
    case device_connection_e::BluetoothClassic: out += "bt\\"; break;
    case device_connection_e::BluetoothLowEnergy: out += "ble\\"; break;
    case device_connection_e::DECT: out += "dect\\"; break;
    case device_connection_e::AnalogJack: out += "analog\\"; break;
    default:
        GlobalLogger::warning("CDevice::get_instance_id: constructed unknown device ID for connection type {}",
                              connection_);
        out += "unknown\\";
    }
    std::string product = get_product_name();
    std::replace(product.begin(), product.end(), ' ', '_');
    out += product + "#";
    const std::string serial = get_usb_serial_number();
    if (serial.empty() && is_bluetooth_connection()) {
        out += format_bd_address(get_bd_address());
    } else {
        out += serial;
    }
    return out;
}

bool CDevice::has_telephony_headset_usage() {
    const auto usages = get_hid_usages();
    return std::any_of(usages.begin(), usages.end(),
                       [](const usage_t& u) { return u.usage_page == 0x0B && u.usage == 0x05; });
}

device_capabilities_t CDevice::get_device_capabilities() {
    const auto id = get_hardware_id();
    return {true, true, false,
            id.vendor_id == ulvor_vendor_id && contains_product_id(capability_product_ids, id.product_id)};
}

device_role_e CDevice::get_device_role() {
    const auto id = get_hardware_id();
    return device_role_of(id.vendor_id, id.product_id);
}

bool CDevice::is_bluetooth_connection() {
    return connection_ == device_connection_e::BluetoothViaDongle ||
           connection_ == device_connection_e::BluetoothClassic ||
           connection_ == device_connection_e::BluetoothLowEnergy;
}

bool CDevice::is_in_use() {
    const auto status = get_device_status();
    return status != device_status_e::Unknown && status != device_status_e::Idle;
}

bool CDevice::matches_hardware_id(const hardware_id_t& id) {
    const auto own = get_hardware_id();
    if (id.vendor_id == own.vendor_id && id.product_id == own.product_id) {
        return true;
    }
    const auto contains = [](const std::vector<equivalent_id_t>& group, std::uint16_t v, std::uint16_t p) {
        return std::any_of(group.begin(), group.end(),
                           [&](const equivalent_id_t& e) { return e.vendor_id == v && e.product_id == p; });
    };
    return std::any_of(equivalent_id_groups.begin(), equivalent_id_groups.end(), [&](const auto& group) {
        return contains(group, id.vendor_id, id.product_id) && contains(group, own.vendor_id, own.product_id);
    });
}

component_t CDevice::make_component(component_type_e type) {
    const auto id = get_hardware_id();
    component_t c;
    c.type = type;
    c.name = id.product_name;
    c.vendor_id = id.vendor_id;
    c.product_id = id.product_id;
    c.version_number = id.version_number;
    return c;
}

component_t CDevice::get_components_info() {
    component_t c = get_firmware_component();
    c.id = details_.device_id();
    const auto version = details_.firmware_version();
    c.version = version.is_valid() ? version.to_string() : std::string();
    c.is_active = true;
    c.is_upgradable = true;
    return c;
}

bool CDevice::validate_serial_number(const std::string& serial) {
    if (serial.empty()) {
        return false;
    }
    if (std::find(placeholder_serials.begin(), placeholder_serials.end(), serial) != placeholder_serials.end()) {
        return false;
    }
    if (serial.starts_with("00000000")) {
        return false;
    }
    if (!std::all_of(serial.begin(), serial.end(), is_ascii_alnum_or_dash)) {
        return false;
    }
    for (const int length : get_valid_serial_lengths()) {
        if (static_cast<std::size_t>(length) == serial.size()) {
            return true;
        }
        GlobalLogger::info("CDevice::validate_serial_number: {} vs {} mismatch", serial.size(), length);
    }
    return false;
}

void CDevice::revalidate_serial() { details_.update_serial_locked(validator()); }

void CDevice::init(sync_mode_e mode) {
    auto self = shared_from_this();
    if (mode == sync_mode_e::Synchronous) {
        send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceAdded));
        run_initial_queries();
    } else if (mode == sync_mode_e::Asynchronous) {
        std::weak_ptr<CDevice> weak = self;
        task_queue_.post([weak] {
            if (auto d = weak.lock()) {
                d->send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceAdded));
            }
        });
        task_queue_.post([weak] {
            if (auto d = weak.lock()) {
                d->run_initial_queries();
            }
        });
    }
    device_thread_.start(self);
}

void CDevice::run_initial_queries() {
    details_task();
    components_task(supports_nested_devices() ? DeviceListener::component_status_e::Incomplete
                                              : DeviceListener::component_status_e::Definitive);
}

result_e CDevice::execute_task(const std::string& name, const std::function<void()>& task) {
    try {
        task();
        return result_e::Success;
    } catch (const dci_exception& e) {
        switch (e.code()) {
        case result_e::DeviceRemoved:
            GlobalLogger::info("CDevice::execute_task: The device was removed while completing {} task: {}", name,
                               e.what());
            return e.code();
        case result_e::DeviceIsInaccessible:
            state_.exchange(device_state_e::Inaccessible);
            GlobalLogger::info("CDevice::execute_task: The device in inaccessible state while completing {} task: {}",
                               name, e.what());
            return e.code();
        case result_e::DeviceNotResponding:
            state_.exchange(device_state_e::NotResponding);
            GlobalLogger::info(
                "CDevice::execute_task: The device in not responding state while completing {} task: {}", name,
                e.what());
            return e.code();
        case result_e::DeviceIsInChargingOnly:
            GlobalLogger::info(
                "CDevice::execute_task: The device was in charging only mode while completing {} task: {}", name,
                e.what());
            return e.code();
        case result_e::FirmwareIncompatibleWithWeb:
            state_.exchange(device_state_e::FwIncompatibleWithWeb);
            GlobalLogger::info("CDevice::execute_task: Firmware is not compatible with web {} task: {}", name,
                               e.what());
            return e.code();
        default: {
            const auto previous = state_.exchange(device_state_e::NotResponding);
            GlobalLogger::critical(
                "CDevice::execute_task: Unexpected DCI exception while completing {} task (code {}): {}", name,
                static_cast<int>(e.code()), e.what());
            if (previous != device_state_e::NotResponding) {
                send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceStateChanged,
                                                            device_state_e::NotResponding));
            }
            return result_e::GenericFailure;
        }
        }
    } catch (const std::exception& e) {
        GlobalLogger::critical("CDevice::execute_task: Unexpected exception while completing {} task: {}", name,
                               e.what());
        return result_e::GenericFailure;
    }
}

void CDevice::details_task() {
    GlobalLogger::info("CDevice::details_task: starting initialize io for device '{}' ('{}')", get_product_name(),
                       details_.device_id());
    result_e r = execute_task("initialize_io", [this] { initialize_io(); });
    if (r == result_e::Success) {
        GlobalLogger::info("CDevice::details_task: starting details query for device '{}' ('{}')", get_product_name(),
                           details_.device_id());
        r = execute_task("query_details", [this] { query_details(); });
    }
    if (r == result_e::Success || r == result_e::DeviceIsInaccessible || r == result_e::DeviceNotResponding ||
        r == result_e::FirmwareIncompatibleWithWeb) {
        send_event_to_enumerator(enumerator_event_t(details_.get_public_details()));
    }
}

void CDevice::components_task(DeviceListener::component_status_e status) {
    GlobalLogger::info("CDevice::components_task: starting components query for device '{}' ('{}')",
                       get_product_name(), details_.device_id());
    if (execute_task("query_components", [this] { query_components(); }) != result_e::Success) {
        return;
    }
    send_event_to_enumerator(enumerator_event_t(details_.components(), status));
}

void CDevice::query_components() {
    GlobalLogger::info("CDevice::query_components: using default component info for component list");
    details_.set_components({get_components_info()});
}

void CDevice::set_definite_component_timeout(std::chrono::milliseconds delay) {
    std::lock_guard lock(component_timeout_mutex_);
    if (component_timeout_.is_pending()) {
        GlobalLogger::critical(
            "CDevice::set_definite_component_timeout: unexpected call to set_definite_component_timeout - already "
            "have one in the queue");
        // The earlier report would otherwise still run and report twice.
        component_timeout_.cancel();
    }
    std::weak_ptr<CDevice> weak = weak_from_this();
    component_timeout_ = task_queue_.post_delayed(
        [weak] {
            if (auto d = weak.lock()) {
                d->components_task(DeviceListener::component_status_e::Definitive);
            }
        },
        delay);
}

void CDevice::report_components() {
    bool pending = false;
    {
        std::lock_guard lock(component_timeout_mutex_);
        pending = component_timeout_.is_pending();
    }
    components_task(pending ? DeviceListener::component_status_e::Incomplete
                            : DeviceListener::component_status_e::Definitive);
}

void CDevice::set_components_definitive() {
    {
        std::lock_guard lock(component_timeout_mutex_);
        component_timeout_.cancel();
    }
    components_task(DeviceListener::component_status_e::Definitive);
}

void CDevice::send_event_to_enumerator(const enumerator_event_t& event) {
    if (auto enumerator = get_enumerator()) {
        enumerator->send_event(event, shared_from_this());
    }
}

void CDevice::post_event(const enumerator_event_t& event) {
    std::weak_ptr<CDevice> weak = weak_from_this();
    task_queue_.post([weak, event] {
        if (auto d = weak.lock()) {
            d->send_event_to_enumerator(event);
        }
    });
}

void CDevice::enumerate_nested_devices() {
    // Nothing to look at between actions: the loop sleeps until a task, a control call or
    // the stop comes, with no wake-up of its own.
    while (get_nested_enumerator()->get_next_action(NestedEnumeratorInterface::no_deadline) !=
           NestedEnumeratorInterface::terminate_action) {
    }
}

void CDevice::abort_io() { io_broker_->abort_exchanges(); }

void CDevice::invalidate_io_interfaces() {
    std::lock_guard lock(fwu_mutex_);
    io_broker_->remove_io();
}

std::shared_ptr<FirmwareUpdate> CDevice::keep_firmware_update(
    const std::function<std::shared_ptr<FirmwareUpdate>()>& make) {
    std::lock_guard lock(update_link_mutex_);
    if (auto live = firmware_update_.lock()) {
        return live;
    }
    auto update = make();
    firmware_update_ = update;
    return update;
}

std::shared_ptr<FirmwareUpdate> CDevice::current_update() {
    std::lock_guard lock(update_link_mutex_);
    return firmware_update_.lock();
}

void CDevice::begin_removal() {
    removing_ = true;
    abort_io();
}

void CDevice::shutdown() {
    GlobalLogger::debug("CDevice::shutdown: shutting down threads");
    shutting_down_ = true;
    {
        std::lock_guard lock(returned_state_.mutex);
        returned_state_.wait_cancelled = true;
    }
    returned_state_.condition.notify_all();
    const auto update = current_update();
    if (!update || !update->is_update_running()) {
        // Nothing the device's thread still does is worth waiting for: its start-up's
        // queries and pauses end here, before anything below takes the I/O mutex that the
        // start-up may hold.
        begin_removal();
    }
    if (update) {
        // A running update goes on with its own exchanges until it has ended.
        wait_for_update_bounded(update, get_product_name(), update_wait_limit);
    }
    if (audio_device_) {
        audio_device_->unregister_controls();
    }
    remove();
    GlobalLogger::debug("CDevice::shutdown: done");
}

void CDevice::remove() {
    GlobalLogger::debug("CDevice::removing '{}' ('{}')", get_product_name(), details_.device_id());
    // Its I/O goes below in any case; a firmware update that shutdown waits for has ended
    // before this.
    begin_removal();
    state_.exchange(device_state_e::Removed);
    get_nested_enumerator()->terminate_enumeration();
    invalidate_io_interfaces();
    if (auto update = current_update()) {
        GlobalLogger::warning("CDevice::remove: synchronizing device removal with any pending FWU");
        wait_for_update_bounded(update, get_product_name(), update_wait_limit);
    }
    device_thread_.terminate();
    send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceRemoved));
}

void CDevice::suspend() {
    GlobalLogger::debug("CDevice::suspending '{}' ('{}')", get_product_name(), details_.device_id());
    get_nested_enumerator()->pause();
    invalidate_io_interfaces();
}

void CDevice::remove_or_suspend() {
    bool requested = false;
    {
        std::lock_guard lock(returned_state_.mutex);
        requested = returned_state_.reboot_requested.has_value();
    }
    if (requested) {
        suspend();
    } else {
        remove();
    }
}

void CDevice::add_nested_device(std::shared_ptr<CDevice> device) {
    if (auto enumerator = get_enumerator()) {
        enumerator->add_nested_device(std::move(device));
    }
}

void CDevice::remove_nested_device(std::shared_ptr<CDevice> device) {
    if (auto enumerator = get_enumerator()) {
        enumerator->remove_nested_device(std::move(device));
    }
}

result_e CDevice::apply_device_filter(const hardware_id_t& id) {
    if (auto enumerator = get_enumerator()) {
        return enumerator->apply_device_filter(id);
    }
    GlobalLogger::warning("CDevice::apply_device_filter: No enumerator present, assuming nested device match for PID {:#x}",
                          id.product_id);
    return result_e::Success;
}

void CDevice::check_and_cleanup_removed_device() {
    if (auto enumerator = get_enumerator()) {
        enumerator->check_and_cleanup_removed_device(shared_from_this());
    }
}

void CDevice::begin_update() { ++updates_running_; }

bool CDevice::end_update() {
    // A restart the update expected ends with it: a device that leaves from now on is
    // removed, and one that is back is listed as it came back.
    if (updates_running_.load() == 1 && is_reboot_requested()) {
        GlobalLogger::info("CDevice::end_update: the update has ended, its restart is no longer expected");
        clear_reboot_requested();
    }
    const bool last = --updates_running_ == 0;
    // Asked after the count went down: a removal the enumeration took while the update ran
    // is looked at again now, and one it takes from now on is its own.
    bool gone = false;
    if (auto enumerator = get_enumerator()) {
        gone = enumerator->update_ended(shared_from_this());
    }
    if (last && !gone) {
        ask_again_if_returned_unawaited();
    }
    return gone;
}

void CDevice::ask_again_if_returned_unawaited() {
    {
        std::lock_guard lock(returned_state_.mutex);
        if (!returned_state_.unawaited_return) {
            return;
        }
        returned_state_.unawaited_return = false;
    }
    if (!has_monitored_interface()) {
        return;
    }
    GlobalLogger::info("CDevice::end_update: '{}' came back during its firmware update, reading it again",
                       get_product_name());
    // What the update left it as (in maintenance, or taken for gone) is over: it is back.
    for (const auto left : {device_state_e::Maintenance, device_state_e::Removed}) {
        auto expected = left;
        state_.compare_exchange_strong(expected, device_state_e::Normal);
    }
    invalidate_io_interfaces();
    // Its thread, paused for the update, runs the queries once it starts again.
    terminate_nested_enumeration();
    std::weak_ptr<CDevice> weak = weak_from_this();
    task_queue_.post([weak] {
        if (auto d = weak.lock()) {
            d->run_initial_queries();
        }
    });
    restart_nested_enumeration();
}

void CDevice::set_reboot_requested(std::int32_t reason) {
    std::lock_guard lock(returned_state_.mutex);
    GlobalLogger::debug("ReturnedDeviceState::set_reboot_requested: set reboot_requested flag to {}", reason);
    returned_state_.reboot_requested = reason;
    returned_state_.did_device_return.store(false);
    returned_state_.wait_cancelled = false;
}

result_e CDevice::restarting_exchange(std::int32_t reason, const std::function<result_e()>& exchange) {
    set_reboot_requested(reason);
    result_e r = result_e::GenericFailure;
    try {
        r = exchange();
    } catch (const dci_exception& e) {
        if (e.code() != result_e::DeviceRemoved) {
            clear_reboot_requested();
            throw;
        }
        r = e.code();
    } catch (...) {
        clear_reboot_requested();
        throw;
    }
    if (r == result_e::DeviceRemoved) {
        GlobalLogger::info("CDevice::restarting_exchange: the device left during the exchange that restarts it, "
                           "waiting for it as restarting");
        return result_e::Success;
    }
    if (r != result_e::Success) {
        clear_reboot_requested();
    }
    return r;
}

void CDevice::clear_reboot_requested() {
    std::lock_guard lock(returned_state_.mutex);
    GlobalLogger::debug("ReturnedDeviceState::clear_reboot_requested: clearing reboot request");
    returned_state_.reboot_requested.reset();
    returned_state_.did_device_return.store(false);
    returned_state_.wait_cancelled = false;
}

bool CDevice::is_reboot_requested() {
    std::lock_guard lock(returned_state_.mutex);
    return returned_state_.reboot_requested.has_value();
}

void CDevice::set_port_path(const std::string& path) {
    std::lock_guard lock(port_mutex_);
    port_path_ = path;
}

std::string CDevice::port_path() {
    std::lock_guard lock(port_mutex_);
    return port_path_;
}

void CDevice::enter_maintenance() {
    if (state_.load() == device_state_e::Maintenance) {
        GlobalLogger::critical("CDevice::enter_maintenance: already in maintenance mode");
        return;
    }
    GlobalLogger::info("CDevice::enter_maintenance: pause nested enumeration, because device is entering maintenance mode");
    get_nested_enumerator()->pause();
    state_.exchange(device_state_e::Maintenance);
    send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceStateChanged, state_.load()));
}

void CDevice::exit_maintenance() {
    auto expected = device_state_e::Maintenance;
    state_.compare_exchange_strong(expected, device_state_e::Normal);
}

void CDevice::detect_returned_device(const hardware_id_t& id, returned_device_status_t& status) {
    GlobalLogger::info("CDevice::detect_returned_device: check if this is the same device after reboot");
    GlobalLogger::info("CDevice::detect_returned_device: USB ID is: {:#06x}/{:#06x}/{:#06x}; USB serial: '{}'",
                       id.vendor_id, id.product_id, id.version_number, id.serial_number);
    internal_device_details_t scratch(id);
    scratch.update_serial_locked(validator());
    const std::string s = scratch.effective_serial();
    if (!s.empty()) {
        const std::string usb_serial = get_usb_serial_number();
        const std::string serial = details_.effective_serial();
        const std::string device_id = details_.device_id();
        const bool same = usb_serial == s || serial == s || device_id == s;
        GlobalLogger::info(
            "CDevice::detect_returned_device: device returned with usb serial number '{}' (sanitized '{}'), current "
            "device has usb serial number '{}', sanitized usb serial number '{}', device id '{}', and result is {}",
            id.serial_number, s, usb_serial, serial, device_id, same);
        status.status = same ? 2 : 1;
        return;
    }
    // Without a serial, two identical devices differ only by where they are plugged in.
    const std::string own_port = port_path();
    if (!own_port.empty() && !status.port_path.empty() && own_port != status.port_path) {
        GlobalLogger::info(
            "CDevice::detect_returned_device: serial is not verified and USB port '{}' differs from '{}', not the "
            "same device",
            status.port_path, own_port);
        status.status = 1;
        return;
    }
    if (matches_recovery_id(id)) {
        GlobalLogger::info(
            "CDevice::detect_returned_device: serial is not verified (is missing or invalid), but VID/PID match "
            "recovery VID/PID, assume this is the same device");
        status.status = 2;
    } else if (matches_hardware_id(id)) {
        GlobalLogger::info(
            "CDevice::detect_returned_device: serial is not verified (is missing or invalid), but VID/PID match (PID "
            "{:#06x}->{:#06x}), assume this is the same device",
            get_product_id(), id.product_id);
        status.status = 2;
    } else {
        status.status = 1;
    }
}

void CDevice::device_returned(const hardware_id_t& id) {
    GlobalLogger::info("CDevice::device_returned: signal any waiting threads that device has returned");
    details_.update_hardware_id(id, validator());
    {
        std::lock_guard lock(returned_state_.mutex);
        returned_state_.did_device_return.store(true);
        returned_state_.unawaited_return = is_updating();
    }
    returned_state_.condition.notify_all();
}

bool CDevice::wait_for_fwu_reboot(const std::chrono::milliseconds& timeout, fwu_reboot_expectation_e expectation) {
    GlobalLogger::info("Waiting for up to {} for device to return...", timeout);
    std::optional<std::int32_t> reason;
    {
        std::lock_guard lock(returned_state_.mutex);
        reason = returned_state_.reboot_requested;
    }
    using notification_e = DeviceListener::device_notification_e;
    if (reason == 0) {
        send_event_to_enumerator(enumerator_event_t(notification_e::DeviceRebootingForSettings));
    } else if (reason == 1) {
        send_event_to_enumerator(enumerator_event_t(notification_e::DeviceRebootingForUpdate));
    }
    invalidate_io_interfaces();
    if (returned_state_.wait_for_return(timeout)) {
        if (reason == 0) {
            send_event_to_enumerator(enumerator_event_t(notification_e::DeviceRebootedForSettings));
        } else if (reason == 1) {
            send_event_to_enumerator(enumerator_event_t(notification_e::DeviceRebootedForUpdate));
        }
        return true;
    }
    if (has_monitored_interface()) {
        if (expectation == fwu_reboot_expectation_e::RebootOptional) {
            return false;
        }
        throw dci_exception(result_e::DeviceNotRebooted,
                            fmt::format("Device did not reboot within the {} timeout after a planned reboot was "
                                        "scheduled",
                                        timeout));
    }
    if (expectation == fwu_reboot_expectation_e::ReturnOptional) {
        return false;
    }
    throw dci_exception(result_e::DeviceDidNotReturn,
                        fmt::format("Device did not reappear within the {} timeout after a planned reboot", timeout));
}

bool CDevice::wait_for_return_after_update(const std::chrono::milliseconds& timeout) {
    if (wait_for_fwu_reboot(timeout, fwu_reboot_expectation_e::ReturnOptional)) {
        return true;
    }
    check_and_cleanup_removed_device();
    throw dci_exception(result_e::DeviceDidNotReturn,
                        fmt::format("Device did not reappear within the {} timeout after a planned reboot", timeout));
}

void fill_missing_hardware_id(hardware_id_t& id) {
    if (id.product_id == 0 && !id.product_name.empty()) {
        for (const auto& row : product_name_ids()) {
            if (row.name == id.product_name) {
                id.product_id = row.product_id;
                break;
            }
        }
    }
    if (id.vendor_id == 0 && (id.vendor_name.find("ULVOR") != std::string::npos ||
                              id.vendor_name.find("TALV") != std::string::npos ||
                              id.vendor_name.find("Drovane") != std::string::npos)) {
        id.vendor_id = ulvor_vendor_id;
    }
    if (id.vendor_name.empty()) {
        id.vendor_name = "ULVOR";
    }
}

std::string generate_random_digits(std::size_t n) {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += static_cast<char>('0' + digit(device));
    }
    if (!out.empty()) {
        out[0] = 'R';
    }
    return out;
}

}  // namespace ulvor::dci
