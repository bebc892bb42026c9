// Our Mitel engine kit: no Mitel engine runs on this system, so an engine finds no
// service and never calls its listener. It keeps nothing but the listener it owns.
#include <memory>

#include "platform/mitelkit/MitelKit.h"

namespace mitel {
namespace {

class Engine final : public MitelEngine {
 public:
  void setEventsListener(IMitelEngineEvents* listener) override {
    if (listener != m_listener.get()) m_listener.reset(listener);
  }
  void start(remoting::ClientType, const std::string&, const std::string&, const std::string&, const std::string&,
             const std::string&) override {}
  void stop() override {}

 private:
  std::unique_ptr<IMitelEngineEvents> m_listener;
};

}  // namespace

std::shared_ptr<MitelEngine> createMitelEngine() { return std::make_shared<Engine>(); }

}  // namespace mitel
