// The components of a Qtil device: the sub-components it lists as active, each a device of
// its own under it, and the voice-prompt partitions of its flash, one component per
// language.

#include <algorithm>

#include "dci/common/device_models.h"
#include "dci/common/enum_names.h"
#include "dci/common/logger.h"
#include "dci/qtil/qtil_component_device.h"
#include "dci/qtil/qtil_device.h"

namespace ulvor::dci {

namespace {

// Category and subcategory that together select the list of active components in
// update_device_components.
constexpr std::uint8_t active_components_category = 0;
constexpr std::uint16_t active_components_subcategory = 0x0300;
// Used in two ways: as the component to ask for when reading the active partition's handle, and as
// the test that a partition holds a voice prompt at all.
constexpr std::uint16_t vp_component = 0x0100;
// Handle value that means "no such partition". It is also the starting value of the active handle,
// so a successful call that leaves the handle untouched ends in the same NoActiveVoiceprompt
// result.
constexpr std::uint16_t no_partition = 0xFFFF;

// The two overloads turn the parser's enums into plain 16-bit numbers, for comparing with the
// constants above and for the hex fields in the log messages.
std::uint16_t raw(Component_Component_e c) { return static_cast<std::uint16_t>(c); }
std::uint16_t raw(Component_Subcomponent_e c) { return static_cast<std::uint16_t>(c); }

}  // namespace

// Works in two passes over the addresses the device lists: first it creates components for
// addresses not yet held, then it removes held components whose address is no longer listed. If
// the list cannot be read, it returns before touching components_, so a failed request never looks
// like every component having gone.
void QtilDevice::update_device_components() {
    std::vector<std::uint16_t> list;
    if (get_pelnarparser_interface().get_sub_component_list(active_components_category, active_components_subcategory,
                                                            list) != result_e::Success) {
        GlobalLogger::error("QtilDevice::update_device_components: failed to get list of active subdevice components");
        return;
    }
    if (list.size() == components_.size()) {
        return;
    }
    // A component is identified by the index in its info, which must equal the address it was
    // requested with. Nothing here sets that index, so get_component_info has to fill it in. A
    // component with a different index would count as unlisted in the second pass and be removed
    // again.
    const auto held = [this](std::uint16_t address) {
        return std::any_of(components_.begin(), components_.end(),
                           [address](const auto& c) { return c->component_info().index == address; });
    };
    for (const auto address : list) {
        // The check reads components_ as it grows, so an address that appears twice in the list
        // gets one component: the first round adds it and the second finds it held.
        if (held(address)) {
            continue;
        }
        std::shared_ptr<QtilComponentDevice> component;
        // A component that cannot be created is skipped and the rest still go ahead. With three
        // listed addresses and one unknown PID, two components are held, and the next update tries
        // the third again.
        if (create_component_device(address, component) == result_e::Success) {
            // Each component is held twice, in components_ and among the nested devices.
            // remove_component_device undoes both, so the two must be kept in step.
            components_.push_back(component);
            add_nested_device(component);
        }
    }
    // The addresses are collected first and removed afterwards, because remove_component_device
    // erases from components_ and erasing the current element would invalidate the iterator of
    // this range loop.
    std::vector<std::uint16_t> gone;
    for (const auto& c : components_) {
        if (std::find(list.begin(), list.end(), c->component_info().index) == list.end()) {
            gone.push_back(c->component_info().index);
        }
    }
    for (const auto address : gone) {
        remove_component_device(address, components_);
    }
}

// Builds the component's info from three sources: the parser gives the component's own data, the
// product name table gives the name for its PID, and this device supplies the vendor. The out
// pointer is assigned only on success, so after an error it still holds whatever the caller put
// there.
result_e QtilDevice::create_component_device(std::uint16_t address, std::shared_ptr<QtilComponentDevice>& out) {
    component_info_t info;
    if (const auto r = get_pelnarparser_interface().get_component_info(address, info); r != result_e::Success) {
        return r;
    }
    const auto& names = product_name_ids();
    // The PID must have a row in product_name_ids(). To support a new component its PID has to be
    // added there, otherwise it is rejected as DeviceUnsupported and never becomes a nested
    // device.
    const auto row = std::find_if(names.begin(), names.end(), [&info](const auto& n) { return n.product_id == info.pid; });
    if (row == names.end()) {
        GlobalLogger::error("QtilDevice::create_component_device: unexpected PID value {:#06x}, fix pid look-up table",
                            info.pid);
        return result_e::DeviceUnsupported;
    }
    // The vendor name and vendor id are taken from this parent device, so a component is always
    // presented with the same vendor as the device it belongs to.
    const auto own = get_hardware_id();
    info.product_name = row->name;
    info.vendor_name = own.vendor_name;
    info.vid = own.vendor_id;
    info.bcd = 0;
    GlobalLogger::info("QtilDevice::create_component_device: Detected nested component [subtype = {:#06x}]",
                       info.subcomponent);
    GlobalLogger::info("QtilDevice::create_component_device: PID: {:#06x}", info.pid);
    GlobalLogger::info("QtilDevice::create_component_device: Upgrade type: {:#06x}", info.upgrade_type);
    GlobalLogger::info("QtilDevice::create_component_device: Status: {:#06x}", info.status);
    GlobalLogger::info("QtilDevice::create_component_device: Connection Interface: {:#06x}", info.interface);
    GlobalLogger::info("QtilDevice::create_component_device: Component Type: {:#06x}", info.component);
    GlobalLogger::info("QtilDevice::create_component_device: SubComponent Type: {:#06x}", info.subcomponent);
    GlobalLogger::info("QtilDevice::create_component_device: Product string: {}", info.product_name);
    GlobalLogger::info("QtilDevice::create_component_device: Serial number: {}", info.serial_number);
    GlobalLogger::info("QtilDevice::create_component_device: Version: {}", info.version.to_string());
    // The component gets a weak pointer to its parent. This device already owns the component
    // through components_, and a shared pointer back would form a cycle that keeps both alive
    // forever.
    out = std::make_shared<QtilComponentDevice>(get_enumerator(), weak_from_this(), info);
    return result_e::Success;
}

// Looks the component up by address in the list passed in, detaches it from the nested devices and
// then drops it from that list. An unknown address changes nothing and gives UnrecognizedResponse.
result_e QtilDevice::remove_component_device(std::uint16_t address,
                                             std::list<std::shared_ptr<QtilComponentDevice>>& list) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [address](const auto& c) { return c->component_info().index == address; });
    if (it == list.end()) {
        GlobalLogger::error("QtilDevice::remove_component_device: component with address {:#06x} was not found in the "
                            "list of components",
                            address);
        return result_e::UnrecognizedResponse;
    }
    // This must be a copy of the shared pointer, not a reference into the list. It keeps the
    // component alive through both removals and stays valid while list.remove erases the element
    // that the iterator points to.
    const auto component = *it;
    GlobalLogger::info("QtilDevice::remove_component_device: Detected nested component [subtype = {:#06x}]", address);
    GlobalLogger::info("QtilDevice::remove_component_device: PID: {:#06x}", component->component_info().pid);
    GlobalLogger::info("QtilDevice::remove_component_device: Product string: {}", component->component_info().product_name);
    remove_nested_device(component);
    list.remove(component);
    return result_e::Success;
}

