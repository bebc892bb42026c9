#pragma once
// The base of every device family: identity record, state, task queue and own thread,
// packet broker, audio part, weak links to the enumerator and to a parent, and the
// bookkeeping of a planned reboot. Always owned by a std::shared_ptr. Device operations
// may be called from any thread; init, remove_or_suspend, detect_returned_device and
// device_returned come from the enumeration thread, the tasks run on the device's thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/component.h"
#include "dci/common/device.h"
#include "dci/common/device_enums.h"
#include "dci/common/enumerator_event.h"
#include "dci/common/hardware_id.h"
#include "dci/common/task_queue.h"
#include "dci/device/audio_device.h"
#include "dci/device/device_details.h"
#include "dci/device/device_settings.h"
#include "dci/device/device_thread.h"
#include "dci/device/enumerator_for_device.h"
#include "dci/device/os_interface.h"
#include "dci/update/updatable_device.h"

namespace ulvor::dci {

class CallControl;
class DeviceIOBroker;
class FirmwareUpdate;
class HIDDeviceIO;
class IVideoSettings;
class RawDeviceIO;
class USBIO;

// How often a device tries to open one of its interfaces before its first open has
// succeeded, and the pause after each failure: a node that has just arrived may refuse
// its first opens while udev is still setting it up. A removed interface is not tried again.
inline constexpr int kFirstOpenAttempts = 5;
inline constexpr std::chrono::milliseconds kFirstOpenRetryDelay{100};

// The tasks the device's thread runs when the device starts.
class DeviceTasks {
public:
    virtual ~DeviceTasks() = default;
    virtual void initialize_io() {}
    virtual void query_details() = 0;
    virtual void query_components() = 0;
};

struct ReturnedDeviceState {
    std::atomic<bool> did_device_return{false};
    // 0 after a settings change, 1 during a firmware update.
    std::optional<std::int32_t> reboot_requested;
    bool wait_cancelled = false;
    // The device came back while a firmware update of its ran, and no wait for its return
    // has taken that return: once the update has ended it is asked again.
    bool unawaited_return = false;
    std::mutex mutex;
    std::condition_variable condition;

