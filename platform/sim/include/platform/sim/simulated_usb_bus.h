#pragma once
// A simulated USB bus for function-driver tests: each dongle is the bus's physical
// device object below the driver. It answers the URBs from its script (descriptors,
// selection, class and vendor requests), records every transfer with its setup bytes,
// endpoint, data and packet table, keeps IN transfers pending until the test sends
// data, completes on its own thread, fails on demand and can be unplugged. A DFU
// dongle answers its class requests and port resets from a VirtualDfuDevice.
// Thread-safe; the test owns the dongles, the driver holds them as its lower device.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/sim/virtual_dfu_device.h"
#include "platform/usb/urb.h"
#include "platform/wdm/device.h"
#include "platform/wdm/timer.h"

namespace ulvor::platform::sim {

class SimulatedDongle : public wdm::Device, public std::enable_shared_from_this<SimulatedDongle> {
 public:
  struct Transfer {
    usb::UrbFunction function{};
    std::uint8_t endpoint = 0;         // 0 for the default pipe
    std::array<std::uint8_t, 8> setup{};  // default-pipe requests
    std::uint32_t flags = 0;
    std::uint32_t length = 0;          // the length asked for
    std::vector<std::uint8_t> data;    // OUT data, or IN data as delivered
    std::vector<usb::IsoPacket> packets;
    std::optional<usb::IsoPacket> rest;  // a write's descriptor after the packets
    wdm::USBD_STATUS status = wdm::USBD_STATUS_SUCCESS;
  };
  // Answers a class or vendor request: fills `in` for device-to-host ones and sets
  // `transferred`; returns the USBD status.
  using ControlAnswer =
      std::function<wdm::USBD_STATUS(const Transfer& request, std::span<std::uint8_t> in, std::uint32_t& transferred)>;

  struct Script {
    std::vector<std::uint8_t> device_descriptor;
    std::vector<std::uint8_t> configuration_descriptor;
    bool high_speed = false;
    // Configuration descriptor reads that fail as if memory were short, before one succeeds.
    int configuration_shortages = 0;
    wdm::DeviceCapabilities capabilities;
    ControlAnswer control;
  };

  // A BlueCore dongle in normal mode: HCI interface 0 (interrupt IN 0x81, bulk IN 0x82,
  // bulk OUT 0x02), isochronous interface 1 with alternate settings 0-5 (0x83/0x03,
  // packet sizes 0, 9, 17, 25, 33, 49) and, on request, more interfaces.
  static Script bluecore_script(std::uint8_t extra_interfaces = 0);
  static std::shared_ptr<SimulatedDongle> create(Script script);
  // A dongle in DFU mode (class 0xFE/0x01 on its interface) answering from `dfu`.
  static std::shared_ptr<SimulatedDongle> create_dfu(std::shared_ptr<VirtualDfuDevice> dfu);

  ~SimulatedDongle() override;

  wdm::NTSTATUS call(const wdm::RequestPtr& request) override;

  // The dongle sends `bytes` on an IN endpoint: completes its oldest pending transfer,
  // or waits for the next one.
  void send_in(std::uint8_t endpoint, std::vector<std::uint8_t> bytes);
  // The next `count` URBs of `function` fail with these statuses.
  void fail_next(usb::UrbFunction function, wdm::USBD_STATUS usbd, wdm::NTSTATUS status, int count = 1);
  // While held, bulk and interrupt OUT transfers stay pending until released (oldest first).
  void hold_out(bool hold);
  void release_out(std::uint8_t endpoint);
  // Every pending transfer completes with a gone device; later ones fail.
  void unplug();
  bool plugged() const;

  std::vector<Transfer> transfers() const;
  // Drops the records of finished transfers; pending ones keep theirs. A long run (a
  // fuzzer's) calls it between inputs so that the record does not grow without end.
  void forget_transfers();
  std::size_t pending(std::uint8_t endpoint) const;
  // Waits until `count` transfers are pending on `endpoint`.
  void wait_pending(std::uint8_t endpoint, std::size_t count) const;
  int port_resets() const;
  // The alternate setting last selected for each interface.
  std::map<std::uint8_t, std::uint8_t> selected_alternates() const;
  bool configured() const;
  // Waits until every completion handed to the bus thread has run.
  void flush();

 private:
  struct Pending {
    wdm::RequestPtr request;
    std::shared_ptr<usb::Urb> urb;
    std::size_t record = 0;
  };
  explicit SimulatedDongle(Script script) : m_script(std::move(script)) {}
  wdm::NTSTATUS submit(const wdm::RequestPtr& request, usb::Urb& urb);
  wdm::NTSTATUS pnp(const wdm::RequestPtr& request);
  void complete_later(wdm::RequestPtr request, wdm::NTSTATUS status);
  void deliver(Pending& p, std::span<const std::uint8_t> bytes);
  std::uint8_t endpoint_of(usb::PipeHandle pipe) const;
  void cancel_pending(const wdm::RequestPtr& request);

  Script m_script;
  std::shared_ptr<VirtualDfuDevice> m_dfu;
  std::unique_ptr<usb::UsbDevice> m_dfu_handle;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::vector<Transfer> m_transfers;
  std::map<std::uint8_t, std::deque<Pending>> m_pending;
  std::map<std::uint8_t, std::deque<std::vector<std::uint8_t>>> m_waiting_data;
  struct Fault {
    wdm::USBD_STATUS usbd;
    wdm::NTSTATUS status;
    int count;
  };
  std::map<usb::UrbFunction, Fault> m_faults;
  std::map<std::uint8_t, std::uint8_t> m_alternates;
  bool m_plugged = true;
  bool m_hold_out = false;
  bool m_configured = false;
  int m_resets = 0;
  wdm::WorkQueue m_completions;
};

// Builds descriptors for scripts.
std::vector<std::uint8_t> device_descriptor(std::uint16_t vendor, std::uint16_t product, std::uint16_t release,
                                            std::uint8_t cls, std::uint8_t subclass, std::uint8_t protocol);

}  // namespace ulvor::platform::sim
