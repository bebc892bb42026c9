#include <algorithm>
#include <exception>
#include <thread>

#include "dci/common/device_filter.h"
#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/common/retry.h"
#include "dci/device/call_control.h"
#include "dci/device/cdevice.h"
#include "dci/io/raw_device_io.h"
#include "dci/io/usb_io.h"

namespace ulvor::dci {

namespace {

// The search passes of a device's start-up: interfaces of one device arrive one by one.
constexpr int search_retries = 30;
constexpr std::chrono::milliseconds search_delay{100};

bool has_usage(const std::list<usage_t>& usages, const usage_t& usage) {
    return std::find(usages.begin(), usages.end(), usage) != usages.end();
}

}  // namespace

bool CDevice::search_interfaces(const std::function<bool(os_interface_t&)>& accept) {
    Retry retry([this, &accept] {
        bool found = false;
        if (auto enumerator = get_enumerator()) {
            enumerator->for_each_interface(this, [&](os_interface_t& iface) {
                if (!found) {
                    found = accept(iface);
                }
            });
        }
        return found;
    });
    retry.retries = search_retries;
    retry.delay = search_delay;
    retry.message = "I/O interface is not yet there";
    // The interfaces of a device being removed are going, not coming.
    retry.predicates.push_back([this](bool found) { return !found && !removing_; });
    if (search_sleep) {
        retry.sleep = search_sleep;
    }
    const bool found = retry();
    if (!found && removing_) {
        throw dci_exception(result_e::DeviceRemoved, "the device is being removed");
    }
    return found;
}

template <typename IO>
std::unique_ptr<IO> CDevice::open_interface(const std::function<std::unique_ptr<IO>(os_interface_t&)>& open) {
    for (int attempt = 1;; ++attempt) {
        if (removing_) {
            // What its thread would open now it would only hold from the removal.
            throw dci_exception(result_e::DeviceRemoved, "the device is being removed");
        }
        std::unique_ptr<IO> out;
        std::exception_ptr failure;
        search_interfaces([&](os_interface_t& iface) {
            try {
                out = open(iface);
            } catch (const dci_exception&) {
                failure = std::current_exception();
                return true;
            }
            return out != nullptr;
        });
        if (!failure) {
            if (out) {
                opened_ = true;
            }
            return out;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const dci_exception& e) {
            if (opened_ || attempt >= kFirstOpenAttempts || e.code() == result_e::DeviceRemoved) {
                throw;
            }
            GlobalLogger::warning("CDevice: first open of an interface failed with '{}', retrying [{}/{}] after {}",
                                  e.what(), attempt, kFirstOpenAttempts - 1, kFirstOpenRetryDelay);
        }
        (search_sleep ? search_sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })(
            kFirstOpenRetryDelay);
    }
}

std::unique_ptr<HIDDeviceIO> CDevice::create_hid_interface_by_usage(const usage_t& usage) {
    auto out = open_interface<HIDDeviceIO>([&](os_interface_t& iface) -> std::unique_ptr<HIDDeviceIO> {
        auto* hid = dynamic_cast<hid_interface_t*>(&iface);
        if (hid == nullptr || !has_usage(hid->get_usages(), usage)) {
            return nullptr;
        }
        return hid->create_hid_io();
    });
    if (!out) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            fmt::format("Could not find HID I/O interface matching usage page {}", usage));
    }
    return out;
}

std::unique_ptr<RawDeviceIO> CDevice::create_raw_interface_by_usage(const usage_t& usage) {
    auto out = open_interface<RawDeviceIO>([&](os_interface_t& iface) -> std::unique_ptr<RawDeviceIO> {
        auto* raw = dynamic_cast<raw_interface_t*>(&iface);
        if (raw == nullptr) {
            return nullptr;
        }
        // A HID interface has its own usages; another raw interface (a Bluetooth socket)
        // carries the usage it serves in its identity.
        auto* hid = dynamic_cast<hid_interface_t*>(&iface);
        if (!has_usage(hid != nullptr ? hid->get_usages() : iface.get_hardware_id().usages, usage)) {
            return nullptr;
        }
        return raw->create_raw_io();
    });
    if (!out) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            fmt::format("Could not find RAW I/O interface matching usage page {}", usage));
    }
    return out;
}

std::unique_ptr<USBIO> CDevice::create_dfu_interface() {
    auto out = open_interface<USBIO>([&](os_interface_t& iface) -> std::unique_ptr<USBIO> {
        auto* dfu = dynamic_cast<legacy_dfu_interface_t*>(&iface);
        if (dfu == nullptr) {
            return nullptr;
        }
        return dfu->create_usb_io();
    });
    if (!out) {
        throw dci_exception(result_e::DeviceIsInaccessible, "Could not find DFU I/O interface");
    }
    return out;
}

