#include <mutex>
#include <utility>

#include "platform/talvsdk/CallControl.h"
#include "platform/talvsdk/CallControlProvider.h"

namespace talv::callcontrol::sdk {
namespace {

struct ProviderSlot {
  std::mutex mutex;
  std::shared_ptr<ICallControlProvider> provider;
};

ProviderSlot& slot() {
  static ProviderSlot s;
  return s;
}

std::unique_ptr<ICallControlInterface> create(CallControlKind kind, const SoftphoneInfoSt& info,
                                              std::shared_ptr<ICallControlListener> listener,
                                              std::shared_ptr<ILogger> logger) {
  if (!listener) return nullptr;
  const auto provider = InstalledCallControlProvider();
  if (!provider) return nullptr;
  return provider->CreateCallControl(kind, info, std::move(listener), std::move(logger));
}

}  // namespace

void InstallCallControlProvider(std::shared_ptr<ICallControlProvider> provider) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.provider = std::move(provider);
}

std::shared_ptr<ICallControlProvider> InstalledCallControlProvider() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.provider;
}

std::unique_ptr<ICallControlInterface> CreateCallControlInstance(const SoftphoneInfoSt& info,
                                                                 std::shared_ptr<ICallControlListener> listener,
                                                                 std::shared_ptr<ILogger> logger, bool) {
  return create(CallControlKind::Plain, info, std::move(listener), std::move(logger));
}

std::unique_ptr<ICallControlInterface> CreateTelephonyPageCallControlInterface(
    const SoftphoneInfoSt& info, std::shared_ptr<ICallControlListener> listener, std::shared_ptr<ILogger> logger,
    bool) {
  return create(CallControlKind::TelephonyPage, info, std::move(listener), std::move(logger));
}

std::unique_ptr<ICallControlInterface> CreateCallControlInterfaceWithSequenceHeadsetEvents(
    const SoftphoneInfoSt& info, std::shared_ptr<ICallControlListener> listener, std::shared_ptr<ILogger> logger,
    bool) {
  return create(CallControlKind::SequenceHeadsetEvents, info, std::move(listener), std::move(logger));
}

}  // namespace talv::callcontrol::sdk
