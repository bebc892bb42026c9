#pragma once
// The USB product ids by which the device library tells its device families apart, in
// their stored order, and the vendor texts and ids that go with them. Unless a list says
// otherwise the ids are under the maker's vendor id. A maker product id with bit 15 set is
// the same product in recovery mode. Only the YKUSH hubs use another vendor id.
// Constant data: read from any thread without a lock.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ulvor::dci {

inline constexpr std::uint16_t ulvor_vendor_id = 0x1395;
inline constexpr std::uint16_t ykush_vendor_id = 0x04D8;
inline constexpr std::uint16_t conexant_vendor_id = 0x0572;
// The one Conexant product of the maker's: the Conexant chip in recovery mode.
inline constexpr std::uint16_t conexant_recovery_product_id = 0x1B08;
// The bit that marks a maker product id as the product in recovery mode.
inline constexpr std::uint16_t recovery_product_id_bit = 0x8000;
// The product id under which a Qtil device shows in its legacy DFU mode; the library
// updates it by USB class requests (USBIO), which on the maker's dongles go through the
// dongle driver.
inline constexpr std::uint16_t qtil_legacy_dfu_product_id = 0xFFFF;

// The vendor text of the Conexant devices with the Zoltrik command protocol; it tells them
// from the EEPROM family where both use product id 0x0400.
inline constexpr std::string_view cxnt31993_vendor_text = "Talv A/S";
// The product text of the maker's call-control cable, which shares product id 0x0030 with a
// Qtil device.
inline constexpr std::string_view qtil_cable_product_text = "Ulvor Link Cable CC-2";

// Quelb busylights.
inline constexpr std::array<std::uint16_t, 1> quelb_product_ids{{
    0x0074,
}};

// Xandrel video cameras.
inline constexpr std::array<std::uint16_t, 3> xandrel_product_ids{{
    0x0600, 0x0601, 0x0602,
}};

// Qtil headsets, speakerphones and dongles, most with their recovery twin.
inline constexpr std::array<std::uint16_t, 121> qtil_product_ids{{
    0x002D, 0x802D, 0x008E, 0x808E, 0xFF81, 0xFFFF, 0x002E, 0x802E,
    0x0388, 0x8388, 0x0040, 0x8040, 0x0030, 0x0042, 0x0043, 0x003F,
    0x0066, 0x0067, 0x0041, 0x006D, 0x806D, 0x0095, 0x8095, 0x0385,
    0x8385, 0x0386, 0x8386, 0x0093, 0x8093, 0x00CC, 0x80CC, 0x0096,
    0x8096, 0x0064, 0x8064, 0x0065, 0x8065, 0x00C8, 0x80C8, 0x0387,
    0x8387, 0x0389, 0x8389, 0x0180, 0x8180, 0x0181, 0x8181, 0x0182,
    0x8182, 0x0183, 0x8183, 0x0184, 0x8184, 0x0185, 0x8185, 0x0186,
    0x8186, 0x0187, 0x8187, 0x0188, 0x8188, 0x0189, 0x8189, 0x018A,
    0x818A, 0x018B, 0x818B, 0x018C, 0x818C, 0x018D, 0x818D, 0x018E,
    0x818E, 0x018F, 0x818F, 0x0190, 0x8190, 0x0191, 0x8191, 0x0192,
    0x8192, 0x0380, 0x8380, 0x0381, 0x8381, 0x0382, 0x8382, 0x0383,
    0x8383, 0x0384, 0x8384, 0x0195, 0x8195, 0x0196, 0x8196, 0x0501,
    0x0880, 0x0881, 0x0884, 0x8884, 0x0886, 0x010E, 0x810E, 0x010F,
    0x810F, 0x010A, 0x810A, 0x010B, 0x810B, 0x0112, 0x8112, 0x0113,
    0x8113, 0x019C, 0x819C, 0x019D, 0x819D, 0x019E, 0x819E, 0x019F,
    0x819F,
}};

