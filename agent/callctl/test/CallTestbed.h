#pragma once
// The call process test's devices on a umockdev testbed, built apart as C++20 (the device
// simulators need it; the test's websocket clients need C++17): the shared call-control
// headset on the first hidraw node and a Quelb busylight, answered by the family's
// simulator, on the second. Both programs see them through umockdev's preload library; the
// nodes are answered while serveWhile() runs. Any thread may ask the devices.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace callctl_test {

class CallTestbed {
 public:
  static constexpr std::uint8_t kHook = 0x02;
  static constexpr std::uint8_t kRingLight = 0x01, kOffHookLight = 0x02;

  CallTestbed();
  ~CallTestbed();
  CallTestbed(const CallTestbed&) = delete;
  CallTestbed& operator=(const CallTestbed&) = delete;

  // Empty when both nodes are attached; else why not.
  std::string notAttached() const;
  // Runs the body on another thread while this one answers the nodes.
  void serveWhile(const std::function<void()>& body);

  // How many descriptors the programs opened on each node so far.
  int headsetOpens() const;
  int lightOpens() const;
  // The headset's lights as a program last wrote them; -1 before any.
  int headsetLights() const;
  void press(std::uint8_t buttons);
  // What the busylight was last told: "#RRGGBB Pattern, ringtone N playing|stopped,
  // volume byte V", or "nothing yet".
  std::string lightLook() const;

 private:
  struct Devices;
  std::unique_ptr<Devices> m_devices;
};

}  // namespace callctl_test
