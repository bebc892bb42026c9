#include "dci/enumeration/device_enumerator.h"

#include <stdexcept>
#include <variant>

#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/device/cdevice.h"

namespace ulvor::dci {

CDeviceEnumerator::CDeviceEnumerator(const configuration_t& configuration,
                                     std::vector<std::unique_ptr<OSInterfaceEnumerator>> enumerators,
                                     std::unique_ptr<DeviceFactoryForEnumerator> factory)
    : configuration_(configuration),
      thread_("device-enum", task_queue_.sync_token()),
      interface_map_(this),
      enumerators_(std::move(enumerators)),
      factory_(std::move(factory)) {}

CDeviceEnumerator::~CDeviceEnumerator() {
    thread_.stop();
    for (auto& e : enumerators_) {
        e->stop();
    }
}

std::shared_ptr<CDevice> CDeviceEnumerator::create_device(const hardware_id_t& id, device_connection_e connection) {
    std::weak_ptr<EnumerationDeviceInterface> self = std::static_pointer_cast<EnumerationDeviceInterface>(
        shared_from_this());
    auto device = factory_->create_device(self, id, connection);
    // Posted: the map's lock is held while a device is made.
    if (device && tracking_ && !waiting_sources_started_.exchange(true)) {
        task_queue_.post([this] { start_waiting_sources(); });
    }
    return device;
}

void CDeviceEnumerator::add_listener(std::shared_ptr<DeviceListener> listener) {
    std::lock_guard lock(listener_mutex_);
    listeners_.push_back(std::move(listener));
}

void CDeviceEnumerator::remove_listener(std::shared_ptr<DeviceListener> listener) {
    std::lock_guard lock(listener_mutex_);
    listeners_.remove(listener);
}

void CDeviceEnumerator::clear_listeners() {
    std::lock_guard lock(listener_mutex_);
    listeners_.clear();
}

void CDeviceEnumerator::set_current_filter(std::shared_ptr<DeviceFilter> filter) {
    hardware_id_predicate_t predicate;
    {
        std::lock_guard lock(filter_mutex_);
        if (filter_) {
            throw dci_exception(result_e::EnumerationAlreadyStarted, "Enumeration filter already set");
        }
        if (filter) {
            predicate = [filter](const hardware_id_t& id) { return filter->match(id); };
        }
        interface_map_.set_device_filter(predicate);
        filter_ = std::move(filter);
    }
    for (auto& e : enumerators_) {
        e->set_filter(predicate);
    }
}

void CDeviceEnumerator::run_task(const TaskQueue::task_t& task) {
    try {
        task();
    } catch (const std::exception& e) {
        GlobalLogger::critical("CDeviceEnumerator::run_task: enumeration task failed, discovery goes on: {}", e.what());
    }
}

void CDeviceEnumerator::start_device_tracking(std::shared_ptr<DeviceFilter> filter) {
    set_current_filter(std::move(filter));
    if (!thread_.start([this] { tracking_loop(); })) {
        throw std::logic_error("Device tracking already started");
    }
}

void CDeviceEnumerator::tracking_loop() {
    deferred_call exit_step([this] {
        tracking_ = false;
        for (auto& e : enumerators_) {
            e->stop();
        }
        waiting_sources_started_ = false;
        send_event(enumerator_event_t(enumerator_event_t::event_e::StopTracking), nullptr);
    });
    send_event(enumerator_event_t(enumerator_event_t::event_e::StartTracking), nullptr);
    auto self = std::static_pointer_cast<OsInterfaceListener>(shared_from_this());
    tracking_ = true;
    for (auto& e : enumerators_) {
        if (!e->waits_for_first_device()) {
            e->start(self);
        }
    }
    if (!interface_map_.get_devices().empty() && !waiting_sources_started_.exchange(true)) {
        start_waiting_sources();
    }
    while (!thread_.stop_requested()) {
        if (auto task = task_queue_.wait_next()) {
            run_task(task);
        }
    }
}

std::list<std::shared_ptr<CDevice>> CDeviceEnumerator::enumerate_devices(std::shared_ptr<DeviceFilter> filter) {
    set_current_filter(std::move(filter));
    auto self = std::static_pointer_cast<OsInterfaceListener>(shared_from_this());
    const auto look = [&](bool waiting) {
        for (auto& e : enumerators_) {
            if (e->waits_for_first_device() == waiting) {
                e->enumerate_once(self);
            }
        }
        while (auto task = task_queue_.wait_next(std::chrono::milliseconds(0))) {
            run_task(task);
        }
    };
    look(false);
    if (!interface_map_.get_devices().empty()) {
        look(true);
    }
    const auto devices = interface_map_.get_devices();
    return {devices.begin(), devices.end()};
}

void CDeviceEnumerator::start_waiting_sources() {
    GlobalLogger::info("CDeviceEnumerator::start_waiting_sources: a device is present, starting the sources that "
                       "waited for one");
    auto self = std::static_pointer_cast<OsInterfaceListener>(shared_from_this());
    for (auto& e : enumerators_) {
        if (e->waits_for_first_device()) {
            e->start(self);
        }
    }
}

void CDeviceEnumerator::stop_device_tracking() {
    thread_.stop();
    task_queue_.reset();
    if (configuration_.disable_nested_enumeration == 0) {
        interface_map_.terminate_nested_enumeration();
    }
}

void CDeviceEnumerator::shutdown_devices() { interface_map_.shutdown_devices(); }

void CDeviceEnumerator::deliver(DeviceListener& listener, const enumerator_event_t& event,
                                const std::shared_ptr<CDevice>& device, const std::string& product) {
    using e = enumerator_event_t::event_e;
    const void* address = &listener;
    switch (event.kind) {
    case e::DeviceAdded:
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending device_added('{}') to listener {}", product, address);
        listener.device_added(device);
        break;
    case e::DeviceRemoved:
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending device_removed('{}') to listener {}", product,
                            address);
        listener.device_removed(device);
        break;
    case e::DeviceStateChanged: {
        const auto state = std::get<device_state_e>(event.payload);
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending device_state_changed('{}', {}) to listener {}",
                            product, state, address);
        listener.device_state_changed(device, state);
        break;
    }
    case e::DeviceStatusChanged: {
        const auto status = std::get<device_status_e>(event.payload);
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending device_status_changed('{}', {}) to listener {}",
                            product, status, address);
        listener.device_status_changed(device, status);
        break;
    }
    case e::DeviceConnectionsChanged:
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending device_connections_changed('{}') to listener {}",
                            product, address);
        listener.device_connections_changed(device);
        break;
    case e::DeviceDetailsAvailable: {
        const device_details_t details = std::get<device_details_t>(event.payload);
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending device_details_available('{}') to listener {}",
                            product, address);
        listener.device_details_available(device, details);
        break;
    }
    case e::DeviceComponentsAvailable: {
        const auto& components = std::get<enumerator_event_t::components_t>(event.payload);
        GlobalLogger::trace(
            "CDeviceEnumerator::send_event: Sending device_components_available('{}', {}) to listener {}", product,
            components.status, address);
        listener.device_components_available(device, components.components, components.status);
        break;
    }
    case e::DeviceNotification: {
        const auto notification = std::get<DeviceListener::device_notification_e>(event.payload);
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending device_notification('{}', {}) to listener {}",
                            product, notification, address);
        listener.device_notification(device, notification);
        break;
    }
    case e::StartTracking:
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending tracking_started() to listener {}", address);
        listener.tracking_started();
        break;
    case e::StopTracking:
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending tracking_stopped() to listener {}", address);
        listener.tracking_stopped();
        break;
    case e::SettingsChanged: {
        const auto settings = std::get<std::list<device_setting_t>>(event.payload);
        GlobalLogger::trace("CDeviceEnumerator::send_event: Sending device_settings_changed('{}', ...) to listener {}",
                            product, address);
        listener.device_settings_changed(device, settings);
        break;
    }
    default:
        break;
    }
}

