#pragma once
// The transport of one RTX DECT module: stamps a request with the next sequence nibble,
// cuts its frame into reports and sends them through the device's I/O broker, with or
// without waiting for the confirm the request names. One per RTX device (and per Trennic
// base station), shared with its protocol object; it holds no lock (the broker sends a
// whole report list at a time and runs the filters on its receive thread), so any thread
// may call it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "dci/common/result.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/rtx_eap.h"

namespace ulvor::dci {

// How long one try waits for a confirm, and the budget of a send without one.
inline constexpr std::chrono::milliseconds rtx_confirm_timeout{3000};
inline constexpr std::chrono::milliseconds rtx_send_timeout{900};

class RtxDatagramIo {
public:
    // `confirm_timeout` is the wait of one try (tests shorten it).
    explicit RtxDatagramIo(std::shared_ptr<IDeviceIOBroker> broker,
                           std::chrono::milliseconds confirm_timeout = rtx_confirm_timeout);

    // Sends the request and waits (retries + 1 tries) for its confirm; `confirm` is set on
    // Success. No confirm gives CommandTimedOut. Throws dci_exception DeviceRemoved when
    // the device leaves meanwhile.
    result_e send_request_receive_raw_response(const std::shared_ptr<IRtxRequest>& request,
                                               std::shared_ptr<RtxCfm>& confirm, int retries);
    // As above; `response` receives the confirm's function, data length and data.
    result_e send_request_receive_response(const std::shared_ptr<IRtxRequest>& request,
                                           std::vector<std::uint8_t>& response, int retries);
    result_e send_request_without_response(const std::shared_ptr<IRtxRequest>& request);
    // Stamps the request and cuts its frame into 64-byte reports.
    std::vector<packet_t> split_request_into_packets(const std::shared_ptr<IRtxRequest>& request);
    // Hands the filter to the broker; the caller unsubscribes through the broker.
    std::shared_ptr<broker_queue_t> subscribe(RtxPacketFilter filter);

    const std::shared_ptr<IDeviceIOBroker>& get_broker() const { return broker; }

private:
    std::shared_ptr<IDeviceIOBroker> broker;
    std::atomic<std::uint8_t> sequence_counter{0};
    const std::chrono::milliseconds confirm_timeout;
};

}  // namespace ulvor::dci
