/*
 * Keeps the registered names, classes, windows and queues of the process in one Table behind one
 * mutex. Posting finds the owner thread of a window and appends to that thread's queue, and
 * GetMessage, PeekMessage and WaitMessage look only at the calling thread's queue. DispatchMessage
 * then looks up the procedure and calls it with the mutex released, so a procedure may use these
 * functions freely. Handles of other processes go out through the Bus functions, and what arrives
 * from the bus enters through DeliverFromBus and ends in the same queues.
 */
#include "platform/winmsg/winmsg.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "winmsg_internal.h"

namespace ulvor::platform::winmsg {
namespace {

// Only A to Z change, whatever the locale, so a name gives the same key in every process.
std::string lowered(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Both members are used under Table::mutex; the condition variable waits on that mutex too.
struct Queue {
  std::condition_variable ready;
  std::deque<MSG> messages;
};

struct Window {
  // A key and not a pointer to the class: after UnregisterClass the lookup in DispatchMessage
  // finds nothing and the window falls back to DefWindowProc.
  std::string classKey;
  std::string title;
  DWORD thread = 0;
  std::intptr_t userData = 0;
};

// queueOf and push do not lock, so the caller must hold the mutex. It is not recursive: code that
// holds it must not call a function here that takes it, nor a window procedure.
struct Table {
  std::mutex mutex;
  std::vector<std::string> registered;       // id kFirstRegisteredMessage + index
  std::map<std::string, UINT> registeredIds;  // lowered name -> id
  std::map<std::string, WindowClass> classes;  // lowered name
  std::map<HWND, Window> windows;              // in creation order: serials only grow
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  std::uint32_t nextSerial = 1;

  // Makes the queue on first use by either side, which is how a message posted before the thread
  // asks for one is kept.
  std::shared_ptr<Queue> queueOf(DWORD thread) {
    auto& q = queues[thread];
    if (!q) q = std::make_shared<Queue>();
    return q;
  }
  void push(DWORD thread, const MSG& message) {
    auto q = queueOf(thread);
    q->messages.push_back(message);
    q->ready.notify_all();
  }
};

// Never destroyed: threads may still post while the process ends.
Table& table() {
  static Table* t = new Table;
  return *t;
}

// A thread that has asked for messages or owns windows gives them up when it ends.
struct ThreadUse {
  bool used = false;
  ~ThreadUse() {
    if (!used) return;
    const DWORD self = GetCurrentThreadId();
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // The system may give this thread id to a later thread, which would otherwise inherit the old
    // messages.
    t.queues.erase(self);
    // The windows go without WM_DESTROY; no procedure is called here.
    std::erase_if(t.windows, [self](const auto& entry) { return entry.second.thread == self; });
  }
};
thread_local ThreadUse t_use;

bool passes(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
  if (m.message == WM_QUIT) return true;
  if (window != kNoWindow && m.hwnd != window) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return m.message >= filterMin && m.message <= filterMax;
}

// Takes the oldest message that passes; those skipped keep their place and order. The caller holds
// the table's mutex.
bool take(Queue& q, MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!passes(*it, window, filterMin, filterMax)) continue;
    if (out != nullptr) *out = *it;
    if (remove) q.messages.erase(it);
    return true;
  }
  return false;
}

// Process 4242 (0x1092) with serial 3 gives 0x109200000003. As the high half is never 0, no handle
// can equal kNoWindow or HWND_BROADCAST.
HWND ownHandle(std::uint32_t serial) {
  return (static_cast<HWND>(static_cast<std::uint32_t>(::getpid())) << 32) | serial;
}

bool isOwn(HWND window) { return internal::ProcessOf(window) == ::getpid(); }

// Queues for every window of this process.
void broadcastLocally(UINT message, WPARAM wParam, LPARAM lParam) {
  // Each window gets a message with its own handle, so a thread that owns two windows finds two in
  // its queue.
  auto& t = table();
  std::lock_guard lock(t.mutex);
  for (const auto& [handle, w] : t.windows) t.push(w.thread, MSG{handle, message, wParam, lParam});
}

bool postLocally(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& t = table();
  // Lookup and push share one lock, so the owner thread cannot end in between and have a queue
  // made for it again.
  std::lock_guard lock(t.mutex);
  const auto it = t.windows.find(window);
  if (it == t.windows.end()) return false;
  t.push(it->second.thread, MSG{window, message, wParam, lParam});
  return true;
}

}  // namespace

