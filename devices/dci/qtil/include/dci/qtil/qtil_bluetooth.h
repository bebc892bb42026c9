#pragma once
// The Bluetooth side of a Qtil headset or dongle: its pairing list (read, delete, lock,
// unlock, clear), the pairing mode, dropping the current connection and the local name.
// Each operation is one or a few commands through the device's parser. Whether the device
// manages a pairing list is told by the creator. No state and no lock of its own; the
// device's broker runs one exchange at a time.

#include <memory>
#include <string>

#include "dci/common/device_interfaces.h"

namespace ulvor::dci {

class IQtilPelnarParser;

class QtilBluetooth : public Bluetooth {
public:
    // The creator keeps the parser's device alive for the object's lifetime.
    QtilBluetooth(IQtilPelnarParser& parser, bool pairing_list_management);
    // Keeps `owner` (the device) alive while the object lives.
    QtilBluetooth(std::shared_ptr<void> owner, IQtilPelnarParser& parser, bool pairing_list_management);

    result_e is_pairing_list_management_supported(bool& supported) override;
    // Entries are appended; those read before a failure stay.
    result_e get_pairing_list(pairing_list_t& list) override;
    result_e lock_device(const bdaddr_t& address) override;
    result_e unlock_device(const bdaddr_t& address) override;
    result_e delete_device(const bdaddr_t& address) override;
    result_e is_locking_supported(bool& supported) override;
    result_e clear_pairing_list(bool include_locked) override;
    result_e enter_pairing_mode() override;
    result_e cancel_pairing_mode() override;
    result_e disconnect() override;
    result_e set_bt_local_name(const std::string& name) override;
    result_e get_bt_local_name(std::string& name) override;

private:
    result_e clear_unlocked_devices();
    result_e lock_unlock(const bdaddr_t& address, bool lock, const char* operation);

    std::shared_ptr<void> owner_;
    IQtilPelnarParser* parser_;
    bool pairing_list_management_;
};

}  // namespace ulvor::dci
