#include "dci/enumeration/scripted_source.h"

#include <algorithm>
#include <stdexcept>

#include "dci/common/errors.h"
#include "dci/common/video_settings.h"
#include "dci/enumeration/bluetooth_interface.h"
#include "dci/io/raw_device_io.h"
#include "dci/io/usb_io.h"

namespace ulvor::dci {

namespace {

// The record a scripted interface was made from, whatever its kind.
class ScriptedRecord {
public:
    explicit ScriptedRecord(scripted_interface_t record) : record_(std::move(record)) {}
    virtual ~ScriptedRecord() = default;
    const scripted_interface_t& record() const { return record_; }

protected:
    // The record's I/O maker called, or DeviceRemoved when the record has none.
    template <typename Maker>
    static auto make_io(const Maker& maker, const char* what) {
        if (!maker) {
            throw dci_exception(result_e::DeviceRemoved, std::string("scripted interface has no ") + what);
        }
        return maker();
    }

    scripted_interface_t record_;
};

bool same_group(const scripted_interface_t& a, os_interface_t& other) {
    const auto* b = dynamic_cast<ScriptedRecord*>(&other);
    return b != nullptr && !a.device_group.empty() && a.device_group == b->record().device_group;
}

// A scripted record as an operating-system interface with only the faces its kind has, so
// the map's casts see what a platform record of that kind would offer.
template <typename... Faces>
class ScriptedFaces : public ScriptedRecord, public os_interface_t, public Faces..., public enumerator_interface_t {
public:
    ScriptedFaces(scripted_interface_t record, std::string enumerator_id)
        : ScriptedRecord(std::move(record)), enumerator_id_(std::move(enumerator_id)) {}

    const hardware_id_t& query_hardware_id() override {
        if (record_.query_failure) {
            throw dci_exception(result_e::InvalidParameter, *record_.query_failure);
        }
        hardware_id_ = record_.hardware_id;
        if (record_.kind == scripted_interface_t::kind_e::hid) {
            hardware_id_.usages = record_.usages;
        }
        return hardware_id_;
    }
    const hardware_id_t& get_hardware_id() override { return hardware_id_; }
    std::string description() override { return record_.id; }
    std::string id() override { return record_.id; }
    bool is_same_device(os_interface_t& other) override { return same_group(record_, other); }
    bool is_monitored() override { return true; }
    std::string port_path() override { return record_.port_path; }
    std::string get_enumerator_id() override { return enumerator_id_; }

private:
    std::string enumerator_id_;
    hardware_id_t hardware_id_;
};

class ScriptedAudioEndpoint : public ScriptedFaces<audio_endpoint_interface_t> {
public:
    using ScriptedFaces::ScriptedFaces;
    bool is_monitored() override { return false; }
    std::string get_endpoint_id() override { return record_.endpoint_id; }
};

class ScriptedHid : public ScriptedFaces<hid_interface_t, raw_interface_t> {
public:
    using ScriptedFaces::ScriptedFaces;
    std::list<usage_t> get_usages() override { return record_.usages; }
    std::unique_ptr<HIDDeviceIO> create_hid_io() override { return make_io(record_.create_hid_io, "HID I/O"); }
    std::unique_ptr<RawDeviceIO> create_raw_io() override { return make_io(record_.create_raw_io, "raw I/O"); }
};

// A camera's video interface: only its settings face.
class ScriptedVideo : public ScriptedFaces<video_interface_t> {
public:
    using ScriptedFaces::ScriptedFaces;
    std::unique_ptr<IVideoSettings> create_settings() override {
        return record_.create_video_settings ? record_.create_video_settings() : nullptr;
    }
};

// A USB device in firmware-update mode: only its DFU face.
class ScriptedUsbDfu : public ScriptedFaces<legacy_dfu_interface_t> {
public:
    using ScriptedFaces::ScriptedFaces;
    std::unique_ptr<USBIO> create_usb_io() override { return make_io(record_.create_usb_io, "USB I/O"); }
};

class ScriptedBluetooth : public ScriptedRecord,
                          public CBluetoothInterface,
                          public raw_interface_t,
                          public enumerator_interface_t {
public:
    ScriptedBluetooth(scripted_interface_t record, std::string enumerator_id)
        : ScriptedRecord(record),
          CBluetoothInterface(socket_device, record.hardware_id, record.bd_address, record.hardware_id.product_name,
                              record.id),
          enumerator_id_(std::move(enumerator_id)) {}
    std::string get_enumerator_id() override { return enumerator_id_; }
    // The record's socket I/O, as a Bluetooth source's socket record gives it.
    std::unique_ptr<RawDeviceIO> create_raw_io() override { return make_io(record_.create_raw_io, "raw I/O"); }

private:
    std::string enumerator_id_;
};

}  // namespace

std::unique_ptr<os_interface_t> make_scripted_interface(const scripted_interface_t& record,
                                                        const std::string& enumerator_id) {
    switch (record.kind) {
    case scripted_interface_t::kind_e::audio_endpoint:
        return std::make_unique<ScriptedAudioEndpoint>(record, enumerator_id);
    case scripted_interface_t::kind_e::bluetooth:
        return std::make_unique<ScriptedBluetooth>(record, enumerator_id);
    case scripted_interface_t::kind_e::camera:
        return std::make_unique<ScriptedVideo>(record, enumerator_id);
    case scripted_interface_t::kind_e::usb_dfu:
        return std::make_unique<ScriptedUsbDfu>(record, enumerator_id);
    default:
        return std::make_unique<ScriptedHid>(record, enumerator_id);
    }
}

ScriptedInterfaceEnumerator::ScriptedInterfaceEnumerator(std::string name) : SdkCommonEnumerator(std::move(name)) {}

ScriptedInterfaceEnumerator::~ScriptedInterfaceEnumerator() { stop_thread(); }

void ScriptedInterfaceEnumerator::plug(const scripted_interface_t& record) {
    std::lock_guard lock(mutex_);
    present_.push_back(record);
    if (tracking_) {
        post([this, record] { report_added(make_scripted_interface(record, name())); });
    }
}

void ScriptedInterfaceEnumerator::unplug(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::erase_if(present_, [&](const scripted_interface_t& r) { return r.id == id; });
    if (tracking_) {
        post([this, id] { report_removed(id); });
    }
}

void ScriptedInterfaceEnumerator::unplug_all() {
    std::lock_guard lock(mutex_);
    present_.clear();
    if (tracking_) {
        post([this] { report_enumerator_removed(name()); });
    }
}

void ScriptedInterfaceEnumerator::start_enum() {
    std::vector<scripted_interface_t> present;
    {
        std::lock_guard lock(mutex_);
        tracking_ = true;
        present = present_;
    }
    for (const auto& record : present) {
        report_added(make_scripted_interface(record, name()));
    }
}

void ScriptedInterfaceEnumerator::stop_enum() {
    std::lock_guard lock(mutex_);
    tracking_ = false;
}

void ScriptedInterfaceEnumerator::enumerate() {
    std::vector<scripted_interface_t> present;
    {
        std::lock_guard lock(mutex_);
        present = present_;
    }
    for (const auto& record : present) {
        report_added(make_scripted_interface(record, name()));
    }
}

}  // namespace ulvor::dci
