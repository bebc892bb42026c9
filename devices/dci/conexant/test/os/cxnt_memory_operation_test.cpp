// The Conexant memory transport and the chip's items against a simulated CX2077x and
// CX2198x chip: chunking around the payload flag, the request bytes, skipped reports of
// another id within the response's deadline, send retries, the serial descriptor, the
// call-status bits, the settings bytes, the restart and the EEPROM checks.

#include <gtest/gtest.h>

#include "cxnt_chip_simulator.h"
#include "dci/common/errors.h"
#include "dci/conexant/cxnt_memory_operation.h"
#include "../../../common/test/recording_logger.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using family_e = CxntChipSimulator::family_e;
using memory_e = CxntMemoryOperation::memory_e;
using op_e = CxntMemoryOperation::memory_op_e;
using value_e = CxntMemoryOperation::value_e;

bool logged(const test::RecordingLogger& log, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A chip with its transport and a stepped clock. The constructor hands the family to the simulator
// but leaves the member of that name at CX2077x. Since attach picks the device type from the
// member, code that builds a Chip for the other family must set it before attaching.
struct Chip {
    explicit Chip(family_e family, std::uint8_t subfamily = 2) : sim(family) {
        // Attaching a CX2077x reads this byte to find the subfamily, so it has to be in place
        // before attach is called.
        sim.poke_ram(0x1005, {subfamily});
    }
    void attach() {
        memop.attach_io(sim_family() == family_e::CX2077x ? cxnt_type_cx2077x : cxnt_type_cx2198x, sim.open_io());
        // Forgets the traffic that attaching caused, so the request counts in the tests start from
        // zero.
        sim.clear_requests();
    }
    family_e sim_family() const { return family; }
    family_e family = family_e::CX2077x;
    CxntChipSimulator sim;
    std::shared_ptr<SteppedTiming> timing = std::make_shared<SteppedTiming>();
    CxntMemoryOperation memop{timing};
};

struct Cx2077x : Chip {
    Cx2077x() : Chip(family_e::CX2077x) { family = family_e::CX2077x; }
};
struct Cx2198x : Chip {
    Cx2198x() : Chip(family_e::CX2198x) { family = family_e::CX2198x; }
};

// The two states without I/O are told apart by code: a transport that was never attached reports
// an inaccessible device, and one that was detached reports a removed device.
TEST(CxntMemoryOperation, WithoutIoEveryOperationThrows) {
    CxntMemoryOperation memop;
    std::uint8_t b = 0;
    try {
        memop.memory_operation(op_e::Read, memory_e::Ram, 0, 1, &b, 1);
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow the
        // failure when no exception comes.
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceIsInaccessible);
        EXPECT_EQ(e.message(), "[Cxnt31993] device io has not been initialized");
    }
    Cx2198x chip;
    chip.attach();
    chip.memop.detach_io();
    EXPECT_FALSE(chip.memop.is_attached());
    try {
        chip.memop.memory_operation(op_e::Read, memory_e::Ram, 0, 1, &b, 1);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
    }
}

TEST(CxntMemoryOperation, SubfamilyRefinesTheCx2077xType) {
    struct {
        std::uint8_t byte;
        // Type 0 in the last row marks a subfamily byte that must be refused. For 2 and 3 the
        // general CX2077x type is replaced by the more exact one once attached.
        std::uint32_t type;
    } cases[] = {{2, cxnt_type_cx2077x_2}, {3, cxnt_type_cx2077x_3}, {4, 0}};
    for (const auto& c : cases) {
        Chip chip(family_e::CX2077x, c.byte);
        if (c.type == 0) {
            try {
                chip.attach();
                FAIL();
            } catch (const dci_exception& e) {
                EXPECT_EQ(e.code(), result_e::DeviceIsInaccessible);
                EXPECT_EQ(e.message(), "Subfamily of Conexant device is not detected");
            }
        } else {
            chip.attach();
            EXPECT_EQ(chip.memop.device_type(), c.type);
        }
    }
    Cx2198x other;
    // A type that is neither family is rejected when the I/O is attached, not at the first
    // operation.
    EXPECT_THROW(other.memop.attach_io(0x42, other.sim.open_io()), dci_exception);
}

