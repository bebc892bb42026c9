#pragma once
// Follows BlueZ on the system bus, so that its devices need not be read over and over:
// adapters coming and going and devices that come already connected or go (the object
// manager's InterfacesAdded and InterfacesRemoved), a device connecting or disconnecting
// (Connected in a device's PropertiesChanged), and BlueZ itself starting or stopping (its
// name changing owner). Each calls `changed`, with no argument: the caller reads what it
// needs. Other changes, such as a signal strength while BlueZ scans, are not passed on.
// The watch has one thread, which sleeps on the bus between signals; `changed` runs there
// and must not block for long.
#include <functional>
#include <memory>

namespace ulvor::platform::bluetooth {

class BluezWatch {
public:
    explicit BluezWatch(std::function<void()> changed);
    // Stops following and joins the thread; `changed` is not called after it returns.
    ~BluezWatch();
    BluezWatch(const BluezWatch&) = delete;
    BluezWatch& operator=(const BluezWatch&) = delete;

    // False when the system bus could not be opened or would not route BlueZ's signals to
    // the watch: nothing is followed then.
    bool following() const;

private:
    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace ulvor::platform::bluetooth
