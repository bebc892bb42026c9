#include "dci/qtil/qtil_bluetooth.h"

#include "dci/common/enum_names.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/qtil/qtil_pelnar_parser.h"

namespace ulvor::dci {

QtilBluetooth::QtilBluetooth(IQtilPelnarParser& parser, bool pairing_list_management)
    : parser_(&parser), pairing_list_management_(pairing_list_management) {}

QtilBluetooth::QtilBluetooth(std::shared_ptr<void> owner, IQtilPelnarParser& parser, bool pairing_list_management)
    : owner_(std::move(owner)), parser_(&parser), pairing_list_management_(pairing_list_management) {}

result_e QtilBluetooth::is_pairing_list_management_supported(bool& supported) {
    supported = pairing_list_management_;
    GlobalLogger::info("QtilBluetooth::is_pairing_list_management_supported: Pairing list management is {}",
                       supported ? "supported" : "unsupported");
    return result_e::Success;
}

result_e QtilBluetooth::get_pairing_list(pairing_list_t& list) {
    if (!pairing_list_management_) {
        GlobalLogger::info("QtilBluetooth::get_pairing_list: Device doesn't support pairing list management");
        return result_e::FeatureUnsupported;
    }
    std::uint32_t count = 0;
    auto r = parser_->get_number_of_link_keys(count);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilBluetooth::get_pairing_list: Unable to fetch nbr link keys, result: {}", r);
        return r;
    }
    for (std::uint32_t index = 1; index <= count; ++index) {
        paired_device_t device;
        r = parser_->get_remote_ag_attribute_values(static_cast<std::uint8_t>(index), device);
        if (r != result_e::Success) {
            GlobalLogger::error(
                "QtilBluetooth::get_pairing_list: Unable to fetch attribute values for index {}, result: {}", index, r);
            return r;
        }
        list.devices.push_back(std::move(device));
    }
    return result_e::Success;
}

result_e QtilBluetooth::delete_device(const bdaddr_t& address) {
    if (!pairing_list_management_) {
        GlobalLogger::info("QtilBluetooth::delete_device: Device doesn't support pairing list management");
        return result_e::FeatureUnsupported;
    }
    const auto r = parser_->delete_paired_device(address);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilBluetooth::delete_device: Error while deleting paired device: {}, result: {}",
                            format_bd_address(address), r);
    } else {
        GlobalLogger::info("QtilBluetooth::delete_device: Successfully deleted paired device: {}",
                           format_bd_address(address));
    }
    return r;
}

result_e QtilBluetooth::is_locking_supported(bool& supported) {
    std::uint32_t mode = 0;
    const auto r = parser_->get_device_pdl_mode(mode);
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        supported = false;
        return result_e::Success;
    }
    if (r == result_e::Success) {
        supported = mode == 1;
    }
    GlobalLogger::info("QtilBluetooth::is_locking_supported: locking {}", supported ? "supported" : "unsupported");
    return r;
}

result_e QtilBluetooth::lock_unlock(const bdaddr_t& address, bool lock, const char* operation) {
    if (!pairing_list_management_) {
        GlobalLogger::info("QtilBluetooth::{}: Device doesn't support pairing list management", operation);
        return result_e::FeatureUnsupported;
    }
    bool supported = false;
    if (is_locking_supported(supported) != result_e::Success || !supported) {
        GlobalLogger::info("QtilBluetooth::{}: Device doesn't support locking/unlocking", operation);
        return result_e::FeatureUnsupported;
    }
    return parser_->lock_unlock_remote_device(address, lock);
}

result_e QtilBluetooth::lock_device(const bdaddr_t& address) {
    return lock_unlock(address, true, "lock_device");
}

result_e QtilBluetooth::unlock_device(const bdaddr_t& address) {
    return lock_unlock(address, false, "unlock_device");
}

result_e QtilBluetooth::clear_pairing_list(bool include_locked) {
    GlobalLogger::info("QtilBluetooth::clear_pairing_list: Clear {} devices", include_locked ? "locked" : "unlocked");
    if (!include_locked && pairing_list_management_) {
        return clear_unlocked_devices();
    }
    const auto r = parser_->clear_link_keys();
    if (r == result_e::CommandLimitedFunctionality) {
        GlobalLogger::trace(
            "QtilBluetooth::clear_pairing_list: Failed to clear link keys, device is in limited functionality");
    } else if (r != result_e::Success) {
        GlobalLogger::error("QtilBluetooth::clear_pairing_list: Failed to clear link keys, result: {}", r);
    }
    return r;
}

result_e QtilBluetooth::clear_unlocked_devices() {
    pairing_list_t list;
    if (const auto r = get_pairing_list(list); r != result_e::Success) {
        return r;
    }
    for (const auto& device : list.devices) {
        if (device.locked) {
            continue;
        }
        if (const auto r = delete_device(device.address); r != result_e::Success) {
            return r;
        }
    }
    return result_e::Success;
}

result_e QtilBluetooth::enter_pairing_mode() {
    const auto r = parser_->enable_pairing();
    if (r != result_e::Success) {
        GlobalLogger::error("QtilBluetooth::enter_pairing_mode: Unable to enter pairing mode, result: {}", r);
    }
    return r;
}

result_e QtilBluetooth::cancel_pairing_mode() {
    const auto r = parser_->cancel_pairing_mode();
    if (r != result_e::Success) {
        GlobalLogger::error("QtilBluetooth::cancel_pairing_mode: Failed to cancel pairing mode, result: {}", r);
    }
    return r;
}

result_e QtilBluetooth::disconnect() {
    const auto r = parser_->disconnect();
    if (r != result_e::Success) {
        GlobalLogger::error("QtilBluetooth::disconnect: Failed to disconnect from headset, result: {}", r);
    }
    return r;
}

result_e QtilBluetooth::set_bt_local_name(const std::string& name) {
    return parser_->set_bt_local_name(name);
}

result_e QtilBluetooth::get_bt_local_name(std::string& name) {
    return parser_->get_bt_local_name(name);
}

}  // namespace ulvor::dci
