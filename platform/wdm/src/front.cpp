/*
 * Opens registered devices by link name and carries reads, writes and controls to them as
 * requests. An Operation holds a request together with the memory its span points at, and the File
 * lists the operations it has sent. Closing cancels and awaits those still listed before the close
 * request goes out, so the device sees the close last.
 */
#include "platform/wdm/front.h"

#include <algorithm>

#include "platform/wdm/names.h"

namespace ulvor::platform::wdm::front {
namespace {

constexpr std::string_view kLinkPrefix = "\\DosDevices\\";

// A bare name gets the prefix and a full one stays as it is: CSR0 and \DosDevices\CSR0 lead to the
// same link.
std::string linkName(std::string_view link) {
  if (link.substr(0, kLinkPrefix.size()) == kLinkPrefix) return std::string(link);
  return std::string(kLinkPrefix) + std::string(link);
}

// The low two bits of a control code select the transfer method: 0x220002 gives 2, which is
// direct, and 0x220000 gives 0. Method 3 is not direct here, so device_control() treats it as
// buffered.
bool directMethod(std::uint32_t code) {
  const std::uint32_t method = code & 3u;
  return method == 1 || method == 2;
}

}  // namespace

std::vector<std::string> links() {
  std::vector<std::string> out;
  for (const auto& link : names::links()) {
    // Other links are left out: open() would put the prefix before them and look up a different
    // name.
    if (link.substr(0, kLinkPrefix.size()) == kLinkPrefix) out.push_back(link.substr(kLinkPrefix.size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

NTSTATUS Operation::wait(std::optional<std::chrono::milliseconds> limit) {
  if (limit && !m_request->wait_for(*limit)) {
    m_timed_out = true;
    // Cancelling only asks. The request may still end with another status, so the wait below has
    // no limit and m_timed_out records the timeout separately.
    m_request->cancel();
  }
  m_request->wait();
  return m_request->status();
}

std::vector<std::uint8_t> Operation::received() const {
  const auto& from = m_buffered_output ? m_request->system_buffer : m_buffer;
  // The driver's byte count is capped at the buffer size: 10 reported for a 4-byte buffer returns
  // 4 bytes.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_request->information(), from.size()));
  return {from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n)};
}

NTSTATUS File::open(std::string_view link, std::unique_ptr<File>& file) {
  // Cleared first, so that a failed open leaves the caller with a null pointer.
  file.reset();
  const auto target = names::link_target(linkName(link));
  if (!target) return STATUS_OBJECT_NAME_NOT_FOUND;
  auto device = names::find_device(*target);
  if (!device) return STATUS_OBJECT_NAME_NOT_FOUND;
  const NTSTATUS status = call_and_wait(*device, Request::create(Major::Create));
  if (!NT_SUCCESS(status)) return status;
  file.reset(new File(std::move(device)));
  return STATUS_SUCCESS;
}

File::~File() {
  std::vector<OperationPtr> outstanding;
  {
    std::lock_guard lock(m_mutex);
    // Taken out under the lock but cancelled after it, so that no cancel routine runs with m_mutex
    // held.
    outstanding.swap(m_outstanding);
  }
  for (const auto& operation : outstanding) operation->cancel();
  for (const auto& operation : outstanding) operation->m_request->wait();
  call_and_wait(*m_device, Request::create(Major::Close));
}

OperationPtr File::send(const std::shared_ptr<Operation>& operation) {
  {
    std::lock_guard lock(m_mutex);
    // Finished operations are dropped at the next send, not when they complete. The new one is
    // listed before the driver gets it, so a cancel_all() during the call finds it.
    std::erase_if(m_outstanding, [](const OperationPtr& o) { return o->done(); });
    m_outstanding.push_back(operation);
  }
  // The driver completes the request, now or later; its answer here says only which.
  m_device->call(operation->m_request);
  return operation;
}

OperationPtr File::read(std::uint32_t length) {
  auto operation = std::make_shared<Operation>();
  operation->m_request = Request::create(Major::Read);
  operation->m_buffer.assign(length, 0);
  operation->m_request->length = length;
  // The span points into m_buffer, so that vector must not be resized while the request is open.
  operation->m_request->data = operation->m_buffer;
  return send(operation);
}

OperationPtr File::write(std::span<const std::uint8_t> data) {
  auto operation = std::make_shared<Operation>();
  operation->m_request = Request::create(Major::Write);
  // Copied, so the caller's data need not outlive a pending write.
  operation->m_buffer.assign(data.begin(), data.end());
  operation->m_request->length = static_cast<std::uint32_t>(data.size());
  operation->m_request->data = operation->m_buffer;
  return send(operation);
}

OperationPtr File::device_control(std::uint32_t code, std::span<const std::uint8_t> input,
                                  std::uint32_t output_length) {
  auto operation = std::make_shared<Operation>();
  auto request = Request::create(Major::DeviceControl);
  request->control_code = code;
  request->input_length = static_cast<std::uint32_t>(input.size());
  request->output_length = output_length;
  request->system_buffer.assign(input.begin(), input.end());
  if (directMethod(code)) {
    operation->m_buffer.assign(output_length, 0);
    if (output_length > 0) request->data = operation->m_buffer;
  } else {
    // One buffer serves both directions and takes the larger size: 3 bytes in and 8 out make 8,
    // the last 5 of them zero.
    request->system_buffer.resize(std::max<std::size_t>(input.size(), output_length));
    operation->m_buffered_output = true;
  }
  operation->m_request = std::move(request);
  return send(operation);
}

void File::cancel_all() {
  std::vector<OperationPtr> outstanding;
  {
    std::lock_guard lock(m_mutex);
    // A copy, not a swap: the operations stay listed, and the destructor still waits for them.
    outstanding = m_outstanding;
  }
  for (const auto& operation : outstanding) {
    if (!operation->done()) operation->cancel();
  }
}

NTSTATUS File::control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t output_length,
                       std::vector<std::uint8_t>& output, std::optional<std::chrono::milliseconds> limit) {
  const auto operation = device_control(code, input, output_length);
  const NTSTATUS status = operation->wait(limit);
  output = operation->received();
  return status;
}

}  // namespace ulvor::platform::wdm::front
