/*
 * Serves softphones on a loopback port with two threads: one accepts connections and hands the
 * permitted ones to the event listener, the other owns a window that answers a starting softphone
 * with the port number. The running flag, port, message ids and event listener are global, because
 * the window procedure is a free function with no object to ask. Teardown clears the flag, shuts
 * the socket down, joins the accept thread, closes the socket and then wakes and joins the window
 * thread.
 */
#include "VsfBridge/CVSFConnectionListener.h"

#include <pthread.h>

#include <chrono>
#include <future>

#include "platform/peercred/peer_policy.h"
#include "platform/peercred/refusal_log.h"
#include "platform/tcp/LoopbackTcp.h"
#include "platform/winmsg/winmsg.h"

namespace VSFConnectionListener {
namespace {

using talv_sdk::loghub::LOG_DEBUG;
using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_INFO;

namespace wm = ulvor::platform::winmsg;

constexpr const char* kClass = "VSFConnectionListener::CVSFConnectionListener::";

std::atomic<talv_sdk::vsfbridge::IVSFEventListener*> g_eventListener{nullptr};
std::atomic<bool> g_running{false};
std::atomic<int> g_advertisedPort{0};
std::atomic<wm::UINT> g_portOpenedMessage{0};
std::atomic<wm::UINT> g_vsfStartedMessage{0};

// A starting softphone asks for the port; every message then goes on to the default.
wm::LRESULT windowProcedure(wm::HWND window, wm::UINT message, wm::WPARAM wParam, wm::LPARAM lParam) {
  // The ids are 0 until the constructor registers them; without the zero test, a null message,
  // whose number is 0, would count as a softphone's request.
  if (message != 0 && message == g_vsfStartedMessage) {
    wm::PostMessage(wm::HWND_BROADCAST, g_portOpenedMessage, 0, g_advertisedPort.load());
  }
  return wm::DefWindowProc(window, message, wParam, lParam);
}
std::mutex g_instanceMutex;
std::shared_ptr<CVSFConnectionListener> g_instance;

}  // namespace

std::shared_ptr<CVSFConnectionListener> CVSFConnectionListener::createVSFConnectionListener(
    talv_sdk::vsfbridge::IVSFEventListener* eventListener, int port,
    std::shared_ptr<talv_sdk::loghub::ILogHub> logger) {
  // Set before the constructor starts the threads, since startAccept returns at once when it finds
  // the flag false.
  g_running = true;
  std::lock_guard lock(g_instanceMutex);
  // While an instance exists, a further call returns it and ignores the listener, port and logger
  // passed in.
  if (!g_instance) g_instance = std::make_shared<CVSFConnectionListener>(eventListener, port, std::move(logger));
  return g_instance;
}

int CVSFConnectionListener::AdvertisedPort() { return g_advertisedPort; }

CVSFConnectionListener::CVSFConnectionListener(talv_sdk::vsfbridge::IVSFEventListener* eventListener, int port,
                                               std::shared_ptr<talv_sdk::loghub::ILogHub> logger)
    : m_logger(std::move(logger)) {
  g_eventListener = eventListener;
  // Registered before the window thread starts, so that its first message is understood.
  g_portOpenedMessage = wm::RegisterWindowMessage(kPortOpenedMessageName);
  g_vsfStartedMessage = wm::RegisterWindowMessage(kVsfStartedMessageName);
  initiateVSFListener(port);
  log(LOG_INFO, "CVSFConnectionListener", __LINE__, "Initializing VSFConectionListener...");
}

// After destroyVSFConnectionListener this finds no socket and no joinable thread. The flag is
// cleared only if the window thread is still there, because it is global and clearing it later
// would stop a listener created since.
CVSFConnectionListener::~CVSFConnectionListener() {
  closeConnection();
  if (m_acceptThread.joinable()) m_acceptThread.join();
  if (const int s = m_closing.exchange(0); s != 0) platform::tcp::Close(s);
  if (m_windowThread.joinable()) {
    // Cleared before the message is posted; in the reverse order the loop could use up the message
    // while still running and then block again.
    g_running = false;
    wm::PostThreadMessage(m_windowThreadId, wm::WM_NULL, 0, 0);
    m_windowThread.join();
  }
}

void CVSFConnectionListener::log(talv_sdk::loghub::LogTypes type, const char* method, int line,
                                 const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CVSFConnectionListener::initiateVSFListener(int port) {
  const int s = platform::tcp::CreateStreamSocket();
  g_advertisedPort = port;
  if (s == platform::tcp::kNoSocket) {
    log(LOG_ERROR, "initiateVSFListener", __LINE__, "Creating socket failed");
  } else {
    m_socket = s;
    // If the port is taken, port 0 lets the system choose: asked for 5000, the socket may end up
    // on 49731, which becomes the advertised port and is reported to the listener.
    if (!platform::tcp::BindLoopback(s, port)) {
      platform::tcp::BindLoopback(s, 0);
      const int found = platform::tcp::BoundPort(s);
      if (found != port) {
        g_advertisedPort = found;
        log(LOG_INFO, "initiateVSFListener", __LINE__, "TCP PORT MODIFIED");
        // This runs inside the constructor, with g_instanceMutex held when
        // createVSFConnectionListener made the object, so the callback must not create or destroy
        // the listener.
        if (auto* listener = g_eventListener.load()) listener->TcpPortModified(found);
      }
    }
    if (!platform::tcp::Listen(s)) log(LOG_ERROR, "initiateVSFListener", __LINE__, "Listening on port failed");
  }
  m_acceptThread = std::thread([this] { startAccept(); });
  std::promise<std::uint32_t> windowThreadId;
  auto known = windowThreadId.get_future();
  m_windowThread = std::thread([this, &windowThreadId] {
    windowThreadId.set_value(wm::GetCurrentThreadId());
    runWindow();
  });
  // Blocks until the window thread has stored its id, so teardown always has a thread to post its
  // wake-up to.
  m_windowThreadId = known.get();
}

void CVSFConnectionListener::runWindow() {
  pthread_setname_np(pthread_self(), "vsf-window");
  // The class stays registered for the process: a later listener finds it there.
  wm::RegisterClass({kWindowClassName, windowProcedure, wm::CS_HREDRAW | wm::CS_VREDRAW});
  // A window's messages go to the thread that created it, so creation, loop and destruction all
  // stay on this thread.
  const wm::HWND window = wm::CreateWindow(kWindowClassName, "");
  wm::MSG message;
  while (wm::GetMessage(&message, wm::kNoWindow, 0, 0) != 0 && g_running) {
    wm::TranslateMessage(message);
    wm::DispatchMessage(message);
  }
  wm::DestroyWindow(window);
}

void CVSFConnectionListener::startAccept() {
  pthread_setname_np(pthread_self(), "vsf-accept");
  if (!g_running) return;
  // Another user's softphones, however many, cost a line an interval.
  ulvor::platform::peercred::RefusalLog refusals(
      [this](const std::string& line) { log(LOG_ERROR, "startAccept", __LINE__, line); });
  for (;;) {
    const int listening = m_socket;
    // The loop ends once the listening socket is gone.
    if (listening == 0) return;
    const int accepted = platform::tcp::Accept(listening);
    // Only the user the SDK serves reaches it: another user's softphone is closed unread.
    const auto peer = accepted != platform::tcp::kNoSocket
                          ? ulvor::platform::peercred::processPeerPolicy().checkConnection(accepted)
                          : ulvor::platform::peercred::PeerDecision{};
    if (accepted != platform::tcp::kNoSocket && !peer.allowed) {
      refusals.refused(peer);
      platform::tcp::ShutdownAndClose(accepted);
    } else if (accepted != platform::tcp::kNoSocket) {
      log(LOG_INFO, "startAccept", __LINE__, "New client connected");
      auto* listener = g_eventListener.load();
      if (listener != nullptr && g_running) {
        // The receiver now owns the socket; this loop does not touch it again. Without a listener,
        // or during teardown, it is closed here instead.
        listener->VendorSoftphoneConnected(accepted);
      } else {
        platform::tcp::ShutdownAndClose(accepted);
      }
    } else if (g_running && m_socket != 0) {
      // A failed accept can repeat at once, and the pause keeps the loop from spinning; it is
      // skipped once the socket has been taken away.
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptRetryMs));
    }
    if (!g_running) return;
  }
}

