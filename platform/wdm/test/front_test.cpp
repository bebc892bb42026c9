/*
 * Tests opening, transfers and cancellation through the front end against a fake device registered
 * under a name and a link. Requests go from File to RecordingDevice, which completes or parks
 * them, and the results are read back through the Operation. The recorded function codes show what
 * reached the device and in which order.
 */
#include "platform/wdm/front.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/wdm/names.h"

namespace {

using namespace ulvor::platform::wdm;
using namespace std::chrono_literals;

// A device that records what it gets: creates and closes complete at once, device
// controls echo their input (code 0x220000 buffered, 0x220002 direct), reads park
// until cancelled, writes complete with their length.
class RecordingDevice : public Device {
 public:
  NTSTATUS call(const RequestPtr& r) override {
    {
      std::lock_guard lock(m_mutex);
      // Recorded before the request completes, so a sender that has seen it finish also finds its
      // code in majors().
      m_majors.push_back(r->major());
    }
    switch (r->major()) {
      case Major::Read:
        // Marked before the cancel routine goes in, because from then on another thread may
        // complete the request.
        r->mark_pending();
        // False means the cancel came first and the routine will not run, so the read must be
        // completed here.
        if (!r->set_cancel_routine([](Request& self) { self.complete(STATUS_CANCELLED, 0); })) {
          r->complete(STATUS_CANCELLED, 0);
        }
        return STATUS_PENDING;
      case Major::Write:
        r->complete(STATUS_SUCCESS, r->data.size());
        return STATUS_SUCCESS;
      case Major::DeviceControl: {
        // The smaller length bounds both loops: 3 bytes in with room for 2 out give n = 2.
        const std::size_t n = std::min<std::size_t>(r->input_length, r->output_length);
        // Each byte comes back one higher, so input merely left in a buffer would not pass for an
        // answer.
        if ((r->control_code & 3) == 0) {
          // Buffered: the answer goes where the input was.
          for (std::size_t i = 0; i < n; ++i) r->system_buffer[i] = static_cast<std::uint8_t>(r->system_buffer[i] + 1);
        } else {
          for (std::size_t i = 0; i < n; ++i) r->data[i] = static_cast<std::uint8_t>(r->system_buffer[i] + 1);
        }
        r->complete(STATUS_SUCCESS, n);
        return STATUS_SUCCESS;
      }
      default:
        r->complete(STATUS_SUCCESS, 0);
        return STATUS_SUCCESS;
    }
  }
  std::vector<Major> majors() {
    std::lock_guard lock(m_mutex);
    return m_majors;
  }

 private:
  std::mutex m_mutex;
  std::vector<Major> m_majors;
};

// Gives each test a fresh device and removes both names afterwards, since the name table outlives
// the test and a leftover name would collide in the next SetUp().
class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(names::create_device("\\Device\\CSR0", device), STATUS_SUCCESS);
    ASSERT_EQ(names::create_link("\\DosDevices\\CSRDFU0", "\\Device\\CSR0"), STATUS_SUCCESS);
  }
  void TearDown() override {
    names::delete_link("\\DosDevices\\CSRDFU0");
    names::delete_device("\\Device\\CSR0");
  }
  std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
};

TEST_F(FrontTest, LinksOpenByEitherNameAndAMissingOneIsNotFound) {
  // The link is registered with its prefix and listed without it.
  EXPECT_EQ(front::links(), std::vector<std::string>{"CSRDFU0"});
  std::unique_ptr<front::File> file;
  EXPECT_EQ(front::File::open("CSR7", file), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_FALSE(file);
  // A link whose device is gone.
  ASSERT_EQ(names::create_link("\\DosDevices\\CSR1", "\\Device\\CSR1"), STATUS_SUCCESS);
  // Here the link resolves but its device does not, which gives the same status as a missing link.
  EXPECT_EQ(front::File::open("CSR1", file), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(front::File::open("\\DosDevices\\CSRDFU0", file), STATUS_SUCCESS);
  file.reset();
  // One create and one close: the failed opens sent nothing to the device.
  EXPECT_EQ(device->majors(), (std::vector<Major>{Major::Create, Major::Close}));
}

TEST_F(FrontTest, DeviceControlsReturnTheirOutputByEitherMethod) {
  std::unique_ptr<front::File> file;
  ASSERT_EQ(front::File::open("CSRDFU0", file), STATUS_SUCCESS);
  const std::vector<std::uint8_t> input{1, 2, 3};
  // The first code makes the output come back in the system buffer, the second in the operation's
  // own buffer.
  for (std::uint32_t code : {0x220000u, 0x220002u}) {
    std::vector<std::uint8_t> output;
    EXPECT_EQ(file->control(code, input, 2, output), STATUS_SUCCESS) << std::hex << code;
    // There is room for two bytes, so 1 and 2 come back as 2 and 3 and the third is not answered.
    EXPECT_EQ(output, (std::vector<std::uint8_t>{2, 3})) << std::hex << code;
  }
  const auto write = file->write(input);
  EXPECT_EQ(write->wait(), STATUS_SUCCESS);
  EXPECT_EQ(write->information(), 3u);
}

TEST_F(FrontTest, AWaitPastItsLimitCancelsAndClosingCancelsWhatIsLeft) {
  // The count is shared by every request in the process, so the test compares it with its starting
  // value.
  const auto refusedBefore = Request::double_completions();
  std::unique_ptr<front::File> file;
  ASSERT_EQ(front::File::open("CSRDFU0", file), STATUS_SUCCESS);
  const auto timed = file->read(16);
  // A parked read does not finish by itself: the limit passes, wait() cancels, and the cancel
  // routine supplies the status.
  EXPECT_EQ(timed->wait(1ms), STATUS_CANCELLED);
  EXPECT_TRUE(timed->timed_out());
  const auto left = file->read(16);
  EXPECT_FALSE(left->done());
  file.reset();
  // The File's destructor waited for this read, and the test's own pointer keeps the operation
  // readable after it.
  EXPECT_TRUE(left->done());
  EXPECT_EQ(left->status(), STATUS_CANCELLED);
  // Cancelled by the close and not by a limit, so the timeout flag stays false.
  EXPECT_FALSE(left->timed_out());
  EXPECT_EQ(device->majors().back(), Major::Close);
  EXPECT_EQ(Request::double_completions(), refusedBefore);
}

}  // namespace
