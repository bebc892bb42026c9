#pragma once
// The Conexant row of the agent's cloud firmware-update process test: a Link 280 on a
// CX2198x chip, updated from a Motorola S-record image of its EEPROM.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cxnt_chip_simulator.h"
#include "platform/sim/device_leaving.h"
#include "update_family.h"

namespace ulvor::ulvorlink::testing {

namespace conexant_update {

using eeprom_t = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// The chip's version bytes (CpxPatchVer at EEPROM 0x0022) as the device shows them:
// each byte in two hex digits, then the USB release number (0x0100 on the bus here).
inline std::string versionText(const std::array<std::uint8_t, 3>& v) {
  return fmt::format("{:02X}.{:02X}.{:02X}.100", v[0], v[1], v[2]);
}

inline std::vector<std::uint8_t> stringDescriptor(const std::string& text) {
  std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (char ch : text) d.insert(d.end(), {static_cast<std::uint8_t>(ch), 0});
  return d;
}

// The EEPROM contents of a Link 280's firmware: the family signature, the CustomInfo block
// with the version bytes and the string descriptors it points at, the serial descriptor
// (whatever the image has there, the chip keeps its own), and the code areas below and
// above 64 KiB, each filled after `seed`.
inline eeprom_t firmwareContents(const std::array<std::uint8_t, 3>& version, const std::string& serial,
                                 std::uint8_t applicStatus, std::uint8_t seed) {
  constexpr std::uint16_t lang = 0x003C, ser = 0x0042, man = 0x0064, prod = 0x0070, verStr = 0x0090;
  auto le = [](std::uint16_t v) { return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; };
  std::vector<std::uint8_t> head(0x20, 0);
  head[0] = 'C';
  head[1] = 'X';
  head[2] = 'A';
  for (std::size_t i = 3; i < head.size(); ++i) head[i] = static_cast<std::uint8_t>(seed + i);
  std::vector<std::uint8_t> info;
  for (auto b : le(verStr)) info.push_back(b);
  info.insert(info.end(), version.begin(), version.end());
  info.insert(info.end(), {0x00, 0x00, 0x00, 0x00});  // SpxPatchVer
  info.insert(info.end(), {0x4C, 0x01, applicStatus});  // LaySign, Layver, ApplicStatus
  for (std::uint16_t v : {std::uint16_t{0x1395}, std::uint16_t{0x0480}, std::uint16_t{0x0100}, lang, man, prod, ser})
    for (auto b : le(v)) info.push_back(b);
  eeprom_t e;
  e[0x0000] = head;
  e[0x0020] = info;
  e[lang] = {0x04, 0x03, 0x09, 0x04};
  e[ser] = stringDescriptor(serial);
  e[man] = stringDescriptor("Ulvor");
  e[prod] = stringDescriptor("Ulvor Link 280");
  e[verStr] = stringDescriptor(fmt::format("{:02X}.{:02X}.{:02X}", version[0], version[1], version[2]));
  for (std::uint32_t base : {0x0800u, 0x10000u}) {
    std::vector<std::uint8_t> code(0x400);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 13 + seed + (base >> 16));
    e[base] = code;
  }
  return e;
}

// One S-record: type, byte count, address of `addressBytes` bytes, data, checksum (the
// ones' complement of the low byte of the sum of the count, address and data bytes).
inline std::string record(char type, int addressBytes, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const auto n = static_cast<unsigned>(addressBytes + data.size() + 1);
  unsigned sum = n;
  std::string r = fmt::format("S{}{:02X}", type, n);
  for (int i = addressBytes - 1; i >= 0; --i) {
    const auto b = static_cast<std::uint8_t>(address >> (8 * i));
    r += fmt::format("{:02X}", b);
    sum += b;
  }
  for (auto b : data) {
    r += fmt::format("{:02X}", b);
    sum += b;
  }
  return r + fmt::format("{:02X}", static_cast<std::uint8_t>(~sum));
}

// The image file as it ships: a header record, S3 data records of 32 bytes, the end record,
// lines ended by CR LF.
inline std::string s37(const eeprom_t& contents) {
  std::string text = record('0', 2, 0, {'L', 'i', 'n', 'k', '2', '8', '0'}) + "\r\n";
  for (const auto& [address, bytes] : contents) {
    for (std::size_t at = 0; at < bytes.size(); at += 32) {
      const auto end = std::min(bytes.size(), at + 32);
      text += record('3', 4, address + static_cast<std::uint32_t>(at), {bytes.begin() + at, bytes.begin() + end}) + "\r\n";
    }
  }
  return text + record('7', 4, 0, {}) + "\r\n";
}

}  // namespace conexant_update

