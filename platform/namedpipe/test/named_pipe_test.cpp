#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/namedpipe/named_pipe.h"
#include "platform/namedpipe/pipe_server.h"

namespace {

namespace fs = std::filesystem;
using namespace ulvor::platform::namedpipe;

class NamedPipeTest : public ::testing::Test {
 protected:
  NamedPipeTest() {
    static std::atomic<int> counter{0};
    folder = fs::temp_directory_path() / ("ulvor-pipe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(folder);
    fs::create_directories(folder);
    setPipeFolder(folder);
  }
  ~NamedPipeTest() override {
    setPipeFolder({});
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // A server on `name` and a client connected to it.
  void connect(PipeServer& server, NamedPipe& pipe, const std::string& name = "Pipe") {
    ASSERT_TRUE(pipe.open(name)) << errorText(pipe.lastError());
    ASSERT_TRUE(server.waitFor([&] { return server.hasClient(); }));
  }
  std::size_t waitForBytes(NamedPipe& pipe, std::size_t atLeast) {
    std::size_t available = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pipe.peek(available) && available < atLeast && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return available;
  }
  int waitForPeekError(NamedPipe& pipe) {
    std::size_t available = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pipe.peek(available) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pipe.lastError();
  }

  fs::path folder;
};

TEST_F(NamedPipeTest, OpenFailuresGiveTheSystemsErrorAndText) {
  // A socket file that nobody listens on: bound, never listening.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder / "Stale").c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  std::ofstream(folder / "Plain") << "not a pipe";
  struct Row {
    const char* name;
    fs::path pipeFolder;
    int error;
  };
  const Row rows[] = {
      {"Missing", folder, ENOENT},
      {"Pipe", folder / "no-such-folder", ENOENT},
      {"Stale", folder, ECONNREFUSED},
      {"Plain", folder, ECONNREFUSED},
      {"Pipe", fs::path(std::string(120, 'x')), ENAMETOOLONG},
  };
  for (const auto& row : rows) {
    setPipeFolder(row.pipeFolder);
    NamedPipe pipe;
    EXPECT_FALSE(pipe.open(row.name)) << row.name;
    EXPECT_FALSE(pipe.isOpen());
    EXPECT_EQ(pipe.lastError(), row.error) << row.name;
    EXPECT_EQ(errorText(pipe.lastError()), std::strerror(row.error));
  }
  ::close(stale);
}

TEST_F(NamedPipeTest, WithoutAnyPipeFolderOpenFailsAsForAMissingPipe) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  setPipeFolder({});
  PipeServer server(folder / "Pipe");
  NamedPipe pipe;
  // Unset, and relative: a relative runtime folder would be another folder from each
  // working folder, and counts as none.
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_TRUE(pipeFolder().empty());
  EXPECT_FALSE(pipe.open("Pipe"));
  EXPECT_EQ(pipe.lastError(), ENOENT);
  const fs::path relative = fs::relative(folder, fs::current_path());
  ::setenv("XDG_RUNTIME_DIR", relative.c_str(), 1);
  EXPECT_TRUE(pipeFolder().empty()) << relative;
  EXPECT_FALSE(pipe.open("Pipe"));
  EXPECT_EQ(pipe.lastError(), ENOENT);
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  EXPECT_TRUE(pipe.open("Pipe")) << errorText(pipe.lastError());
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(NamedPipeTest, BytesTravelBothWaysAndPeekTakesNothing) {
  PipeServer server(folder / "Pipe");
  NamedPipe pipe;
  connect(server, pipe);
  std::size_t available = 99;
  EXPECT_TRUE(pipe.peek(available));
  EXPECT_EQ(available, 0u);
  ASSERT_TRUE(pipe.write(std::string("hello\0", 6)));
  EXPECT_TRUE(server.waitFor([&] { return server.received().size() == 6; }));
  EXPECT_EQ(server.received(), std::string("hello\0", 6));
  ASSERT_TRUE(server.send("world"));
  EXPECT_EQ(waitForBytes(pipe, 5), 5u);
  EXPECT_TRUE(pipe.peek(available));
  EXPECT_EQ(available, 5u);
  char buffer[16] = {};
  std::size_t count = 0;
  EXPECT_TRUE(pipe.read(buffer, sizeof(buffer), count));
  EXPECT_EQ(std::string(buffer, count), "world");
}

TEST_F(NamedPipeTest, AReadThatFillsItsBufferWithMoreWaitingFailsWithMoreData) {
  PipeServer server(folder / "Pipe");
  NamedPipe pipe;
  connect(server, pipe);
  const std::string burst(2500, 'b');
  ASSERT_TRUE(server.send(burst));
  ASSERT_EQ(waitForBytes(pipe, burst.size()), burst.size());
  char buffer[2000] = {};
  std::size_t count = 0;
  EXPECT_FALSE(pipe.read(buffer, 1999, count));
  EXPECT_EQ(pipe.lastError(), kMoreData);
  EXPECT_EQ(count, 1999u);
  std::size_t available = 0;
  EXPECT_TRUE(pipe.peek(available));
  EXPECT_EQ(available, 501u);
  EXPECT_TRUE(pipe.read(buffer, 1999, count));
  EXPECT_EQ(count, 501u);
  // Exactly full with nothing after it is a plain success.
  ASSERT_TRUE(server.send(std::string(1999, 'c')));
  ASSERT_EQ(waitForBytes(pipe, 1999), 1999u);
  EXPECT_TRUE(pipe.read(buffer, 1999, count));
  EXPECT_EQ(count, 1999u);
}

TEST_F(NamedPipeTest, APeerThatClosesOrResetsIsNotConnected) {
  struct Row {
    const char* label;
    bool reset;        // the server leaves the client's bytes unread
    std::string last;  // what the server wrote before going
  };
  const Row rows[] = {{"closed", false, ""}, {"closed after writing", false, "bye"}, {"reset", true, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    PipeServer server(folder / "Pipe");
    NamedPipe pipe;
    connect(server, pipe);
    if (row.reset) {
      server.pauseReading(true);
      ASSERT_TRUE(pipe.write("unread"));
    }
    if (!row.last.empty()) {
      ASSERT_TRUE(server.send(row.last));
      ASSERT_EQ(waitForBytes(pipe, row.last.size()), row.last.size());
    }
    server.dropClient();
    char buffer[64];
    std::size_t count = 0;
    if (!row.last.empty()) {
      // What the owner wrote before closing is still read.
      EXPECT_TRUE(pipe.read(buffer, sizeof(buffer), count));
      EXPECT_EQ(std::string(buffer, count), row.last);
    }
    EXPECT_EQ(waitForPeekError(pipe), kPipeNotConnected);
    EXPECT_FALSE(pipe.read(buffer, sizeof(buffer), count));
    EXPECT_EQ(pipe.lastError(), kPipeNotConnected);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(pipe.write("late"));
    EXPECT_EQ(pipe.lastError(), kPipeNotConnected);
  }
}

TEST_F(NamedPipeTest, APeerThatClosesMidWriteFailsTheWriteWithoutASignal) {
  PipeServer server(folder / "Pipe");
  NamedPipe pipe;
  connect(server, pipe);
  const std::string big(16 * 1024 * 1024, 'w');
  bool written = true;
  int error = 0;
  std::thread writer([&] {
    written = pipe.write(big);
    error = pipe.lastError();
  });
  ASSERT_TRUE(server.waitFor([&] { return server.received().size() >= 64 * 1024; }));
  server.dropClient();
  writer.join();
  EXPECT_FALSE(written);
  EXPECT_EQ(error, kPipeNotConnected);
  EXPECT_LT(server.received().size(), big.size());
}

TEST_F(NamedPipeTest, AnOperationOnAClosedHandleFails) {
  NamedPipe pipe;
  std::size_t available = 0;
  EXPECT_FALSE(pipe.peek(available));
  EXPECT_EQ(pipe.lastError(), EBADF);
  EXPECT_FALSE(pipe.write("x"));
  pipe.close();
  EXPECT_FALSE(pipe.isOpen());
}

TEST_F(NamedPipeTest, AnOwnerRunningAsAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the pipe's owner as another user";
  fs::permissions(folder, fs::perms::all);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string path = (folder / "Foreign").string();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(s, 1) != 0) ::_exit(3);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
    const int c = ::accept(s, nullptr, nullptr);
    char wait;
    if (c >= 0) (void)!::read(c, &wait, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  NamedPipe pipe;
  EXPECT_FALSE(pipe.open("Foreign"));
  EXPECT_EQ(pipe.lastError(), EACCES);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