result_e CDevice::wait_for_endpoint(audio_endpoint_e type, const std::function<result_e(audio_endpoint_e)>& query) {
    const auto deadline = std::chrono::steady_clock::now() + endpoint_wait_limit;
    if (!audio_device_) {
        GlobalLogger::debug("CDevice::wait_for_endpoint: Device does not support audio");
        return result_e::FeatureUnsupported;
    }
    for (;;) {
        const result_e r = query(type);
        if (r != result_e::EndpointNotFound) {
            return r;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            GlobalLogger::debug("CDevice::wait_for_endpoint: Timeout waiting for audio endpoint of type '{}'", type);
            return result_e::EndpointNotFound;
        }
        GlobalLogger::debug("CDevice::wait_for_endpoint: Waiting for audio endpoint name");
        (search_sleep ? search_sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); })(
            std::min(search_delay, endpoint_wait_limit));
    }
}

void CDevice::on_adding_audio_endpoint(const std::string& endpoint_id) {
    if (!audio_device_) {
        GlobalLogger::info("CDevice::on_adding_audio_endpoint: interface '{}' is an audio_endpoint_interface_t but no "
                           "audio devices are found",
                           endpoint_id);
        return;
    }
    // The controls call this on the sound system's threads, and may outlive the device.
    auto on_event = [device = weak_from_this(), product = get_product_name()](const enumerator_event_t& event) {
        if (auto live = device.lock()) {
            live->post_audio_event(event);
        } else {
            GlobalLogger::critical("CDevice: device '{}' not present to process audio event", product);
        }
    };
    const result_e r = audio_device_->add_endpoint(endpoint_id, on_event);
    if (r != result_e::Success) {
        GlobalLogger::error("CDevice::on_adding_audio_endpoint: failed to add audio endpoint, res={}", r);
    } else {
        GlobalLogger::info("CDevice::on_adding_audio_endpoint: audio endpoint '{}' successfully added", endpoint_id);
    }
}

void CDevice::remove_audio_endpoint(const std::string& endpoint_id) {
    if (audio_device_) {
        audio_device_->remove_endpoint(endpoint_id);
    }
}

result_e CDevice::get_audio_endpoint_name(audio_endpoint_e type, std::string& out) {
    out.clear();
    return wait_for_endpoint(type, [this, &out](audio_endpoint_e t) { return audio_device_->get_endpoint_name(t, out); });
}

result_e CDevice::get_audio_endpoint_id(audio_endpoint_e type, std::string& out) {
    out.clear();
    return wait_for_endpoint(type, [this, &out](audio_endpoint_e t) { return audio_device_->get_endpoint_id(t, out); });
}

bool CDevice::supports_callcontrol() {
    if (connection_ != device_connection_e::USB) {
        GlobalLogger::debug("CDevice::supports_callcontrol: Call control not supported for connection type '{}'",
                            connection_);
        return false;
    }
    hardware_id_t id = get_hardware_id();
    if (id.vendor_id == ulvor_vendor_id && id.product_id == 0x0074) {
        GlobalLogger::trace("CDevice::supports_callcontrol: Busy light device doesn't support call control");
        return false;
    }
    static const std::shared_ptr<DeviceFilter> filter = DeviceFilter::get_device_filter(2);
    id.usages = get_hid_usages();
    return filter->match(id);
}

std::unique_ptr<CallControl> CDevice::create_callcontrol_interface() {
    const auto id = get_hardware_id();
    if (id.vendor_id != ulvor_vendor_id) {
        throw dci_exception(result_e::DeviceUnsupported, "Not supported vendor id");
    }
    const auto p = id.product_id;
    std::uint8_t in = 0;
    std::uint8_t out = 0;
    bool flag = false;
    if (contains_product_id(qtil_product_ids, p) || contains_product_id(cxnt_product_ids, p)) {
        in = out = 2;
    } else if (contains_product_id(trennic_base_product_ids, p)) {
        in = out = 5;
        flag = !has_usage(get_hid_usages(), usage_t{0xFFFF, 1});
        GlobalLogger::info("CDevice need_trennic_hack = {}", flag);
    } else if (contains_product_id(rtx_product_ids, p)) {
        in = 4;
        out = 5;
    } else if (contains_product_id(zoltrik_product_ids_1, p) || contains_product_id(zoltrik_product_ids_2, p) ||
               contains_product_id(zoltrik_product_ids_3, p)) {
        in = out = 2;
    } else {
        GlobalLogger::info("Could not use predefined report IDs, attempt to auto-detect");
    }
    return create_callcontrol_interface_with_report_ids(in, out, flag);
}

std::unique_ptr<CallControl> CDevice::create_callcontrol_interface_with_report_ids(std::uint8_t input_id,
                                                                                   std::uint8_t output_id, bool flag) {
    const std::uint16_t page = flag ? 0xFF58 : 0xFFFF;
    auto io = open_interface<HIDDeviceIO>([&](os_interface_t& iface) -> std::unique_ptr<HIDDeviceIO> {
        auto* hid = dynamic_cast<hid_interface_t*>(&iface);
        if (hid == nullptr) {
            return nullptr;
        }
        for (const auto& usage : hid->get_usages()) {
            GlobalLogger::info("CDevice::create_callcontrol_interface: {}", usage);
            if (usage.usage_page == page && usage.usage == 1) {
                return hid->create_hid_io();
            }
        }
        return nullptr;
    });
    if (!io) {
        throw dci_exception(result_e::DeviceIsInaccessible, "Could not find CallControl interface");
    }
    return std::make_unique<CCallControl>(std::move(io), input_id, output_id, flag);
}

}  // namespace ulvor::dci
