#include "platform/talvsdk/SoftphoneTable.h"

namespace talv::callcontrol::sdk {

const SoftphoneTable& SupportedSoftphones() {
  static const SoftphoneTable table = {
      {1, {{"Skype for Business", "Microsoft"}}},
      {2, {{"Microsoft Teams", "Microsoft"}}},
      {3, {{"Zoom", "Zoom Video Communications"}}},
      {4, {{"SwyxIt!", "Enreach"}}},
      {5, {{"Avaya one-X\xC2\xAE Communicator", "Avaya"}}},
      {6, {{"Avaya Workplace", "Avaya"}}},
      {7, {{"Telepo", "Telepo"}}},
      {8, {{"BroadSoft UC-One", "BroadSoft"}}},
      {9, {{"Cisco Jabber", "Cisco"}}},
  };
  return table;
}

}  // namespace talv::callcontrol::sdk
