/*
 * Checks the translations between URBs and libusb without a device: setup packets, status codes,
 * isochronous packet lengths and power capabilities. Each of these tests calls a plain function on
 * values built in place; the last one tries to open a node that does not exist.
 */
#include "platform/usb/libusb_bus.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <cerrno>

namespace {

using namespace ulvor::platform;
using namespace ulvor::platform::usb;
using namespace ulvor::platform::wdm;

TEST(LibusbBusTranslation, DefaultPipeUrbsGetTheirSetupPackets) {
  std::vector<std::uint8_t> buffer(18);
  Urb urb;
  urb.buffer = buffer;
  const struct {
    UrbFunction function;
    std::uint32_t flags;
    std::uint8_t request_type;
  } cases[] = {
      {UrbFunction::ClassInterface, USBD_TRANSFER_DIRECTION_IN, 0xA1},
      {UrbFunction::ClassInterface, 0, 0x21},
      {UrbFunction::ClassDevice, 0, 0x20},
      {UrbFunction::VendorDevice, USBD_TRANSFER_DIRECTION_IN, 0xC0},
  };
  for (const auto& c : cases) {
    urb.function = c.function;
    urb.flags = c.flags;
    urb.request = 3;
    urb.value = 0x0201;
    urb.index = 4;
    const auto setup = default_pipe_setup(urb);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->request_type, c.request_type);
    EXPECT_EQ(setup->request, 3);
    EXPECT_EQ(setup->value, 0x0201);
    EXPECT_EQ(setup->index, 4);
    // The length is not set on the URB; it follows from the 18-byte buffer.
    EXPECT_EQ(setup->length, 18);
  }
  urb.function = UrbFunction::GetDescriptorFromDevice;
  urb.descriptor_type = 2;
  urb.descriptor_index = 0;
  const auto descriptor = default_pipe_setup(urb);
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->request_type, 0x80);
  EXPECT_EQ(descriptor->request, 6);
  // The descriptor type goes in the high byte and the index in the low one: 2 << 8 | 0. Request 6
  // is GET_DESCRIPTOR.
  EXPECT_EQ(descriptor->value, 0x0200);
  urb.function = UrbFunction::BulkOrInterruptTransfer;
  // Bulk and interrupt transfers do not use the default pipe, so there is no setup packet to
  // build.
  EXPECT_FALSE(default_pipe_setup(urb));
}

TEST(LibusbBusTranslation, LibusbOutcomesBecomeUsbdAndNtStatus) {
  const struct {
    int transfer_status;
    bus_status_t expected;
  } transfers[] = {
      {LIBUSB_TRANSFER_COMPLETED, {USBD_STATUS_SUCCESS, STATUS_SUCCESS}},
      {LIBUSB_TRANSFER_STALL, {USBD_STATUS_STALL_PID, STATUS_UNSUCCESSFUL}},
      {LIBUSB_TRANSFER_NO_DEVICE, {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_NO_SUCH_DEVICE}},
      {LIBUSB_TRANSFER_CANCELLED, {USBD_STATUS_CANCELED, STATUS_CANCELLED}},
      {LIBUSB_TRANSFER_ERROR, {USBD_STATUS_DEV_NOT_RESPONDING, STATUS_DEVICE_DATA_ERROR}},
  };
  // Both halves are compared, the USBD status and the NTSTATUS; the streamed value names the
  // failing row.
  for (const auto& c : transfers) EXPECT_EQ(bus_status_of_transfer(c.transfer_status), c.expected) << c.transfer_status;
  const struct {
    int error;
    NTSTATUS status;
  } errors[] = {
      {LIBUSB_SUCCESS, STATUS_SUCCESS},
      {LIBUSB_ERROR_PIPE, STATUS_UNSUCCESSFUL},
      {LIBUSB_ERROR_NO_DEVICE, STATUS_NO_SUCH_DEVICE},
      {LIBUSB_ERROR_NOT_FOUND, STATUS_NO_SUCH_DEVICE},
      {LIBUSB_ERROR_NO_MEM, STATUS_INSUFFICIENT_RESOURCES},
      {LIBUSB_ERROR_BUSY, STATUS_DEVICE_BUSY},
      {LIBUSB_ERROR_IO, STATUS_UNSUCCESSFUL},
  };
  // Only the NTSTATUS half is checked for error codes.
  for (const auto& c : errors) EXPECT_EQ(bus_status_of_error(c.error).status, c.status) << c.error;
}

TEST(LibusbBusTranslation, IsochronousPacketsRunToTheNextOffsetAndARestIsOneMore) {
  std::vector<std::uint8_t> buffer(100);
  Urb urb;
  urb.function = UrbFunction::IsochTransfer;
  urb.buffer = buffer;
  urb.packets = {{0, 0}, {30, 0}, {60, 0}};
  // A packet holds an offset and no length: 30 - 0, 60 - 30, and for the last one the buffer's
  // end, 100 - 60.
  EXPECT_EQ(iso_packet_lengths(urb), (std::vector<std::uint32_t>{30, 30, 40}));
  // A write cut into full packets and a short rest after them.
  urb.packets = {{0, 0}, {32, 0}};
  urb.rest = IsoPacket{64, 36};
  // With a rest, the last listed packet ends at the rest's offset, 64 - 32, and the rest brings
  // its own length: 64 + 36 fills the 100 bytes.
  EXPECT_EQ(iso_packet_lengths(urb), (std::vector<std::uint32_t>{32, 32, 36}));
  urb.rest.reset();
  urb.packets.clear();
  EXPECT_TRUE(iso_packet_lengths(urb).empty());
}

TEST(LibusbBusTranslation, SleepIsUsbSuspendAndHibernationIsOff) {
  const auto caps = bus_capabilities(true);
  EXPECT_TRUE(caps.surprise_removal_ok);
  // The array is indexed by system power state: 1 is working, 2 to 4 are the sleep states, 5 is
  // hibernation and 6 shutdown.
  EXPECT_EQ(caps.device_state[1], power::D0);
  for (int s = 2; s <= 4; ++s) EXPECT_EQ(caps.device_state[s], power::D2) << s;
  for (int s = 5; s <= 6; ++s) EXPECT_EQ(caps.device_state[s], power::D3) << s;
}

TEST(LibusbBus, AMissingNodeCannotBeOpened) {
  std::error_code error;
  EXPECT_FALSE(open_libusb_bus("/dev/bus/usb/999/999", error));
  // The bus reports the missing node as ENOENT, whereas open_usbfs turns it into ENODEV.
  EXPECT_EQ(error.value(), ENOENT);
}

}  // namespace