TEST(CxntMemoryOperation, EepromChunksFollowThePayloadFlag) {
    Cx2077x chip;
    chip.attach();
    chip.sim.poke_eeprom(0x0022, {0x2C, 0x05, 0x11});
    std::uint8_t b[3] = {};
    ASSERT_EQ(chip.memop.memory_operation(op_e::Read, memory_e::Eeprom, 0x0022, 3, b, 3), result_e::Success);
    // Without the payload flag an EEPROM request carries one byte, so three bytes take three
    // requests.
    EXPECT_EQ(chip.sim.requests().size(), 3u);
    EXPECT_EQ(b[2], 0x11);

    // A register first byte of 15 or more lets a request carry 32 bytes.
    chip.sim.poke_ram(0x1001, {15, 0, 0, 0});
    std::uint16_t major = 0, minor = 0, build = 0;
    // Reading the version is what picks up the register poked above and turns the payload flag on.
    // Poking the register alone changes nothing for the transport until then.
    ASSERT_EQ(chip.memop.get_firmware_version(major, minor, build), result_e::Success);
    EXPECT_EQ(major, 0x2C);
    EXPECT_TRUE(chip.memop.payload_flag());
    chip.sim.clear_requests();
    ASSERT_EQ(chip.memop.memory_operation(op_e::Read, memory_e::Eeprom, 0x0022, 3, b, 3), result_e::Success);
    // The same three bytes now fit into one request.
    EXPECT_EQ(chip.sim.requests().size(), 1u);

    // RAM always goes 32 at a time; 70 bytes take 32, 32 and 6.
    chip.sim.clear_requests();
    std::vector<std::uint8_t> big(70);
    ASSERT_EQ(chip.memop.memory_operation(op_e::Read, memory_e::Ram, 0x2000, 70, big.data(), 70), result_e::Success);
    const auto q = chip.sim.requests();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[2].count, 6);
    // The third chunk starts after 2 x 32 = 64 bytes, at 0x2000 + 0x40. Checking the address as
    // well as the count catches a chunk that has the right size and the wrong place.
    EXPECT_EQ(q[2].address, 0x2040u);
}

TEST(CxntMemoryOperation, RequestBytesCarryFlagsLengthAndAddress) {
    Cx2198x chip;
    chip.attach();
    std::uint8_t data[2] = {0xA1, 0xB2};
    ASSERT_EQ(chip.memop.memory_operation(op_e::Write, memory_e::Eeprom, 0x12345, 2, data, 2), result_e::Success);
    auto sent = chip.sim.device()->outputs();
    ASSERT_EQ(sent.size(), 1u);
    // The report has a fixed length of 39 bytes whatever the payload. The unused tail is zero, and
    // the comparison below covers it too.
    std::vector<std::uint8_t> expected(39, 0);
    expected[0] = 4;
    // 0x40 is the write flag, which the RAM write further down sends alone. The other two bits
    // have to carry the choice of EEPROM and bit 16 of the address, since the address bytes below
    // have room for just 0x2345 of 0x12345.
    expected[1] = 0x10 | 0x40 | 0x20;
    expected[2] = 2;
    // The address goes out high byte first, unlike the little-endian pointer that the chip keeps
    // at EEPROM 0x0038.
    expected[3] = 0x23;
    expected[4] = 0x45;
    expected[5] = 0xA1;
    expected[6] = 0xB2;
    EXPECT_EQ(sent[0], expected);
    EXPECT_EQ(chip.sim.eeprom(0x12345, 2), (std::vector<std::uint8_t>{0xA1, 0xB2}));

    // WriteVerify sends the write, then the same report without the write flag, and
    // leaves in the buffer what the chip holds.
    chip.sim.clear_requests();
    std::uint8_t v = 0x5A;
    ASSERT_EQ(chip.memop.memory_operation(op_e::WriteVerify, memory_e::Ram, 0x0100, 1, &v, 1), result_e::Success);
    sent = chip.sim.device()->outputs();
    // The list of outputs still has the EEPROM write at index 0. The write and the verify of this
    // call are at 1 and 2.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1][1], 0x40);
    EXPECT_EQ(sent[2][1], 0x00);
    EXPECT_EQ(sent[2][5], 0x5A);
    EXPECT_EQ(v, 0x5A);
    // 1 ms before each send and 5 ms before the verify.
    EXPECT_GE(chip.timing->slept(), 7ms);
}

