#pragma once
// Holds a Qtil device's upgrade engine for one update, so that no other client updates the
// device meanwhile: claimed at construction, released at destruction unless dismissed (the
// device reboots and forgets the claim by itself). A device without the claim command is
// updated unclaimed. Lives on the update thread for one update.

#include <cstdint>

#include "dci/common/device_enums.h"
#include "dci/qtil/qtil_update_method.h"

namespace ulvor::dci {

class IQtilPelnarParser;

// The client id a claim carries: the method in the low half, the link above it.
std::uint32_t upgrade_client_id(update_method_e method, device_connection_e connection);

class QtilUpgradeLock {
public:
    // Throws dci_exception with the device's answer when the engine cannot be claimed.
    QtilUpgradeLock(update_method_e method, device_connection_e connection, IQtilPelnarParser& parser);
    ~QtilUpgradeLock();
    QtilUpgradeLock(const QtilUpgradeLock&) = delete;
    QtilUpgradeLock& operator=(const QtilUpgradeLock&) = delete;

    // Forgets the claim without releasing it.
    void dismiss() { claimed_ = false; }
    bool claimed() const { return claimed_; }
    std::uint32_t client_id() const { return client_id_; }

private:
    IQtilPelnarParser& parser_;
    std::uint32_t client_id_;
    bool claimed_ = false;
};

}  // namespace ulvor::dci
