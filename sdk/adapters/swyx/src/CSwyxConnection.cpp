#include "SwyxBridge/CSwyxConnection.h"

#include <filesystem>
#include <system_error>

#include "SdkCommon/CCommonUtilities.h"
#include "SdkCommon/CTALVTaskExecutor.h"
#include "SwyxBridge/CSwyxImpl.h"
#include "platform/processes/process_list.h"
#include "platform/savefile/save_file.h"

namespace talv_sdk::swyxbridge {
namespace {

using namespace CLMgr;
namespace wm = ulvor::platform::winmsg;

constexpr const char* kClass = "talv_sdk::swyxbridge::CSwyxConnection::";
constexpr const char* kWindowClass = "SwyxDllInvisWinClsName";
constexpr const char* kWindowName = "SwyxDllWindow";
constexpr const char* kPluginWindowTitle = "TALVSwyxPLI";
constexpr const char* kSwyxProcesses[] = {"SwyxIt!.exe", "NetPhone Client.exe"};
constexpr wm::UINT WM_COMMAND = 0x0111;

// Line-manager notification codes.
constexpr wm::WPARAM kLineSelectionChanged = 1;
constexpr wm::WPARAM kLineDetailsChanged = 2;
constexpr wm::WPARAM kWaveDeviceChanged = 7;
constexpr wm::WPARAM kNumberOfLinesChanged = 10;
constexpr wm::WPARAM kClientShutDownRequest = 11;

// Class-wide state: the process's connection, its hidden window and message ids.
std::mutex g_instanceMutex;
std::shared_ptr<CSwyxConnection> g_instance;
std::mutex g_windowMutex;
std::condition_variable g_windowCreated;
wm::HWND g_window = wm::kNoWindow;
bool g_windowPublished = false;  // the current window thread has published its handle
std::atomic<bool> g_msgLoopRunning{true};
const wm::UINT g_lineMgrNotificationMsg = wm::RegisterWindowMessage("WM_LineMgrNotification");
std::atomic<wm::UINT> g_pliLaunchedMsg{0};
std::atomic<wm::UINT> g_dndModeStatusMsg{0};

std::shared_ptr<CSwyxConnection> currentInstance() {
  std::lock_guard lock(g_instanceMutex);
  return g_instance;
}

std::string pointerText(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace

std::string BstrToString(BSTR text) {
  return text ? Utf8FromBstr(text) : std::string();
}

wm::HWND CSwyxConnection::WindowHandle() {
  std::lock_guard lock(g_windowMutex);
  return g_window;
}

wm::UINT CSwyxConnection::LineManagerNotificationMessage() { return g_lineMgrNotificationMsg; }

std::shared_ptr<internal::ISwyxConnection> CSwyxConnection::GetInstance(std::weak_ptr<CSwyxImpl> owner,
                                                                        std::shared_ptr<loghub::ILogHub> logger) {
  std::shared_ptr<CSwyxConnection> made;
  {
    std::lock_guard lock(g_instanceMutex);
    if (g_instance) return g_instance;
    made = std::make_shared<CSwyxConnection>(owner, std::move(logger));
    g_instance = made;
  }
  if (const auto adapter = owner.lock()) adapter->AdoptConnection(made);
  made->InitializeSwyxClientSDK();
  made->InformSwyxPLIInternal(1);
  return made;
}

CSwyxConnection::CSwyxConnection(std::weak_ptr<CSwyxImpl> owner, std::shared_ptr<loghub::ILogHub> logger)
    : m_pSwyxImpl(std::move(owner)), m_pLogger(std::move(logger)) {
  RegisterClientLineManagerMarshaling();
  log(loghub::LOG_INFO, "CSwyxConnection", __LINE__, "Start after varible initialization");
  m_uiHeadsetConnectedMsg = wm::RegisterWindowMessage("InformSwyxHeadsetConnected_G");
  m_uiHeadsetOffhookMsg = wm::RegisterWindowMessage("InformSwyxHeadsetOffhook");
  m_uiHeadsetMuteMsg = wm::RegisterWindowMessage("InformSwyxHeadsetMute");
  g_dndModeStatusMsg = wm::RegisterWindowMessage("InformSwyxDNDModeStatus");
  g_pliLaunchedMsg = wm::RegisterWindowMessage("InformTALVAudioPLILaunched");
  {
    std::lock_guard lock(g_windowMutex);
    g_windowPublished = false;
  }
  g_msgLoopRunning = true;
  log(loghub::LOG_INFO, "CSwyxConnection", __LINE__, "calling CSwyxConnection::CreateWindowAndMessageLoop thread");
  m_windowThread = std::thread(&CSwyxConnection::CreateWindowAndMessageLoop, this);
  m_pClientLinePub = std::make_shared<CSwyxClientLinePub>(nullptr);
  log(loghub::LOG_INFO, "CSwyxConnection", __LINE__, "End");
}

CSwyxConnection::~CSwyxConnection() {
  if (!m_windowThread.joinable()) return;
  if (m_windowThread.get_id() == std::this_thread::get_id()) {
    m_windowThread.detach();
    return;
  }
  stopWindowThread();
  m_windowThread.join();
}

std::shared_ptr<loghub::ILogHub> CSwyxConnection::logger() const {
  std::lock_guard lock(m_memberMutex);
  return m_pLogger;
}

void CSwyxConnection::log(loghub::LogTypes type, const char* method, int line, const std::string& text) const {
  if (const auto l = logger()) l->writeLog(type, std::string(kClass) + method, line, text);
}

template <class Call>
void CSwyxConnection::postTask(Call call) {
  common_utils::CTALVTaskExecutor::AddTask([owner = m_pSwyxImpl, call] {
    if (const auto adapter = owner.lock()) call(*adapter);
  });
}

bool CSwyxConnection::IfSwyxRunning() {
  for (const auto& name : ulvor::platform::processes::runningExecutableNames()) {
    for (const char* swyx : kSwyxProcesses)
      if (name == swyx) return true;
  }
  return false;
}

void CSwyxConnection::InformSwyxLogInStatusChanged(bool loggedIn) {
  log(loghub::LOG_INFO, "InformSwyxLogInStatusChanged", __LINE__, "Start");
  m_bSwyxLoggedIn = loggedIn;
  if (loggedIn) {
    postTask([](CSwyxImpl& adapter) { adapter.InformSwyxUpdateLogIn(); });
    log(loghub::LOG_INFO, "InformSwyxLogInStatusChanged", __LINE__, "Inform to AM SwyxIt! logged in ");
  } else {
    log(loghub::LOG_INFO, "InformSwyxLogInStatusChanged", __LINE__, "Inform to AM SwyxIt! logged Out ");
    postTask([](CSwyxImpl& adapter) { adapter.InformSwyxUpdateLogOut(); });
  }
  log(loghub::LOG_INFO, "InformSwyxLogInStatusChanged", __LINE__, "End");
}

bool CSwyxConnection::IsSwyxLoggedIn() { return m_bSwyxLoggedIn; }

std::shared_ptr<internal::ISwyxClientLineMgrPub> CSwyxConnection::GetClientLineMgrPub() {
  std::lock_guard lock(m_memberMutex);
  return m_pClientLineMgrPub;
}

std::shared_ptr<internal::ISwyxGlobalInterfaceTable> CSwyxConnection::GetGlobalInterfaceTable() {
  std::lock_guard lock(m_memberMutex);
  return m_pGIT_Instance;
}

std::shared_ptr<internal::ISwyxClientLinePub> CSwyxConnection::GetClientLinePub() {
  std::lock_guard lock(m_memberMutex);
  return m_pClientLinePub;
}

std::shared_ptr<internal::ISwyxClientLinePub> CSwyxConnection::GetSelectedLinePub() {
  std::lock_guard lock(m_memberMutex);
  return m_pCLSelectedLine;
}

void CSwyxConnection::InitializeSwyxClientSDK() {
  std::lock_guard serial(m_initMutex);
  const char* fn = "InitializeSwyxClientSDK";
  log(loghub::LOG_INFO, fn, __LINE__, "Start");
  try {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) {
      log(loghub::LOG_INFO, fn, __LINE__, "Result return failure" + std::to_string(hr));
      return;
    }
    // A reconnect first lets go of what the previous connect left.
    releaseComObjects(true, false);
    IClientLineMgrPub* manager = nullptr;
    hr = CoCreateInstance(CLSID_ClientLineMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_IClientLineMgrPub,
                          reinterpret_cast<void**>(&manager));
    if (FAILED(hr) || !manager) {
      log(loghub::LOG_INFO, fn, __LINE__, "Result return failure" + std::to_string(hr));
      return;
    }
    {
      std::lock_guard lock(m_memberMutex);
      m_pICLMgr = manager;
      m_pClientLineMgrPub = std::make_shared<CSwyxClientLineMgrPub>(manager);
    }
    log(loghub::LOG_INFO, fn, __LINE__, "CoCreateInstance succeded");
    IClientLineMgrDisp* disp = nullptr;
    hr = manager->QueryInterface(IID_IClientLineMgrDisp, reinterpret_cast<void**>(&disp));
    if (hr != S_OK || !disp) {
      log(loghub::LOG_INFO, fn, __LINE__, "Result return failure " + std::to_string(hr));
      return;
    }
    log(loghub::LOG_INFO, fn, __LINE__, "QueryInterface is OK");
    IStream* stream = nullptr;
    hr = CoMarshalInterThreadInterfaceInStream(IID_IClientLineMgrDisp, disp, &stream);
    if (FAILED(hr)) log(loghub::LOG_DEBUG, fn, __LINE__, "Result return failure" + std::to_string(hr));
    {
      std::lock_guard lock(m_memberMutex);
      m_pMarshaledStream = stream;
    }
    wm::HWND window = wm::kNoWindow;
    {
      std::unique_lock lock(g_windowMutex);
      if (!g_windowCreated.wait_for(lock, kWindowCreationWait, [] { return g_window != wm::kNoWindow; }))
        log(loghub::LOG_ERROR, fn, __LINE__,
            "Timed out waiting for invisible window creation, message target not registered");
      window = g_window;
    }
    if (FAILED(manager->PubRegisterMessageTarget(static_cast<TargetWindow>(window), 0)))
      log(loghub::LOG_DEBUG, fn, __LINE__, "Result return failure");
    IGlobalInterfaceTable* table = nullptr;
    hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                          reinterpret_cast<void**>(&table));
    if (SUCCEEDED(hr) && table) {
      DWORD cookie = 0;
      hr = table->RegisterInterfaceInGlobal(manager, IID_IClientLineMgrPub, &cookie);
      std::lock_guard lock(m_memberMutex);
      m_pGIT = table;
      m_dwGITCookie = cookie;
      m_pGIT_Instance = std::make_shared<CSwyxGlobalInterfaceTable>(table, cookie);
    }
    if (FAILED(hr)) log(loghub::LOG_DEBUG, fn, __LINE__, "Result return failure" + std::to_string(hr));
    if (!IfSwyxRunning()) {
      const ULONG left = disp->Release();
      log(loghub::LOG_DEBUG, fn, __LINE__, "Ref count" + std::to_string(left));
      return;
    }
    log(loghub::LOG_INFO, fn, __LINE__, "IfSwyxRunning is true");
    IClientLineMgrPub2* second = nullptr;
    hr = CoCreateInstance(CLSID_ClientLineMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_IClientLineMgrPub2,
                          reinterpret_cast<void**>(&second));
    if (SUCCEEDED(hr) && second) {
      log(loghub::LOG_INFO, fn, __LINE__, "CoCreateInstance for swyxit is succeded");
      LONG first = 0;
      BSTR user = nullptr;
      second->PubGetCurrentUser(&first, &user);
      const std::string name = currentInstance() ? BstrToString(user) : std::string();
      SysFreeString(user);
      log(loghub::LOG_INFO, fn, __LINE__, "l_nUserNameLen = " + std::to_string(name.size()));
      if (!name.empty()) {
        log(loghub::LOG_INFO, fn, __LINE__, "calling InformSwyxLogInStatusChanged fn");
        InformSwyxLogInStatusChanged(true);
      }
      const ULONG left = second->Release();
      log(loghub::LOG_DEBUG, fn, __LINE__, "Ref count" + std::to_string(left));
    }
    const ULONG left = disp->Release();
    log(loghub::LOG_DEBUG, fn, __LINE__, "Ref count" + std::to_string(left));
    log(loghub::LOG_INFO, fn, __LINE__, "End");
  } catch (const _com_error& e) {
    log(loghub::LOG_ERROR, fn, __LINE__, e.ErrorMessage());
  }
}

void CSwyxConnection::releaseComObjects(bool unregister, bool logSteps) {
  const char* fn = "ReleaseResources";
  const auto say = [&](loghub::LogTypes type, int line, const std::string& text) {
    if (logSteps) log(type, fn, line, text);
  };
  IClientLineMgrPub* manager = nullptr;
  IGlobalInterfaceTable* table = nullptr;
  IStream* stream = nullptr;
  DWORD cookie = 0;
  {
    std::lock_guard lock(m_memberMutex);
    manager = std::exchange(m_pICLMgr, nullptr);
    table = std::exchange(m_pGIT, nullptr);
    stream = std::exchange(m_pMarshaledStream, nullptr);
    cookie = std::exchange(m_dwGITCookie, 0);
  }
  say(loghub::LOG_DEBUG, __LINE__, "Unregistering message target");
  const wm::HWND window = WindowHandle();
  if (!manager || window == wm::kNoWindow) {
    say(loghub::LOG_DEBUG, __LINE__,
        "Skip unregister: m_pICLMgr=" + pointerText(manager) + " m_hInvisWinHandle=" + std::to_string(window));
  } else if (unregister) {
    const HRESULT hr = manager->PubUnRegisterMessageTarget(static_cast<TargetWindow>(window), 0);
    if (FAILED(hr)) say(loghub::LOG_ERROR, __LINE__, "PubUnRegisterMessageTarget failed hr=" + std::to_string(hr));
    else say(loghub::LOG_DEBUG, __LINE__, "PubUnRegisterMessageTarget succeeded");
  }
  say(loghub::LOG_DEBUG, __LINE__, "Revoking GIT cookie=" + std::to_string(cookie));
  if (table && cookie != 0) {
    const HRESULT hr = table->RevokeInterfaceFromGlobal(cookie);
    if (FAILED(hr)) say(loghub::LOG_ERROR, __LINE__, "RevokeInterfaceFromGlobal failed hr=" + std::to_string(hr));
    else say(loghub::LOG_DEBUG, __LINE__, "RevokeInterfaceFromGlobal succeeded");
  }
  say(loghub::LOG_DEBUG, __LINE__, "Releasing GIT");
  if (table) {
    const ULONG left = table->Release();
    say(loghub::LOG_INFO, __LINE__, "GIT Ref count after release = " + std::to_string(left));
  }
  say(loghub::LOG_DEBUG, __LINE__, "Releasing marshaled stream");
  if (stream) {
    IClientLineMgrDisp* disp = nullptr;
    const HRESULT hr = CoGetInterfaceAndReleaseStream(stream, IID_IClientLineMgrDisp, reinterpret_cast<void**>(&disp));
    if (FAILED(hr)) {
      say(loghub::LOG_ERROR, __LINE__, "CoGetInterfaceAndReleaseStream failed hr=" + std::to_string(hr));
    } else if (disp) {
      const ULONG left = disp->Release();
      say(loghub::LOG_DEBUG, __LINE__, "Unmarshaled stream released, ref count = " + std::to_string(left));
    }
  }
  say(loghub::LOG_DEBUG, __LINE__, "Releasing IClientLineMgrPub");
  if (manager) {
    const ULONG left = manager->Release();
    say(loghub::LOG_INFO, __LINE__, "IClientLineMgrPub ref count after release = " + std::to_string(left));
  }
}

void CSwyxConnection::ReleaseResources() {
  log(loghub::LOG_INFO, "ReleaseResources", __LINE__, "ReleaseResources Start");
  releaseComObjects(true, true);
  log(loghub::LOG_DEBUG, "ReleaseResources", __LINE__, "Releasing wrapper shared_ptrs");
  std::shared_ptr<internal::ISwyxClientLinePub> selected, line;
  std::shared_ptr<internal::ISwyxGlobalInterfaceTable> table;
  std::shared_ptr<internal::ISwyxClientLineMgrPub> manager;
  {
    std::lock_guard lock(m_memberMutex);
    selected = std::move(m_pCLSelectedLine);
    line = std::move(m_pClientLinePub);
    table = std::move(m_pGIT_Instance);
    manager = std::move(m_pClientLineMgrPub);
  }
  if (selected) log(loghub::LOG_DEBUG, "ReleaseResources", __LINE__, "m_pCLSelectedLine released");
  selected.reset();
  if (line) log(loghub::LOG_DEBUG, "ReleaseResources", __LINE__, "m_pClientLinePub released");
  line.reset();
  if (table) log(loghub::LOG_DEBUG, "ReleaseResources", __LINE__, "m_pGIT_Instance released");
  table.reset();
  if (manager) log(loghub::LOG_DEBUG, "ReleaseResources", __LINE__, "m_pClientLineMgrPub released");
  manager.reset();
  log(loghub::LOG_INFO, "ReleaseResources", __LINE__, "ReleaseResources End");
}

void CSwyxConnection::stopWindowThread() {
  if (g_msgLoopRunning.exchange(false)) {
    std::unique_lock lock(g_windowMutex);
    // The thread publishes its handle (or 0) at once; then a close reaches its loop.
    g_windowCreated.wait(lock, [] { return g_windowPublished; });
    if (g_window != wm::kNoWindow) wm::PostMessage(g_window, wm::WM_CLOSE, 0, 0);
  }
  std::lock_guard lock(g_windowMutex);
  g_window = wm::kNoWindow;
}

void CSwyxConnection::DestroySwyxItSPResources() {
  std::lock_guard destroy(m_destroyMutex);
  log(loghub::LOG_INFO, "DestroySwyxItSPResources", __LINE__, "Destroy Called");
  ComPtr<IClientLineMgrPub> manager;
  {
    std::lock_guard lock(m_memberMutex);
    manager = ComPtr<IClientLineMgrPub>(m_pICLMgr);
  }
  const wm::HWND window = WindowHandle();
  if (manager && window != wm::kNoWindow) {
    const HRESULT hr = manager->PubUnRegisterMessageTarget(static_cast<TargetWindow>(window), 0);
    if (FAILED(hr))
      log(loghub::LOG_ERROR, "DestroySwyxItSPResources", __LINE__,
          "PubUnRegisterMessageTarget failed hr=" + std::to_string(hr));
    else
      log(loghub::LOG_DEBUG, "DestroySwyxItSPResources", __LINE__, "PubUnRegisterMessageTarget succeeded (early)");
  }
  manager.Reset();
  stopWindowThread();
  if (m_windowThread.joinable()) {
    m_windowThread.join();
    log(loghub::LOG_DEBUG, "DestroySwyxItSPResources", __LINE__, "Swyx Join");
  }
  CoUninitialize();
  ReleaseResources();
  std::shared_ptr<loghub::ILogHub> logger;
  {
    std::lock_guard lock(m_memberMutex);
    logger = std::move(m_pLogger);
  }
  std::shared_ptr<CSwyxConnection> gone;
  std::lock_guard lock(g_instanceMutex);
  if (g_instance.get() == this) gone.swap(g_instance);
}

int CSwyxConnection::CreateWindowAndMessageLoop(CSwyxConnection* connection) {
  wm::RegisterClass({kWindowClass, &CSwyxConnection::WndProc, wm::CS_HREDRAW | wm::CS_VREDRAW});
  const wm::HWND window = wm::CreateWindow(kWindowClass, kWindowName);
  if (window != wm::kNoWindow) wm::SetWindowUserData(window, reinterpret_cast<std::intptr_t>(connection));
  {
    std::lock_guard lock(g_windowMutex);
    g_window = window;
    g_windowPublished = true;
  }
  g_windowCreated.notify_all();
  if (window == wm::kNoWindow) return 0;  // nothing could ever reach the loop
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  wm::MSG message;
  while (g_msgLoopRunning) {
    const int got = wm::GetMessage(&message, window);
    if (got == 0 || got == -1 || !g_msgLoopRunning || message.message == wm::WM_CLOSE ||
        message.message == wm::WM_QUIT)
      break;
    wm::TranslateMessage(message);
    wm::DispatchMessage(message);
  }
  return 0;
}

wm::LRESULT CSwyxConnection::WndProc(wm::HWND window, wm::UINT message, wm::WPARAM wParam, wm::LPARAM lParam) {
  auto* connection = reinterpret_cast<CSwyxConnection*>(wm::GetWindowUserData(window));
  if (connection) {
    if (message == wm::WM_DESTROY) wm::PostQuitMessage(0);
    else if (message != WM_COMMAND) connection->WndProcDefaultCase(message, wParam, lParam);
  }
  return wm::DefWindowProc(window, message, wParam, lParam);
}

void CSwyxConnection::WndProcDefaultCase(wm::UINT message, wm::WPARAM wParam, wm::LPARAM lParam) {
  const auto instance = currentInstance();
  if (!g_msgLoopRunning || !instance) return;
  if (message == g_lineMgrNotificationMsg) {
    instance->OnClientLineManagerEvent(wParam, lParam);
  } else if (message == g_pliLaunchedMsg) {
    log(loghub::LOG_INFO, "WndProcDefaultCase", __LINE__,
        "Received InformAudioPLILaunched - SwyxIt! restarted, re-initializing COM");
    const auto adapter = instance->m_pSwyxImpl.lock();
    if (adapter && adapter->GetHeadsetCount() != 0) instance->InformSwyxPLI(2);
    instance->InitializeSwyxClientSDK();
  } else if (message == g_dndModeStatusMsg) {
    SetDNDStatus(wParam == 0);
  }
}

void CSwyxConnection::OnClientLineManagerEvent(wm::WPARAM code, wm::LPARAM parameter) {
  const auto instance = currentInstance();
  if (!instance || !g_msgLoopRunning) return;
  const char* fn = "OnClientLineManagerEvent";
  switch (code) {
    case kLineSelectionChanged:
      log(loghub::LOG_DEBUG, fn, __LINE__, "PubCLMgrLineSelectionChangedMessage received");
      instance->postTask([](CSwyxImpl& adapter) { adapter.OnClientLineManagerSelectionChanged(); });
      break;
    case kLineDetailsChanged: {
      const long line = static_cast<long>(parameter);
      instance->postTask([line](CSwyxImpl& adapter) { adapter.OnLineDetailsChanged(line); });
      break;
    }
    case kWaveDeviceChanged:
      instance->postTask([](CSwyxImpl& adapter) { adapter.OnClientLineManagerWaveDeviceChanged(); });
      break;
    case kNumberOfLinesChanged:
      log(loghub::LOG_INFO, fn, __LINE__, "Number of lines changed: " + std::to_string(parameter));
      break;
    case kClientShutDownRequest:
      log(loghub::LOG_INFO, fn, __LINE__, "PubCLMgrClientShutDownRequest received");
      instance->postTask([](CSwyxImpl& adapter) { adapter.OnClientLineManagerShutDownRequest(); });
      break;
    default:
      log(loghub::LOG_DEBUG, fn, __LINE__, "Unknown CLMgr message: " + std::to_string(code));
      break;
  }
  instance->log(loghub::LOG_DEBUG, fn, __LINE__, "End");
}

void CSwyxConnection::SetDNDStatus(bool dnd) {
  log(loghub::LOG_INFO, "SetDNDStatus", __LINE__, std::string("Recieved DND Status -> ") + (dnd ? "1" : "0"));
  postTask([dnd](CSwyxImpl& adapter) { adapter.UpdateDNDStatus(dnd); });
}

void CSwyxConnection::InformSwyxPLI(int status) { InformSwyxPLIInternal(status); }

void CSwyxConnection::InformSwyxPLIInternal(int status) {
  std::lock_guard serial(m_pliMutex);
  const wm::HWND plugin = wm::FindWindow(std::nullopt, std::string(kPluginWindowTitle));
  if (plugin == wm::kNoWindow || !wm::IsWindow(plugin)) return;
  const std::filesystem::path folder = common_utils::CCommonUtilities::getConfigurablesFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) return;
  const auto adapter = m_pSwyxImpl.lock();
  const std::string text = adapter ? adapter->GetHeadsetDetails() : std::string();
  const int count = adapter ? adapter->GetHeadsetCount() : 0;
  // Saved whole, so that the plug-in never reads half a list, and renamed into place, so that
  // a FIFO or a device standing there is replaced instead of being written into (or waited on).
  const auto file = folder / kHeadsetDetailsFileName;
  try {
    ulvor::platform::savefile::saveAtomically(file, text, ulvor::platform::savefile::kSharedFileMode);
  } catch (const std::system_error& e) {
    log(loghub::LOG_ERROR, "InformSwyxPLIInternal", __LINE__,
        "The headset list could not be written to " + file.string() + ": " + e.what());
    return;
  }
  wm::PostMessage(wm::HWND_BROADCAST, m_uiHeadsetConnectedMsg, static_cast<wm::WPARAM>(status),
                  static_cast<wm::LPARAM>(count));
}

void CSwyxConnection::InformSwyxHeadsetMute(bool mute) {
  const wm::HWND plugin = wm::FindWindow(std::nullopt, std::string(kPluginWindowTitle));
  if (plugin == wm::kNoWindow || !wm::IsWindow(plugin)) return;
  wm::PostMessage(wm::HWND_BROADCAST, m_uiHeadsetMuteMsg, 0, mute ? 1 : 0);
}

void CSwyxConnection::InformSwyxHeadsetOffhook() {
  const wm::HWND plugin = wm::FindWindow(std::nullopt, std::string(kPluginWindowTitle));
  if (plugin == wm::kNoWindow || !wm::IsWindow(plugin)) return;
  wm::PostMessage(wm::HWND_BROADCAST, m_uiHeadsetOffhookMsg, 0, 0);
}

}  // namespace talv_sdk::swyxbridge
