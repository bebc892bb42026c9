#pragma once
// One unit of work for the agent thread. Created empty with Message::create(), filled by
// the sender, then only read: nobody changes a message after it is posted.
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "AgentRecords/AgentNames.h"
#include "AgentRecords/FeatureConfig.h"

namespace ulvor::ulvorlink {

// mEventId of a new message.
inline constexpr std::int32_t kDefaultMessageEventId = 16;

struct Message {
  std::int32_t type = 0;
  utility::string_t mIProduct;  // product or package name
  std::string mDeviceID;        // message 17 carries its JSON request here
  std::string mDeviceAddress;
  std::string mNewVersion;
  std::string mConfigValue;     // new value (16), pan/tilt value (40), call-control event JSON (15)
  std::string updatefilePath;
  std::string updateMode;       // update mode or request; changed-settings JSON (13)
  std::int32_t mValue1 = 0;
  std::int32_t mValue2 = 0;
  bool autoUpdate = false;
  UI_ACK_UPDATE mAckUpdate = UI_ACK_UPDATE_RETRY;
  std::string Data;
  web::json::value mJsonData;   // null
  std::int32_t mUpdateTarget = 0;  // 1 device firmware, 0 the agent software
  std::int32_t mEventId = kDefaultMessageEventId;
  DeviceConfiguration mConfig;  // its FeatureName names the setting of messages 14 and 16

  static std::shared_ptr<Message> create() { return std::make_shared<Message>(); }
};

}  // namespace ulvor::ulvorlink