void CDeviceEnumerator::send_event(const enumerator_event_t& event, std::shared_ptr<CDevice> device) {
    const std::string product = device ? device->get_product_name() : std::string();
    std::lock_guard lock(listener_mutex_);
    for (auto& listener : listeners_) {
        try {
            deliver(*listener, event, device, product);
        } catch (const std::exception& e) {
            const std::string where = device ? fmt::format("device [{}]", product) : "tracking started/stopped";
            GlobalLogger::critical(
                "Exception '{}' thrown by DeviceListener callback on {}. Callbacks should not throw exceptions, fix "
                "the application",
                e.what(), where);
        }
    }
}

result_e CDeviceEnumerator::apply_device_filter(const hardware_id_t& id) {
    std::shared_ptr<DeviceFilter> filter;
    {
        std::lock_guard lock(filter_mutex_);
        filter = filter_;
    }
    if (!filter) {
        GlobalLogger::warning(
            "CDeviceEnumerator::apply_device_filter: No filter present, assuming nested device match for PID {:#x}",
            id.product_id);
        return result_e::Success;
    }
    if (!filter->match(id)) {
        GlobalLogger::warning(
            "CDeviceEnumerator::apply_device_filter: Device filter did not match nested device with PID {:#x}",
            id.product_id);
        return result_e::DeviceUnsupported;
    }
    GlobalLogger::debug("CDeviceEnumerator::apply_device_filter: Device filter accepted nested device with PID {:#x}",
                        id.product_id);
    return result_e::Success;
}

