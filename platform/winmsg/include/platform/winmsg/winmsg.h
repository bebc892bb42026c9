#pragma once
// Window messages: registered message ids, window classes, windows with a procedure and
// user data, one message queue per thread, and messages carried between processes.
//
// Contract
// - Registered messages: RegisterWindowMessage gives every distinct name (ASCII case
//   ignored) one id from kFirstRegisteredMessage up, the same id for the same name for the
//   life of the process. Between processes the name travels and the receiver maps it to
//   its own id, so two processes agree on a message by its name.
// - Window classes belong to the process; RegisterClass refuses a name already taken.
// - A window belongs to the thread that created it: its messages go to that thread's
//   queue and DispatchMessage calls its class's procedure on the thread that dispatches.
//   A window has a title and one user-data value (SetWindowUserData). A handle names the
//   process in its high 32 bits, so a handle that another process found (FindWindow) or
//   received reaches the window through the bus. Handles are never reused in a process.
// - Queues: each thread has one, which exists from the first use by either side. A thread
//   message posted by thread id before that thread ever asks for a message is kept. A
//   thread's queue and its windows go when the thread ends after it has used them.
// - GetMessage waits for the next message of the calling thread's queue that passes the
//   filter (a window, or kNoWindow for all of the thread's windows and its thread
//   messages; a message range, 0..0 for all). It returns 0 for WM_QUIT, which passes every
//   filter, and 1 for every other message, WM_NULL included.
// - PostMessage to HWND_BROADCAST reaches every window of this process and, over the
//   session bus, every window of every other process on the bus. Without a session bus
//   (no DBUS_SESSION_BUS_ADDRESS, or the bus does not answer) broadcasts stay in the
//   process, and handles of other processes are not reached.
// - Nothing here calls a procedure on a thread other than the one that dispatches; the
//   bus is served by a thread of the layer's own that only fills queues.
// All functions may be called from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ulvor::platform::winmsg {

using HWND = std::uint64_t;
using UINT = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using DWORD = std::uint32_t;

inline constexpr HWND kNoWindow = 0;
inline constexpr HWND HWND_BROADCAST = 0xFFFF;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;
inline constexpr UINT kFirstRegisteredMessage = 0xC000;
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;

// Class styles; kept with the class, they change nothing here.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;

struct MSG {
  HWND hwnd = kNoWindow;
  UINT message = WM_NULL;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

using WindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

struct WindowClass {
  std::string name;
  WindowProcedure procedure;  // none: every message goes to DefWindowProc
  UINT style = 0;
};

// The id of a registered message; 0 for an empty name or when every id is taken.
UINT RegisterWindowMessage(const std::string& name);
// The name a registered id stands for; empty for any other id.
std::string RegisteredMessageName(UINT message);

bool RegisterClass(const WindowClass& windowClass);
bool UnregisterClass(const std::string& className);

// A window of a registered class owned by the calling thread; kNoWindow for an unknown
// class. The procedure gets WM_CREATE before this returns.
HWND CreateWindow(const std::string& className, const std::string& title = {});
// Only the process's own windows; the procedure gets WM_DESTROY before the window goes.
bool DestroyWindow(HWND window);
// Whether the window exists, in this process or (over the bus) in the process it names.
bool IsWindow(HWND window);
// The first window with that class and title (nullopt matches any): this process's
// windows first, then those of the other processes on the bus. kNoWindow when none.
HWND FindWindow(const std::optional<std::string>& className, const std::optional<std::string>& title);
// The window's user data; Set returns the value it replaces. Own windows only (0 else).
std::intptr_t SetWindowUserData(HWND window, std::intptr_t value);
std::intptr_t GetWindowUserData(HWND window);
// The thread that owns one of this process's windows; 0 for any other handle.
DWORD GetWindowThreadId(HWND window);

// The calling thread's id, as PostThreadMessage takes it.
DWORD GetCurrentThreadId();

// Queues a message for a window (its owner thread), or for every window (HWND_BROADCAST).
// False for a window that does not exist or cannot be reached.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a thread message (no window) for the thread; kept until that thread asks.
bool PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with the exit code as wParam to the calling thread.
void PostQuitMessage(int exitCode);

int GetMessage(MSG* message, HWND window = kNoWindow, UINT filterMin = 0, UINT filterMax = 0);
// Like GetMessage without waiting: false when nothing passes the filter. With remove
// false the message stays queued.
bool PeekMessage(MSG* message, HWND window = kNoWindow, UINT filterMin = 0, UINT filterMax = 0, bool remove = true);
// Waits until the calling thread's queue holds a message or the time is up; true when one
// is waiting.
bool WaitMessage(std::chrono::milliseconds timeout);
// There are no keyboard messages to translate here: false, nothing posted.
bool TranslateMessage(const MSG& message);
// Calls the window's procedure on this thread; 0 for thread messages and gone windows.
LRESULT DispatchMessage(const MSG& message);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Whether the process is on the session bus now (connecting when it is not yet), so
// that messages of other processes reach it.
bool ConnectedToSessionBus();

}  // namespace ulvor::platform::winmsg
