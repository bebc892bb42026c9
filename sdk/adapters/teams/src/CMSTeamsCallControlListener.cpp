#include "TeamsBridge/CMSTeamsCallControlListener.h"

namespace talv_sdk::teams_bridge {

CMSTeamsCallControlListener::CMSTeamsCallControlListener(IMSTeamsPresence* presence,
                                                         std::shared_ptr<loghub::ILogHub> logHub,
                                                         const std::string& name, const std::string& version,
                                                         const std::string& brand)
    : m_logHub(std::move(logHub)), m_presence(presence) {
  if (m_logHub) {
    m_logHub->writeLog(loghub::LOG_INFO,
                       "talv_sdk::teams_bridge::CMSTeamsCallControlListener::CMSTeamsCallControlListener", __LINE__,
                       "SoftphoneName :" + name + "SoftphoneVersion :" + version + "SoftphoneBrand :" + brand);
  }
}

void CMSTeamsCallControlListener::HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  if (m_logHub) {
    m_logHub->writeLog(loghub::LOG_INFO, "talv_sdk::teams_bridge::CMSTeamsCallControlListener::HeadsetAvailable",
                       __LINE__, "Headset " + headset.instanceId + "added");
  }
  std::lock_guard lock(m_mutex);
  if (m_presence) m_presence->AddAvailableHeadset(headset);
}

void CMSTeamsCallControlListener::HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) {
  {
    std::lock_guard lock(m_mutex);
    if (m_presence) m_presence->RemoveAvailableHeadset(headset);
  }
  if (m_logHub) {
    m_logHub->writeLog(loghub::LOG_INFO, "talv_sdk::teams_bridge::CMSTeamsCallControlListener::HeadsetRemoved",
                       __LINE__, "Headset " + headset.instanceId + "removed");
  }
}

void CMSTeamsCallControlListener::Detach() {
  std::lock_guard lock(m_mutex);
  m_presence = nullptr;
}

}  // namespace talv_sdk::teams_bridge
