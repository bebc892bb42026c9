#pragma once
// An I/O request as a driver sees it: its function codes, its buffers (a system
// buffer for buffered requests, a data span for direct ones), its final status and
// byte count, the pending mark, a cancel routine, and a stack of completion routines
// that run when the request completes. A request completes exactly once: complete()
// on a finished request does nothing and returns false. Completion routines run on the
// completing thread; a routine that returns MoreProcessingRequired stops the
// completion and takes the request over, to complete it again later; a complete()
// from another thread meanwhile waits until the routines have returned.
// Shared between the sender and every driver that holds it; any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <condition_variable>
#include <vector>

#include "platform/wdm/status.h"
#include "platform/wdm/sync.h"

namespace ulvor::platform::wdm {

enum class Major : std::uint8_t {
  Create = 0x00, Close = 0x02, Read = 0x03, Write = 0x04, DeviceControl = 0x0E,
  InternalDeviceControl = 0x0F, Power = 0x16, SystemControl = 0x17, Pnp = 0x1B,
};

enum class CompletionResult { Continue, MoreProcessingRequired };

class Request : public std::enable_shared_from_this<Request> {
 public:
  using CompletionRoutine = std::function<CompletionResult(Request&)>;
  using CancelRoutine = std::function<void(Request&)>;

  static std::shared_ptr<Request> create(Major major, std::uint8_t minor = 0);

  Major major() const { return m_major; }
  std::uint8_t minor() const { return m_minor; }

  // Device control: the code and the two lengths the caller gave.
  std::uint32_t control_code = 0;
  std::uint32_t input_length = 0;
  std::uint32_t output_length = 0;
  // Read, write: the length asked for.
  std::uint32_t length = 0;
  // Buffered requests: input copied in, output copied out up to information().
  std::vector<std::uint8_t> system_buffer;
  // Direct requests: the caller's memory, valid until the request completes. Empty
  // when the caller gave none.
  std::span<std::uint8_t> data;
  // Free use by the driver that owns the request (the kernel's driver context).
  std::shared_ptr<void> context;

  NTSTATUS status() const { return m_status.load(); }
  std::uint64_t information() const { return m_information.load(); }
  void set_status(NTSTATUS s) { m_status = s; }
  void set_information(std::uint64_t n) { m_information = n; }

  void mark_pending() { m_pending = true; }
  bool pending() const { return m_pending; }

  // Installs or clears the cancel routine; returns whether one was installed before.
  // Returns false and installs nothing when the request has been cancelled already
  // and `routine` is set: the caller must complete it as cancelled itself.
  bool set_cancel_routine(CancelRoutine routine, bool* previous = nullptr);
  // Takes the cancel routine away; true when there was one (the caller now owns the
  // completion, the cancel routine will not run).
  bool take_cancel_routine();
  // Marks the request cancelled and runs its cancel routine, once, when one is set.
  void cancel();
  bool cancelled() const { return m_cancelled.load(); }

  // Pushes a routine that runs at completion, before those pushed earlier.
  void push_completion(CompletionRoutine routine);
  bool complete(NTSTATUS status, std::uint64_t information);
  bool complete() { return complete(status(), information()); }
  bool completed() const { return m_done.load(); }
  // Blocks until the request has completed.
  void wait() { m_done_event.wait(); }
  bool wait_for(std::chrono::milliseconds limit) { return m_done_event.wait_for(limit); }

  // Every complete() refused since start, across all requests: a count that stays at
  // 0 in a correct driver.
  static std::uint64_t double_completions();

 private:
  Request(Major major, std::uint8_t minor) : m_major(major), m_minor(minor) {}

  const Major m_major;
  const std::uint8_t m_minor;
  std::atomic<NTSTATUS> m_status{STATUS_SUCCESS};
  std::atomic<std::uint64_t> m_information{0};
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_done{false};
  std::mutex m_mutex;  // cancel routine and completion stack
  CancelRoutine m_cancel;
  std::vector<CompletionRoutine> m_completions;
  bool m_completing = false;
  std::thread::id m_completing_thread;
  std::condition_variable m_completing_cv;
  Event m_done_event{Event::Kind::Notification, false};
};

using RequestPtr = std::shared_ptr<Request>;

}  // namespace ulvor::platform::wdm