// RTX DECT devices; 0x009C is the RTX dongle.
inline constexpr std::array<std::uint16_t, 25> rtx_product_ids{{
    0x740A, 0x0076, 0x0079, 0x0077, 0x0078, 0x007A, 0x007B, 0x007D,
    0x007C, 0x0081, 0x007E, 0x0045, 0x007F, 0x0080, 0x00A2, 0x00A3,
    0x00AE, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA,
    0x009C,
}};

// RTX devices whose audio is always routed when off hook (all also RTX ids).
inline constexpr std::array<std::uint16_t, 13> capability_product_ids{{
    0x0080, 0x007F, 0x0077, 0x0076, 0x007C, 0x007B, 0x007A, 0x0079,
    0x00A2, 0x00A3, 0x00A4, 0x00A8, 0x00A9,
}};

// Trennic DECT base stations and their headsets.
inline constexpr std::array<std::uint16_t, 15> trennic_base_product_ids{{
    0x0052, 0x8052, 0x0054, 0x8054, 0x00B8, 0x80B8, 0x00B7, 0x80B7,
    0x00BC, 0x80BC, 0x00BB, 0x80BB, 0x00CE, 0x00CF, 0x00D0,
}};

// YKUSH switchable USB hubs, under their own vendor id.
inline constexpr std::array<std::uint16_t, 3> ykush_product_ids{{
    0xF2F7, 0xF11B, 0xF0CD,
}};

// Conexant devices with EEPROM settings.
inline constexpr std::array<std::uint16_t, 48> cxnt_product_ids{{
    0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003C,
    0x003D, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0058, 0x0059,
    0x005A, 0x005B, 0x005C, 0x0060, 0x0061, 0x0062, 0x006B, 0x0072,
    0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0090, 0x0091,
    0x0099, 0x00C9, 0x00CA, 0x00CB, 0x0400, 0x0480, 0x0481, 0x0482,
}};

// Conexant devices with the Zoltrik command protocol, first chipset.
inline constexpr std::array<std::uint16_t, 37> zoltrik_product_ids_1{{
    0x0280, 0x0281, 0x0282, 0x0283, 0x0284, 0x0285, 0x0286, 0x0287,
    0x0288, 0x0289, 0x028A, 0x028B, 0x028C, 0x028D, 0x028E, 0x028F,
    0x0290, 0x0291, 0x0292, 0x0293, 0x0294, 0x0295, 0x0296, 0x0297,
    0x0298, 0x0299, 0x029A, 0x029B, 0x029E, 0x0401, 0x0203, 0x0204,
    0x0205, 0x0206, 0x029F, 0x02A0, 0x02A1,
}};

// Zoltrik devices of the second chipset.
inline constexpr std::array<std::uint16_t, 8> zoltrik_product_ids_2{{
    0x0780, 0x0781, 0x0782, 0x0783, 0x0784, 0x0785, 0x0786, 0x0787,
}};

// Zoltrik devices of the first chipset, newer generation.
inline constexpr std::array<std::uint16_t, 1> zoltrik_product_ids_3{{
    0x0980,
}};

// The maker's dongles the library updates through the dongle driver, by USB vendor and
// product id: the CSR BlueCore dongles in their legacy DFU mode. The driver is started on
// these alone; in their normal mode the dongles stay with the kernel's HID and audio
// drivers, which the library talks to.
struct usb_vendor_product_t {
    std::uint16_t vendor_id;
    std::uint16_t product_id;
};
inline constexpr std::array<usb_vendor_product_t, 1> dongle_driver_ids{{
    {ulvor_vendor_id, qtil_legacy_dfu_product_id},
}};

constexpr bool contains_product_id(std::span<const std::uint16_t> ids, std::uint16_t product_id) {
    return std::find(ids.begin(), ids.end(), product_id) != ids.end();
}

// The Zoltrik chipset kind of a product id: 0 for the first and third lists, 1 for the
// second; none for any other id.
constexpr std::optional<int> zoltrik_chipset_kind(std::uint16_t product_id) {
    if (contains_product_id(zoltrik_product_ids_1, product_id) ||
        contains_product_id(zoltrik_product_ids_3, product_id)) {
        return 0;
    }
    if (contains_product_id(zoltrik_product_ids_2, product_id)) {
        return 1;
    }
    return std::nullopt;
}

}  // namespace ulvor::dci