// A Link 280 on a CX2198x chip at 15.05.80 (21.5.128); the image brings 15.05.92 (21.5.146).
// The chip takes the image into its EEPROM, keeping its own signature bytes, application
// status and serial descriptor, restarts on the restart byte and comes back reporting the
// version bytes it was loaded with.
inline family_t conexantFamily() {
  namespace cu = conexant_update;
  using dci::testing::CxntChipSimulator;
  const std::string serial = "CX48000000000001";
  const std::array<std::uint8_t, 3> from{0x15, 0x05, 0x80}, to{0x15, 0x05, 0x92};
  constexpr std::uint8_t chipStatus = 0x5A;
  auto sim = std::make_shared<CxntChipSimulator>(CxntChipSimulator::family_e::CX2198x, "ESTROVY_LINK280");
  sim->restart_on_the_same_device();
  const auto shipped = cu::firmwareContents(from, serial, chipStatus, 0x21);
  for (const auto& [address, bytes] : shipped) sim->poke_eeprom(address, bytes);
  // The update's image: the chip's own serial is not in it.
  const auto offered = cu::firmwareContents(to, "0000000000000000", 0x00, 0x7E);
  const auto text = cu::s37(offered);
  // What the chip holds afterwards: the image, but for its first three bytes, its application
  // status and its serial descriptor.
  auto expected = offered;
  expected[0x0000][0] = 'C';
  expected[0x0000][1] = 'X';
  expected[0x0000][2] = 'A';
  expected[0x0020][0x0B] = chipStatus;
  expected[0x0042] = cu::stringDescriptor(serial);
  auto* chip = sim.get();
  auto holds = [chip](const cu::eeprom_t& e) {
    for (const auto& [address, bytes] : e)
      if (chip->eeprom(address, bytes.size()) != bytes) return false;
    return true;
  };
  family_t f{{"1395", "0480", "Ulvor", "Ulvor Link 280", serial, CxntChipSimulator::descriptor(CxntChipSimulator::family_e::CX2198x)},
             "Link_280",
             cu::versionText(from),
             cu::versionText(to),
             "Link280.s37",
             "FWFile",
             std::vector<std::uint8_t>(text.begin(), text.end()),
             sim->device(),
             [chip] { return chip->restarts() > 0; },
             [holds, expected] { return holds(expected); },
             [chip, holds, shipped] {
               if (chip->restarts() != 0 || !holds(shipped)) return false;
               for (const auto& q : chip->requests())
                 if (q.write && q.eeprom) return false;
               return true;
             }};
  f.restart = [chip] { chip->come_back(); };
  f.keep = sim;
  // It leaves the moment it has taken the restart byte.
  f.leavesAtAnswers = [chip](std::function<void(int)> atAnswer) {
    chip->leave_at_restart([atAnswer] { atAnswer(0); });
  };
  return f;
}

// The exchanges of a Link 280's update before its restart byte, in order: its EEPROM
// written record by record, each write read back to verify it: the first write and its
// read, the first write of the code below 64 KiB, and the last write (the top of the code
// above 64 KiB) and its read.
enum class conexant_step_e { first_write, first_verify, middle_write, last_write, last_verify };

// The Conexant row above, its chip pulled out as it takes the request of `step`: taken, its
// response lost (before_its_answer), or gone once it has answered the request before
// (during_the_request: the request's write fails). It never takes the restart byte; back, it
// shows the version bytes its EEPROM holds: the image's once their record (the CustomInfo
// block, written second) is written, though the code after it is not whole.
inline family_t conexantPulledAt(conexant_step_e step, platform::sim::leaving_e how) {
  using request_t = dci::testing::CxntChipSimulator::request_t;
  auto f = conexantFamily();
  auto* chip = std::static_pointer_cast<dci::testing::CxntChipSimulator>(f.keep).get();
  f.pulledMidTransfer = [chip, step, how](std::function<void()> atStep) {
    constexpr std::uint32_t codeBelow64K = 0x0800, top = 0x10400;
    auto wrote = std::make_shared<bool>(false), wroteLast = std::make_shared<bool>(false);
    auto which = [step, wrote, wroteLast](const request_t& q) {
      const bool write = q.write && q.eeprom, read = !q.write && q.eeprom;
      const bool atTop = q.address + q.count >= top;
      bool picked = false;
      switch (step) {
        case conexant_step_e::first_write: picked = write; break;
        case conexant_step_e::first_verify: picked = read && *wrote; break;
        case conexant_step_e::middle_write: picked = write && !q.high && q.address >= codeBelow64K; break;
        case conexant_step_e::last_write: picked = write && atTop; break;
        case conexant_step_e::last_verify: picked = read && atTop && *wroteLast; break;
      }
      *wrote = *wrote || write;
      *wroteLast = *wroteLast || (write && atTop);
      return picked;
    };
    chip->leave_at_request(which, std::move(atStep), how);
  };
  return f;
}

// The Conexant row above, whose chip restarts as it takes the restart byte, the byte's
// write failing as it goes.
inline family_t conexantFailingItsRestartWriteFamily() {
  auto f = conexantFamily();
  std::static_pointer_cast<dci::testing::CxntChipSimulator>(f.keep)->fail_the_restart_write();
  return f;
}

}  // namespace ulvor::ulvorlink::testing
