#pragma once
// A Trennic DECT headset paired with an RTX dongle instead of a Trennic base: a Trennic
// headset with a Trennic link of its own on the dongle's HID interface for it (report
// 0xE9), opened through the creator it was given by the first command that needs it, and
// polled for events once a second on the device's task queue. Settings, battery events,
// component and details are those of the Trennic headset.
// Threads: the link is opened under the headset's I/O lock, so commands from several
// threads open one I/O; the polling runs on the task queue; events arrive on the broker's
// receive thread.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dci/common/firmware_version.h"
#include "dci/rtx/rtx_device.h"
#include "dci/trennic/trennic_event_reader.h"
#include "dci/trennic/trennic_headset_device.h"

namespace ulvor::dci {

inline constexpr std::uint8_t trennic_headset_link_report_id = 0xE9;
inline constexpr std::chrono::milliseconds trennic_headset_poll_period{1000};

class TrennicHeadsetViaDongle : public TrennicHeadsetDevice {
public:
    using io_creator_t = std::function<std::unique_ptr<RawDeviceIO>()>;

    // Use make_trennic_headset_via_dongle, which also starts the polling.
    TrennicHeadsetViaDongle(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> dongle,
                            io_creator_t create_io, const hardware_id_t& id, const FirmwareVersion& version,
                            std::chrono::milliseconds response_timeout = trennic_response_timeout);
    ~TrennicHeadsetViaDongle() override;

    // Opens the link when it has no I/O and refreshes the protocol version; throws
    // dci_exception when the dongle is gone or the headset does not answer.
    std::shared_ptr<ITrennicPelnarparser> get_pelnarparser_interface() override;
    // One polling tick: at most one event, without waiting.
    void poll_for_event();
    void handle_event(const trennic_event_t& event);
    result_e update_headset_battery_status();
    // Repeats poll_for_event every period on the device's task queue while it lives.
    void start_polling(std::chrono::milliseconds period = trennic_headset_poll_period);

private:
    io_creator_t io_factory;
    std::shared_ptr<TrennicDatagramIO> datagram_io;
    std::shared_ptr<TrennicPelnarparser> parser;
    std::unique_ptr<TrennicEventReader> event_reader;
    std::recursive_mutex io_mutex;
    TaskHandle polling;
};

// The headset's version as its own link reads it, from the version the dongle reports for
// it: the dongle gives each part as a plain number (2.1.0x4B for 2.1.75), the link as the
// number's decimal digits. Versions of another form, and the empty one, stay as they are.
FirmwareVersion trennic_headset_version_from_dongle(const FirmwareVersion& reported);

// `version` is the one the dongle reports, which the headset keeps in its own link's form
// (trennic_headset_version_from_dongle). `keystore_login` is the rule text the program
// handed to the family (empty for the units' own constants).
std::shared_ptr<CDevice> make_trennic_headset_via_dongle(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                                         std::weak_ptr<CDevice> dongle,
                                                         TrennicHeadsetViaDongle::io_creator_t create_io,
                                                         const hardware_id_t& id, const FirmwareVersion& version,
                                                         std::string keystore_login = {});

// The maker an RTX dongle is given for the Trennic headsets behind it.
headset_via_dongle_maker_t trennic_headset_via_dongle_maker(std::string keystore_login);

}  // namespace ulvor::dci
