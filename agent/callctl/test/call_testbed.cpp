// The call process test's devices (see CallTestbed.h).
#include "CallTestbed.h"

#include <umockdev.h>

#include "platform/sim/telephony_headset.h"
#include "quelb_testbed.h"

namespace callctl_test {

using ulvor::platform::sim::TelephonyHeadset;

// The header repeats these values instead of including the simulator, which its C++17 users can't
// build; a mismatch stops the build here.
static_assert(CallTestbed::kHook == TelephonyHeadset::hook_button);
static_assert(CallTestbed::kRingLight == TelephonyHeadset::ring_light);
static_assert(CallTestbed::kOffHookLight == TelephonyHeadset::off_hook_light);

// Member order matters: the testbed is built first and destroyed last, because both devices are
// constructed on its pointer.
struct CallTestbed::Devices {
  struct Testbed {
    Testbed() : bed(umockdev_testbed_new()) {}
    // Drops the reference that umockdev_testbed_new returned.
    ~Testbed() { g_object_unref(bed); }
    UMockdevTestbed* bed;
  } testbed;
  ulvor::platform::sim::TestbedTelephonyHeadset headset{testbed.bed, 0};
  ulvor::dci::testing::TestbedQuelb light{testbed.bed, 1};
};

CallTestbed::CallTestbed() : m_devices(std::make_unique<Devices>()) {}
// Defined here because unique_ptr needs the complete Devices type to delete it.
CallTestbed::~CallTestbed() = default;

std::string CallTestbed::notAttached() const {
  std::string why;
  // Both devices are checked, so one text can name two failures.
  if (const auto a = m_devices->headset.attached(); !a) why += std::string("headset: ") + a.message() + " ";
  if (const auto a = m_devices->light.attached(); !a) why += std::string("busylight: ") + a.message();
  return why;
}

void CallTestbed::serveWhile(const std::function<void()>& body) { ulvor::platform::sim::serve_while(body); }

int CallTestbed::headsetOpens() const { return m_devices->headset.opens(); }
int CallTestbed::lightOpens() const { return m_devices->light.opens(); }
int CallTestbed::headsetLights() const { return m_devices->headset.last_output(); }
void CallTestbed::press(std::uint8_t buttons) { m_devices->headset.press(buttons); }
std::string CallTestbed::lightLook() const { return m_devices->light.look(); }

}  // namespace callctl_test