void CDeviceEnumerator::remove_nested_device(std::shared_ptr<CDevice> device) {
    if (configuration_.disable_nested_enumeration != 0) {
        GlobalLogger::info(
            "CDeviceEnumerator::remove_nested_device:: Device {} is not removed as nested enumeration is disabled",
            device->get_product_name());
        return;
    }
    interface_map_.remove_device(std::move(device));
}

void CDeviceEnumerator::add_nested_device(std::shared_ptr<CDevice> device) {
    if (configuration_.disable_nested_enumeration != 0) {
        GlobalLogger::info(
            "CDeviceEnumerator::add_nested_device:: Device {} not enumerated as nested enumeration is disabled",
            device->get_product_name());
        return;
    }
    interface_map_.add_nested_device(std::move(device));
}

void CDeviceEnumerator::check_and_cleanup_removed_device(std::shared_ptr<CDevice> device) {
    std::weak_ptr<CDevice> weak = device;
    task_queue_.post([this, weak] {
        if (auto d = weak.lock()) {
            interface_map_.remove_device(std::move(d));
        }
    });
}

bool CDeviceEnumerator::update_ended(std::shared_ptr<CDevice> device) {
    if (!interface_map_.update_ended(device)) {
        return false;
    }
    // Out of the map already; removed here, once its update has been handed back.
    task_queue_.post([device] { device->remove_or_suspend(); });
    return true;
}

void CDeviceEnumerator::for_each_interface(CDevice* device, const std::function<void(os_interface_t&)>& visitor) {
    interface_map_.for_each_interface(device, visitor);
}

void CDeviceEnumerator::interface_added(std::unique_ptr<os_interface_t> iface) {
    auto holder = std::make_shared<std::unique_ptr<os_interface_t>>(std::move(iface));
    task_queue_.post([this, holder] { interface_map_.interface_added(std::move(*holder)); });
}

void CDeviceEnumerator::interface_removed(const std::string& id) {
    task_queue_.post([this, id] { interface_map_.interface_removed(id); });
}

void CDeviceEnumerator::enumerator_removed(const std::string& enumerator_id) {
    task_queue_.post([this, enumerator_id] { interface_map_.enumerator_removed(enumerator_id); });
}

void CDeviceEnumerator::os_notification(const os_notification_t& notification) {
    std::lock_guard lock(listener_mutex_);
    for (auto& listener : listeners_) {
        listener->os_notification(notification);
    }
}

}  // namespace ulvor::dci