UINT RegisterWindowMessage(const std::string& name) {
  if (name.empty()) return 0;
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto key = lowered(name);
  if (const auto it = t.registeredIds.find(key); it != t.registeredIds.end()) return it->second;
  // The range holds 0x3FFF + 1 = 16384 ids, so a new name is refused once that many are
  // registered; known names still get their id above.
  if (t.registered.size() > kLastRegisteredMessage - kFirstRegisteredMessage) return 0;
  const UINT id = kFirstRegisteredMessage + static_cast<UINT>(t.registered.size());
  // The first spelling is kept: after "Ask", registering "ASK" returns the same id and
  // RegisteredMessageName still gives "Ask".
  t.registered.push_back(name);
  t.registeredIds.emplace(key, id);
  return id;
}

std::string RegisteredMessageName(UINT message) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // The lower bound is tested first because the unsigned subtraction would wrap for smaller ids.
  if (message < kFirstRegisteredMessage || message - kFirstRegisteredMessage >= t.registered.size()) return {};
  return t.registered[message - kFirstRegisteredMessage];
}

bool RegisterClass(const WindowClass& windowClass) {
  if (windowClass.name.empty()) return false;
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // emplace leaves an existing class untouched and reports false.
  return t.classes.emplace(lowered(windowClass.name), windowClass).second;
}

bool UnregisterClass(const std::string& className) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.classes.erase(lowered(className)) == 1;
}

// The window is in the table before WM_CREATE because DispatchMessage looks it up there. The lock
// ends before the bus is contacted and the procedure runs. Without a bus the window is still made.
HWND CreateWindow(const std::string& className, const std::string& title) {
  HWND handle = kNoWindow;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto key = lowered(className);
    if (t.classes.count(key) == 0) return kNoWindow;
    handle = ownHandle(t.nextSerial++);
    t.windows.emplace(handle, Window{key, title, GetCurrentThreadId(), 0});
    // Makes the end of this thread remove the window, even if the thread never asks for messages.
    t_use.used = true;
  }
  // A window on the bus hears the other processes' broadcasts.
  internal::BusConnect();
  DispatchMessage(MSG{handle, WM_CREATE, 0, 0});
  return handle;
}

bool DestroyWindow(HWND window) {
  if (!internal::IsLocalWindow(window)) return false;
  // Sent while the window is still in the table, so the procedure can still read its user data.
  // Messages left in the queue for it are dropped later by DispatchMessage, which returns 0 for
  // them.
  DispatchMessage(MSG{window, WM_DESTROY, 0, 0});
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.windows.erase(window) == 1;
}

bool IsWindow(HWND window) {
  // Both values have a zero process half and would otherwise be asked for over the bus.
  if (window == kNoWindow || window == HWND_BROADCAST) return false;
  if (isOwn(window)) return internal::IsLocalWindow(window);
  return internal::BusIsWindow(window);
}

HWND FindWindow(const std::optional<std::string>& className, const std::optional<std::string>& title) {
  if (const HWND own = internal::FindLocalWindow(className, title); own != kNoWindow) return own;
  return internal::BusFindWindow(className, title);
}

std::intptr_t SetWindowUserData(HWND window, std::intptr_t value) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.windows.find(window);
  if (it == t.windows.end()) return 0;
  return std::exchange(it->second.userData, value);
}

std::intptr_t GetWindowUserData(HWND window) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.windows.find(window);
  return it == t.windows.end() ? 0 : it->second.userData;
}

