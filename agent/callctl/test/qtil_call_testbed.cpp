// The Qtil call-control headset of the process test (see QtilCallTestbed.h).
#include "QtilCallTestbed.h"

#include <umockdev.h>

#include <mutex>

#include "platform/sim/telephony_headset.h"
#include "platform/sim/umockdev_hidraw.h"
#include "platform/sim/virtual_hid_device.h"
#include "qtil_device_model.h"
#include "qtil_simulated_device.h"

namespace callctl_test {

using ulvor::platform::sim::TelephonyHeadset;
using ulvor::platform::sim::VirtualHidDevice;

static_assert(QtilCallTestbed::kHook == TelephonyHeadset::hook_button);
static_assert(QtilCallTestbed::kRingLight == TelephonyHeadset::ring_light);
static_assert(QtilCallTestbed::kOffHookLight == TelephonyHeadset::off_hook_light);

namespace {

constexpr std::uint8_t kTelephonyReport = 0x02;
constexpr std::uint16_t kReportBytes = ulvor::dci::test::SimulatedQtilHid::report_bytes;

// The family's collection with the telephony report's items inside it, before its end.
std::vector<std::uint8_t> descriptor() {
  auto d = ulvor::dci::test::qtil_report_descriptor(kReportBytes);
  const auto& telephony = TelephonyHeadset::descriptor();
  d.pop_back();
  // The telephony collection's items, without its usage, its opening and its end.
  d.insert(d.end(), telephony.begin() + 7, telephony.end() - 1);
  d.push_back(0xC0);
  return d;
}

ulvor::dci::test::QtilDeviceModel::profile_t profile() {
  ulvor::dci::test::QtilDeviceModel::profile_t p;
  p.product_id = 0x0190;
  p.product = QtilCallTestbed::kProduct;
  p.sw_version = {1, 9, 1};
  return p;
}

}  // namespace

struct QtilCallTestbed::Devices {
  struct Testbed {
    Testbed() : bed(umockdev_testbed_new()) {}
    ~Testbed() { g_object_unref(bed); }
    UMockdevTestbed* bed;
  } testbed;
  std::shared_ptr<ulvor::dci::test::QtilDeviceModel> model =
      std::make_shared<ulvor::dci::test::QtilDeviceModel>(profile());
  std::shared_ptr<VirtualHidDevice> device = VirtualHidDevice::create(descriptor());
  mutable std::mutex mutex;
  int lights = -1;
  std::unique_ptr<ulvor::platform::sim::SimulatedHidraw> node;

  Devices() {
    model->set_serial(kSerial);
    std::weak_ptr<VirtualHidDevice> weak = device;
    const auto datagram = [weak](const std::vector<std::uint8_t>& d) {
      auto report = d;
      report.resize(std::size_t{kReportBytes} + 1, 0);
      if (const auto dev = weak.lock()) dev->push_input(std::move(report));
    };
    model->on_unsolicited(datagram);
    device->on_output([this, datagram](std::span<const std::uint8_t> report) {
      if (!report.empty() && report[0] == kTelephonyReport) {
        std::lock_guard lock(mutex);
        lights = report.size() > 1 ? report[1] : 0;
        return std::error_code{};
      }
      for (const auto& d : model->handle(report)) datagram(d);
      model->complete_exchange();
      return std::error_code{};
    });
    const ulvor::platform::sim::usb_hid_t usb{"1395", "0190", "Ulvor", kProduct, kSerial, descriptor()};
    node = std::make_unique<ulvor::platform::sim::SimulatedHidraw>(
        testbed.bed, ulvor::platform::sim::add_usb_hid(testbed.bed, usb, 0), device);
  }
  ~Devices() {
    node.reset();
    device->on_output({});
    model->on_unsolicited({});
  }
};

QtilCallTestbed::QtilCallTestbed() : m_devices(std::make_unique<Devices>()) {}
QtilCallTestbed::~QtilCallTestbed() = default;

std::string QtilCallTestbed::notAttached() const {
  if (const auto a = m_devices->node->attached(); !a) return std::string("headset: ") + a.message();
  return {};
}

void QtilCallTestbed::serveWhile(const std::function<void()>& body) { ulvor::platform::sim::serve_while(body); }

int QtilCallTestbed::opens() const { return m_devices->node->opens(); }
int QtilCallTestbed::lights() const {
  std::lock_guard lock(m_devices->mutex);
  return m_devices->lights;
}
void QtilCallTestbed::press(std::uint8_t buttons) { m_devices->device->push_input({kTelephonyReport, buttons}); }

}  // namespace callctl_test
