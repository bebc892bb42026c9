#include "dci/camera/xandrel_device.h"

#include <random>
#include <thread>

#include <fmt/format.h>

#include "dci/camera/xandrel_settings.h"
#include "dci/common/checksum.h"
#include "dci/common/deferred_call.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/video_settings.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {

namespace {

constexpr usage_t xandrel_usage{0xFFC0, 0x0001};
constexpr std::chrono::milliseconds status_poll_interval{1000};
constexpr std::chrono::milliseconds reboot_wait{30000};
// The pause between looks at the nodes of a camera that is coming back.
constexpr std::chrono::milliseconds returning_poll{100};
constexpr std::uint32_t transfer_percent = 80;

// How many status polls the flashing may take, by product.
int poll_budget(std::uint16_t product_id) {
    switch (product_id) {
    case 0x0602:
        return 180;
    case 0x0600:
    case 0x0601:
        return 60;
    default:
        GlobalLogger::critical("unexpected PID");
        return 300;
    }
}

[[noreturn]] void fail(result_e code, const std::string& text) { throw dci_exception(code, text); }

}  // namespace

XandrelDevice::XandrelDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                             const internal_device_details_t& details)
    : CDevice(std::move(enumerator), details, device_family_e::Xandrel, 0, device_connection_e::USB) {}

device_capabilities_t XandrelDevice::get_device_capabilities() {
    device_capabilities_t c;
    c.video_capture = true;
    const auto pid = get_product_id();
    if (pid == 0x0600 || pid == 0x0601) {
        c.audio_capture = true;
    } else if (pid != 0x0602) {
        GlobalLogger::critical("XandrelDevice::get_device_capabilities: missing to handle device with pid '{}'", pid);
    }
    return c;
}

std::shared_ptr<FirmwareUpdate> XandrelDevice::get_fwupdate_interface() {
    GlobalLogger::trace("[{}]: {}", get_usb_serial_number(), "XandrelDevice::get_fwupdate_interface");
    return keep_firmware_update([this] {
        auto self = std::static_pointer_cast<XandrelDevice>(std::shared_ptr<CDevice>(weak_from_this()));
        return std::make_shared<XandrelFirmwareUpdate>(self);
    });
}

std::unique_ptr<DeviceSettings> XandrelDevice::create_settings_interface() {
    const unsigned joins = capture_joins_.load();
    std::unique_ptr<IVideoSettings> video;
    try {
        video = create_video_settings_interface();
    } catch (const dci_exception& e) {
        if (e.code() == result_e::DeviceIsInaccessible) {
            read_without_capture_node_ = true;
            // A node that joined during the search, after its last look, is asked about
            // here: the join itself may have come before this reading was marked.
            if (capture_joins_.load() != joins) {
                read_again_if_read_without_capture_node();
            }
        }
        throw;
    }
    return std::make_unique<XandrelSettings>(std::shared_ptr<CDevice>(weak_from_this()), std::move(video));
}

std::unique_ptr<HIDDeviceIO> XandrelDevice::create_io_interface() { return create_hid_interface_by_usage(xandrel_usage); }

std::shared_ptr<XandrelProtocol> XandrelDevice::get_protocol() {
    std::lock_guard lock(mutex_);
    if (!protocol_) {
        protocol_ = std::make_shared<XandrelProtocol>(std::shared_ptr<HIDDeviceIO>(create_io_interface()));
    }
    return protocol_;
}

void XandrelDevice::invalidate_io_interfaces() {
    CDevice::invalidate_io_interfaces();
    std::lock_guard lock(mutex_);
    protocol_.reset();
}

bool XandrelDevice::has_capture_node() {
    bool found = false;
    if (auto enumerator = get_enumerator()) {
        enumerator->for_each_interface(this, [&found](os_interface_t& iface) {
            found = found || dynamic_cast<video_interface_t*>(&iface) != nullptr;
        });
    }
    return found;
}

