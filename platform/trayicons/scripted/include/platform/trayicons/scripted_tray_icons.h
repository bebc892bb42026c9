#pragma once
// A tray-icon source that answers what a test scripts; tests hand it to the reader they
// construct. Only tests and benchmarks link it (PlatformTrayIconsScripted).

#include <memory>

#include "platform/trayicons/tray_icons.h"

namespace ulvor::platform::trayicons {

// A source that answers what a test scripts.
class ScriptedTrayIcons : public ITrayIconSource {
 public:
  ScriptedTrayIcons();
  ~ScriptedTrayIcons() override;
  void Set(TrayIconTexts texts);
  TrayIconTexts ListIconTexts() override;
  int Calls() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace ulvor::platform::trayicons
