#pragma once
// The names by which a softphone record belongs to a direct adapter's family: a record
// belongs when its name contains a match of one of the names (case-insensitive).
// Short names match widely, and one record may belong to several families.
#include <array>
#include <string_view>

namespace talv_sdk::softphone_hub::families {

inline constexpr std::array<std::string_view, 2> kSkypeForBusiness = {"Microsoft Lync", "Skype for Business"};
inline constexpr std::array<std::string_view, 2> kSwyx = {"SwyxIt!", "NetPhone Client"};
inline constexpr std::array<std::string_view, 5> kAvaya = {
    "Avaya one-X\xC2\xAE Communicator", "Avaya Communicator", "Avaya one-X Agent",
    "Avaya Communicator for Microsoft Lync", "Avaya Aura Agent Desktop"};
// Every name of the Zoom client also contains "Zoom".
inline constexpr std::array<std::string_view, 1> kZoom = {"Zoom"};
inline constexpr std::array<std::string_view, 55> kTelepo = {
    "Marley Comms", "3FrontOffice", "3Kontakt", "IPX Circle", "CIRCLE SoftPhone", "Orange Cloud Telephony",
    "Bredband2", "Cloud Office UC", "Telepo", "ucaas_dstny", "D4SP", "Dstny", "Comone", "Invision Connect",
    "TDK & Konnekta", "d4sp_dstny", "Ringupme", "Nadd", "Easyclassic", "Nortel", "Saga", "NortelBN", "Gamma",
    "Cloudberry", "Eve", "iameve", "Now Reach", "Essential", "OM Connect", "Setera Cloud", "OneCloud", "MyUC",
    "Tele2 V\xC3\xA4xel", "Tele2 Pro", "Tele2 Teamer", "Teleproffs", "PMR", "Com7", "Callguide", "Telia Muca",
    "Telia", "Telia Touchpoint Plus", "Telia Plus", "Telia VIP", "Telia Touchpoint Experience",
    "Telia Touchpoint DK", "Telia Touchpoint FI", "Telia Touchpoint SE", "Trust", "CheckComm", "Yoodle",
    "ipvision", "ipvision Connect", "Telepo UK", "ACE SoftPhone"};
inline constexpr std::array<std::string_view, 2> kEquinox = {"Avaya Workplace", "Avaya Equinox"};
inline constexpr std::array<std::string_view, 3> kBroadSoft = {"Cloud Phone", "Communicator", "BroadSoft UC-One"};

inline constexpr std::string_view kTeamsName = "Microsoft Teams";
// The Teams client's process.
inline constexpr std::string_view kTeamsProcess = "ms-teams";

// Names compared, ignoring case, to tell a telephony-page softphone.
inline constexpr std::array<std::string_view, 6> kTelephonyPageNames = {
    "Skype for Business", "Microsoft Teams", "Microsoft Lync", "Amazon Chime", "Fuze", "8x8 Work"};

}  // namespace talv_sdk::softphone_hub::families