DWORD GetWindowThreadId(HWND window) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.windows.find(window);
  return it == t.windows.end() ? 0 : it->second.thread;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == HWND_BROADCAST) {
    broadcastLocally(message, wParam, lParam);
    // The name goes with the number because ids depend on the order of registration: the same name
    // may be 0xC000 here and 0xC005 elsewhere. Other ids have no name and travel as the bare
    // number.
    internal::BusBroadcast(RegisteredMessageName(message), message, wParam, lParam);
    return true;
  }
  if (window == kNoWindow) return false;
  if (isOwn(window)) return postLocally(window, message, wParam, lParam);
  return internal::BusPost(window, RegisteredMessageName(message), message, wParam, lParam);
}

bool PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // 0 is what GetWindowThreadId returns for an unknown window, so its result can be passed on
  // unchecked.
  if (threadId == 0) return false;
  auto& t = table();
  std::lock_guard lock(t.mutex);
  t.push(threadId, MSG{kNoWindow, message, wParam, lParam});
  return true;
}

void PostQuitMessage(int exitCode) {
  PostThreadMessage(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

int GetMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
  auto& t = table();
  std::unique_lock lock(t.mutex);
  t_use.used = true;
  const auto q = t.queueOf(GetCurrentThreadId());
  MSG m;
  // The predicate itself removes the message, so m is filled once the wait returns. A message that
  // does not pass the filter wakes the thread, which then waits on.
  q->ready.wait(lock, [&] { return take(*q, &m, window, filterMin, filterMax, true); });
  if (message != nullptr) *message = m;
  return m.message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  t_use.used = true;
  // A null message is allowed; with remove set, the message found is then discarded.
  return take(*t.queueOf(GetCurrentThreadId()), message, window, filterMin, filterMax, remove);
}

bool WaitMessage(std::chrono::milliseconds timeout) {
  auto& t = table();
  std::unique_lock lock(t.mutex);
  t_use.used = true;
  const auto q = t.queueOf(GetCurrentThreadId());
  // Any queued message counts, so a GetMessage with a filter may still wait after this returns
  // true.
  return q->ready.wait_for(lock, timeout, [&] { return !q->messages.empty(); });
}

bool TranslateMessage(const MSG&) { return false; }

LRESULT DispatchMessage(const MSG& message) {
  if (message.hwnd == kNoWindow) return 0;
  WindowProcedure procedure;
  {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto w = t.windows.find(message.hwnd);
    if (w == t.windows.end()) return 0;
    const auto c = t.classes.find(w->second.classKey);
    // The procedure is copied under the lock and called after it, so it may post, create windows
    // or even unregister its own class while it runs.
    if (c != t.classes.end()) procedure = c->second.procedure;
  }
  if (!procedure) return DefWindowProc(message.hwnd, message.message, message.wParam, message.lParam);
  return procedure(message.hwnd, message.message, message.wParam, message.lParam);
}

LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

bool ConnectedToSessionBus() { return internal::BusConnect(); }

namespace internal {

bool DeliverFromBus(HWND window, const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) {
  // The sender's number is replaced by this process's id for the name, registering the name if it
  // is new here.
  if (!name.empty()) message = RegisterWindowMessage(name);
  // Registration gives 0 when all ids are taken. Without a name, 0 is WM_NULL and is delivered.
  if (message == 0 && !name.empty()) return false;
  if (window != kNoWindow) return postLocally(window, message, wParam, lParam);
  broadcastLocally(message, wParam, lParam);
  return true;
}

HWND FindLocalWindow(const std::optional<std::string>& className, const std::optional<std::string>& title) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  // The class is compared without regard to ASCII case, the title exactly. Among several matches
  // the oldest window wins, as handles grow with creation.
  const auto key = className ? std::optional<std::string>(lowered(*className)) : std::nullopt;
  for (const auto& [handle, w] : t.windows) {
    if (key && w.classKey != *key) continue;
    if (title && w.title != *title) continue;
    return handle;
  }
  return kNoWindow;
}

bool IsLocalWindow(HWND window) {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  return t.windows.count(window) == 1;
}

}  // namespace internal
}  // namespace ulvor::platform::winmsg
