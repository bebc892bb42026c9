#pragma once
// The products the device library serves, one row a model: the name the device hub gives
// it (the device's product text with the brand word removed), what the user interface shows,
// the product key of its settings, packages and reports, its family, its USB product ids
// (a family's recovery twins are implied), whether the library updates its firmware, and
// the firmware versions known for it, oldest first ("0", "0.0.0" or "0.0.0.0" where no
// release is named). The agent's product table, its built-in whitelist and the products
// whose firmware it downloads are all made from these rows.
// Constant data: read from any thread without a lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ulvor::ulvorlink {

enum class product_family_e { Qtil, Rtx, Trennic, Conexant, Zoltrik, Quelb, Xandrel, Ykush };

inline constexpr std::size_t max_catalogue_ids = 12;

struct catalogue_row_t {
    std::string_view model;
    std::string_view display_name;
    std::string_view product_key;
    product_family_e family;
    // Zero-terminated when the model has fewer ids.
    std::array<std::uint16_t, max_catalogue_ids> product_ids;
    bool firmware_update;
    // Space-separated, in release order.
    std::string_view versions;
};

namespace detail {
using F = product_family_e;
}  // namespace detail

// clang-format off
inline constexpr std::array<catalogue_row_t, 98> ProductCatalogue{{
    // Qtil headsets, speakerphones, dongles, the call-control cable and the microphone.
    {"Link 370", "Ulvor Link 370", "Link_370", detail::F::Qtil, {0x002D, 0x0382}, true, "1.27.0 1.32.4 1.44.0 1.50.2 1.55.0 1.61.3 1.70.0 1.74.1"},
    {"Link 380", "Ulvor Link 380", "Link_380", detail::F::Qtil, {0x008E, 0x0383}, true, "135 145 147 152 153 155 160 169"},
    {"Link 390", "Ulvor Link 390", "Link_390", detail::F::Qtil, {0xFF81, 0xFFFF}, true, "0.0.0.0"},
    {"Link 400", "Ulvor Link 400", "Link_400", detail::F::Qtil, {0x0189, 0x018A}, true, "0"},
    {"Link 410", "Ulvor Link 410", "Link_410", detail::F::Qtil, {0x0881}, true, "0.0.0"},
    {"Link 420", "Ulvor Link 420", "Link_420", detail::F::Qtil, {0x0886}, true, "0.0.0"},
    {"Link 430", "Ulvor Link 430", "Link_430", detail::F::Qtil, {0x010E, 0x010F}, true, "0.0.0"},
    {"Link Cable CC-2", "Ulvor Link Cable CC-2", "Link_Cable_CC-2", detail::F::Qtil, {0x0030}, false, "0.0.0"},
    {"Vesta 30", "Ulvor Vesta 30", "Vesta_30", detail::F::Qtil, {0x002E}, true, "0.0.0"},
    {"Tavi 40", "Ulvor Tavi 40", "Tavi_40", detail::F::Qtil, {0x0388}, true, "2.3.15"},
    {"Tavi 55", "Ulvor Tavi 55", "Tavi_55", detail::F::Qtil, {0x0064}, true, "3.0.1 3.2.0 3.4.8 3.9.2 4.0.0"},
    {"Tavi 55 MS", "Ulvor Tavi 55 MS", "Tavi_55_MS", detail::F::Qtil, {0x0065}, true, "3.0.1 3.2.0 3.4.8 3.9.2 4.0.0"},
    {"Sonel 40", "Ulvor Sonel 40", "Sonel_40", detail::F::Qtil, {0x0040}, true, "0.0.0"},
    {"Sonel 40 MS", "Ulvor Sonel 40 MS", "Sonel_40_MS", detail::F::Qtil, {0x0040}, true, "0.0.0"},
    {"Sonel 20", "Ulvor Sonel 20", "Sonel_20", detail::F::Qtil, {0x0093, 0x006D}, true, "1.10.0 1.12.3 1.14.1 1.15.0 1.16.2 1.18.0 1.19.4 1.21.0"},
    {"Sonel 30", "Ulvor Sonel 30", "Sonel_30", detail::F::Qtil, {0x00CC, 0x0095}, true, "1.10.0 1.12.3 1.14.1 1.15.0 1.16.2 1.18.0 1.19.4 1.21.0"},
    {"Sonel 410", "Ulvor Sonel 410", "Sonel_410", detail::F::Qtil, {0x0381, 0x0380}, true, "0.0.0.0"},
    {"Sonel 510", "Ulvor Sonel 510", "Sonel_510", detail::F::Qtil, {0x0384}, true, "0.0.0.0"},
    {"Sonel 710", "Ulvor Sonel 710", "Sonel_710", detail::F::Qtil, {0x0385}, true, "0.0.0.0"},
    {"Sonel 750", "Ulvor Sonel 750", "Sonel_750", detail::F::Qtil, {0x0386}, true, "0.0.0.0"},
    {"Sonora 410", "Ulvor Sonora 410", "Sonora_410", detail::F::Qtil, {0x0042, 0x0043}, true, "1.6.2 1.8.0 2.0.4 2.2.1"},
    {"Sonora 510", "Ulvor Sonora 510", "Sonora_510", detail::F::Qtil, {0x0066, 0x0067}, true, "1.6.2 1.8.0 2.0.4 2.2.1"},
    {"Sonora 710", "Ulvor Sonora 710", "Sonora_710", detail::F::Qtil, {0x0041}, true, "0.0.0"},
    {"Sonora 750", "Ulvor Sonora 750", "Sonora_750", detail::F::Qtil, {0x003F}, true, "0.0.0"},
    {"Murro Mic", "Ulvor Murro Mic", "Murro_Mic", detail::F::Qtil, {0x0096}, true, "0.0.0"},
    {"Nerin 85", "Ulvor Nerin 85", "Nerin_85", detail::F::Qtil, {0x00C8}, true, "44.05.19.19"},
    {"Nerin 85t", "Ulvor Nerin 85t", "Nerin_85t", detail::F::Qtil, {0x0387}, true, "44.05.19.19 44.05.27.27"},
    {"Nerin 95", "Ulvor Nerin 95", "Nerin_95", detail::F::Qtil, {0x0389}, true, "0.0.0.0"},
    {"Halde 45", "Ulvor Halde 45", "Halde_45", detail::F::Qtil, {0x0184}, true, "15.05.4C.412 15.05.62.602 15.05.73.73 15.05.83.83 15.05.89.89"},
    {"Halde 45 MS", "Ulvor Halde 45 MS", "Halde_45_MS", detail::F::Qtil, {0x0185}, true, "15.05.4C.412 15.05.62.602 15.05.73.73 15.05.83.83 15.05.89.89"},
    {"Halde 55", "Ulvor Halde 55", "Halde_55", detail::F::Qtil, {0x0884}, true, "0.0.0"},
    {"Halde 65", "Ulvor Halde 65", "Halde_65", detail::F::Qtil, {0x0182}, true, "15.05.0E.1117 15.05.63.603 15.05.74.74 15.05.84.84"},
    {"Halde 65 MS", "Ulvor Halde 65 MS", "Halde_65_MS", detail::F::Qtil, {0x0183}, true, "15.05.0E.1117 15.05.63.603 15.05.74.74 15.05.84.84"},
    {"Halde 75", "Ulvor Halde 75", "Halde_75", detail::F::Qtil, {0x0181}, true, "15.06.0C.120 15.06.27.270 15.06.31.310"},
    {"Halde 75 MS", "Ulvor Halde 75 MS", "Halde_75_MS", detail::F::Qtil, {0x0180}, true, "15.06.0C.120 15.06.27.270 15.06.31.310"},
    {"Halde 85", "Ulvor Halde 85", "Halde_85", detail::F::Qtil, {0x018E}, true, "0.0.0"},
    {"Halde 85 MS", "Ulvor Halde 85 MS", "Halde_85_MS", detail::F::Qtil, {0x018F}, true, "0.0.0"},
    {"Halde 95", "Ulvor Halde 95", "Halde_95", detail::F::Qtil, {0x0191}, true, "0.0.0"},
    {"Halde 95 MS", "Ulvor Halde 95 MS", "Halde_95_MS", detail::F::Qtil, {0x0192}, true, "0.0.0"},
    {"Orla 65", "Ulvor Orla 65", "Orla_65", detail::F::Qtil, {0x0195}, true, "1.0.4 1.2.0 1.4.3 1.6.9 2.0.0 2.1.4 2.2.0 2.4.1 2.5.3 2.7.0 2.8.2 3.0.5"},
    {"Orla 75", "Ulvor Orla 75", "Orla_75", detail::F::Qtil, {0x0196}, true, "1.0.4 1.2.0 1.4.3 1.6.9 2.0.0 2.1.4 2.2.0 2.4.1 2.5.3 2.7.0 2.8.2 3.0.5"},
    {"Brevo 55", "Ulvor Brevo 55", "Brevo_55", detail::F::Qtil, {0x0188}, true, "2.4.16 2.6.0 2.9.13 3.1.1 3.3.0"},
    {"Brevo 55 Flex", "Ulvor Brevo 55 Flex", "Brevo_55_Flex", detail::F::Qtil, {0x018D}, true, "2.4.16 2.6.0"},
    {"Brevo 65", "Ulvor Brevo 65", "Brevo_65", detail::F::Qtil, {0x018B}, true, "2.4.16 2.6.0 2.9.13 3.1.1 3.3.0"},
    {"Brevo 65 Flex", "Ulvor Brevo 65 Flex", "Brevo_65_Flex", detail::F::Qtil, {0x018C}, true, "2.4.16 2.6.0"},
    {"Brevo 75", "Ulvor Brevo 75", "Brevo_75", detail::F::Qtil, {0x010A, 0x010B}, true, "0.0.0"},
    {"Brevo 75 Flex", "Ulvor Brevo 75 Flex", "Brevo_75_Flex", detail::F::Qtil, {0x0112, 0x0113}, true, "0.0.0"},
    {"Brevo 85", "Ulvor Brevo 85", "Brevo_85", detail::F::Qtil, {0x0186}, true, "2.4.16 2.6.0 2.9.13 3.1.1 3.3.0"},
    {"Brevo 85 Flex", "Ulvor Brevo 85 Flex", "Brevo_85_Flex", detail::F::Qtil, {0x0187}, true, "2.4.16 2.6.0"},
    {"Brevo 95", "Ulvor Brevo 95", "Brevo_95", detail::F::Qtil, {0x019C, 0x019D}, true, "0.0.0"},
    {"Brevo 95 Flex", "Ulvor Brevo 95 Flex", "Brevo_95_Flex", detail::F::Qtil, {0x019E, 0x019F}, true, "0.0.0"},
    {"Vardo 40", "Ulvor Vardo 40", "Vardo_40", detail::F::Qtil, {0x0190}, true, "0.0.0"},
    {"Kelda Buds", "Ulvor Kelda Buds", "Kelda_Buds", detail::F::Qtil, {0x0880}, true, "0.0.0"},
    {"UC 150", "Ulvor UC 150", "UC_150", detail::F::Qtil, {0x0501}, true, "0"},
    // RTX DECT headsets, bases and the DECT dongle.
    {"Dekko 9400", "Ulvor Dekko 9400", "Dekko_9400", detail::F::Rtx, {0x0076, 0x0077, 0x007B, 0x007C}, true, "4.38.3.0 4.39.1.0 4.43.0.0 4.47.2.0 4.51.0.0 4.55.1.0"},
    {"Dekko 9400 Base", "Ulvor Dekko 9400 Base", "Dekko_9400_Base", detail::F::Rtx, {0x0078, 0x0045, 0x00A2, 0x00AE}, true, "4.38.3.0 4.39.1.0 4.43.0.0 4.47.2.0 4.51.0.0 4.55.1.0"},
    {"Dekko 9300", "Ulvor Dekko 9300", "Dekko_9300", detail::F::Rtx, {0x0079, 0x007A, 0x007F, 0x0080}, true, "3.027.0.0 3.031.0.0 3.042.1.0"},
    {"Dekko 9300 Base", "Ulvor Dekko 9300 Base", "Dekko_9300_Base", detail::F::Rtx, {0x00A3, 0x00A8, 0x00A9}, true, "3.027.0.0 3.031.0.0 3.042.1.0"},
    {"Dekko 920", "Ulvor Dekko 920", "Dekko_920", detail::F::Rtx, {0x740A, 0x00A4, 0x00A5}, true, "0.0.0.0"},
    {"Dekko 930", "Ulvor Dekko 930", "Dekko_930", detail::F::Rtx, {0x007D, 0x007E, 0x00A7, 0x00AA}, true, "0.0.0.0"},
    {"Dekko 950", "Ulvor Dekko 950", "Dekko_950", detail::F::Rtx, {0x0081, 0x00A6}, true, "0.0.0.0"},
    {"Dekko Dongle", "Ulvor Dekko Dongle", "Dekko_Dongle", detail::F::Rtx, {0x009C}, true, "0.0.0.0"},
    // Trennic DECT bases and their headsets; the first bases and the headsets keep the
    // older brand word, which the hub leaves in their names.
    {"Drovane Skarn 9300", "Drovane Skarn 9300", "Skarn_9300_D", detail::F::Trennic, {0x0052}, true, "0.0.0"},
    {"Drovane Skarn 9400", "Drovane Skarn 9400", "Skarn_9400_D", detail::F::Trennic, {0x0054}, true, "0.0.0"},
    {"Skarn 9300 T", "Ulvor Skarn 9300 T", "Skarn_9300_T", detail::F::Trennic, {0x00B8}, true, "0.0.0"},
    {"Skarn 9400 T", "Ulvor Skarn 9400 T", "Skarn_9400_T", detail::F::Trennic, {0x00B7}, true, "0.0.0"},
    {"Skarn 9300", "Ulvor Skarn 9300", "Skarn_9300", detail::F::Trennic, {0x00BC}, true, "0.0.0"},
    {"Skarn 9400", "Ulvor Skarn 9400", "Skarn_9400", detail::F::Trennic, {0x00BB}, true, "0.0.0"},
    {"Drovane Skarn HS 10", "Drovane Skarn HS 10", "Skarn_HS_10", detail::F::Trennic, {0x00CE}, false, "0.0.0"},
    {"Drovane Skarn HS 20", "Drovane Skarn HS 20", "Skarn_HS_20", detail::F::Trennic, {0x00CF}, false, "0.0.0"},
    {"Drovane Skarn HS 30", "Drovane Skarn HS 30", "Skarn_HS_30", detail::F::Trennic, {0x00D0}, false, "0.0.0"},
    // Conexant corded headsets and audio adapters with EEPROM settings.
    {"Tavi 10", "Ulvor Tavi 10", "Tavi_10", detail::F::Conexant, {0x0058, 0x0059, 0x005A, 0x005B, 0x005C}, true, "0.0.0"},
    {"Tavi 15", "Ulvor Tavi 15", "Tavi_15", detail::F::Conexant, {0x0060, 0x0061, 0x0062, 0x006B, 0x0072}, true, "0.0.0"},
    {"Tavi 20", "Ulvor Tavi 20", "Tavi_20", detail::F::Conexant, {0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B}, true, "1.1.24 1.1.25 1.1.26 2.1.36 2.2.2 2.3.15 2.5.0 2.6.1 2.8.7"},
    {"Tavi 25", "Ulvor Tavi 25", "Tavi_25", detail::F::Conexant, {0x0090, 0x0091, 0x0099}, true, "0.0.0"},
    {"Tavi 30", "Ulvor Tavi 30", "Tavi_30", detail::F::Conexant, {0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039}, true, "1.4.0 1.5.2 1.7.11 2.0.3"},
    {"Tavi 35", "Ulvor Tavi 35", "Tavi_35", detail::F::Conexant, {0x00C9, 0x00CA, 0x00CB}, true, "0.0.0"},
    {"Link 230", "Ulvor Link 230", "Link_230", detail::F::Conexant, {0x003A, 0x003C, 0x003D}, true, "0.0.0"},
    {"Link 250", "Ulvor Link 250", "Link_250", detail::F::Conexant, {0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087}, true, "0.0.0"},
    {"Link 260", "Ulvor Link 260", "Link_260", detail::F::Conexant, {0x004D, 0x004E, 0x004F, 0x0050, 0x0051}, true, "0.0.0"},
    {"Link 280", "Ulvor Link 280", "Link_280", detail::F::Conexant, {0x0400, 0x0480, 0x0481, 0x0482}, true, "0.0.0"},
    // A Conexant chip in recovery mode, under Conexant's vendor id, as its boot loader names it.
    {"Conexant USB Audio Recovery", "Conexant USB Audio Recovery", "Conexant_Recovery", detail::F::Conexant, {0x1B08}, true, "0.0.0"},
    // Conexant devices with the Zoltrik command protocol.
    {"Pellin 20", "Ulvor Pellin 20", "Pellin_20", detail::F::Zoltrik, {0x0280, 0x0281, 0x0282, 0x0283, 0x0284, 0x0285, 0x0286, 0x0287}, true, "0.0.0.0"},
    {"Pellin 30", "Ulvor Pellin 30", "Pellin_30", detail::F::Zoltrik, {0x0288, 0x0289, 0x028A, 0x028B, 0x028C, 0x028D, 0x028E, 0x028F}, true, "0.0.0.0"},
    {"Pellin 40", "Ulvor Pellin 40", "Pellin_40", detail::F::Zoltrik, {0x0290, 0x0291, 0x0292, 0x0293, 0x0294, 0x0295, 0x0296, 0x0297}, true, "0.0.0.0"},
    {"Pellin 50", "Ulvor Pellin 50", "Pellin_50", detail::F::Zoltrik, {0x0298, 0x0299, 0x029A, 0x029B, 0x029E}, true, "0.0.0.0"},
    {"Pellin 60", "Ulvor Pellin 60", "Pellin_60", detail::F::Zoltrik, {0x0203, 0x0204, 0x0205, 0x0206}, true, "0.0.0.0"},
    {"Pellin 70", "Ulvor Pellin 70", "Pellin_70", detail::F::Zoltrik, {0x029F, 0x02A0, 0x02A1}, true, "0.0.0.0"},
    {"Pellin 80", "Ulvor Pellin 80", "Pellin_80", detail::F::Zoltrik, {0x0780, 0x0781, 0x0782, 0x0783}, true, "0.0.0.0"},
    {"Pellin 80 MS", "Ulvor Pellin 80 MS", "Pellin_80_MS", detail::F::Zoltrik, {0x0784, 0x0785, 0x0786, 0x0787}, true, "0.0.0.0"},
    {"Pellin 90", "Ulvor Pellin 90", "Pellin_90", detail::F::Zoltrik, {0x0980}, true, "0.0.0.0"},
    {"Link Extension Cable", "Ulvor Link Extension Cable", "Link_Extension_Cable", detail::F::Zoltrik, {0x0401}, true, "0.0.0.0"},
    // The busylight, the video cameras and the switchable USB hubs.
    {"Quelb", "Ulvor Quelb", "Quelb", detail::F::Quelb, {0x0074}, true, "0"},
    {"Xandrel 30", "Ulvor Xandrel 30", "Xandrel_30", detail::F::Xandrel, {0x0600}, true, "1.0.0.12 1.0.0.17 1.1.0.4 1.2.0.1 1.3.0.9 1.4.0.2 1.5.0.0"},
    {"Xandrel 50", "Ulvor Xandrel 50", "Xandrel_50", detail::F::Xandrel, {0x0601, 0x0602}, true, "0.0.0.0"},
    {"YKUSH", "YKUSH", "YKUSH", detail::F::Ykush, {0xF2F7}, true, "0"},
    {"YKUSH 3", "YKUSH 3", "YKUSH_3", detail::F::Ykush, {0xF11B}, true, "0"},
    {"YKUSHXS", "YKUSHXS", "YKUSHXS", detail::F::Ykush, {0xF0CD}, true, "0"},
}};
// clang-format on

