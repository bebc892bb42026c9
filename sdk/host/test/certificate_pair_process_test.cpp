// talv-sdk-host as a process on a data root whose TLS certificate pair does not load, or
// whose certificate folder lies on a full disk when it makes the pair: what it says, what it
// leaves on disk, and that TLS clients trusting the pair on disk are served once it loads,
// on the UI clients' port and on the web listener's secure ports alike.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SdkTestSupport/HostPortLocks.h"
#include "platform/localcert/local_certificate.h"
#include "platform/localcert/tls_probe.h"
#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"
#include "platform/sim/full_disk.h"
#include "platform/sim/reachable_build.h"
#include "platform/sim/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ulvor::platform::sim::ChildProgram;
using ulvor::platform::sim::read_text;
using ulvor::platform::sim::write_text;

// The web listener's secure ports: HTTPS and the secure websocket.
constexpr std::uint16_t kSecureWebPorts[] = {41086, 41088};
constexpr auto kPatience = 90s;
constexpr uid_t kNobody = 65534;

class HostCertificatePairTest : public ::testing::Test {
 protected:
  void prepare(bool asUser) {
    asUser_ = asUser && ::geteuid() == 0;
    for (const auto* folder : {"ProgramData/TALVSDK/WCW", "LocalAppData", "ProgramFiles", "Registry", "home"})
      fs::create_directories(data / folder);
    if (!asUser_) return;
    fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
    ulvor::platform::sim::give_to(data, kNobody, kNobody);
    // The build may lie where the user cannot reach it (a fresh clone in a private folder).
    if (!build) build = std::make_unique<ulvor::platform::sim::ReachableBuild>(TALV_SDK_HOST_PATH, kNobody, temp / "build");
  }

  // The host's program as its user reaches it.
  std::string program() const { return asUser_ ? build->program().string() : TALV_SDK_HOST_PATH; }

  // The settings its program runs with: the data root's, and the reachable build's.
  std::map<std::string, std::string> variables() const {
    auto all = environment();
    if (asUser_)
      for (const auto& [name, value] : build->variables()) all[name] = value;
    return all;
  }

  // Both the UI clients' listener and the web listener take the pair under the data root.
  std::map<std::string, std::string> environment() const {
    return {{"PROGRAMDATA", (data / "ProgramData").string()},
            {"ALLUSERSPROFILE", (data / "ProgramData").string()},
            {"LOCALAPPDATA", (data / "LocalAppData").string()},
            {"PROGRAMFILES", (data / "ProgramFiles").string()},
            {"ULVOR_REGISTRY_ROOT", (data / "Registry").string()},
            {"HOME", (data / "home").string()},
            {"XDG_DATA_HOME", (data / "home/.local/share").string()}};
  }

  std::optional<ChildProgram::user_t> user() const {
    if (!asUser_) return std::nullopt;
    return ChildProgram::user_t{kNobody, kNobody};
  }

  // The host with its standard output and error as one stream.
  std::unique_ptr<ChildProgram> start(const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProgram>(program(), arguments, variables(), user(), ChildProgram::errors_t::joined);
  }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  ulvor::platform::sim::TempFolder temp{"host-pair"};
  fs::path data = temp.path() / "data";
  fs::path folder = data / "ProgramData/TALVSDK/WCW";
  fs::path certificate = folder / "UlvorLocal.crt";
  fs::path key = folder / "UlvorLocal.key";
  bool asUser_ = false;
  std::unique_ptr<ulvor::platform::sim::ReachableBuild> build;
};

TEST_F(HostCertificatePairTest, AFullDiskLeavesNoPartOfThePairAndEndsSayingWhereAndWhy) {
  // With room for the key only, the filler gives one page back before the host starts: the
  // key is written, then the certificate finds no room.
  const std::string giveBackAPage =
      "truncate -s -" + std::to_string(::sysconf(_SC_PAGESIZE)) + " \"$0/filler\" && exec \"$@\"";
  for (const bool roomForTheKey : {false, true}) {
    // The host runs as a user, root among them (a machine without a desktop session).
    for (const bool asUser : {false, true}) {
      SCOPED_TRACE(std::string(roomForTheKey ? "room for the key only" : "no room") +
                   (asUser ? ", as a user" : ", as the test's own user"));
      std::error_code ec;
      fs::remove_all(data, ec);
      prepare(asUser);
      std::string path = program();
      std::vector<std::string> arguments{"--make-certificate"};
      if (roomForTheKey) {
        arguments.insert(arguments.begin(), {"-c", giveBackAPage, folder.string(), path});
        path = "/bin/sh";
      }
      ulvor::platform::sim::ProgramOnAFullDisk host(path, arguments, folder, data / "listing", variables(), user());
      const int code = host.program().stop(0, kPatience);
      const auto said = host.program().output();
      EXPECT_EQ(code, 1) << said;
      EXPECT_NE(said.find("talv-sdk-host: Cannot make the certificate in " + folder.string() +
                          ": No space left on device; it does not start."),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find("ready"), std::string::npos) << said;
      // Nothing of the pair, not even an empty key or a temporary.
      EXPECT_EQ(host.listing(), "filler\n") << said;
    }
  }
}