TEST(CxntMemoryOperation, ReportsOfAnotherIdAreSkippedOnlyUntilTheDeadline) {
    Cx2198x chip;
    chip.attach();
    chip.sim.poke_ram(0x0200, {0x77});
    std::uint8_t b = 0;
    // Three reports with another id come before the real answer. They are dropped and the read
    // goes on, so other traffic from the device does not end up in the caller's buffer.
    chip.sim.foreign_reports_before_response(3);
    ASSERT_EQ(chip.memop.memory_operation(op_e::Read, memory_e::Ram, 0x0200, 1, &b, 1), result_e::Success);
    EXPECT_EQ(b, 0x77);

    // Each reading of the clock moves it 100 ms: a stream of other reports ends in a
    // time-out instead of a read that never stops.
    chip.timing->step_each_reading(100ms);
    // With one clock reading for each report, sixty of them would stretch over 6 s of simulated
    // time, which is past the response's deadline. No real time is spent on it.
    chip.sim.foreign_reports_before_response(60);
    test::ScopedRecordingLogger log;
    EXPECT_EQ(chip.memop.memory_operation(op_e::Read, memory_e::Ram, 0x0200, 1, &b, 1), result_e::IoTimedOut);
    // Only the start of the message is compared, since the text after "result: " depends on how
    // the error is printed.
    EXPECT_TRUE(logged(*log, "cxnt_mem_op: failed to read 35 bytes of data, result: "));
}

TEST(CxntMemoryOperation, SendTimeoutsAreRetriedThreeTimesInAll) {
    Cx2198x chip;
    chip.attach();
    std::uint8_t b = 0;
    test::ScopedRecordingLogger log;
    // Two failed sends are followed by a third that goes through, so the caller sees a success and
    // only the log shows the trouble.
    chip.sim.fail_sends(2, std::errc::timed_out);
    EXPECT_EQ(chip.memop.memory_operation(op_e::Read, memory_e::Ram, 0x0200, 1, &b, 1), result_e::Success);
    // The logged number is what remains and counts down: 1 after the second failure, 0 after the
    // third, when the operation gives up.
    EXPECT_TRUE(logged(*log, "cxnt_mem_op: send_retry 1"));
    chip.sim.fail_sends(3, std::errc::timed_out);
    EXPECT_NE(chip.memop.memory_operation(op_e::Read, memory_e::Ram, 0x0200, 1, &b, 1), result_e::Success);
    EXPECT_TRUE(logged(*log, "cxnt_mem_op: send_retry 0"));
    // Clears the injected failures, so the error that follows can come only from the unplugged
    // chip. That one is thrown, whereas a time-out is returned as a result.
    chip.sim.fail_sends(0, std::errc::timed_out);

    chip.sim.unplug();
    EXPECT_THROW(chip.memop.memory_operation(op_e::Read, memory_e::Ram, 0x0200, 1, &b, 1), dci_exception);
}

// Builds a string descriptor: total length, type 3, then two bytes for each character, low byte
// first. "AB" becomes 6, 3, 'A', 0, 'B', 0. The length must fit into one byte, and the casts suit
// plain ASCII text.
std::vector<std::uint8_t> descriptor(const std::string& text) {
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(0);
    }
    return d;
}

