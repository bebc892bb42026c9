// The frame suite on the smallest adapter the frame allows: what a direct adapter gets
// from AdapterCommon before its softphone side is added.
#include "AdapterCommon/DirectAdapterFrame.h"
#include "DirectAdapterFrameSuite.h"

namespace {

using namespace talv::callcontrol::sdk;

class ReferenceAdapter;

class ReferenceListener final : public ICallControlListener {
 public:
  ReferenceListener(std::shared_ptr<talv_sdk::loghub::ILogHub> logger, std::string name, std::string brand,
                    std::string version, std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> finder)
      : m_logger(std::move(logger)), m_finder(std::move(finder)), m_name(std::move(name)), m_brand(std::move(brand)),
        m_version(std::move(version)) {}
  void LoginStatusChanged(LoginStatus status) override {
    m_logger->writeLog(talv_sdk::loghub::LOG_INFO, "ReferenceListener::LoginStatusChanged", __LINE__,
                       "LoginStatusChanged from talv");
    m_finder->UpdateSPLoginStatus(m_name, m_brand, m_version, AdapterCommon::IsLoggedIn(status));
    m_logger->writeLog(talv_sdk::loghub::LOG_INFO, "ReferenceListener::LoginStatusChanged", __LINE__,
                       AdapterCommon::LoginStatusLine(status));
  }
  void HeadsetAvailable(const HeadsetInfoSt&) override {}
  void HeadsetRemoved(const HeadsetInfoSt&) override {}
  void HeadsetConnected(const HeadsetInfoSt&) override {}
  void HeadsetDisconnected(const HeadsetInfoSt&) override {}
  void AcceptCall(const std::string&) override {}
  void HoldCall(const std::string&) override {}
  void ResumeCall(const std::string&) override {}
  void EndCall(const std::string&) override {}
  void RejectCall(const std::string&) override {}
  void RequestMuteStatus() override {}
  void SetMuteStatus(bool) override {}
  void OffHook(const std::string&) override {}
  void Redial(const std::string&) override {}
  void ResponseSystemInformation(const std::string&, const std::string&) override {}

 private:
  std::shared_ptr<talv_sdk::loghub::ILogHub> m_logger;
  std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> m_finder;
  std::string m_name, m_brand, m_version;
};

AdapterCommon::AdapterInstance<ReferenceAdapter> g_instance;

class ReferenceAdapter final : public talv_sdk::softphone_hub::ISPAdapterInterface {
 public:
  ReferenceAdapter(std::shared_ptr<talv_sdk::loghub::ILogHub> logger, const std::string& name,
                   const std::string& version, const std::string& brand,
                   std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> finder)
      : m_name(name) {
    auto made = AdapterCommon::CreateCallControl({name, brand, version},
                                                 std::make_shared<ReferenceListener>(logger, name, brand, version, finder),
                                                 std::make_shared<AdapterCommon::CCallControlLogger>(logger), logger,
                                                 "ReferenceAdapter::ReferenceAdapter");
    m_callControl = std::move(made.object);
  }
  static std::shared_ptr<ReferenceAdapter> CreateInstance(
      std::shared_ptr<talv_sdk::loghub::ILogHub> logger, const std::string& name, const std::string& version,
      const std::string& brand, std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> finder) {
    return g_instance.Obtain([&] { return std::make_shared<ReferenceAdapter>(logger, name, version, brand, finder); });
  }
  void Destroy() {
    g_instance.Release([] {});
  }
  void SetPreferredSPStatus(bool) override {}
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_name; }

 private:
  std::string m_name;
  std::unique_ptr<ICallControlInterface> m_callControl;
};

const adapter_frame_test::DirectAdapterFrameCase kReference{
    "Reference",
    [](auto logger, const std::string& name, const std::string& version, const std::string& brand, auto finder) {
      return std::static_pointer_cast<talv_sdk::softphone_hub::ISPAdapterInterface>(
          ReferenceAdapter::CreateInstance(logger, name, version, brand, finder));
    },
    [](const auto& adapter) { std::dynamic_pointer_cast<ReferenceAdapter>(adapter)->Destroy(); },
    true};

}  // namespace

namespace adapter_frame_test {
INSTANTIATE_TEST_SUITE_P(Reference, DirectAdapterFrameTest, ::testing::Values(kReference),
                         [](const auto& info) { return info.param.label; });
}  // namespace adapter_frame_test