struct Damage {
  const char* name;
  bool onKey;   // else on the certificate
  bool asUser;  // run by a user whom file permissions bind
  std::function<void(const fs::path& file)> make;
  std::string cause;  // what the host says after "<file>: "
};

TEST_F(HostCertificatePairTest, APairThatDoesNotLoadIsSaidAtStartAndServesOnceMended) {
  const Damage cases[] = {
      {"garbage as the certificate", false, false, [](const fs::path& f) { write_text(f, "garbage\n"); },
       "no certificate (PEM) in it"},
      {"a FIFO as the certificate", false, false,
       [](const fs::path& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       },
       "a FIFO, not a regular file"},
      {"/dev/zero as the key", true, false,
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_symlink("/dev/zero", f);
       },
       "a character device, not a regular file"},
      {"a key the user may not read", true, true,
       [](const fs::path& f) {
         // Root's key on the user's data root, as a host run once there as root leaves it.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
           fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
         } else {
           fs::permissions(f, fs::perms::none, fs::perm_options::replace);
         }
       },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(data, ec);
    prepare(c.asUser);
    ulvor::platform::localcert::writeSelfSignedCertificate(certificate, key);
    if (asUser_) ulvor::platform::sim::give_to(folder, kNobody, kNobody);
    const auto& file = c.onKey ? key : certificate;
    c.make(file);

    auto host = start({});
    ASSERT_TRUE(host->wait_for_line_ending("ready", kPatience)) << host->output();
    const auto said = host->output();
    EXPECT_NE(said.find("talv-sdk-host cannot serve the UI clients on 127.0.0.1:41090 nor the web softphones' secure "
                        "listeners: the certificate pair does not load (" +
                        file.string() + ": " + c.cause),
              std::string::npos)
        << said;

    // Mended on disk, the pair serves from the next connection on, without a restart.
    fs::remove(file);
    ulvor::platform::localcert::writeSelfSignedCertificate(certificate, key);
    if (asUser_) ulvor::platform::sim::give_to(folder, kNobody, kNobody);
    EXPECT_TRUE(ulvor::platform::localcert::handshakes(sdk_test::kHostUiPort, certificate)) << host->output();
    for (const auto port : kSecureWebPorts)
      EXPECT_TRUE(ulvor::platform::localcert::handshakes(port, certificate)) << port << "\n" << host->output();
    EXPECT_EQ(host->stop(SIGTERM, kPatience), 0) << host->output();
  }
}

// How many times the host's log files on the data root hold the text.
std::size_t timesLogged(const fs::path& data, const std::string& text) {
  std::size_t times = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".log") continue;
    const auto content = read_text(it->path());
    for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size())) ++times;
  }
  return times;
}

// Whether the host's logs come to hold the text more than `before` times within the
// patience: its logs are written on threads of their own.
bool loggedAgain(const fs::path& data, const std::string& text, std::size_t before) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  do {
    if (timesLogged(data, text) > before) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The pair is read at each client's hello: damaged while the host serves, it fails every
// handshake from then on, on the UI clients' port and the web listener's secure ports, each
// failure saying which file and why; mended, it serves again.
TEST_F(HostCertificatePairTest, APairDamagedWhileServingFailsEachHandshakeSayingWhy) {
  const Damage cases[] = {
      {"garbage as the certificate", false, false, [](const fs::path& f) { write_text(f, "garbage\n"); },
       "no certificate (PEM) in it"},
      {"a FIFO as the key", true, false,
       [](const fs::path& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       },
       "a FIFO, not a regular file"},
  };
  // Where each listener says why its handshake failed.
  struct Listener {
    std::uint16_t port;
    const char* says;
  };
  const Listener listeners[] = {{sdk_test::kHostUiPort, "TLS Init: the certificate pair does not load: "},
                                {kSecureWebPorts[0], "connection error: the certificate pair does not load: "},
                                {kSecureWebPorts[1], "connection error: the certificate pair does not load: "}};
  prepare(false);
  ulvor::platform::localcert::writeSelfSignedCertificate(certificate, key);
  // What the clients trust: the pair's certificate as it was, wherever the damage is.
  const auto trusted = temp.path() / "trusted.crt";
  fs::copy_file(certificate, trusted);
  const auto sound = std::pair{read_text(certificate), read_text(key)};
  auto host = start({});
  ASSERT_TRUE(host->wait_for_line_ending("ready", kPatience)) << host->output();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& file = c.onKey ? key : certificate;
    c.make(file);
    for (const auto& listener : listeners) {
      SCOPED_TRACE(listener.port);
      // Two listeners say it alike: each handshake's failure is one line more.
      const auto why = listener.says + file.string() + ": " + c.cause;
      const auto before = timesLogged(data, why);
      EXPECT_FALSE(ulvor::platform::localcert::handshakes(listener.port, trusted)) << host->output();
      EXPECT_TRUE(loggedAgain(data, why, before)) << host->output();
    }
    fs::remove(file);
    write_text(file, c.onKey ? sound.second : sound.first);
    for (const auto& listener : listeners)
      EXPECT_TRUE(ulvor::platform::localcert::handshakes(listener.port, trusted)) << listener.port << "\n"
                                                                                   << host->output();
  }
  EXPECT_EQ(host->stop(SIGTERM, kPatience), 0) << host->output();
}

