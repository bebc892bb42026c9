#pragma once
// A Qtil headset that does call control, on a umockdev testbed (built apart as C++20, as
// CallTestbed is): one collection on the vendor page (0xFFFF, usage 1) carries both the
// family's datagrams (report 1, answered by the family's device model) and the telephony
// report 2 of the shared call-control headset (its buttons pressed by the test, its lights
// what a program last wrote). The agent lists it as the family's device; the SDK host drives
// its calls on the same node. Both programs see it through umockdev's preload library; the
// node is answered while serveWhile() runs. Any thread may ask the headset.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace callctl_test {

class QtilCallTestbed {
 public:
  static constexpr std::uint8_t kHook = 0x02;
  static constexpr std::uint8_t kRingLight = 0x01, kOffHookLight = 0x02;
  static constexpr const char* kSerial = "ULV0000000000043";
  static constexpr const char* kProduct = "Ulvor Vardo 40";

  QtilCallTestbed();
  ~QtilCallTestbed();
  QtilCallTestbed(const QtilCallTestbed&) = delete;
  QtilCallTestbed& operator=(const QtilCallTestbed&) = delete;

  // Empty when the node is attached; else why not.
  std::string notAttached() const;
  // Runs the body on another thread while this one answers the node.
  void serveWhile(const std::function<void()>& body);

  // How many descriptors the programs opened on the node so far.
  int opens() const;
  // The headset's lights as a program last wrote them; -1 before any.
  int lights() const;
  void press(std::uint8_t buttons);

 private:
  struct Devices;
  std::unique_ptr<Devices> m_devices;
};

}  // namespace callctl_test
