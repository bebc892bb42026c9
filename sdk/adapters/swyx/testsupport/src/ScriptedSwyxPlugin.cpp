/*
 * Runs a window on its own thread that notes three registered broadcasts and keeps them for the
 * test to read or wait for. The constructor returns once that thread has tried to create its
 * window, and the destructor ends the thread through a posted WM_CLOSE. m_mutex guards the window
 * handle, the ready flag and the received list; messages to the adapter are posted from the
 * caller's thread.
 */
#include "SwyxTestSupport/ScriptedSwyxPlugin.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace swyx_test {

namespace wm = ulvor::platform::winmsg;

namespace {

constexpr const char* kClass = "TALVSwyxPLIClass";
constexpr const char* kTitle = "TALVSwyxPLI";
// The order matters: run reads the headset file for index 0.
constexpr const char* kBroadcasts[] = {"InformSwyxHeadsetConnected_G", "InformSwyxHeadsetOffhook",
                                       "InformSwyxHeadsetMute"};

}  // namespace

ScriptedSwyxPlugin::ScriptedSwyxPlugin(std::filesystem::path headsetFile) : m_file(std::move(headsetFile)) {
  m_thread = std::thread([this] { run(); });
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_ready; });
}

ScriptedSwyxPlugin::~ScriptedSwyxPlugin() {
  wm::HWND window = 0;
  {
    std::lock_guard lock(m_mutex);
    window = m_window;
  }
  // The thread blocks in GetMessage, so a message is needed to wake it; the join then keeps the
  // members alive until run has finished.
  if (window != 0) wm::PostMessage(window, wm::WM_CLOSE, 0, 0);
  if (m_thread.joinable()) m_thread.join();
}

void ScriptedSwyxPlugin::run() {
  wm::RegisterClass({kClass, nullptr, 0});
  const wm::HWND window = wm::CreateWindow(kClass, kTitle);
  wm::UINT ids[std::size(kBroadcasts)];
  for (std::size_t i = 0; i < std::size(kBroadcasts); ++i) ids[i] = wm::RegisterWindowMessage(kBroadcasts[i]);
  {
    std::lock_guard lock(m_mutex);
    m_window = window;
    // Set even when window creation failed, or the constructor would wait forever.
    m_ready = true;
  }
  m_changed.notify_all();
  if (window == 0) return;
  wm::MSG message;
  while (wm::GetMessage(&message) != 0) {
    if (message.message == wm::WM_CLOSE && message.hwnd == window) break;
    for (std::size_t i = 0; i < std::size(kBroadcasts); ++i) {
      if (message.message != ids[i]) continue;
      Received r;
      r.message = std::string(kBroadcasts[i]) + " " + std::to_string(message.wParam) + " " +
                  std::to_string(message.lParam);
      if (i == 0) {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // An empty file gives an empty text; "<no file>" appears when the file could not be
        // opened.
        r.file = in ? text.str() : std::string("<no file>");
      }
      // Locked after the file is read, so slow disk access does not hold up received or a waiting
      // test.
      std::lock_guard lock(m_mutex);
      m_received.push_back(std::move(r));
      m_changed.notify_all();
    }
  }
  wm::DestroyWindow(window);
}

std::vector<ScriptedSwyxPlugin::Received> ScriptedSwyxPlugin::received() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

std::vector<std::string> ScriptedSwyxPlugin::messages() const {
  std::vector<std::string> out;
  for (const auto& r : received()) out.push_back(r.message);
  return out;
}

bool ScriptedSwyxPlugin::waitForMessages(std::size_t n) const {
  std::unique_lock lock(m_mutex);
  // Counts from construction, since the list is not cleared: after 2 earlier messages, waiting for
  // one more means passing 3.
  return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_received.size() >= n; });
}

bool ScriptedSwyxPlugin::toAdapter(const std::string& message, wm::WPARAM wParam) const {
  // Looked up on each send, so an adapter window created or replaced later is still found.
  const wm::HWND adapter = wm::FindWindow(std::string("SwyxDllInvisWinClsName"), std::string("SwyxDllWindow"));
  return adapter != 0 && wm::PostMessage(adapter, wm::RegisterWindowMessage(message), wParam, 0);
}

bool ScriptedSwyxPlugin::announceLaunch() const { return toAdapter("InformTALVAudioPLILaunched", 0); }

bool ScriptedSwyxPlugin::sendDoNotDisturb(bool on) const { return toAdapter("InformSwyxDNDModeStatus", on ? 0 : 1); }

}  // namespace swyx_test