TEST(CxntMemoryOperation, SerialDescriptorAtCustomInfoSerOrTheDefault) {
    Cx2198x chip;
    chip.attach();
    std::string serial;
    // Erased EEPROM: Ser 0xFFFF, whose descriptor is all 0xFF.
    ASSERT_EQ(chip.memop.get_serial(serial), result_e::Success);
    std::string ffff;
    for (int i = 0; i < 44; ++i) {
        // These three bytes are U+FFFF in UTF-8. The erased length byte claims 255, but the result
        // stops at 44 characters, so a wrong length cannot make the serial longer than that.
        ffff += "\xEF\xBF\xBF";
    }
    EXPECT_EQ(serial, ffff);

    // A pointer of zero stands for the default place, 0x0042, and not for a descriptor at address
    // 0.
    chip.sim.poke_eeprom(0x0038, {0x00, 0x00});
    chip.sim.poke_eeprom(0x0042, descriptor("1234567890"));
    ASSERT_EQ(chip.memop.get_serial(serial), result_e::Success);
    EXPECT_EQ(serial, "1234567890");

    // The pointer is little-endian: 0x00, 0x03 is 0x0300.
    chip.sim.poke_eeprom(0x0038, {0x00, 0x03});
    chip.sim.poke_eeprom(0x0300, descriptor("ABCDEF"));
    ASSERT_EQ(chip.memop.get_serial(serial), result_e::Success);
    EXPECT_EQ(serial, "ABCDEF");

    // A length of 1 is less than the two header bytes of the descriptor, so it is an error and not
    // an empty serial.
    chip.sim.poke_eeprom(0x0300, {1, 3});
    EXPECT_EQ(chip.memop.get_serial(serial), result_e::CommandUnexpectedPacket);
}

TEST(CxntMemoryOperation, SetSerialWritesTheDescriptorAndChecksTheReadBack) {
    Cx2198x chip;
    chip.attach();
    chip.sim.poke_eeprom(0x0038, {0x00, 0x00});
    // 46 characters are one too many, and the request list stays empty: the length is checked
    // before anything reaches the chip.
    EXPECT_EQ(chip.memop.set_serial(std::string(46, '1')), result_e::CommandUnexpectedPacket);
    EXPECT_TRUE(chip.sim.requests().empty());

    ASSERT_EQ(chip.memop.set_serial(std::string(45, '7')), result_e::Success);
    // 45 characters are the longest accepted, with a length byte of 2 + 2 x 45 = 92.
    EXPECT_EQ(chip.sim.eeprom(0x0042, 3), (std::vector<std::uint8_t>{92, 3, '7'}));
    std::string serial;
    ASSERT_EQ(chip.memop.get_serial(serial), result_e::Success);
    // Reading stops at 44 characters, so a serial of 45 comes back one shorter, and setting it
    // still succeeds.
    EXPECT_EQ(serial, std::string(44, '7'));

    // A chip that keeps other characters than were written: the mismatch is an error.
    test::ScopedRecordingLogger log;
    chip.sim.corrupt_writes_at(0x0042);
    EXPECT_EQ(chip.memop.set_serial("1234567890123456"), result_e::CommandUnexpectedPacket);
    // The log shows the first six and the last four characters of a serial with the middle masked,
    // so a full serial does not get into the log with this message.
    EXPECT_TRUE(logged(*log, "cxnt_memop:set_serial: serials don't match ('123456****3456' vs '999999****9999')"));
}

// Two bits give four states: both set is 2, one alone is 3, the other alone is 4 and neither is 1.
// On the CX2077x they are 0x40 of the first byte and 0x01 of the second. On the CX2198x both, 0x04
// and 0x02, are in one byte. The rows 0xBF, 0xFE and 0xF9 set every bit but these, which shows
// that the rest is ignored.
TEST(CxntMemoryOperation, CallStatusBits) {
    struct {
        family_e family;
        std::vector<std::uint8_t> bytes;
        std::uint32_t status;
    } cases[] = {
        {family_e::CX2077x, {0x40, 0x01}, 2}, {family_e::CX2077x, {0x00, 0x01}, 3},
        {family_e::CX2077x, {0x40, 0x00}, 4}, {family_e::CX2077x, {0xBF, 0xFE}, 1},
        {family_e::CX2198x, {0x06}, 2},       {family_e::CX2198x, {0x02}, 3},
        {family_e::CX2198x, {0x04}, 4},       {family_e::CX2198x, {0xF9}, 1},
    };
    for (const auto& c : cases) {
        Chip chip(c.family);
        // The constructor does not set this member, and attach goes by it.
        chip.family = c.family;
        chip.attach();
        chip.sim.poke_ram(c.family == family_e::CX2077x ? 0x00BF : 0x00A2, c.bytes);
        std::uint32_t status = 0;
        ASSERT_EQ(chip.memop.get_call_status(status), result_e::Success);
        EXPECT_EQ(status, c.status);
    }
}

