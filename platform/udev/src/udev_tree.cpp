/*
 * Answers questions about sysfs devices through libudev, copying what it finds into plain structs
 * and strings that outlive the libudev objects. Lookups by syspath go through `device`, which
 * opens the node afresh for a plain tree or takes it from the map `read_` for a snapshot. Listings
 * scan by subsystem and optional filters, then pass each path found through the same lookup. A
 * node that can't be opened gives an empty optional, or is left out of a list.
 */
#include <libudev.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_map>

#include "platform/udev/device_tree.h"

namespace ulvor::platform::udev {

namespace {

// One overload per libudev type, so that a single deleter serves every `handle_t`. The keyword in
// `struct udev` is needed: inside this namespace plain `udev` names the namespace.
struct udev_deleter {
    void operator()(struct udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
};

template <typename T>
using handle_t = std::unique_ptr<T, udev_deleter>;

// libudev returns null for a value the device lacks, and a std::string must not be built from
// null. Absent and empty values therefore look the same to callers.
std::string text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

// Parses sysfs hex text without a prefix: "002d" gives 0x002D. Null or text with no leading hex
// digits gives 0, and the cast keeps only the low 16 bits, so "12345" would give 0x2345.
std::uint16_t hex16(const char* value) {
    if (value == nullptr) {
        return 0;
    }
    return static_cast<std::uint16_t>(std::strtoul(value, nullptr, 16));
}

node_t node_of(udev_device* d) {
    return {text(udev_device_get_syspath(d)), text(udev_device_get_subsystem(d)), text(udev_device_get_sysname(d)),
            text(udev_device_get_devnode(d))};
}

// A device of the tree: owned by the caller for a plain tree, by the tree for a snapshot.
class device_ref_t {
public:
    device_ref_t(udev_device* d, bool owned) : d_(d), owned_(owned) {}
    ~device_ref_t() {
        if (owned_ && d_ != nullptr) {
            udev_device_unref(d_);
        }
    }
    // A copy of an owning reference would drop the same libudev reference twice.
    device_ref_t(const device_ref_t&) = delete;
    device_ref_t& operator=(const device_ref_t&) = delete;
    udev_device* get() const { return d_; }
    explicit operator bool() const { return d_ != nullptr; }

private:
    udev_device* d_;
    bool owned_;
};

class UdevTree : public DeviceTree {
public:
    explicit UdevTree(bool snapshot) : udev_(udev_new()), snapshot_(snapshot) {
        if (!udev_) {
            throw std::system_error(errno, std::generic_category(), "udev_new");
        }
    }

    std::vector<node_t> list(const std::string& subsystem) override {
        return list_matching(subsystem, nullptr, nullptr, nullptr);
    }

    std::vector<node_t> list_usb_interfaces(const std::string& attribute, const std::string& value) override {
        // An interface's name is its device's and its own number joined by a colon
        // ("1-2.3:1.0"); a device's ("1-2.3", "usb1") has none.
        return list_matching("usb", attribute.c_str(), value.c_str(), "*:*");
    }

    std::optional<node_t> node(const std::string& syspath) override {
        const auto d = device(syspath);
        if (!d) {
            return std::nullopt;
        }
        return node_of(d.get());
    }

    std::optional<usb_device_t> usb_device_of(const std::string& syspath) override {
        const auto d = device(syspath);
        if (!d) {
            return std::nullopt;
        }
        // The parent search starts above the node itself, so a node that already is the USB device
        // has to be recognised first. An interface such as "1-3:1.0" shares the subsystem but not
        // the devtype, and takes the search to reach "1-3".
        udev_device* usb = nullptr;
        if (text(udev_device_get_subsystem(d.get())) == "usb" &&
            text(udev_device_get_devtype(d.get())) == "usb_device") {
            usb = d.get();
        } else {
            // Owned by `d`; not unreferenced separately.
            usb = udev_device_get_parent_with_subsystem_devtype(d.get(), "usb", "usb_device");
        }
        if (usb == nullptr || udev_device_get_sysattr_value(usb, "idVendor") == nullptr) {
            return std::nullopt;
        }
        usb_device_t out;
        out.syspath = text(udev_device_get_syspath(usb));
        out.port_path = text(udev_device_get_sysname(usb));
        out.vendor_id = hex16(udev_device_get_sysattr_value(usb, "idVendor"));
        out.product_id = hex16(udev_device_get_sysattr_value(usb, "idProduct"));
        out.version = hex16(udev_device_get_sysattr_value(usb, "bcdDevice"));
        out.manufacturer = text(udev_device_get_sysattr_value(usb, "manufacturer"));
        out.product = text(udev_device_get_sysattr_value(usb, "product"));
        out.serial = text(udev_device_get_sysattr_value(usb, "serial"));
        return out;
    }

