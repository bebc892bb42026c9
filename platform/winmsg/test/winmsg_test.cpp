/*
 * Exercises the window-message layer through its public calls: registered names, thread queues and
 * their filters, window procedures, broadcasts, and traffic with a second process. A posted
 * message waits in the queue of the thread that owns its target until that thread takes it, and a
 * window procedure sees it once it is dispatched. The tests with several threads pass ids and
 * handles through promises, so that nothing is posted before its target exists. The last two start
 * a private bus and then a peer process, which is told message names, not ids, since ids are local
 * to a process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "WinMsgPeer/PeerProcess.h"
#include "platform/sim/private_dbus.h"
#include "platform/winmsg/winmsg.h"

namespace {

namespace wm = ulvor::platform::winmsg;
using ulvor::platform::sim::bus_kind_e;
using ulvor::platform::sim::PrivateDbus;

// The next message of this thread, waiting a bounded time so that a test fails, not hangs.
bool nextMessage(wm::MSG& m, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  // The comma drops GetMessage's result, which is 0 for WM_QUIT, so a quit counts as a message
  // here too. False means only that the wait ended with nothing queued.
  return wm::WaitMessage(wait) && (wm::GetMessage(&m), true);
}

// The next message that is not one of the layer's own window notices.
bool nextPosted(wm::MSG& m) {
  // The time limit holds for each message, not for the whole search: every notice passed over
  // starts a new wait.
  while (nextMessage(m)) {
    if (m.message != wm::WM_CREATE && m.message != wm::WM_DESTROY) return true;
  }
  return false;
}

// The next message with that id; others are passed over.
bool nextOf(wm::UINT id, wm::MSG& m) {
  // What is passed over has left the queue, so a later call cannot find it again.
  while (nextMessage(m)) {
    if (m.message == id) return true;
  }
  return false;
}

TEST(WinMsgRegistered, OneIdPerNameIgnoringCaseFromC000) {
  const wm::UINT a = wm::RegisterWindowMessage("UlvorTestFirst");
  const wm::UINT b = wm::RegisterWindowMessage("UlvorTestSecond");
  EXPECT_GE(a, wm::kFirstRegisteredMessage);
  EXPECT_NE(a, b);
  // The lookup ignores case, yet the name read back keeps the spelling of the first registration.
  EXPECT_EQ(wm::RegisterWindowMessage("ulvortestFIRST"), a);
  EXPECT_EQ(wm::RegisteredMessageName(a), "UlvorTestFirst");
  // An empty name gets no id but 0, and an id below the registered range has an empty name.
  EXPECT_EQ(wm::RegisterWindowMessage(""), 0u);
  EXPECT_EQ(wm::RegisteredMessageName(wm::WM_USER), "");
}

TEST(WinMsgQueue, AThreadMessagePostedBeforeTheLoopIsKept) {
  std::promise<wm::DWORD> id;
  std::promise<void> go;
  std::vector<wm::MSG> got;
  std::thread loop([&] {
    // The thread gives out its id and then blocks, so all three posts are queued before its first
    // GetMessage.
    id.set_value(wm::GetCurrentThreadId());
    go.get_future().wait();
    wm::MSG m;
    while (wm::GetMessage(&m) != 0) got.push_back(m);
    // WM_QUIT ends the loop with 0 but still fills m, so it is added here as the third entry.
    got.push_back(m);
  });
  const wm::DWORD thread = id.get_future().get();
  ASSERT_TRUE(wm::PostThreadMessage(thread, wm::WM_USER + 1, 2, 3));
  ASSERT_TRUE(wm::PostThreadMessage(thread, wm::WM_NULL, 0, 0));
  ASSERT_TRUE(wm::PostThreadMessage(thread, wm::WM_QUIT, 5, 0));
  go.set_value();
  loop.join();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, wm::WM_USER + 1);
  EXPECT_EQ(got[0].wParam, 2u);
  EXPECT_EQ(got[0].lParam, 3);
  EXPECT_EQ(got[0].hwnd, wm::kNoWindow);
  EXPECT_EQ(got[1].message, wm::WM_NULL);  // GetMessage went on past it
  EXPECT_EQ(got[2].message, wm::WM_QUIT);
  EXPECT_EQ(got[2].wParam, 5u);
}

TEST(WinMsgQueue, FiltersTakeMatchingMessagesAndLeaveTheRest) {
  ASSERT_TRUE(wm::RegisterClass({"Filter test", nullptr, 0}));
  const wm::HWND a = wm::CreateWindow("Filter test", "a");
  const wm::HWND b = wm::CreateWindow("Filter test", "b");
  wm::MSG m;
  // Empties the queue of what creating the windows left, so that the checks below meet just the
  // three posts.
  while (wm::PeekMessage(&m)) {
  }
  wm::PostMessage(a, wm::WM_USER, 1, 0);
  wm::PostMessage(b, wm::WM_USER + 5, 2, 0);
  wm::PostThreadMessage(wm::GetCurrentThreadId(), wm::WM_APP, 3, 0);
  // The last argument leaves the message queued, which is why GetMessage can still return it for b
  // at the end.
  EXPECT_TRUE(wm::PeekMessage(&m, b, 0, 0, false));
  EXPECT_EQ(m.wParam, 2u);
  // A range of one id. This call removes the thread message, though two older messages wait before
  // it.
  EXPECT_TRUE(wm::PeekMessage(&m, wm::kNoWindow, wm::WM_APP, wm::WM_APP));
  EXPECT_EQ(m.wParam, 3u);
  // The window and the range must both match: a's message is WM_USER, one below the range, and
  // WM_USER + 5 is in range but belongs to b.
  EXPECT_FALSE(wm::PeekMessage(&m, a, wm::WM_USER + 1, wm::WM_USER + 9));
  ASSERT_EQ(wm::GetMessage(&m), 1);
  EXPECT_EQ(m.hwnd, a);
  ASSERT_EQ(wm::GetMessage(&m), 1);
  EXPECT_EQ(m.hwnd, b);
  EXPECT_FALSE(wm::PeekMessage(&m));
}

TEST(WinMsgWindow, MessagesReachTheOwnerThreadAndItsProcedureWithUserData) {
  std::thread::id procedureThread;
  std::vector<std::pair<wm::UINT, std::intptr_t>> seen;
  ASSERT_TRUE(wm::RegisterClass({"Owner test",
                                 [&](wm::HWND w, wm::UINT msg, wm::WPARAM wp, wm::LPARAM lp) -> wm::LRESULT {
                                   // Written on the owner thread and read by the test after join,
                                   // so these locals need no lock.
                                   procedureThread = std::this_thread::get_id();
                                   seen.emplace_back(msg, wm::GetWindowUserData(w));
                                   return static_cast<wm::LRESULT>(wp) + lp;
                                 },
                                 wm::CS_HREDRAW | wm::CS_VREDRAW}));
  EXPECT_FALSE(wm::RegisterClass({"OWNER TEST", nullptr, 0}));
  EXPECT_EQ(wm::CreateWindow("No such class"), wm::kNoWindow);

  std::promise<wm::HWND> created;
  std::promise<void> go;
  wm::LRESULT result = 0;
  std::thread owner([&] {
    const wm::HWND w = wm::CreateWindow("Owner test", "title");
    // Set after CreateWindow has returned, so WM_CREATE is seen with 0 and the later messages with
    // 77.
    wm::SetWindowUserData(w, 77);
    created.set_value(w);
    go.get_future().wait();
    wm::MSG m;
    while (wm::GetMessage(&m) != 0) {
      wm::TranslateMessage(m);
      result = wm::DispatchMessage(m);
    }
    wm::DestroyWindow(w);
  });
  const wm::HWND w = created.get_future().get();
  EXPECT_TRUE(wm::IsWindow(w));
  EXPECT_EQ(wm::FindWindow(std::string("owner test"), std::string("title")), w);
  EXPECT_EQ(wm::FindWindow(std::nullopt, std::string("other")), wm::kNoWindow);
  EXPECT_EQ(wm::GetWindowThreadId(w), wm::GetWindowThreadId(w));
  ASSERT_TRUE(wm::PostMessage(w, wm::WM_USER, 40, 2));
  // Queued behind WM_USER, so the loop dispatches that message first: 40 + 2 gives the result 42.
  ASSERT_TRUE(wm::PostThreadMessage(wm::GetWindowThreadId(w), wm::WM_QUIT, 0, 0));
  // Taken before join, after which the thread object no longer holds the id.
  const auto ownerId = owner.get_id();
  go.set_value();
  owner.join();
  EXPECT_EQ(procedureThread, ownerId);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(seen, (std::vector<std::pair<wm::UINT, std::intptr_t>>{
                      {wm::WM_CREATE, 0}, {wm::WM_USER, 77}, {wm::WM_DESTROY, 77}}));
  EXPECT_FALSE(wm::IsWindow(w));
  EXPECT_FALSE(wm::PostMessage(w, wm::WM_USER, 0, 0));
}

TEST(WinMsgBroadcast, WithoutABusEveryWindowOfTheProcessGetsIt) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(wm::ConnectedToSessionBus());
  wm::RegisterClass({"Broadcast test", nullptr, 0});
  const wm::UINT ping = wm::RegisterWindowMessage("UlvorTestPing");
  std::promise<wm::HWND> created;
  std::promise<wm::MSG> got;
  std::thread other([&] {
    created.set_value(wm::CreateWindow("Broadcast test"));
    wm::MSG m;
    nextPosted(m);
    got.set_value(m);
  });
  // Waits until the other thread's window exists, as the broadcast goes to the windows there are
  // when it is posted.
  const wm::HWND there = created.get_future().get();
  const wm::HWND here = wm::CreateWindow("Broadcast test");
  ASSERT_TRUE(wm::PostMessage(wm::HWND_BROADCAST, ping, 1, -2));
  wm::MSG m;
  ASSERT_TRUE(nextPosted(m));
  EXPECT_EQ(m.hwnd, here);
  EXPECT_EQ(m.message, ping);
  other.join();
  const wm::MSG theirs = got.get_future().get();
  EXPECT_EQ(theirs.hwnd, there);
  EXPECT_EQ(theirs.lParam, -2);
}

// Two processes on a private session bus: broadcasts both ways by message name, and a
// window of the other process found by class and title and posted to by its handle.
TEST(WinMsgBetweenProcesses, BroadcastsFindAndPostOverThePrivateBus) {
  // Declared first, so the bus is up before the window and the connection check, and is destroyed
  // after the peer.
  PrivateDbus bus(bus_kind_e::session);
  wm::RegisterClass({"Test window", nullptr, 0});
  // A message registered here before the peer's names: the ids differ between the
  // processes, the names agree.
  wm::RegisterWindowMessage("UlvorTestSomethingElse");
  const wm::HWND here = wm::CreateWindow("Test window");
  ASSERT_TRUE(wm::ConnectedToSessionBus());
  const wm::UINT ask = wm::RegisterWindowMessage("UlvorTestAsk");
  const wm::UINT answer = wm::RegisterWindowMessage("UlvorTestAnswer");

  winmsg_test::PeerProcess peer({"answer", "UlvorTestAsk", "UlvorTestAnswer"});
  ASSERT_TRUE(peer.Started());
  const std::string ready = peer.ReadLine();
  // The peer's first line is "ready " and its window handle in decimal; the six characters are
  // skipped below.
  ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
  const wm::HWND theirs = std::stoull(ready.substr(6));
  // The upper 32 bits of a handle are the process that owns the window.
  EXPECT_NE(theirs >> 32, static_cast<wm::HWND>(::getpid()));

  // The broadcast reaches this process's own window as well.
  ASSERT_TRUE(wm::PostMessage(wm::HWND_BROADCAST, ask, 3, 41));
  wm::MSG m;
  ASSERT_TRUE(nextPosted(m));
  EXPECT_EQ(m.message, ask);
  // The peer sends wParam back unchanged and lParam plus one: 3 and 41 return as 3 and 42, and
  // later 7 and 99 as 7 and 100.
  ASSERT_TRUE(nextOf(answer, m));
  EXPECT_EQ(m.hwnd, here);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(m.lParam, 42);

  EXPECT_EQ(wm::FindWindow(std::string("Winmsg peer"), std::string("peer answer")), theirs);
  EXPECT_EQ(wm::FindWindow(std::string("Winmsg peer"), std::string("no such title")), wm::kNoWindow);
  EXPECT_TRUE(wm::IsWindow(theirs));
  // One more than the handle keeps the same process half, so it still points at the peer, which
  // has no such window.
  EXPECT_FALSE(wm::IsWindow(theirs + 1));
  EXPECT_FALSE(wm::PostMessage(theirs + 1, ask, 0, 0));
  ASSERT_TRUE(wm::PostMessage(theirs, ask, 7, 99));
  ASSERT_TRUE(nextOf(answer, m));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 100);

  ASSERT_TRUE(wm::PostMessage(theirs, wm::WM_CLOSE, 0, 0));
  // Waiting for the exit first makes sure the window is gone before its handle is tested again.
  EXPECT_EQ(peer.WaitForExit(), 0);
  EXPECT_FALSE(wm::IsWindow(theirs));
}

TEST(WinMsgBetweenProcesses, TheOtherProcessAsksAndThisOneAnswers) {
  PrivateDbus bus(bus_kind_e::session);
  const wm::UINT ask = wm::RegisterWindowMessage("UlvorTestQuestion");
  const wm::UINT answer = wm::RegisterWindowMessage("UlvorTestReply");
  wm::RegisterClass({"Answering window",
                     [&](wm::HWND, wm::UINT msg, wm::WPARAM wp, wm::LPARAM lp) -> wm::LRESULT {
                       // Doubles both values, so the peer's 4 and -8 come back as 8 and -16, the
                       // sign kept across the bus.
                       if (msg == ask) wm::PostMessage(wm::HWND_BROADCAST, answer, wp * 2, lp * 2);
                       return 0;
                     },
                     0});
  // Created before the peer starts, so that its question finds a window here.
  wm::CreateWindow("Answering window");
  ASSERT_TRUE(wm::ConnectedToSessionBus());
  winmsg_test::PeerProcess peer({"ask", "UlvorTestQuestion", "UlvorTestReply", "4", "-8"});
  ASSERT_TRUE(peer.Started());
  wm::MSG m;
  ASSERT_TRUE(nextPosted(m));
  EXPECT_EQ(m.message, ask);
  // The procedure runs inside this call, on this thread; until then the peer has no answer to
  // read.
  wm::DispatchMessage(m);
  EXPECT_EQ(peer.ReadLine(), "8 -16");
  EXPECT_EQ(peer.WaitForExit(), 0);
}

}  // namespace