// How many times the files in a folder are opened, by any process, while it is watched.
class FolderOpens {
 public:
  explicit FolderOpens(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderOpens() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderOpens(const FolderOpens&) = delete;
  FolderOpens& operator=(const FolderOpens&) = delete;

  bool watching() const { return fd_ >= 0; }
  // The opens since the last call: the kernel has queued each by the time the open returns.
  std::size_t taken() {
    std::size_t opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(fd_, events, sizeof events)) > 0;) {
      for (const char* at = events; at < events + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
};

// A pair left as it is on disk is not read again, however many clients come; a pair put in
// its place, whole or written over, serves from the next handshake on every secure listener.
TEST_F(HostCertificatePairTest, APairIsReadAgainOnlyOnceItsFilesChange) {
  constexpr int kHandshakes = 20;
  const std::uint16_t ports[] = {sdk_test::kHostUiPort, kSecureWebPorts[0], kSecureWebPorts[1]};
  struct Replacement {
    const char* name;
    std::function<void(const fs::path& made)> put;  // the new pair's folder
  };
  const Replacement replacements[] = {
      {"a new pair renamed into place",
       [&](const fs::path&) { ulvor::platform::localcert::writeSelfSignedCertificate(certificate, key); }},
      {"a new pair written over the old files",
       [&](const fs::path& made) {
         write_text(key, read_text(made / "new.key"));
         write_text(certificate, read_text(made / "new.crt"));
       }},
  };
  prepare(false);
  ulvor::platform::localcert::writeSelfSignedCertificate(certificate, key);
  auto trusted = temp.path() / "trusted.crt";
  fs::copy_file(certificate, trusted);
  auto host = start({});
  ASSERT_TRUE(host->wait_for_line_ending("ready", kPatience)) << host->output();
  FolderOpens opens(folder);
  ASSERT_TRUE(opens.watching());
  for (const auto& replacement : replacements) {
    SCOPED_TRACE(replacement.name);
    // Each listener reads the pair as it stands once it has changed, at most twice: a read
    // in the very moment the files changed is not trusted to have seen the change.
    for (const auto port : ports)
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(ulvor::platform::localcert::handshakes(port, trusted)) << port;
    (void)opens.taken();
    for (const auto port : ports)
      for (int i = 0; i < kHandshakes; ++i)
        EXPECT_TRUE(ulvor::platform::localcert::handshakes(port, trusted)) << port << "\n" << host->output();
    EXPECT_EQ(opens.taken(), 0u) << "the pair was opened again while it stayed as it was";

    const auto made = temp.path() / "made";
    fs::remove_all(made);
    ulvor::platform::localcert::writeSelfSignedCertificate(made / "new.crt", made / "new.key");
    replacement.put(made);
    const auto old = temp.path() / "old.crt";
    fs::remove(old);
    fs::rename(trusted, old);
    fs::copy_file(certificate, trusted);
    for (const auto port : ports) {
      EXPECT_TRUE(ulvor::platform::localcert::handshakes(port, trusted)) << port << "\n" << host->output();
      EXPECT_FALSE(ulvor::platform::localcert::handshakes(port, old)) << port;
    }
  }
  EXPECT_EQ(host->stop(SIGTERM, kPatience), 0) << host->output();
}

TEST_F(HostCertificatePairTest, MakingTheCertificateSetsAPairThatDoesNotLoadAsideAndServesANewOne) {
  prepare(false);
  ulvor::platform::localcert::writeSelfSignedCertificate(certificate, key);
  const auto oldKey = read_text(key);
  write_text(certificate, "-----BEGIN CERTIFICATE-----\ncut off");

  auto host = start({"--make-certificate"});
  ASSERT_TRUE(host->wait_for_line_ending("ready", kPatience)) << host->output();
  const auto said = host->output();
  EXPECT_NE(said.find("talv-sdk-host: the UI clients' certificate and key did not load (" + certificate.string() +
                      ": no certificate (PEM) in it"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("set aside as " + (folder / "UlvorLocal.key.damaged").string() + ", " +
                      (folder / "UlvorLocal.crt.damaged").string()),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("cannot serve"), std::string::npos) << said;
  EXPECT_EQ(read_text(folder / "UlvorLocal.crt.damaged"), "-----BEGIN CERTIFICATE-----\ncut off");
  EXPECT_EQ(read_text(folder / "UlvorLocal.key.damaged"), oldKey);
  EXPECT_TRUE(ulvor::platform::localcert::handshakes(sdk_test::kHostUiPort, certificate)) << host->output();
  EXPECT_EQ(host->stop(SIGTERM, kPatience), 0) << host->output();
}

}  // namespace
