// Device-control requests with arbitrary codes, lengths, buffers and HCI commands, sent
// to a started dongle on the simulated bus. Every request must complete exactly once.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"
#include "platform/sim/simulated_usb_bus.h"
#include "platform/wdm/names.h"
#include "usbdfu/driver.h"
#include "usbdfu/dongle_device.h"

using namespace ulvor;
using namespace ulvor::platform::wdm;

namespace {

struct Fixture {
  Fixture() {
    driver.driver_entry("\\Services\\UsbDfu64");
    dongle = ulvor::platform::sim::SimulatedDongle::create(ulvor::platform::sim::SimulatedDongle::bluecore_script());
    driver.add_device(dongle, "USB\\fuzz", device);
    call_and_wait(*device, Request::create(Major::Pnp, pnp::START_DEVICE));
    call_and_wait(*device, Request::create(Major::Create));
  }
  // The fuzzer's registry, for its whole run.
  ulvor::platform::registry::ScopedRegistryRoot registry_root{std::filesystem::temp_directory_path() /
                                                              ("usbdfu-fuzz-" + std::to_string(::getpid()))};
  usbdfu::UsbDfuDriver driver;
  std::shared_ptr<ulvor::platform::sim::SimulatedDongle> dongle;
  std::shared_ptr<usbdfu::DongleDevice> device;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  if (size < 6) return 0;
  auto r = Request::create(Major::DeviceControl);
  // Codes near the driver's own are the interesting ones.
  r->control_code = 0x220000u | (static_cast<std::uint32_t>(data[0]) << 2 | (data[1] & 3));
  if (data[1] & 0x80) r->control_code = static_cast<std::uint32_t>(data[2] | data[3] << 8 | data[4] << 16);
  r->output_length = data[5] * 4u;
  r->system_buffer.assign(data + 6, data + size);
  r->input_length = static_cast<std::uint32_t>(r->system_buffer.size());
  r->system_buffer.resize(std::max<std::size_t>(r->system_buffer.size(), r->output_length));
  // Never let the BlueCore reset request shut the fixture's device.
  f.device->call(r);
  if (!r->completed()) r->cancel();
  f.dongle->flush();
  r->wait();
  if (Request::double_completions() != 0) std::abort();
  call_and_wait(*f.device, Request::create(Major::Pnp, pnp::CANCEL_REMOVE_DEVICE));
  // Nothing of one input is kept for the next: the dongle's transfer record would
  // otherwise grow with every request of the run.
  f.dongle->forget_transfers();
  return 0;
}
