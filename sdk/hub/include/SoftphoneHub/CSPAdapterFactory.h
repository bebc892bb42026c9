#pragma once
// The register of live softphone adapters: owns the three generic adapter factories
// (secure IPC, VSF, web) and lists every adapter the hub can address, plus the
// default and preferred softphone's names, from which every adapter, also one added
// later, learns whether it is preferred. One per process at a time (GetInstance); the hub ends it
// with DestroyFactory. Adapters are always called outside the register's mutex, so an
// adapter may add or remove itself from inside such a call.
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IAdapterFactory.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SoftphoneHub/ISPGenericAdapterFactory.h"
#include "SoftphoneHub/IWSPBFactory.h"

namespace talv_sdk::softphone_hub {

class CSPAdapterFactory : public IAdapterFactory, public ISPFactoryInterface {
 public:
  // The existing instance, or a new one made with these arguments.
  static std::shared_ptr<CSPAdapterFactory> GetInstance(std::shared_ptr<loghub::ILogHub> logger, int vsfValue1,
                                                        ISPAdapterListener& listener, int vsfValue2);

  CSPAdapterFactory(std::shared_ptr<loghub::ILogHub> logger, int vsfValue1, ISPAdapterListener& listener,
                    int vsfValue2);
  ~CSPAdapterFactory() override;
  CSPAdapterFactory(const CSPAdapterFactory&) = delete;
  CSPAdapterFactory& operator=(const CSPAdapterFactory&) = delete;

  AdapterList GetAdapterList() override;
  void SetDefaultSPName(const std::string& name) override;
  void SetPreferredSPName(const std::string& name) override;
  void RefreshPreferredStatus() override;
  void DestroyFactory() override;

  void AddAdapter(std::shared_ptr<ISPAdapterInterface> adapter) override;
  void RemoveAdapter(std::shared_ptr<ISPAdapterInterface> adapter) override;
  void UpdatePreferredSP(std::string_view name) override;

 private:
  void log(int line, const std::string& function, const std::string& text) const;
  // The chosen softphone under the mutex: the preferred name, else the default.
  std::string chosenLocked() const;
  // Tells each adapter whether it is the chosen softphone's; with none chosen every
  // adapter is, and the core's active-softphone rule alone decides which one the headset's
  // off-hook and redial reach.
  void mark(const AdapterList& adapters, const std::string& chosen);

  std::mutex m_mutex;
  AdapterList m_adapters;
  std::shared_ptr<ISPGenericAdapterFactory> m_vsfFactory;
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<ISPGenericAdapterFactory> m_secureIpcFactory;
  ISPAdapterListener& m_listener;
  std::shared_ptr<websoftphonebridge::IWSPBFactory> m_webFactory;
  std::string m_preferredName;
  std::string m_defaultName;
};

}  // namespace talv_sdk::softphone_hub