TEST(CxntMemoryOperation, SettingsBytes) {
    Cx2198x chip;
    chip.attach();
    chip.sim.poke_ram(0x0001, {0xC8});
    std::uint32_t v = 0;
    ASSERT_EQ(chip.memop.read_value(value_e::LEDColor, v), result_e::Success);
    EXPECT_EQ(v, 3u);
    // 4 is written just below and 5 is refused, so the range check comes before the chip's byte is
    // changed.
    EXPECT_EQ(chip.memop.write_value(value_e::LEDColor, 5), result_e::InvalidParameter);
    ASSERT_EQ(chip.memop.write_value(value_e::LEDColor, 4), result_e::Success);
    EXPECT_EQ(chip.sim.ram(0x0001, 1)[0], 0xE0);
    // A setting is written twice, to RAM for its effect now and to EEPROM for the next start.
    EXPECT_EQ(chip.sim.eeprom(0x02C0, 1)[0], 0xE0);
    // 0x12 is not a byte the LED colour knows. Reading it fails, and so does writing the valid
    // colour 3, because the write looks at the present byte first and will not replace one it does
    // not understand.
    chip.sim.poke_ram(0x0001, {0x12});
    EXPECT_EQ(chip.memop.read_value(value_e::LEDColor, v), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(chip.memop.write_value(value_e::LEDColor, 3), result_e::CommandUnexpectedPacket);

    chip.sim.poke_ram(0x119F, {0x3B});
    ASSERT_EQ(chip.memop.read_value(value_e::EULimiter, v), result_e::Success);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(chip.memop.write_value(value_e::EULimiter, 2), result_e::Success);
    EXPECT_EQ(chip.sim.ram(0x119F, 1)[0], 0x00);
    // The limiter's EEPROM byte is at 0x02C0, the address the LED colour used above, so each of
    // the two overwrites the other's stored value.
    EXPECT_EQ(chip.sim.eeprom(0x02C0, 1)[0], 0x00);
    // Writing the limiter also leaves bit 0 set at 0x11C8; only that bit is checked.
    EXPECT_EQ(chip.sim.ram(0x11C8, 1)[0] & 1, 1);

    ASSERT_EQ(chip.memop.write_value(value_e::ProximitySensor, 2), result_e::Success);
    EXPECT_EQ(chip.sim.ram(0x15C9, 1)[0], 0xFC);
    EXPECT_EQ(chip.sim.eeprom(0x0408, 1)[0], 0xFC);
    ASSERT_EQ(chip.memop.read_value(value_e::ProximitySensor, v), result_e::Success);
    EXPECT_EQ(v, 2u);

    Cx2077x old;
    old.attach();
    ASSERT_EQ(old.memop.write_value(value_e::EULimiter, 1), result_e::Success);
    // The older family keeps the limiter at another address and with another byte for "enabled",
    // 0x02 in place of 0x3B, while callers use the same value 1 for both.
    EXPECT_EQ(old.sim.ram(0x10E9, 1)[0], 0x02);
    ASSERT_EQ(old.memop.read_value(value_e::EULimiter, v), result_e::Success);
    EXPECT_EQ(v, 1u);
}

TEST(CxntMemoryOperation, RestartNeedsAKnownFirmwareOfAtLeast15_05_73) {
    Cx2198x chip;
    chip.attach();
    // No version has been read since attaching, so the restart is refused without a request to the
    // chip.
    EXPECT_FALSE(chip.memop.device_command(CxntMemoryOperation::command_e::Restart));
    EXPECT_TRUE(chip.sim.requests().empty());
    std::uint16_t a = 0, b = 0, c = 0;
    chip.sim.poke_eeprom(0x0022, {0x15, 0x05, 0x72});
    ASSERT_EQ(chip.memop.get_firmware_version(a, b, c), result_e::Success);
    chip.sim.clear_requests();
    EXPECT_FALSE(chip.memop.device_command(CxntMemoryOperation::command_e::Restart));
    EXPECT_TRUE(chip.sim.requests().empty());
    // Changing the EEPROM is not enough. The transport goes by the version it last read, hence the
    // get_firmware_version that follows; 0x73 is the first build that passes and 0x72 the last
    // that does not.
    chip.sim.poke_eeprom(0x0022, {0x15, 0x05, 0x73});
    ASSERT_EQ(chip.memop.get_firmware_version(a, b, c), result_e::Success);
    EXPECT_TRUE(chip.memop.device_command(CxntMemoryOperation::command_e::Restart));
    EXPECT_EQ(chip.sim.restarts(), 1);
    // The chip came back as a new device; the old I/O is gone.
    std::uint8_t byte = 0;
    EXPECT_THROW(chip.memop.memory_operation(op_e::Read, memory_e::Ram, 0x1000, 1, &byte, 1), dci_exception);
    // After a restart the transport needs a newly opened I/O before it can be used again.
    chip.memop.attach_io(cxnt_type_cx2198x, chip.sim.open_io());
    EXPECT_TRUE(chip.memop.device_command(CxntMemoryOperation::command_e::QueryStatus));
}

TEST(CxntMemoryOperation, UpdateFlagIsBit7OfTheStatusByte) {
    Cx2198x chip;
    chip.attach();
    chip.sim.poke_ram(0x1000, {0x01});
    EXPECT_TRUE(chip.memop.device_command(CxntMemoryOperation::command_e::SetUpdateFlag));
    // The flag is set on top of what the byte held, 0x01 becoming 0x81, and clearing it gives 0x01
    // back: the other bits must survive both commands.
    EXPECT_EQ(chip.sim.ram(0x1000, 1)[0], 0x81);
    EXPECT_TRUE(chip.memop.device_command(CxntMemoryOperation::command_e::ClearUpdateFlag));
    EXPECT_EQ(chip.sim.ram(0x1000, 1)[0], 0x01);
    // A command number outside the known ones is answered with false and not with an exception.
    EXPECT_FALSE(chip.memop.device_command(static_cast<CxntMemoryOperation::command_e>(4)));
}

TEST(CxntMemoryOperation, EepromChecksCompareEveryByte) {
    Cx2198x chip;
    chip.attach();
    chip.sim.poke_eeprom(0x0500, {1, 2, 3, 4});
    const std::uint8_t same[4] = {1, 2, 3, 4};
    const std::uint8_t other[4] = {1, 9, 3, 8};
    EXPECT_TRUE(chip.memop.verify_eeprom(0x0500, 4, same));
    test::ScopedRecordingLogger log;
    // The bytes differ at offsets 1 and 3, and both are logged, so the comparison does not stop at
    // the first difference and one run shows the full extent of the damage.
    EXPECT_FALSE(chip.memop.verify_eeprom(0x0500, 4, other));
    EXPECT_TRUE(logged(*log, "cxnt_memop: verify address: 0x00000501 eeprom/expected 0x02/0x09"));
    EXPECT_TRUE(logged(*log, "cxnt_memop: verify address: 0x00000503 eeprom/expected 0x04/0x08"));
    EXPECT_TRUE(chip.memop.write_verify_eeprom(0x0600, 4, other));
    EXPECT_EQ(chip.sim.eeprom(0x0600, 4), (std::vector<std::uint8_t>{1, 9, 3, 8}));
}

}  // namespace
}  // namespace ulvor::dci::testing