    // True when the device came back (or the wait was cancelled) within the timeout.
    // Clears the flags; throws DeviceDidNotReturn when cancelled by shutdown.
    bool wait_for_return(const std::chrono::milliseconds& timeout);
};

class CDevice : public Device,
                public DeviceTasks,
                public UpdatableDevice,
                public std::enable_shared_from_this<CDevice> {
public:
    enum class sync_mode_e : std::int32_t { Synchronous = 0, Asynchronous = 1 };

    enum class fwu_reboot_expectation_e : std::int32_t { RebootAndReturn = 0, RebootOptional = 1, ReturnOptional = 2 };

    struct returned_device_status_t {
        // 0 undecided, 1 another device, 2 this device coming back.
        std::int32_t status = 0;
        // Input: the USB port path of the arriving interface, empty when unknown.
        std::string port_path;
    };

    ~CDevice() override;

    // Device
    result_e is_device_accessible() override;
    device_state_e get_device_state() override { return state_.load(); }
    device_connection_e get_device_connection() override { return connection_; }
    device_family_e get_device_family() override { return family_; }
    std::uint16_t get_vendor_id() override { return get_hardware_id().vendor_id; }
    std::uint16_t get_product_id() override { return get_hardware_id().product_id; }
    std::uint16_t get_version_number() override { return get_hardware_id().version_number; }
    std::string get_vendor_name() override { return get_hardware_id().vendor_name; }
    std::string get_product_name() override { return get_hardware_id().product_name; }
    std::string get_usb_serial_number() override { return get_hardware_id().serial_number; }
    device_status_e get_device_status() override { return device_status_e::Unknown; }

    hardware_id_t get_hardware_id() override { return details_.hardware_id(); }
    bd_address_t get_bd_address() override { return details_.bd_address(); }
    dect_address_t get_dect_address() override { return details_.dect_address(); }
    std::list<usage_t> get_hid_usages() override;
    result_e get_audio_endpoint_name(audio_endpoint_e type, std::string& out) override;
    result_e get_audio_endpoint_id(audio_endpoint_e type, std::string& out) override;
    std::string get_instance_id() override;
    std::list<hardware_id_t> get_components() override { return {get_hardware_id()}; }
    bool supports_nested_devices() override { return false; }
    bool has_nested_devices() override { return false; }
    std::shared_ptr<CDevice> get_parent_device() override { return parent_.lock(); }
    bool is_non_usb_connection() override { return !is_usb_connection(); }
    bool has_telephony_headset_usage() override;
    device_capabilities_t get_device_capabilities() override;
    device_role_e get_device_role() override;
    bool is_usb_connection() override { return connection_ == device_connection_e::USB; }
    bool is_bluetooth_connection() override;
    bool is_in_use() override;
    bool has_update_capability() override = 0;
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override = 0;
    bool supports_settings() override = 0;
    std::unique_ptr<DeviceSettings> create_settings_interface() override = 0;
    bool supports_callcontrol() override;
    std::unique_ptr<CallControl> create_callcontrol_interface() override;
    bool has_bluetooth_interface() override { return false; }
    std::unique_ptr<Bluetooth> get_bluetooth_interface() override { return nullptr; }
    bool has_busylight() override { return false; }
    std::unique_ptr<Busylight> get_busylight_interface() override { return nullptr; }

    // The device's interfaces, searched for up to about three seconds while they arrive;
    // throw dci_exception DeviceIsInaccessible when none fits.
    std::unique_ptr<HIDDeviceIO> create_hid_interface_by_usage(const usage_t& usage);
    std::unique_ptr<RawDeviceIO> create_raw_interface_by_usage(const usage_t& usage);
    std::unique_ptr<USBIO> create_dfu_interface();
    // A serial interface; `read_length` is handed to the serial I/O.
    std::unique_ptr<RawDeviceIO> create_com_port_interface(unsigned read_length);
    std::unique_ptr<IVideoSettings> create_video_settings_interface();
    std::unique_ptr<CallControl> create_callcontrol_interface_with_report_ids(std::uint8_t input_id,
                                                                              std::uint8_t output_id, bool flag);

    // CDevice
    virtual void shutdown();
    virtual void invalidate_io_interfaces();
    // Ends at once, for good, what the device's thread waits for from its device and in
    // its start-up (the broker's exchange in progress, what a family reads on I/O of its
    // own, a family's settle pause), when the device is removed or shut down: a silent or
    // slow device must not hold its removal for the rest of a query's budget. Runs before
    // anything of the removal that takes the I/O mutex (`fwu_mutex_`), which a family's
    // start-up may hold through its first queries, so an override never takes that mutex.
    virtual void abort_io();
    virtual void post_audio_event(const enumerator_event_t& event) { post_event(event); }
    virtual result_e reboot_device() { return result_e::FeatureUnsupported; }
    virtual void detect_returned_device(const hardware_id_t& id, returned_device_status_t& status);
    virtual bool matches_recovery_id(const hardware_id_t&) { return false; }
    virtual bool matches_hardware_id(const hardware_id_t& id);
    virtual void device_returned(const hardware_id_t& id);
    virtual bool wait_for_return_after_update(const std::chrono::milliseconds& timeout);
    virtual bool wait_for_fwu_reboot(const std::chrono::milliseconds& timeout, fwu_reboot_expectation_e expectation);
    virtual component_t make_component(component_type_e type);
    component_t get_firmware_component() override { return make_component(component_type_e::Firmware); }
    virtual component_t get_components_info();
    virtual bool validate_serial_number(const std::string& serial);
    virtual std::vector<int> get_valid_serial_lengths() { return {16}; }
    virtual void on_adding_audio_endpoint(const std::string& endpoint_id);
    virtual void remove_audio_endpoint(const std::string& endpoint_id);
    // A capture (video) node joined the device after it was made, on the enumeration's
    // thread; a device that needs the node for its reading reads itself again.
    virtual void capture_node_joined() {}
    virtual NestedEnumeratorInterface* get_nested_enumerator() { return &device_thread_; }
    virtual DeviceThreadWithNestedEnumerator* get_device_thread() { return &device_thread_; }
    void run_initial_queries() override;
    virtual void init(sync_mode_e mode);
    virtual void enumerate_nested_devices();
    virtual void send_event_to_enumerator(const enumerator_event_t& event);
    virtual void post_event(const enumerator_event_t& event);

    // DeviceTasks
    void query_components() override;

    // UpdatableDevice
    std::shared_ptr<Device> as_device() override { return shared_from_this(); }
    std::uint32_t get_device_number() override { return device_number_; }
    void enter_maintenance() override;
    void exit_maintenance() override;
    TaskQueue& get_task_queue() override { return task_queue_; }
    void terminate_nested_enumeration() override { device_thread_.terminate(); }
    void restart_nested_enumeration() override { device_thread_.restart(); }
    void check_and_cleanup_removed_device() override;
    void begin_update() override;
    bool end_update() override;
    // A firmware update of the device runs (from its first check until it is handed back).
    bool is_updating() const { return updates_running_.load() > 0; }

    result_e execute_task(const std::string& name, const std::function<void()>& task);
    void details_task();
    void components_task(DeviceListener::component_status_e status);
    void report_components();
    void set_components_definitive();
    void remove();
    void suspend();
    void remove_or_suspend();
    void add_nested_device(std::shared_ptr<CDevice> device);
    void remove_nested_device(std::shared_ptr<CDevice> device);
    result_e apply_device_filter(const hardware_id_t& id);
    std::shared_ptr<EnumerationDeviceInterface> get_enumerator() { return enumerator_.lock(); }
    std::shared_ptr<DeviceIOBroker> get_io_broker() { return io_broker_; }
    std::shared_ptr<PAudioDevice> get_audio_device() { return audio_device_; }
    TaskQueue& task_queue() { return task_queue_; }
    void revalidate_serial();

    // Planned reboots (the reboot scope and the updaters).
    void set_reboot_requested(std::int32_t reason);
    void clear_reboot_requested();
    bool is_reboot_requested();
    // The device is being shut down (the agent stopping) or removed for good: a wait of
    // its update for the rest of its return has nothing left to wait for.
    bool is_going_away() const { return shutting_down_ || removing_; }
    // Runs the exchange after which the device restarts (an updater's `reason` 1), its
    // restart expected from before it. A device may restart before its answer reaches the
    // host: an exchange that fails because the device left (its request's write, or its
    // answer lost, DeviceRemoved) is the restart asked for and answers Success; any other
    // failure takes the expectation back and is answered. An update's expectation ends with
    // the update (end_update) at the latest.
    result_e restarting_exchange(std::int32_t reason, const std::function<result_e()>& exchange);
    bool is_nested() const { return nested_; }
    // The settings base marks a device about to restart by itself.
    void mark_busy() { state_.exchange(device_state_e::Busy); }

    // The USB port path of the device's interfaces, told by the interface map.
    void set_port_path(const std::string& path);
    std::string port_path();

    internal_device_details_t& details() { return details_; }

protected:
    CDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const internal_device_details_t& details,
            device_family_e family, std::uint32_t without_audio, device_connection_e connection);
    CDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
            const internal_device_details_t& details, device_family_e family, device_connection_e connection);

    void set_definite_component_timeout(std::chrono::milliseconds delay);
    void set_state(device_state_e state) { state_.exchange(state); }
    // How long shutdown or removal waits for a running firmware update to finish. The
    // update sees the cancelled reboot wait at once; one that still hangs must not hold
    // the caller.
    std::chrono::milliseconds update_wait_limit{30000};
    // The pause between interface search passes; tests replace it.
    std::function<void(std::chrono::milliseconds)> search_sleep;
    // How long an audio-endpoint query waits for the endpoint to show up.
    std::chrono::milliseconds endpoint_wait_limit{5000};
    serial_validator_t validator();

    // The I/O mutex: guards what a family keeps of its device's I/O and the broker's
    // interface invalidation. A family's start-up may hold it through its first queries.
    std::mutex fwu_mutex_;
    // The device's firmware-update object while anybody holds it, else a new one from `make`,
    // kept by a weak link. Under a mutex of its own that guards the link alone: a shutdown
    // asks whether an update runs while the device's start-up may hold the I/O mutex.
    std::shared_ptr<FirmwareUpdate> keep_firmware_update(const std::function<std::shared_ptr<FirmwareUpdate>()>& make);
    // The live firmware-update object, if any.
    std::shared_ptr<FirmwareUpdate> current_update();

