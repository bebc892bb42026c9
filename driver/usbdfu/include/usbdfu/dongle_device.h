#pragma once
// One dongle's device object: the per-device state, plug and play, power and idle
// power-down, and the user-mode requests (create, close, read, write, device control).
// call() is the dispatch entry for every request; completions come back on the bus's
// threads, the idle timer's DPC on the timer's thread and the power work on the
// device's work queue. Created by UsbDfuDriver::add_device(); after removal the
// object stays alive only while someone still holds it, and answers nothing.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/usb/urb.h"
#include "platform/wdm/device.h"
#include "platform/wdm/pool.h"
#include "platform/wdm/sync.h"
#include "platform/wdm/timer.h"

namespace ulvor::usbdfu {

namespace wdm = platform::wdm;
namespace usb = platform::usb;

class UsbDfuDriver;

// Pool tags.
constexpr std::uint32_t kTagDataEntry = wdm::pool_tag("HCId");
constexpr std::uint32_t kTagIsoContext = wdm::pool_tag("IsoR");
constexpr std::uint32_t kTagReadContext = wdm::pool_tag("HCIr");
constexpr std::uint32_t kTagReadUrb = wdm::pool_tag("HCIu");
constexpr std::uint32_t kTagClassUrb = wdm::pool_tag("U_ct");
constexpr std::uint32_t kTagPowerWork = wdm::pool_tag("PDWC");
constexpr std::uint32_t kTagEvent = wdm::pool_tag("HCIE");
constexpr std::uint32_t kTagCommandUrb = wdm::pool_tag("Uvcr");
constexpr std::uint32_t kTagAbortUrb = wdm::pool_tag("U_pr");
constexpr std::uint32_t kTagWriteUrb = wdm::pool_tag("Ubit");
constexpr std::uint32_t kTagWriteContext = wdm::pool_tag("RW_c");

constexpr std::uint32_t kTagSelectUrb = wdm::pool_tag("Usir");

// Packets per isochronous sub-request.
constexpr std::uint32_t kIsoPacketsHighSpeed = 1024;
constexpr std::uint32_t kIsoPacketsFullSpeed = 255;

// How an isochronous request of `length` bytes is cut and split: the length used (at
// most two sub-requests' worth), and per sub-request its packets, bytes and the rest
// that follows its last full packet.
struct IsoPlan {
  struct Sub {
    std::uint32_t packets = 0;
    std::uint32_t bytes = 0;
    std::uint32_t rest = 0;
  };
  wdm::NTSTATUS status = wdm::STATUS_SUCCESS;
  std::uint32_t length = 0;
  std::vector<Sub> subs;
};
IsoPlan plan_isochronous(std::uint32_t length, std::uint32_t packet_size, bool high_speed);

constexpr int kReadContexts = 6;
constexpr int kReadsInFlight = 3;
constexpr std::size_t kReadArea = 4096;
constexpr std::size_t kEventArea = 128;
constexpr std::uint32_t kWriteSizeLimit = 1024;

class DongleDevice : public wdm::Device, public std::enable_shared_from_this<DongleDevice> {
 public:
  ~DongleDevice() override;
  wdm::NTSTATUS call(const wdm::RequestPtr& request) override;
  int stack_size() const override;

  // What tests and the user-mode front look at.
  int device_number() const { return m_device_number; }
  int link_number() const { return m_link_number.load(); }
  const std::string& device_name() const { return m_device_name; }
  std::string link_name() const;
  bool dfu_mode() const { return m_dfu_mode.load(); }
  bool started() const { return m_started.load(); }
  bool high_speed() const { return m_high_speed.load(); }
  int power_state() const { return m_power_state.load(); }
  int idle_state() const { return m_idle_state; }
  std::uint32_t idle_period_ms() const { return m_idle_period_ms; }
  int outstanding() const;
  bool accepts_requests() const;
  std::uint64_t dropped_bytes() const { return m_dropped_bytes.load(); }
  std::size_t kept_interfaces() const;
  int hci_reads_in_flight() const;
  int acl_reads_in_flight() const;
  bool reading_hci() const;
  bool reading_acl() const;
  // Runs the idle check now, as the idle timer's DPC would (tests).
  void idle_tick();
  // Waits until the power work queued so far has run.
  void flush_power_work();

 private:
  friend class UsbDfuDriver;
  struct Entry {
    std::vector<std::uint8_t> bytes;
    std::size_t handed_out = 0;
  };
  struct Side {
    mutable std::mutex lock;
    bool reading = false;
    std::deque<wdm::PoolPtr<Entry>> queue;
    wdm::RequestPtr waiter;
    std::deque<wdm::RequestPtr> parked;
    int in_flight = 0;
  };

  struct ReadContext {
    wdm::RequestPtr request;
    wdm::PoolPtr<usb::Urb> urb;
    std::array<std::uint8_t, kReadArea> data{};
    bool hci = false;
  };
  static bool prepare(ReadContext& context);

  DongleDevice(UsbDfuDriver& driver, std::shared_ptr<wdm::Device> lower, std::string physical_name);

  // Outstanding-I/O counter.
  void increment();
  void decrement();

  // Plug and play and power.
  wdm::NTSTATUS dispatch_pnp(const wdm::RequestPtr& request);
  wdm::NTSTATUS dispatch_power(const wdm::RequestPtr& request);
  wdm::NTSTATUS pass_down(const wdm::RequestPtr& request);
  wdm::NTSTATUS pass_down_and_wait(const wdm::RequestPtr& request);
  wdm::NTSTATUS start();
  wdm::NTSTATUS configure();
  wdm::NTSTATUS read_descriptor(std::uint8_t type, std::vector<std::uint8_t>& out, std::uint32_t length);
  void apply_soft_remove_setting();
  void query_bus_interface();
  wdm::NTSTATUS stop();
  void remove(const wdm::RequestPtr& request);
  void surprise_removal(const wdm::RequestPtr& request);
  void cancel_everything();
  void delete_link();
  wdm::NTSTATUS request_power(int state);
  void power_down();
  void wake();
  void finish_power_up(int state);

