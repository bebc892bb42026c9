#include "dci/common/device_models.h"

#include <array>

#include "dci/common/logger.h"
#include "dci/common/product_ids.h"

namespace ulvor::dci {

namespace {

struct role_row_t {
    std::uint16_t product_id;
    device_role_e role;
};

constexpr role_row_t role_rows[] = {
    {0x0042, device_role_e::Speakerphone}, {0x0043, device_role_e::Speakerphone},
    {0x0066, device_role_e::Speakerphone}, {0x0041, device_role_e::Speakerphone},
    {0x0067, device_role_e::Speakerphone}, {0x003F, device_role_e::Speakerphone},
    {0x006D, device_role_e::Speakerphone}, {0x0095, device_role_e::Speakerphone},
    {0x0380, device_role_e::Speakerphone}, {0x0381, device_role_e::Speakerphone},
    {0x0384, device_role_e::Speakerphone}, {0x0385, device_role_e::Speakerphone},
    {0x0386, device_role_e::Speakerphone}, {0x0093, device_role_e::Speakerphone},
    {0x00CC, device_role_e::Speakerphone},
    {0x0074, device_role_e::Busylight},
    {0x0600, device_role_e::Camera}, {0x0601, device_role_e::Camera}, {0x0602, device_role_e::Camera},
    {0x002D, device_role_e::Dongle}, {0x008E, device_role_e::Dongle}, {0xFF81, device_role_e::Dongle},
    {0x0382, device_role_e::Dongle}, {0x0383, device_role_e::Dongle}, {0x0189, device_role_e::Dongle},
    {0x018A, device_role_e::Dongle}, {0x010E, device_role_e::Dongle}, {0x010F, device_role_e::Dongle},
    {0x009C, device_role_e::Dongle}, {0x0881, device_role_e::Dongle},
    {0x0096, device_role_e::Microphone},
    {0x0401, device_role_e::ExtensionCable},
    {0x0880, device_role_e::TrueWirelessEarbud},
    {0x010A, device_role_e::Headset}, {0x010B, device_role_e::Headset}, {0x0112, device_role_e::Headset},
    {0x0113, device_role_e::Headset}, {0x00C8, device_role_e::Headset}, {0x0389, device_role_e::Headset},
    {0x0180, device_role_e::Headset}, {0x0181, device_role_e::Headset}, {0x0182, device_role_e::Headset},
    {0x0183, device_role_e::Headset}, {0x0184, device_role_e::Headset}, {0x0185, device_role_e::Headset},
    {0x0186, device_role_e::Headset}, {0x0187, device_role_e::Headset}, {0x0188, device_role_e::Headset},
    {0x018B, device_role_e::Headset}, {0x018C, device_role_e::Headset}, {0x018D, device_role_e::Headset},
    {0x018E, device_role_e::Headset}, {0x018F, device_role_e::Headset}, {0x0190, device_role_e::Headset},
    {0x0191, device_role_e::Headset}, {0x0192, device_role_e::Headset},
    {0x019C, device_role_e::Headset}, {0x019D, device_role_e::Headset}, {0x019E, device_role_e::Headset},
    {0x019F, device_role_e::Headset},
    {0x0780, device_role_e::Headset}, {0x0781, device_role_e::Headset}, {0x0782, device_role_e::Headset},
    {0x0783, device_role_e::Headset}, {0x0784, device_role_e::Headset}, {0x0785, device_role_e::Headset},
    {0x0786, device_role_e::Headset}, {0x0787, device_role_e::Headset},
};

// Bluetooth names carry the model name behind one of these, tried in this order.
constexpr std::array<std::string_view, 6> bt_name_prefixes{"LE Ulvor ", "LE-Ulvor ", "LE-", "LE ", "", "Ulvor "};

constexpr std::string_view ulvor_vendor_text = "Ulvor";
constexpr std::string_view talv_vendor_text = "Talv A/S";

constexpr bt_device_info_t bt_record(std::string_view short_name, bool by_name, bool name_required,
                                     std::uint16_t product_id, std::string_view vendor,
                                     std::string_view product, bool supported) {
    return {short_name, by_name, name_required, ulvor_vendor_id, product_id, std::nullopt,
            bt_vendor_id_source_usb, vendor, product, std::string_view(), supported};
}

// Records 27 to 32 repeat 21 to 26 under the family name the headsets also advertise.
constexpr std::string_view brevo_family_name = "Brevo Series";

constexpr std::array<bt_device_info_t, 33> bt_records{{
    bt_record("Orla 65", true, false, 0x0195, ulvor_vendor_text, "Ulvor Orla 65", false),
    bt_record("Orla 75", true, false, 0x0196, ulvor_vendor_text, "Ulvor Orla 75", false),
    bt_record("Tavi 55 MS", true, false, 0x0065, ulvor_vendor_text, "Ulvor Tavi 55 MS", false),
    bt_record("Tavi 55", true, false, 0x0064, ulvor_vendor_text, "Ulvor Tavi 55", false),
    bt_record("Nerin 85", true, false, 0x00C8, ulvor_vendor_text, "Ulvor Nerin 85", false),
    bt_record("Nerin 85t", true, false, 0x0387, ulvor_vendor_text, "Ulvor Nerin 85t", false),
    bt_record("Nerin 95", true, false, 0x0389, ulvor_vendor_text, "Ulvor Nerin 95", false),
    bt_record("Halde 45", true, false, 0x0184, ulvor_vendor_text, "Ulvor Halde 45", false),
    bt_record("Halde 45 MS", true, false, 0x0185, ulvor_vendor_text, "Ulvor Halde 45 MS", false),
    bt_record("Halde 65", true, false, 0x0182, ulvor_vendor_text, "Ulvor Halde 65", false),
    bt_record("Halde 65 MS", true, false, 0x0183, ulvor_vendor_text, "Ulvor Halde 65 MS", false),
    bt_record("Halde 75", true, false, 0x0181, ulvor_vendor_text, "Ulvor Halde 75", false),
    bt_record("Halde 75 MS", true, false, 0x0180, ulvor_vendor_text, "Ulvor Halde 75 MS", false),
    bt_record("Sonel 410", true, false, 0x0381, ulvor_vendor_text, "Ulvor Sonel 410", false),
    bt_record("Sonel 510", true, false, 0x0384, ulvor_vendor_text, "Ulvor Sonel 510", false),
    bt_record("Sonel 710", true, false, 0x0385, ulvor_vendor_text, "Ulvor Sonel 710", false),
    bt_record("Sonel 750", true, false, 0x0386, ulvor_vendor_text, "Ulvor Sonel 750", false),
    bt_record("Sonel 20", true, false, 0x0093, ulvor_vendor_text, "Ulvor Sonel 20", false),
    bt_record("Sonel 30", true, false, 0x00CC, ulvor_vendor_text, "Ulvor Sonel 30", false),
    bt_record("Kelda Buds", true, false, 0x0880, talv_vendor_text, "Ulvor Kelda Buds", false),
    bt_record("Brevo 55 Flex", true, true, 0x018D, talv_vendor_text, "Ulvor Brevo 55 Flex", true),
    bt_record("Brevo 55", true, true, 0x0188, talv_vendor_text, "Ulvor Brevo 55", true),
    bt_record("Brevo 65 Flex", true, true, 0x018C, talv_vendor_text, "Ulvor Brevo 65 Flex", true),
    bt_record("Brevo 65", true, true, 0x018B, talv_vendor_text, "Ulvor Brevo 65", true),
    bt_record("Brevo 85 Flex", true, true, 0x0187, talv_vendor_text, "Ulvor Brevo 85 Flex", true),
    bt_record("Brevo 85", true, true, 0x0186, talv_vendor_text, "Ulvor Brevo 85", true),
    bt_record(brevo_family_name, false, true, 0x018D, talv_vendor_text, "Ulvor Brevo 55 Flex", true),
    bt_record(brevo_family_name, false, true, 0x0188, talv_vendor_text, "Ulvor Brevo 55", true),
    bt_record(brevo_family_name, false, true, 0x018C, talv_vendor_text, "Ulvor Brevo 65 Flex", true),
    bt_record(brevo_family_name, false, true, 0x018B, talv_vendor_text, "Ulvor Brevo 65", true),
    bt_record(brevo_family_name, false, true, 0x0187, talv_vendor_text, "Ulvor Brevo 85 Flex", true),
    bt_record(brevo_family_name, false, true, 0x0186, talv_vendor_text, "Ulvor Brevo 85", true),
    bt_record("Vardo 40", true, false, 0x0190, talv_vendor_text, "Ulvor Vardo 40", true),
}};

}  // namespace

const std::map<std::uint16_t, device_role_e>& device_role_table() {
    static const auto table = [] {
        std::map<std::uint16_t, device_role_e> roles;
        for (const auto& row : role_rows) {
            roles.emplace(row.product_id, row.role);
        }
        return roles;
    }();
    return table;
}

device_role_e device_role_of(std::uint16_t vendor_id, std::uint16_t product_id) {
    if (vendor_id != ulvor_vendor_id) {
        return device_role_e::Unknown;
    }
    const auto& table = device_role_table();
    const auto it = table.find(product_id);
    return it == table.end() ? device_role_e::Unknown : it->second;
}

const std::vector<product_name_id_t>& product_name_ids() {
    static const std::vector<product_name_id_t> ids{
        {0x002E, "Ulvor Vesta 30"},   {0x0040, "Ulvor Sonel 40"}, {0x0040, "Ulvor Sonel 40 MS"},
        {0x0096, "Ulvor Murro Mic"},  {0x0064, "Ulvor Tavi 55"},  {0x0065, "Ulvor Tavi 55 MS"},
    };
    return ids;
}

void complete_hardware_id(hardware_id_t& id) {
    if (id.product_id == 0 && !id.product_name.empty()) {
        for (const auto& row : product_name_ids()) {
            if (row.name == id.product_name) {
                id.product_id = row.product_id;
                break;
            }
        }
    }
    if (id.vendor_id == 0) {
        const auto& vendor = id.vendor_name;
        if (vendor.find("Ulvor") != std::string::npos || vendor.find("Talv") != std::string::npos ||
            vendor.find("Drovane") != std::string::npos) {
            id.vendor_id = ulvor_vendor_id;
        }
    }
    if (id.vendor_name.empty()) {
        id.vendor_name = ulvor_vendor_text;
    }
}

std::span<const bt_device_info_t> bt_known_devices() {
    return bt_records;
}

const std::unordered_map<std::uint16_t, std::uint16_t>& bt_vendor_id_map() {
    static const std::unordered_map<std::uint16_t, std::uint16_t> map{{0x0082, ulvor_vendor_id}};
    return map;
}

std::uint16_t get_usb_vendor_id(std::uint16_t vendor_id, std::uint16_t source) {
    if (source == bt_vendor_id_source_usb) {
        return vendor_id;
    }
    if (source == bt_vendor_id_source_sig) {
        const auto& map = bt_vendor_id_map();
        if (const auto it = map.find(vendor_id); it != map.end()) {
            return it->second;
        }
        GlobalLogger::warning("get_usb_vendor_id: unknown bluetooth vendor id {:#x}, will use zero", vendor_id);
        return 0;
    }
    GlobalLogger::error("get_usb_vendor_id: invalid bluetooth vendor id source {:#x}, will use zero", source);
    return 0;
}

bool bt_name_matches(const bt_device_info_t& record, std::string_view bt_name) {
    for (const auto prefix : bt_name_prefixes) {
        if (bt_name.size() == prefix.size() + record.short_name.size() && bt_name.starts_with(prefix) &&
            bt_name.substr(prefix.size()) == record.short_name) {
            return true;
        }
    }
    return false;
}

}  // namespace ulvor::dci
