/*
 * Drives the simulated USB dongle with URB requests, as a driver would, and checks both what the
 * requests come back with and what the dongle records of them. A test builds a request, fills in
 * its URB and hands it over; an IN transfer stays pending until send_in, a cancel, a pipe abort or
 * an unplug completes it. Requests that end without such a step go through call_and_wait.
 */
#include <gtest/gtest.h>

#include "platform/sim/simulated_usb_bus.h"

using namespace ulvor::platform;
using namespace ulvor::platform::wdm;
using usb::UrbFunction;

namespace {

// Returns the request together with the URB it carries. Both share one object, which is why the
// tests can still fill in the fields after the request is made.
std::pair<RequestPtr, std::shared_ptr<usb::Urb>> urb(UrbFunction f) {
  auto u = std::make_shared<usb::Urb>();
  u->function = f;
  return {usb::make_urb_request(u), u};
}

usb::InterfaceInformation select(sim::SimulatedDongle& d, std::uint8_t number, std::uint8_t alt) {
  auto [r, u] = urb(UrbFunction::SelectConfiguration);
  u->configuration_descriptor = sim::SimulatedDongle::bluecore_script().configuration_descriptor;
  // Only the interface and alternate setting numbers go in; the dongle fills in the pipes, which
  // the caller reads from the returned copy.
  u->interfaces.push_back({number, alt, 0, 0, 0, {}});
  EXPECT_EQ(call_and_wait(d, r), STATUS_SUCCESS);
  return u->interfaces.front();
}

}  // namespace

TEST(SimulatedDongle, SelectionGivesTheBlueCorePipes) {
  auto d = sim::SimulatedDongle::create(sim::SimulatedDongle::bluecore_script());
  auto hci = select(*d, 0, 0);
  ASSERT_EQ(hci.pipes.size(), 3u);
  EXPECT_EQ(hci.pipes[0].endpoint, 0x81);
  EXPECT_EQ(hci.pipes[0].type, usb::PipeType::Interrupt);
  EXPECT_EQ(hci.pipes[2].type, usb::PipeType::Bulk);
  auto iso = select(*d, 1, 5);
  EXPECT_EQ(iso.pipes[1].max_packet_size, 49);
  EXPECT_TRUE(d->configured());
}

TEST(SimulatedDongle, InTransfersWaitForDataAndRecordIt) {
  auto d = sim::SimulatedDongle::create(sim::SimulatedDongle::bluecore_script());
  std::vector<std::uint8_t> area(128);
  auto [r, u] = urb(UrbFunction::BulkOrInterruptTransfer);
  // The pipe handle is not the endpoint address: a transfer on 0x181 is pending on, and recorded
  // for, endpoint 0x81.
  u->pipe = 0x181;
  u->flags = usb::USBD_TRANSFER_DIRECTION_IN | usb::USBD_SHORT_TRANSFER_OK;
  u->buffer = area;
  EXPECT_EQ(d->call(r), STATUS_PENDING);
  EXPECT_EQ(d->pending(0x81), 1u);
  d->send_in(0x81, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  r->wait();
  EXPECT_EQ(r->status(), STATUS_SUCCESS);
  EXPECT_EQ(u->transferred, 6u);
  EXPECT_EQ(area[0], 0x0E);
  auto t = d->transfers();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].endpoint, 0x81);
  // The record keeps the length asked for beside the bytes that came: 128 wanted, 6 received,
  // which the short transfer flag allows.
  EXPECT_EQ(t[0].length, 128u);
  EXPECT_EQ(t[0].data.size(), 6u);
}

TEST(SimulatedDongle, ForgettingTransfersKeepsOnlyThePendingOnesWhichStillComplete) {
  auto d = sim::SimulatedDongle::create(sim::SimulatedDongle::bluecore_script());
  select(*d, 0, 0);
  std::vector<std::uint8_t> out = {0x03, 0x0C, 0x00};
  auto [w, wu] = urb(UrbFunction::BulkOrInterruptTransfer);
  wu->pipe = 0x102;
  wu->buffer = out;
  EXPECT_EQ(call_and_wait(*d, w), STATUS_SUCCESS);
  std::vector<std::uint8_t> area(64);
  auto [r, u] = urb(UrbFunction::BulkOrInterruptTransfer);
  u->pipe = 0x181;
  u->flags = usb::USBD_TRANSFER_DIRECTION_IN | usb::USBD_SHORT_TRANSFER_OK;
  u->buffer = area;
  EXPECT_EQ(d->call(r), STATUS_PENDING);
  // The configuration selection counts too: selection, finished write and pending read make three.
  ASSERT_EQ(d->transfers().size(), 3u);

  d->forget_transfers();
  auto kept = d->transfers();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].endpoint, 0x81);

  d->send_in(0x81, {0x0E, 0x01});
  r->wait();
  EXPECT_EQ(r->status(), STATUS_SUCCESS);
  // The record kept through the forgetting is the one that the completion fills in; no second one
  // is added. Now finished, it goes with the next forget_transfers.
  kept = d->transfers();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].data, (std::vector<std::uint8_t>{0x0E, 0x01}));
  d->forget_transfers();
  EXPECT_TRUE(d->transfers().empty());
}

