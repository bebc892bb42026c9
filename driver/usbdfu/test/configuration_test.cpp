/*
 * Holds the configuration functions, which turn plain values into registry paths, an idle time, a
 * DFU decision and an idle power state, to tables of inputs and expected results, with no driver
 * or device set up.
 */
#include <gtest/gtest.h>

#include "usbdfu/configuration.h"

using namespace ulvor::usbdfu;

TEST(Configuration, ParametersPathTakesTheLastComponentAndRefusesLongNames) {
  EXPECT_EQ(parameters_path("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\UsbDfu64"),
            "UsbDfu64\\Parameters");
  EXPECT_EQ(parameters_path(std::string(32, 'a')), std::string(32, 'a') + "\\Parameters");
  EXPECT_EQ(parameters_path("\\Services\\" + std::string(33, 'a')), std::nullopt);
}

TEST(Configuration, IdleTimeTable) {
  // Zero stays zero, 1 to 29 seconds are raised to 30, and 30 and 600 pass unchanged.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {1, 30}, {10, 30}, {29, 30}, {30, 30}, {600, 600}};
  for (auto [in, out] : cases) EXPECT_EQ(effective_idle_seconds(in), out) << in;
}

TEST(Configuration, UsbFlagsKeyPadsEachGroupWithOneZero) {
  EXPECT_EQ(usb_flags_key(0x0A12, 0x0001, 0x8891), "\\UsbFlags\\0A1200018891");
  EXPECT_EQ(usb_flags_key(0x1234, 0x5678, 0x0100), "\\UsbFlags\\123456780100");
  // One zero only, as the key has always been spelt: seven digits for this one.
  EXPECT_EQ(usb_flags_key(0x0012, 0x0001, 0x0001), "\\UsbFlags\\0120001" "01");
}

TEST(Configuration, DfuDecisionTable) {
  struct Case {
    std::uint8_t cls, sub, proto;
    bool has_interface;
    std::uint8_t icls, isub, iproto;
    bool dfu;
  } cases[] = {
      {0xFE, 0x01, 0x02, false, 0, 0, 0, true},     {0xFE, 0x01, 0x00, false, 0, 0, 0, true},
      {0xFE, 0x01, 0x01, false, 0, 0, 0, false},    {0xE0, 0x01, 0x01, true, 0xFE, 0x01, 0x02, false},
      {0x00, 0x00, 0x00, true, 0xFE, 0x01, 0x02, true}, {0x00, 0x00, 0x00, true, 0xE0, 0x01, 0x01, false},
      {0x00, 0x00, 0x00, false, 0, 0, 0, false},    {0x00, 0x01, 0x00, true, 0xFE, 0x01, 0x02, false},
  };
  // Bytes 4, 5 and 6 of the 18-byte device descriptor are class, subclass and protocol. The
  // interface decides only when all three are zero: 0x00, 0x01, 0x00 with a DFU interface is still
  // not DFU mode.
  for (const auto& c : cases) {
    std::vector<std::uint8_t> d(18, 0);
    d[4] = c.cls;
    d[5] = c.sub;
    d[6] = c.proto;
    ulvor::platform::usb::InterfaceInformation i{0, 0, c.icls, c.isub, c.iproto, {}};
    EXPECT_EQ(is_dfu_mode(d, c.has_interface ? &i : nullptr), c.dfu)
        << int(c.cls) << " " << int(c.sub) << " " << int(c.proto);
  }
}

TEST(Configuration, IdleStateIsTheLastOfS1ToS3BelowD3) {
  // Indexed by system state, with S1 to S3 at 2 to 4; the value 4 is D3. In s3 those entries are
  // 2, 3, 3, so the result is 3.
  int none[7] = {0, 1, 4, 4, 4, 4, 4};
  int s1[7] = {0, 1, 2, 4, 4, 4, 4};
  int s3[7] = {0, 1, 2, 3, 3, 4, 4};
  EXPECT_EQ(idle_device_state(none), 0);
  EXPECT_EQ(idle_device_state(s1), 2);
  EXPECT_EQ(idle_device_state(s3), 3);
}