void XandrelDevice::capture_node_joined() {
    ++capture_joins_;
    read_again_if_read_without_capture_node();
}

void XandrelDevice::read_again_if_read_without_capture_node() {
    // An update waits for the whole camera itself, and its end reads a camera that came
    // back again; a reading it left without the node is asked again at the next join.
    if (is_going_away() || is_updating() || !read_without_capture_node_.exchange(false)) {
        return;
    }
    GlobalLogger::info("XandrelDevice: the capture node of '{}' joined after the camera was read without it, reading "
                       "it again",
                       get_product_name());
    std::weak_ptr<CDevice> weak = weak_from_this();
    task_queue().post([weak] {
        if (auto d = weak.lock()) {
            d->run_initial_queries();
        }
    });
}

void XandrelDevice::query_details() {
    const std::uint16_t bcd = get_version_number();
    const FirmwareVersion version = FirmwareVersion::xandrel(bcd);
    details().set_firmware_version(version);
    GlobalLogger::debug("XandrelDevice::query_details: bcd: {:#06x}, fw_version: '{}'", bcd, version.to_string());
}

// XandrelFirmwareUpdate

XandrelFirmwareUpdate::XandrelFirmwareUpdate(std::shared_ptr<XandrelDevice> device)
    : CFirmwareUpdate(device), xandrel_(device.get()) {}

std::chrono::milliseconds XandrelFirmwareUpdate::get_status_poll_interval() const { return status_poll_interval; }

std::chrono::milliseconds XandrelFirmwareUpdate::get_return_wait() const { return reboot_wait; }

std::shared_ptr<XandrelProtocol> XandrelFirmwareUpdate::wait_for_whole_camera(
    std::chrono::steady_clock::time_point deadline) {
    // The camera's nodes come back one at a time, in no set order: the first one ends the
    // wait for its return, and the rest of that wait is for the update interface and the
    // capture node, both of which the camera needs before it counts as back. A camera that
    // is shut down or removed for good meanwhile ends the wait at once.
    std::shared_ptr<XandrelProtocol> protocol;
    for (;;) {
        if (!protocol) {
            try {
                protocol = xandrel_->get_protocol();
            } catch (const dci_exception& e) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    GlobalLogger::error("XandrelFirmwareUpdate::perform_actual_firmware_update: device failed to "
                                        "create io interface after reboot, exception error '{}', message '{}'",
                                        e.code(), e.message());
                    fail(result_e::DeviceDidNotReturn, "Device failed to create io interface after reboot");
                }
            }
        }
        if (protocol && xandrel_->has_capture_node()) {
            return protocol;
        }
        if (xandrel_->is_going_away()) {
            fail(result_e::DeviceDidNotReturn, "The camera was shut down or removed while its return was waited for");
        }
        if (protocol && std::chrono::steady_clock::now() >= deadline) {
            // Back on the bus, its update interface answering: the update fails, but the
            // camera stays, to be read again as it is once its capture node joins.
            fail(result_e::DeviceIsInaccessible, "Device came back from its reboot without its capture node");
        }
        std::this_thread::sleep_for(returning_poll);
    }
}

void XandrelFirmwareUpdate::send_packet_loop(XandrelProtocol& protocol, const std::vector<std::uint8_t>& image,
                                             std::uint8_t transfer_id, UpdateProgress& progress) {
    const std::size_t payload = protocol.max_payload();
    const auto count = static_cast<std::uint32_t>((image.size() + payload - 1) / payload);
    std::size_t sent = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t n = std::min(payload, image.size() - sent);
        const std::vector<std::uint8_t> data(image.begin() + static_cast<std::ptrdiff_t>(sent),
                                             image.begin() + static_cast<std::ptrdiff_t>(sent + n));
        const auto send = [&] { return protocol.send_firmware_packet(data, i, count, transfer_id); };
        // With its last packet the camera holds the image whole, and any answer from then on
        // may be its last: its leaving the bus is waited for as its restart.
        const result_e r = i + 1 == count ? xandrel_->restarting_exchange(1, send) : send();
        if (r != result_e::Success) {
            fail(r, "XandrelFirmwareUpdate::send_packet_loop: send firmware packet failed");
        }
        sent += n;
        progress.set_percent(static_cast<std::uint32_t>(sent * transfer_percent / image.size()), true);
    }
    GlobalLogger::info("XandrelFirmwareUpdate::send_packet_loop: completed");
}