// The setting keys of a family's devices end in one of these, tried in this order. The DECT
// dongle's generic keys carry no ending: a family takes the keys without any known ending
// whose feature ids lie in its generic range.
struct family_key_dialect_t {
    product_family_e family;
    std::array<std::string_view, 4> endings;
    std::int32_t generic_from = 0;
    std::int32_t generic_to = -1;
};

inline constexpr std::array<family_key_dialect_t, 8> FamilyKeyDialects{{
    {product_family_e::Qtil, {"_Lomvast", "_Hestrel", "_Duplex_BT", "_Valtrek"}},
    {product_family_e::Rtx, {"_DectDongle", "_Dect"}, 0x0500, 0x05FF},
    {product_family_e::Trennic, {"_Trennic", "_Trennic_Headset", "_Trennic_Dci"}},
    {product_family_e::Conexant, {"_Connexant"}},
    {product_family_e::Zoltrik, {"_Estrovy3", "_Sarvell"}},
    {product_family_e::Quelb, {}},
    {product_family_e::Xandrel, {"_Video", "_Irvonne"}, 0x3260, 0x3260},
    {product_family_e::Ykush, {}},
}};

// The agent's own call-control settings, a record the call-control module holds under the
// device id "AmbrithWindows": no USB product, one row of the product table (found by its
// name) with the settings the module keeps, each with the values it offers (none for the
// default softphone, whose value is a softphone's name) and the value it starts with.
struct agent_setting_t {
    std::string_view key;
    std::array<std::string_view, 2> options;
    std::string_view default_value;
};

struct agent_settings_row_t {
    std::string_view model;
    std::string_view display_name;
    std::string_view product_key;
    std::array<agent_setting_t, 3> settings;
};

inline constexpr agent_settings_row_t CallControlSettingsRow{
    "AmbrithWindows", "Ulvorlink Call Control", "AmbrithWindows",
    {{
        {"Default_Softphone_PLMX", {}, "None"},
        {"Floating_Menu_PLMX", {"Floating_Menu_Enabled_PLMX", "Floating_Menu_Disabled_PLMX"}, "Floating_Menu_Disabled_PLMX"},
        {"Always_Audio_PLMX", {"Always_Audio_Enabled_PLMX", "Always_Audio_Disabled_PLMX"}, "Always_Audio_Disabled_PLMX"},
    }}};

}  // namespace ulvor::ulvorlink