    std::optional<std::string> attribute(const std::string& syspath, const std::string& name, bool parent) override {
        const auto d = device(syspath);
        if (!d) {
            return std::nullopt;
        }
        // The parent belongs to `d`, so it is not unreferenced here and must not be used after `d`
        // goes.
        udev_device* target = parent ? udev_device_get_parent(d.get()) : d.get();
        if (target == nullptr) {
            return std::nullopt;
        }
        // libudev caches the value in the device object, so a snapshot, which keeps that object,
        // repeats the first value read.
        const char* value = udev_device_get_sysattr_value(target, name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    }

    std::optional<std::vector<std::uint8_t>> binary_attribute(const std::string& syspath, const std::string& name,
                                                              bool parent) override {
        const auto d = device(syspath);
        if (!d) {
            return std::nullopt;
        }
        udev_device* target = parent ? udev_device_get_parent(d.get()) : d.get();
        // A slash would turn the name into a longer path, such as "../x", so it gives nothing.
        if (target == nullptr || name.find('/') != std::string::npos) {
            return std::nullopt;
        }
        // Read from the file because a C string would end at the first zero byte, which binary
        // data may hold. This bypasses libudev's cache, so even a snapshot reads the contents
        // anew; an empty file gives an empty vector, not nullopt.
        std::ifstream file(text(udev_device_get_syspath(target)) + "/" + name, std::ios::binary);
        if (!file) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    // A null `attribute` or `sysname` leaves that filter out; those given must match together with
    // the subsystem. libudev takes `value` and `sysname` as glob patterns, so "[fF][eE]" matches
    // "fe".
    std::vector<node_t> list_matching(const std::string& subsystem, const char* attribute, const char* value,
                                      const char* sysname) {
        std::vector<node_t> nodes;
        handle_t<udev_enumerate> e(udev_enumerate_new(udev_.get()));
        if (!e) {
            return nodes;
        }
        udev_enumerate_add_match_subsystem(e.get(), subsystem.c_str());
        if (attribute != nullptr) {
            udev_enumerate_add_match_sysattr(e.get(), attribute, value);
        }
        if (sysname != nullptr) {
            udev_enumerate_add_match_sysname(e.get(), sysname);
        }
        udev_enumerate_scan_devices(e.get());
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
            // A device may vanish between the scan and this lookup; it is then skipped.
            if (const auto d = device(udev_list_entry_get_name(entry))) {
                nodes.push_back(node_of(d.get()));
            }
        }
        return nodes;
    }

    // The node at syspath: read now for a plain tree; once, and then kept, for a snapshot.
    device_ref_t device(const std::string& syspath) {
        if (!snapshot_) {
            return {udev_device_new_from_syspath(udev_.get(), syspath.c_str()), true};
        }
        auto it = read_.find(syspath);
        if (it == read_.end()) {
            handle_t<udev_device> d(udev_device_new_from_syspath(udev_.get(), syspath.c_str()));
            // A failed open is kept as null too, so a path once found missing stays missing for
            // this snapshot, even if the device arrives later.
            it = read_.emplace(syspath, std::move(d)).first;
        }
        return {it->second.get(), false};
    }

    // Declared first, so that the devices kept go before their context.
    handle_t<struct udev> udev_;
    bool snapshot_;
    // Keyed by syspath. Lookups insert here without a lock, so calls on one snapshot must not
    // overlap.
    std::unordered_map<std::string, handle_t<udev_device>> read_;
};

}  // namespace

std::unique_ptr<DeviceTree> open_udev_tree() { return std::make_unique<UdevTree>(false); }

// Kept nodes are dropped only with the tree, so newer state needs a new snapshot.
std::unique_ptr<DeviceTree> open_udev_snapshot() { return std::make_unique<UdevTree>(true); }

}  // namespace ulvor::platform::udev