void CVSFConnectionListener::closeConnection() {
  // The exchange lets only one caller take the socket; a second call gets 0 and does nothing more.
  const int s = m_socket.exchange(0);
  log(LOG_DEBUG, "closeConnection", __LINE__, "Socket is closing with ID: " + std::to_string(s));
  // Shutting down wakes the accept; the socket is closed once the accept thread is joined.
  if (s != 0) {
    platform::tcp::Shutdown(s);
    // Closing now could free the descriptor number for an unrelated socket while the accept thread
    // still uses it.
    m_closing = s;
  }
}

// Must not run on the accept or window thread, for instance from VendorSoftphoneConnected, because
// it joins both.
void CVSFConnectionListener::destroyVSFConnectionListener() {
  log(LOG_DEBUG, "destroyVSFConnectionListener", __LINE__, "Start");
  g_running = false;
  closeConnection();
  if (m_acceptThread.joinable()) {
    log(LOG_DEBUG, "destroyVSFConnectionListener", __LINE__, "Accept thread join");
    m_acceptThread.join();
  }
  if (const int s = m_closing.exchange(0); s != 0) platform::tcp::Close(s);
  log(LOG_DEBUG, "destroyVSFConnectionListener", __LINE__, "Event thread join");
  if (m_windowThread.joinable()) {
    // The null message wakes the loop, which then sees the running flag cleared.
    wm::PostThreadMessage(m_windowThreadId, wm::WM_NULL, 0, 0);
    m_windowThread.join();
    log(LOG_DEBUG, "destroyVSFConnectionListener", __LINE__, "VSF Conn Join End");
  }
  // Cleared only after the accept thread is joined, since until then that thread may still be
  // calling the listener.
  g_eventListener = nullptr;
  // Takes over the global reference, so the object lives through the last log line and, if no one
  // else holds it, is destroyed after g_instanceMutex is released.
  std::shared_ptr<CVSFConnectionListener> self;
  {
    std::lock_guard lock(g_instanceMutex);
    self.swap(g_instance);
  }
  log(LOG_DEBUG, "destroyVSFConnectionListener", __LINE__, "End");
}

}  // namespace VSFConnectionListener
