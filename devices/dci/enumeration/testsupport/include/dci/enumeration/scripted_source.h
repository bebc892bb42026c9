#pragma once
// A discovery source driven by its owner instead of the operating system: tests and
// simulations plug and unplug interface records, and the source reports them from its own
// thread exactly as a platform source would. Records are described by a plain struct, so
// a simulated device can appear as several interfaces (HID, audio endpoint, Bluetooth).

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dci/enumeration/sdk_common_enumerator.h"

namespace ulvor::dci {

struct scripted_interface_t {
    enum class kind_e { hid, raw, audio_endpoint, bluetooth, camera, usb_dfu };

    kind_e kind = kind_e::hid;
    std::string id;
    // Interfaces with the same group are one physical device.
    std::string device_group;
    std::string port_path;
    hardware_id_t hardware_id;
    std::list<usage_t> usages;
    std::string endpoint_id;
    bd_address_t bd_address{};
    // Builds the interface's I/O; empty when the record has none.
    std::function<std::unique_ptr<RawDeviceIO>()> create_raw_io;
    std::function<std::unique_ptr<HIDDeviceIO>()> create_hid_io;
    // A USB DFU record's I/O to its firmware-update interface.
    std::function<std::unique_ptr<USBIO>()> create_usb_io;
    // A camera record's settings on its video interface (for tests, V4l2VideoSettings over
    // a scripted camera); empty or answering nothing when the camera cannot be opened.
    std::function<std::unique_ptr<IVideoSettings>()> create_video_settings;
    // Thrown by query_hardware_id, to script a bad property.
    std::optional<std::string> query_failure;
};

// The os_interface_t of one scripted record.
std::unique_ptr<os_interface_t> make_scripted_interface(const scripted_interface_t& record,
                                                        const std::string& enumerator_id);

class ScriptedInterfaceEnumerator : public SdkCommonEnumerator {
public:
    explicit ScriptedInterfaceEnumerator(std::string name = "scripted");
    ~ScriptedInterfaceEnumerator() override;

    // Adds the record to the present set and reports it (while started).
    void plug(const scripted_interface_t& record);
    // Removes the record with this id and reports its removal (while started).
    void unplug(const std::string& id);
    // Reports every interface of this source as gone.
    void unplug_all();

    void start_enum() override;
    void stop_enum() override;
    void enumerate() override;

private:
    std::mutex mutex_;
    std::vector<scripted_interface_t> present_;
    // Set from start_enum to stop_enum: changes are then reported from the source's thread.
    bool tracking_ = false;
};

}  // namespace ulvor::dci
