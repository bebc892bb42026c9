#include "platform/trayicons/scripted_tray_icons.h"

#include <mutex>

namespace ulvor::platform::trayicons {

struct ScriptedTrayIcons::State {
  mutable std::mutex mutex;
  TrayIconTexts texts;
  int calls = 0;
};

ScriptedTrayIcons::ScriptedTrayIcons() : m_state(std::make_shared<State>()) {}
ScriptedTrayIcons::~ScriptedTrayIcons() = default;

void ScriptedTrayIcons::Set(TrayIconTexts texts) {
  std::lock_guard lock(m_state->mutex);
  m_state->texts = std::move(texts);
}

TrayIconTexts ScriptedTrayIcons::ListIconTexts() {
  std::lock_guard lock(m_state->mutex);
  ++m_state->calls;
  return m_state->texts;
}

int ScriptedTrayIcons::Calls() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->calls;
}

}  // namespace ulvor::platform::trayicons
