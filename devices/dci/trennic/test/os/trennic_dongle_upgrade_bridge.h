#pragma once
// Puts the simulated Qtil upgrade service behind the simulated base's USB-A port: the
// tunnel's 03 09 (set feature), 03 02 (get feature) and 03 04 (output report) reach the
// service's HID interface, and what the service sends in its input reports comes back as
// 03 05 reports of the base. When the service reboots into its new image, the bridge
// opens the new interface and the base counts one reboot of its USB-A device.
// One thread reads the service's input reports for the bridge's lifetime.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../../../qtil/test/os/qtil_upgrade_service.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {

class TrennicDongleUpgradeBridge {
public:
    TrennicDongleUpgradeBridge(TrennicBaseSimulator& sim, test::QtilUpgradeService& service)
        : sim_(sim), service_(service) {
        open();
        sim_.with_dongle([this](TrennicSimDongle& d) {
            d.handlers[0x09] = [this, &d](const sim_bytes_t& p) -> std::optional<sim_bytes_t> {
                const auto handle = current();
                if (handle) {
                    handle->set_feature(sim_bytes_t(p.begin() + 2, p.end()));
                }
                follow_reboot(d);
                return std::nullopt;
            };
            d.handlers[0x02] = [this](const sim_bytes_t& p) -> std::optional<sim_bytes_t> {
                sim_bytes_t report(p.begin() + 2, p.end());
                const auto handle = current();
                std::size_t received = 0;
                if (!handle || report.empty() || handle->get_feature(report, received)) {
                    return std::nullopt;
                }
                sim_bytes_t answer{0x03, 0x02};
                answer.insert(answer.end(), report.begin(), report.end());
                return answer;
            };
            d.handlers[0x04] = [this, &d](const sim_bytes_t& p) -> std::optional<sim_bytes_t> {
                const auto handle = current();
                std::size_t written = 0;
                const bool sent =
                    handle && !handle->write(sim_bytes_t(p.begin() + 2, p.end()), std::chrono::milliseconds(1000), written);
                follow_reboot(d);
                return sent ? std::optional<sim_bytes_t>(sim_bytes_t{0x03, 0x04}) : std::nullopt;
            };
        });
        reader_ = std::thread([this] { read_loop(); });
    }
    ~TrennicDongleUpgradeBridge() {
        stop_ = true;
        reader_.join();
        sim_.with_dongle([](TrennicSimDongle& d) {
            d.handlers.erase(0x09);
            d.handlers.erase(0x02);
            d.handlers.erase(0x04);
        });
    }
    TrennicDongleUpgradeBridge(const TrennicDongleUpgradeBridge&) = delete;
    TrennicDongleUpgradeBridge& operator=(const TrennicDongleUpgradeBridge&) = delete;

private:
    using handle_t = std::shared_ptr<platform::hid::HidDevice>;

    void open() {
        std::error_code e;
        auto device = service_.device();
        handle_t handle(device->open(e).release());
        std::lock_guard lock(mutex_);
        if (handle_) {
            draining_.push_back(handle_);
        }
        handle_ = std::move(handle);
        device_ = std::move(device);
    }
    handle_t current() {
        std::lock_guard lock(mutex_);
        return handle_;
    }
    // The service rebooted while answering: the new interface replaces the old one, whose
    // last reports are still read, and the base counts the reboot.
    void follow_reboot(TrennicSimDongle& dongle) {
        bool rebooted = false;
        {
            std::lock_guard lock(mutex_);
            rebooted = service_.device() != device_;
        }
        if (rebooted) {
            open();
            ++dongle.reboots;
        }
    }

    void read_loop() {
        sim_bytes_t buffer(64);
        while (!stop_) {
            handle_t handle;
            bool draining = false;
            {
                std::lock_guard lock(mutex_);
                draining = !draining_.empty();
                handle = draining ? draining_.front() : handle_;
            }
            if (!handle) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::size_t received = 0;
            const std::error_code e = handle->read(buffer, std::chrono::milliseconds(20), received);
            if (!e && received > 0) {
                sim_.push_dongle_input(sim_bytes_t(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(received)));
            } else if (e && e != std::errc::timed_out && draining) {
                std::lock_guard lock(mutex_);
                draining_.erase(draining_.begin());
            }
        }
    }

    TrennicBaseSimulator& sim_;
    test::QtilUpgradeService& service_;
    std::mutex mutex_;
    std::shared_ptr<platform::sim::VirtualHidDevice> device_;
    handle_t handle_;
    std::vector<handle_t> draining_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace ulvor::dci::testing
