/*
 * Sends a request to a device and returns its final status once it has completed.
 */
#include "platform/wdm/device.h"

namespace ulvor::platform::wdm {

NTSTATUS call_and_wait(Device& device, const RequestPtr& request) {
  const NTSTATUS status = device.call(request);
  // The request itself decides too: one left open is waited for whatever call() returned.
  if (status == STATUS_PENDING || !request->completed()) request->wait();
  return request->status();
}

}  // namespace ulvor::platform::wdm
