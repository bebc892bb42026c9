#include "dci/qtil/qtil_upgrade_lock.h"

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/qtil/qtil_pelnar_parser.h"

namespace ulvor::dci {

std::uint32_t upgrade_client_id(update_method_e method, device_connection_e connection) {
    std::uint32_t id = 0x0030;
    switch (method) {
    case update_method_e::HIDDFU: id = 0x0130; break;
    case update_method_e::Application: id = 0x0230; break;
    case update_method_e::LegacyDFU: id = 0x0330; break;
    case update_method_e::OTAU: id = 0x0430; break;
    default: break;
    }
    switch (connection) {
    case device_connection_e::BluetoothViaDongle: id += 0x10000; break;
    case device_connection_e::BluetoothClassic:
    case device_connection_e::BluetoothLowEnergy: id += 0x20000; break;
    default: break;
    }
    return id;
}

QtilUpgradeLock::QtilUpgradeLock(update_method_e method, device_connection_e connection, IQtilPelnarParser& parser)
    : parser_(parser), client_id_(upgrade_client_id(method, connection)) {
    GlobalLogger::debug("QtilUpgradeLock: claiming fwu engine with id: {:#010x}", client_id_);
    const auto r = parser_.upgrade_claim(client_id_);
    if (r == result_e::Success) {
        claimed_ = true;
        return;
    }
    // A device without the engine lock is updated unclaimed.
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        return;
    }
    GlobalLogger::error("QtilUpgradeLock: failed to claim update for client {:#010x}", client_id_);
    throw dci_exception(r, "Failed to claim update");
}

QtilUpgradeLock::~QtilUpgradeLock() {
    if (!claimed_) {
        return;
    }
    try {
        const auto r = parser_.upgrade_release(client_id_);
        if (r != result_e::Success) {
            GlobalLogger::error("QtilFirmwareUpdate::perform_update: failed to release update with client_id {:010x}, "
                                "error code {}",
                                client_id_, r);
        }
    } catch (const dci_exception& e) {
        if (e.code() == result_e::DeviceRemoved) {
            GlobalLogger::error("QtilFirmwareUpdate::perform_update: device was removed, cannot release client_id {:010x}",
                                client_id_);
        } else {
            GlobalLogger::error("QtilFirmwareUpdate::perform_update: dci exception while releasing update with "
                                "client_id {:010x}, error code {}",
                                client_id_, e.code());
        }
    }
}

}  // namespace ulvor::dci