// Finds the active voice-prompt partition first and reports it, then walks all partitions and adds
// the other voice prompts as inactive. Entries are appended to the vector, which is not cleared,
// and an error during the walk returns with the entries added so far still in it.
result_e QtilDevice::enum_vp_components(std::vector<component_t>& components) {
    if (!supports_vp_components()) {
        GlobalLogger::info("QtilDevice::enum_vp_components: device does not support individually upgradeable voiceprompts");
        return result_e::NoActiveVoiceprompt;
    }
    auto& parser = get_pelnarparser_interface();
    std::uint16_t language = 0;
    if (const auto r = parser.get_vp_language(language); r != result_e::Success) {
        GlobalLogger::error("QtilDevice::enum_vp_components: could not get current vp language [{}]", r);
        return r;
    }
    std::uint16_t active = no_partition;
    auto r = parser.get_active_partition_handle(static_cast<Component_Component_e>(vp_component), active);
    // Only these two results mean that the device lacks the command, and only they lead to the
    // fallback on partition #1. Other errors are returned below as they are, so a failed transfer
    // is not mistaken for a missing command.
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        r = parser.get_partition_handle(1, active);
        if (r == result_e::Success) {
            GlobalLogger::info("QtilDevice::enum_vp_components: device does not support GetActivePartitionHandle, "
                               "default to partition #1, handle: {:#06x}",
                               active);
        } else {
            GlobalLogger::error("QtilDevice::enum_vp_components: could not get partition handle #1, error: {}", r);
        }
    }
    if (r != result_e::Success) {
        return r;
    }
    if (active == no_partition) {
        GlobalLogger::error("QtilDevice::enum_vp_components: device does not have partitions with active voice prompts");
        return result_e::NoActiveVoiceprompt;
    }
    Component_Component_e component{};
    Component_Subcomponent_e subcomponent{};
    std::uint16_t major = 0, minor = 0, patch = 0;
    // These variables are filled again for each partition in the loop below, so the active
    // partition's entry has to be built before the loop starts.
    if (r = parser.get_partition_info(active, component, subcomponent, major, minor, patch); r != result_e::Success) {
        return r;
    }
    // The handle alone does not prove that the partition holds a voice prompt, least of all after
    // the fallback, which takes partition #1 whatever it contains.
    if (raw(component) != vp_component) {
        GlobalLogger::error("QtilDevice::enum_vp_components: device does not have partitions with active voice prompts, "
                            "got {:#06x}, {:#06x}:{:#06x}, {}.{}.{}",
                            active, raw(component), raw(subcomponent), major, minor, patch);
        return result_e::NoActiveVoiceprompt;
    }
    GlobalLogger::info("QtilDevice::enum_vp_components: active VP handle: {:#06x}, {:#06x}:{:#06x}, ver: {}.{}.{}",
                       active, raw(component), raw(subcomponent), major, minor, patch);
    component_type_e type{};
    // For the active partition an unknown language ends the whole call, while in the loop below
    // the same failure skips just that one partition.
    if (!vp_component_subcomponent_to_component_type(raw(component), raw(subcomponent), type)) {
        GlobalLogger::error(
            "QtilDevice::enum_vp_components: invalid component/subcomponent, cannot be converted into fw component");
        return result_e::UnexpectedPartitionTable;
    }
    // Turns a partition into a component entry. The id is that of this device, since the
    // partitions are part of its flash and not devices of their own, and version parts 2, 5 and 1
    // become "2.5.1".
    const auto entry = [this](component_type_e t, std::uint16_t a, std::uint16_t b, std::uint16_t c, bool is_active) {
        auto e = make_component(t);
        e.id = details().device_id();
        e.version = fmt::format("{}.{}.{}", a, b, c);
        e.is_active = is_active;
        e.is_upgradable = true;
        return e;
    };
    // The active voice prompt goes in ahead of the others that this call adds, and it is the one
    // entry marked active.
    components.push_back(entry(type, major, minor, patch, true));
    std::uint16_t count = 0;
    if (r = parser.get_num_partition_handles(count); r != result_e::Success) {
        GlobalLogger::error("QtilDevice::enum_vp_components: could not get the number of partition handles");
        return r;
    }
    // Partitions are numbered from 0. With a count of 3 and the active voice prompt in #1, a #0
    // that holds another component is skipped, #1 is skipped as already reported, and #2 is added
    // as inactive if it holds a voice prompt.
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t handle = 0;
        if (r = parser.get_partition_handle(i, handle); r != result_e::Success) {
            GlobalLogger::error("QtilDevice::enum_vp_components: could not get partition handle #{}", i);
            return r;
        }
        if (r = parser.get_partition_info(handle, component, subcomponent, major, minor, patch); r != result_e::Success) {
            GlobalLogger::error("QtilDevice::enum_vp_components: could not get partition information [# {}] handle: {:#x}",
                                i, handle);
            return r;
        }
        if (raw(component) != vp_component) {
            GlobalLogger::info("QtilDevice::enum_vp_components: #{}: [{:#06x}]: component {:#06x}:{:#06x}, v {}.{}.{}; "
                               "not a VP",
                               i, handle, raw(component), raw(subcomponent), major, minor, patch);
            continue;
        }
        // Compared by handle and not by language, so a second partition with the same language as
        // the active one is still listed, as inactive.
        if (handle == active) {
            GlobalLogger::info("QtilDevice::enum_vp_components: #{}: [{:#06x}]: component {:#06x}:{:#06x}, v {}.{}.{}; "
                               "active VP, already reported",
                               i, handle, raw(component), raw(subcomponent), major, minor, patch);
            continue;
        }
        GlobalLogger::info("QtilDevice::enum_vp_components: #{}: [{:#06x}]: component {:#06x}:{:#06x}, v {}.{}.{}", i,
                           handle, raw(component), raw(subcomponent), major, minor, patch);
        if (!vp_component_subcomponent_to_component_type(raw(component), raw(subcomponent), type)) {
            GlobalLogger::error(
                "QtilDevice::enum_vp_components: Unexpected subcomponent [{:#x}], does not map to a language id",
                raw(subcomponent));
            continue;
        }
        components.push_back(entry(type, major, minor, patch, false));
    }
    return result_e::Success;
}