TEST(SimulatedDongle, CancelAbortAndUnplugCompletePendingTransfers) {
  auto d = sim::SimulatedDongle::create(sim::SimulatedDongle::bluecore_script());
  std::vector<std::uint8_t> area(64);
  auto read = [&] {
    auto [r, u] = urb(UrbFunction::BulkOrInterruptTransfer);
    u->pipe = 0x182;
    u->flags = usb::USBD_TRANSFER_DIRECTION_IN;
    u->buffer = area;
    EXPECT_EQ(d->call(r), STATUS_PENDING);
    return std::pair{r, u};
  };
  // Two reads wait on the same pipe, so the cancel has one to end and the abort another. They can
  // share the buffer because no data is sent to either.
  auto [cancelled, cu] = read();
  auto [aborted, au] = read();
  cancelled->cancel();
  cancelled->wait();
  EXPECT_EQ(cancelled->status(), STATUS_CANCELLED);
  EXPECT_EQ(cu->status, USBD_STATUS_CANCELED);
  auto [abort, abu] = urb(UrbFunction::AbortPipe);
  abu->pipe = 0x182;
  EXPECT_EQ(call_and_wait(*d, abort), STATUS_SUCCESS);
  aborted->wait();
  EXPECT_EQ(aborted->status(), STATUS_CANCELLED);
  auto [gone, gu] = read();
  d->unplug();
  gone->wait();
  // An unplug must be told apart from a cancel: the request and its URB each carry a status of
  // their own, and here both say that the device is gone.
  EXPECT_EQ(gone->status(), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(gu->status, USBD_STATUS_DEV_NOT_RESPONDING);
  EXPECT_EQ(d->pending(0x82), 0u);
}

TEST(SimulatedDongle, FailsOnDemandThenAnswersAgain) {
  auto d = sim::SimulatedDongle::create(sim::SimulatedDongle::bluecore_script());
  d->fail_next(UrbFunction::GetDescriptorFromDevice, USBD_STATUS_DEV_NOT_RESPONDING, STATUS_INSUFFICIENT_RESOURCES);
  std::vector<std::uint8_t> area(18);
  // The failure asked for is used up by the first request, so the second, otherwise the same,
  // succeeds and fills the buffer.
  for (NTSTATUS expected : {STATUS_INSUFFICIENT_RESOURCES, STATUS_SUCCESS}) {
    auto [r, u] = urb(UrbFunction::GetDescriptorFromDevice);
    u->descriptor_type = 1;
    u->buffer = area;
    EXPECT_EQ(call_and_wait(*d, r), expected);
  }
  // A USB device descriptor starts with its own length, 18, and its type, 1.
  EXPECT_EQ(area[0], 18);
  EXPECT_EQ(area[1], 1);
}

TEST(SimulatedDongle, DfuDongleAnswersClassRequestsFromTheVirtualDevice) {
  auto dfu = sim::VirtualDfuDevice::create({});
  auto d = sim::SimulatedDongle::create_dfu(dfu);
  std::vector<std::uint8_t> status(6);
  auto [r, u] = urb(UrbFunction::ClassInterface);
  u->flags = usb::USBD_TRANSFER_DIRECTION_IN;
  u->request = sim::VirtualDfuDevice::GETSTATUS;
  u->buffer = status;
  EXPECT_EQ(call_and_wait(*d, r), STATUS_SUCCESS);
  EXPECT_EQ(u->transferred, 6u);
  // In a DFU status reply the state is byte 4, after one status byte and three bytes of poll
  // timeout.
  EXPECT_EQ(status[4], sim::VirtualDfuDevice::dfuIDLE);
  auto t = d->transfers();
  ASSERT_EQ(t.size(), 1u);
  // The dongle builds the setup packet from the URB: 0xA1 is device to host (0x80), class request
  // (0x20) and interface recipient (0x01) together, and byte 6 is the low byte of the length, here
  // the buffer's 6.
  EXPECT_EQ(t[0].setup[0], 0xA1);
  EXPECT_EQ(t[0].setup[1], sim::VirtualDfuDevice::GETSTATUS);
  EXPECT_EQ(t[0].setup[6], 6);
}
