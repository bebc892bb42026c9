/*
 * The enumerator counts calls of for_each_interface and visits its list only once enough earlier
 * calls have gone by; its other overrides do nothing or answer Success. The device replaces its
 * search pause with an empty function, so a search that repeats its passes reaches the late
 * interfaces without real waiting. A test fills the interface list, then can read the pass counter
 * to see how often the search looked.
 */
#pragma once
// For tests of the interface searches: an enumerator whose interfaces show up only after
// a number of search passes, and a USB device of the maker that only searches them,
// without pausing between passes.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "dci/device/cdevice.h"

namespace ulvor::dci::test {

class SearchedInterfaces : public EnumerationDeviceInterface {
public:
    explicit SearchedInterfaces(int passes_before = 0) : passes_before(passes_before) {}
    void send_event(const enumerator_event_t&, std::shared_ptr<CDevice>) override {}
    result_e apply_device_filter(const hardware_id_t&) override { return result_e::Success; }
    void remove_nested_device(std::shared_ptr<CDevice>) override {}
    void add_nested_device(std::shared_ptr<CDevice>) override {}
    void check_and_cleanup_removed_device(std::shared_ptr<CDevice>) override {}
    void for_each_interface(CDevice*, const std::function<void(os_interface_t&)>& visitor) override {
        // The counter rises on every call, also after the interfaces appear. With passes_before =
        // 2 the first two calls see 0 and 1 and visit nothing; the third sees 2 and visits all.
        // The default 0 visits from the first call.
        if (passes++ >= passes_before) {
            for (auto& i : interfaces) {
                visitor(*i);
            }
        }
    }

    // Owned here; a visitor gets a plain reference, which is valid only while the entry stays in
    // this list.
    std::vector<std::unique_ptr<os_interface_t>> interfaces;
    int passes = 0;
    int passes_before;
};

class SearchingDevice : public CDevice {
public:
    // The enumerator is held weakly, so the test must keep its own shared_ptr to it for as long as
    // the device needs it.
    SearchingDevice(std::weak_ptr<EnumerationDeviceInterface> e, std::uint16_t pid,
                    device_family_e family = device_family_e::Qtil)
        : CDevice(std::move(e), internal_device_details_t(hardware_id_t{0x1395, pid, 0, {}, "", "", ""}), family, 1,
                  device_connection_e::USB) {
        search_sleep = [](std::chrono::milliseconds) {};
    }
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
};

}  // namespace ulvor::dci::test