// Derives the component from the language setting alone, without reading partitions, so the result
// carries no version from the device. The out value is written only on success.
result_e QtilDevice::query_current_vp_component(component_t& out) {
    std::uint16_t language = 0;
    if (const auto r = get_pelnarparser_interface().get_vp_language(language); r != result_e::Success) {
        GlobalLogger::error(
            "QtilDevice::query_current_vp_component: failed to query current voice prompt language on device, error: {}",
            r);
        return r;
    }
    GlobalLogger::debug("QtilDevice::query_current_vp_component: current voice prompt language on device: {:#06x}",
                        language);
    // Language codes 0 to 7 are accepted. The check has to come before the addition below, which
    // would otherwise produce an unrelated component type.
    if (language > 7) {
        GlobalLogger::error(
            "QtilDevice::query_current_vp_component: failed to deduce component from voice prompt language [{:#06x}]",
            language);
        return result_e::UnknownVoicePromptLanguage;
    }
    // Relies on component_type_e listing the voice-prompt languages in the device's code order,
    // starting at VP_English: code 0 gives VP_English and code 3 the third value after it.
    // Reordering that enum would silently change the reported language.
    out = make_component(static_cast<component_type_e>(static_cast<std::int32_t>(component_type_e::VP_English) + language));
    return result_e::Success;
}

}  // namespace ulvor::dci