void XandrelFirmwareUpdate::perform_actual_firmware_update(FirmwareBundle& bundle, const fw_update_options_t& options,
                                                           UpdateProgress& progress) {
    const component_t component = xandrel_->make_component(component_type_e::Firmware);
    const FirmwareVersion current = xandrel_->details().firmware_version();
    if (is_update_required(component, current.to_string(), bundle, options, true)) {
        return;
    }
    GlobalLogger::trace("XANDRELFirmwareUpdate::perform_actual_firmware_update");
    auto protocol = xandrel_->get_protocol();
    const auto image = bundle.get_component(xandrel_->get_firmware_component());
    if (!image) {
        fail(result_e::FirmwareBundleInvalid,
             "XANDRELFirmwareUpdate::perform_actual_firmware_update: Invalid firmware bundle");
    }

    progress.start_component(component);
    xandrel_->enter_maintenance();
    result_e result = result_e::GenericFailure;
    deferred_call guard([this, &result, &progress] {
        if (result == result_e::Success) {
            xandrel_->exit_maintenance();
            progress.complete_component(result_e::Success, fw_update_status_e::UpdatedWithoutReboot);
            progress.set_completed();
        } else if (result == result_e::DeviceRemoved || result == result_e::DeviceDidNotReturn) {
            xandrel_->set_state(device_state_e::Removed);
        } else {
            xandrel_->exit_maintenance();
        }
    });
    const auto step = [&result](result_e r, const char* what) {
        result = r;
        if (r != result_e::Success) {
            fail(r, fmt::format("XandrelFirmwareUpdate::perform_actual_firmware_update: {}, error '{}'", what, r));
        }
    };
    try {
        std::random_device device;
        const auto transfer_id = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(device));

        step(protocol->enter_update_mode(), "start upgrade mode failed");
        step(protocol->probe_update_mode(), "probe for update mode failed");
        std::uint8_t digest[16] = {};
        if (!md5_digest(image->data(), static_cast<std::uint32_t>(image->size()), digest)) {
            fail(result_e::GenericFailure, "XandrelFirmwareUpdate::perform_actual_firmware_update: calc_md5 failed");
        }
        std::string name;
        for (const auto b : digest) {
            name += fmt::format("{:02x}", b);
        }
        name = fmt::format("{}_{}", name, transfer_id);
        const auto size = static_cast<std::uint32_t>(image->size());
        step(protocol->send_firmware_info(name, size, transfer_id), "send firmware info failed");
        step(protocol->send_firmware_md5(digest, size, transfer_id), "send firmware md5 failed");
        step(protocol->commit_update(), "send commit failed");
        // Every answer from the last data packet on may be the camera's last: it restarts as
        // soon as it has said that flashing is finished, and one pulled once it holds the image
        // whole is back running what it says. Its restart is expected from that packet on, so
        // that its leaving the bus before this thread has read an answer keeps it for its
        // return; an update that ends without the answer that flashing is finished takes the
        // expectation back.
        deferred_call not_restarting([this] { xandrel_->clear_reboot_requested(); });
        send_packet_loop(*protocol, *image, transfer_id, progress);

        progress.set_text_stage_percent("Firmware uploaded, waiting for completion (flash)",
                                        fw_update_stage_e::Activation, 0, false);
        int budget = poll_budget(xandrel_->get_product_id());
        std::uint8_t status = 0;
        do {
            int percent = -1;
            const result_e r = protocol->get_update_status(status, percent);
            GlobalLogger::debug("XandrelFirmwareUpdate::perform_actual_firmware_update: status={}", status);
            if (r == result_e::DeviceRemoved) {
                // It left with the image taken whole (before it flashed, or as it restarted, its
                // answer that flashing is finished lost): it is waited for, and what it says
                // when back is the outcome.
                GlobalLogger::info("XandrelFirmwareUpdate::perform_actual_firmware_update: the camera left while "
                                   "flashing was polled, waiting for it as restarting");
                status = static_cast<std::uint8_t>(xandrel_status_e::finish);
                break;
            }
            if (r != result_e::Success) {
                result = result_e::FirmwareActivationFailed;
                fail(result_e::FirmwareActivationFailed,
                     fmt::format("XandrelFirmwareUpdate::perform_actual_firmware_update: get status failed, error "
                                 "'{}'",
                                 r));
            }
            --budget;
            if (status == static_cast<std::uint8_t>(xandrel_status_e::in_progress)) {
                std::this_thread::sleep_for(get_status_poll_interval());
            }
            if (status == static_cast<std::uint8_t>(xandrel_status_e::finish)) {
                percent = 100;
            }
            if (status == static_cast<std::uint8_t>(xandrel_status_e::finish) || percent != -1) {
                progress.set_text_and_percent("Firmware flashing is in progress",
                                              static_cast<std::uint32_t>(percent * 20 / 100 + 80), true);
            }
        } while (status == static_cast<std::uint8_t>(xandrel_status_e::in_progress) && budget > 0);

        if (budget <= 0 && status != static_cast<std::uint8_t>(xandrel_status_e::finish)) {
            result = result_e::FirmwareUpgradeCompleteTimedOut;
            fail(result, fmt::format("XandrelFirmwareUpdate::perform_actual_firmware_update: timeout, expected to "
                                     "receive status finish, got status={:#04x}",
                                     status));
        }
        if (status == static_cast<std::uint8_t>(xandrel_status_e::nak)) {
            result = result_e::FirmwareVerificationFailed;
            fail(result, "XandrelFirmwareUpdate::perform_actual_firmware_update: command('update status'), failed "
                         "with NAK (not implemented)");
        }
        if (status != static_cast<std::uint8_t>(xandrel_status_e::finish)) {
            result = result_e::UnrecognizedResponse;
            fail(result, fmt::format("XandrelFirmwareUpdate::perform_actual_firmware_update: didn't receive "
                                     "xandrel_status_e::finish(0x07), got status={:#04x}",
                                     status));
        }

        not_restarting.release();
        progress.set_text_stage_percent("Waiting for device to reenumerate",
                                        fw_update_stage_e::WaitingForDeviceToReenumerate, 0, false);
        result = result_e::DeviceDidNotReturn;
        const auto deadline = std::chrono::steady_clock::now() + get_return_wait();
        xandrel_->wait_for_fwu_reboot(get_return_wait(), CDevice::fwu_reboot_expectation_e::RebootAndReturn);
        protocol = wait_for_whole_camera(deadline);
        // A camera pulled before it flashed is back running the release it ran: what it says
        // it runs is the outcome.
        const FirmwareVersion back = FirmwareVersion::xandrel(xandrel_->get_version_number());
        if (const auto offered = release_not_taken(component, current, back, bundle); !offered.empty()) {
            result = result_e::DeviceRejectedFirmware;
            fail(result, fmt::format("XandrelFirmwareUpdate::perform_actual_firmware_update: the camera came back at "
                                     "{}, not at {}",
                                     back.to_string(), offered));
        }
        if (const result_e r = protocol->acknowledge_update(); r != result_e::Success) {
            result = result_e::FirmwareVerificationFailed;
            fail(result, fmt::format("Firmware activation failed, error '{}'", r));
        }
        result = result_e::Success;
    } catch (const dci_exception& e) {
        result = e.code();
        throw;
    }
}

}  // namespace ulvor::dci