  // User-mode requests.
  wdm::NTSTATUS dispatch_create(const wdm::RequestPtr& request);
  wdm::NTSTATUS dispatch_close(const wdm::RequestPtr& request);
  wdm::NTSTATUS dispatch_read(const wdm::RequestPtr& request);
  wdm::NTSTATUS dispatch_write(const wdm::RequestPtr& request);
  wdm::NTSTATUS dispatch_control(const wdm::RequestPtr& request);
  wdm::NTSTATUS send_urb(std::shared_ptr<usb::Urb> urb);
  wdm::NTSTATUS interface_class_request(wdm::Request& request);
  wdm::NTSTATUS send_hci_command(wdm::Request& request, std::span<const std::uint8_t> packet);
  wdm::NTSTATUS abort_pipe(usb::PipeHandle pipe);
  void finish(const wdm::RequestPtr& request, wdm::NTSTATUS status, std::uint64_t information);

  // Isochronous transfers.
  struct IsoContext;
  wdm::NTSTATUS select_alternate_setting(std::uint8_t number, std::uint8_t alternate);
  wdm::NTSTATUS select_sco_alt_setting(wdm::Request& request);
  wdm::NTSTATUS isochronous(const wdm::RequestPtr& request, bool read, bool direct);
  void isochronous_completed(const std::shared_ptr<IsoContext>& context, wdm::Request& sub, usb::Urb& urb);

  // HCI and ACL transport.
  void post_reads();
  wdm::NTSTATUS post_read(bool hci);
  void read_completed(ReadContext& context, bool hci);
  void set_reading(bool on);
  // Stops the reading and marks the device removed under both sides' locks, so that a
  // read being posted either sees the mark or is in flight for the sweep that cancels them.
  void mark_removed();
  void cancel_reads_in_flight();
  std::size_t hand_out(Side& side, std::span<std::uint8_t> out);
  // The same with the side's lock already held; says whether the head entry was used up.
  std::size_t hand_out(Side& side, std::unique_lock<std::mutex>& held, std::span<std::uint8_t> out,
                       bool& emptied_entry);
  // Parks a request; called with the side's lock held, which it may release.
  wdm::NTSTATUS park(Side& side, std::unique_lock<std::mutex>& held, const wdm::RequestPtr& request, bool waiter,
                     wdm::NTSTATUS cancel_status);
  void complete_parked(Side& side, wdm::NTSTATUS status);
  void deliver(Side& side, bool hci, std::span<const std::uint8_t> bytes);

  UsbDfuDriver& m_driver;
  std::shared_ptr<wdm::Device> m_lower;
  const std::string m_physical_name;
  int m_device_number = -1;
  std::atomic<int> m_link_number{-1};
  std::string m_device_name;
  std::string m_interface_link;

  std::atomic<bool> m_dfu_mode{false};
  std::atomic<bool> m_opened{false};
  std::atomic<bool> m_send_at_close{false};
  std::atomic<int> m_open_count{0};
  wdm::RemoveLock m_remove_lock;
  std::atomic<int> m_power_state{wdm::power::D0};
  wdm::DeviceCapabilities m_capabilities;
  int m_idle_state = 0;

  mutable std::mutex m_config_lock;  // descriptors, interface copies, pipes
  usb::ConfigurationHandle m_configuration = 0;
  std::vector<std::uint8_t> m_configuration_descriptor;
  std::vector<std::uint8_t> m_device_descriptor;
  std::array<std::optional<usb::InterfaceInformation>, 3> m_interfaces;
  usb::PipeHandle m_interrupt_in = 0, m_bulk_out = 0, m_bulk_in = 0, m_iso_out = 0, m_iso_in = 0;
  usb::PipeHandle m_alt_interrupt_in = 0, m_alt_interrupt_out = 0, m_saved_bulk_in = 0, m_saved_bulk_out = 0;
  std::uint16_t m_iso_packet_size = 0;
  std::atomic<bool> m_pipe_switched{false};

  wdm::RequestPtr m_pending_system_power;
  std::mutex m_power_lock;
  Side m_hci;
  Side m_acl;
  std::atomic<bool> m_iso_reads_off{false};
  std::atomic<int> m_writes_in_flight{0};

  wdm::Event m_remove_event{wdm::Event::Kind::Notification, false};
  wdm::Event m_stop_event{wdm::Event::Kind::Notification, true};
  wdm::Event m_power_event{wdm::Event::Kind::Notification, false};
  mutable std::mutex m_count_lock;
  int m_outstanding = 1;

  std::atomic<bool> m_removed{false}, m_remove_pending{false}, m_stop_pending{false}, m_started{false},
      m_power_request{false};
  std::atomic<bool> m_high_speed{false};
  std::atomic<std::uint64_t> m_dropped_bytes{0};

  // Read contexts: free, ACL in flight, HCI in flight.
  mutable std::mutex m_contexts_lock;
  std::vector<wdm::PoolPtr<ReadContext>> m_contexts;
  std::vector<ReadContext*> m_free_contexts;

  std::mutex m_class_request_lock;  // one class request URB per device
  wdm::PoolPtr<usb::Urb> m_class_urb;

  std::uint32_t m_idle_period_ms = 0;
  std::unique_ptr<wdm::Timer> m_idle_timer;
  wdm::WorkQueue m_power_work;
};

}  // namespace ulvor::usbdfu