private:
    void construct();
    bool has_monitored_interface();
    // Once its last update has ended, a device that came back during it with no wait taking
    // its return is read again from its new interfaces, so its listeners hear it as it is.
    void ask_again_if_returned_unawaited();
    // One visit of the device's interfaces per pass until `accept` built something. A
    // device being removed makes no further pass: nothing found then throws DeviceRemoved.
    bool search_interfaces(const std::function<bool(os_interface_t&)>& accept);
    // The first interface of the device that `open` opens (it answers null for one it does
    // not take), searched as search_interfaces does. Until one open of the device has
    // succeeded, an open that fails other than by removal is tried again after a pause,
    // outside the search (kFirstOpenAttempts in all); the last failure is thrown.
    template <typename IO>
    std::unique_ptr<IO> open_interface(const std::function<std::unique_ptr<IO>(os_interface_t&)>& open);
    result_e wait_for_endpoint(audio_endpoint_e type, const std::function<result_e(audio_endpoint_e)>& query);
    // Marks the device as going for good and ends what its thread waits for (abort_io).
    void begin_removal();

    std::atomic<device_state_e> state_{device_state_e::Normal};
    // An open of one of the device's interfaces has succeeded.
    std::atomic<bool> opened_{false};
    // Set as the device's removal begins, for good: its state may still be set by its own
    // thread.
    std::atomic<bool> removing_{false};
    // Set as shutdown begins; a running update goes on with its exchanges, but waits no
    // longer for the device's return.
    std::atomic<bool> shutting_down_{false};
    std::mutex update_link_mutex_;
    std::weak_ptr<FirmwareUpdate> firmware_update_;
    std::atomic<int> updates_running_{0};
    ReturnedDeviceState returned_state_;
    internal_device_details_t details_;
    std::weak_ptr<CDevice> parent_;
    bool nested_ = false;
    TaskQueue task_queue_;
    DeviceThreadWithNestedEnumerator device_thread_;
    std::mutex component_timeout_mutex_;
    TaskHandle component_timeout_;
    std::weak_ptr<EnumerationDeviceInterface> enumerator_;
    std::shared_ptr<PAudioDevice> audio_device_;
    std::uint32_t device_number_ = 0;
    std::shared_ptr<DeviceIOBroker> io_broker_;
    device_family_e family_;
    device_connection_e connection_;
    std::mutex port_mutex_;
    std::string port_path_;
};

// Completes a hardware id built for a nested Bluetooth headset: product id from the model
// name, the maker's vendor id from the vendor text, "ULVOR" as vendor text when empty.
void fill_missing_hardware_id(hardware_id_t& id);

// n decimal digits from std::random_device, the first replaced by 'R'.
std::string generate_random_digits(std::size_t n);

}  // namespace ulvor::dci
