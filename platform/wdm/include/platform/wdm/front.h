#pragma once
// User mode's side of a driver: the links it can open ("CSR0", "CSRDFU0", the names below
// "\DosDevices\"), and a file opened on one of them, through which create, close, read,
// write and device-control requests reach the driver's device. Every request is
// overlapped: it is sent at once and completes later; the caller waits for it, with or
// without a limit, or cancels it. Device-control codes use the transfer method their low
// two bits name: buffered (0, 3) copies the input in and the output back; direct (1, 2)
// gives the driver the caller's output memory. Reads and writes are direct.
// A file is used from any thread; closing it cancels and waits for what is outstanding.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wdm/device.h"
#include "platform/wdm/request.h"
#include "platform/wdm/status.h"

namespace ulvor::platform::wdm::front {

// The link names user mode can open, without the "\DosDevices\" prefix, in name order.
std::vector<std::string> links();

// One overlapped request and the memory it reads into.
class Operation {
 public:
  // Waits until the request completes; past `limit` it is cancelled and waited for.
  NTSTATUS wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Whether a wait's limit passed and cancelled the request.
  bool timed_out() const { return m_timed_out; }
  void cancel() { m_request->cancel(); }
  bool done() const { return m_request->completed(); }
  NTSTATUS status() const { return m_request->status(); }
  std::uint64_t information() const { return m_request->information(); }
  // What a read or device control returned: the first information() bytes of the output.
  std::vector<std::uint8_t> received() const;

 private:
  friend class File;
  RequestPtr m_request;
  std::vector<std::uint8_t> m_buffer;  // read or direct output memory
  bool m_buffered_output = false;
  bool m_timed_out = false;
};
using OperationPtr = std::shared_ptr<Operation>;

class File {
 public:
  // Opens `link` ("CSRDFU0" or "\DosDevices\CSRDFU0"): STATUS_OBJECT_NAME_NOT_FOUND when
  // no link has the name or its device is gone, else the create request's status.
  static NTSTATUS open(std::string_view link, std::unique_ptr<File>& file);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  OperationPtr read(std::uint32_t length);
  OperationPtr write(std::span<const std::uint8_t> data);
  OperationPtr device_control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t output_length);
  // Cancels every request of this file that has not completed.
  void cancel_all();

  // A device control waited for: `output` gets what it returned.
  NTSTATUS control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t output_length,
                   std::vector<std::uint8_t>& output, std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  explicit File(std::shared_ptr<Device> device) : m_device(std::move(device)) {}
  OperationPtr send(const std::shared_ptr<Operation>& operation);

  std::shared_ptr<Device> m_device;
  std::mutex m_mutex;
  // Held until they complete: the driver may write into their memory until then.
  std::vector<OperationPtr> m_outstanding;
};

}  // namespace ulvor::platform::wdm::front
