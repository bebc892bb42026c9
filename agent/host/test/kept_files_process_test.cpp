// The agent program as a process on a fresh data root whose kept files are damaged
// beforehand, one table of rows: a kept file, a kind of damage and what the agent must say
// of it. Each file is read where the product reads it: at the agent's start, and the tenant's
// file again when a UI client asks for the start-up status (2082). Every row ends in the
// line that names the file, its cause and the file's fallback, never in an abort or a hang:
// the agent serves its UI client and then ends on SIGTERM with exit 0 (a store it may not
// read alone ends it at once, with exit 1). Rows of the same damage share one start; the
// agent of an "unreadable" row runs as a user whom file permissions bind (nobody, on a data
// root of its own with the file root's, 0600, when the test is root; the test's own user,
// on a file it may not read, otherwise).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "SdkTestSupport/FixedPortLock.h"
#include "agent_process_support.h"
#include "platform/sim/child_program.h"
#include "platform/sim/reachable_build.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using agent_process::kPatience;
using agent_process::kStopPatience;
using agent_process::kUiPort;
using platform::sim::ChildProgram;

constexpr uid_t kNobody = 65534;

// What stands where a kept file should be.
enum class Damage { Garbage, Empty, CutOff, Folder, Unreadable, Fifo, EndlessDevice };

// How the agent starts for a row, and how it ends.
enum class Start {
  Serves,     // as it ships: it serves its UI, then ends on SIGTERM with exit 0
  NamedFile,  // the same, with --config_filepath naming the row's file
  Refuses,    // as it ships: it does not start, exit 1
};

// Where the agent says it: its output (standard output and error), its own log, or both.
enum class Heard { OutputAndLog, Output, Log };

struct Row {
  const char* file;  // below the agent's folder, <ALLUSERSPROFILE>/Ulvor/Ulvorlink
  Damage damage;
  // The line: "{}" stands for the file's path, "…" for any text.
  const char* said;
  Heard heard = Heard::OutputAndLog;
  Start start = Start::Serves;
};

// The file --config_filepath names in the rows that start the agent with it.
constexpr const char* kNamedConfig = "Config/named.txt";

const Row kRows[] = {
    // The configuration store: set aside, the agent starts from an empty store.
    {"confstore.json", Damage::Garbage,
     "UlvorlinkAgent: {} is damaged (not valid JSON…); set aside as {}.damaged; the store starts empty"},
    {"confstore.json", Damage::Empty,
     "UlvorlinkAgent: {} is damaged (not valid JSON…); set aside as {}.damaged; the store starts empty"},
    {"confstore.json", Damage::CutOff,
     "UlvorlinkAgent: {} is damaged (not valid JSON…); set aside as {}.damaged; the store starts empty"},
    {"confstore.json", Damage::Folder,
     "UlvorlinkAgent: {} is damaged (a folder, not a regular file); set aside as {}.damaged; the store starts empty"},
    {"confstore.json", Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; the store starts empty"},
    {"confstore.json", Damage::EndlessDevice,
     "UlvorlinkAgent: {} is damaged (a character device, not a regular file); set aside as {}.damaged; the store "
     "starts empty"},
    {"confstore.json", Damage::Unreadable,
     "UlvorlinkAgent: cannot read the configuration store {} (Permission denied); it does not start.", Heard::Output,
     Start::Refuses},
    // The application settings: the shipped ones hold, the file stays.
    {"appsettings.json", Damage::Garbage, "UlvorlinkAgent: {} is damaged (not valid JSON…); the shipped settings hold"},
    {"appsettings.json", Damage::Folder,
     "UlvorlinkAgent: {} is damaged (a folder, not a regular file); the shipped settings hold"},
    {"appsettings.json", Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); the shipped settings hold"},
    {"appsettings.json", Damage::EndlessDevice,
     "UlvorlinkAgent: {} is damaged (a character device, not a regular file); the shipped settings hold"},
    {"appsettings.json", Damage::Unreadable,
     "UlvorlinkAgent: {} cannot be read (Permission denied); the shipped settings hold"},
    // The start-up keys, read before the log is set up: the built-in keys hold.
    {"Config/config.txt", Damage::Fifo, "{} is damaged (a FIFO, not a regular file); the built-in keys hold",
     Heard::Output},
    {"Config/config.txt", Damage::EndlessDevice,
     "{} is damaged (a character device, not a regular file); the built-in keys hold", Heard::Output},
    {"Config/config.txt", Damage::Unreadable, "{} cannot be read (Permission denied); the built-in keys hold",
     Heard::Output},
    {kNamedConfig, Damage::Fifo, "{} is damaged (a FIFO, not a regular file); the built-in keys hold", Heard::Output,
     Start::NamedFile},
    // The stored-text keys, read when the tenant's record is decrypted: the defaults hold.
    {"Config/storedtext_key.txt", Damage::Folder,
     "{} is damaged (a folder, not a regular file); the installation's default keys hold", Heard::Log},
    {"Config/storedtext_key.txt", Damage::Unreadable,
     "{} cannot be read (Permission denied); the installation's default keys hold", Heard::Log},
    // The cloud's files: set aside, read as missing.
    {"Config/TenantConfiguration.dat", Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; read as missing"},
    {"Config/TenantConfiguration.dat", Damage::EndlessDevice,
     "UlvorlinkAgent: {} is damaged (a character device, not a regular file); set aside as {}.damaged; read as "
     "missing"},
    {"Config/FailedConfig.dat", Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; read as missing"},
    {"Config/UpdateStore-0.json", Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; read as missing"},
};

const char* nameOf(Damage damage) {
  switch (damage) {
    case Damage::Garbage: return "Garbage";
    case Damage::Empty: return "Empty";
    case Damage::CutOff: return "CutOff";
    case Damage::Folder: return "Folder";
    case Damage::Unreadable: return "Unreadable";
    case Damage::Fifo: return "Fifo";
    case Damage::EndlessDevice: return "EndlessDevice";
  }
  return "";
}

// The rows that share one start of the agent: those of one damage and one way to start.
struct AgentStart {
  Damage damage;
  Start start;
  std::vector<Row> rows;
};

// A start as the test's name shows it: its rows' files.
void PrintTo(const AgentStart& start, std::ostream* out) {
  const char* between = "";
  for (const auto& row : start.rows) {
    *out << between << row.file;
    between = ", ";
  }
}

std::vector<AgentStart> startsOfTheRows() {
  std::vector<AgentStart> starts;
  for (const auto& row : kRows) {
    const auto same = std::find_if(starts.begin(), starts.end(),
                                   [&](const AgentStart& s) { return s.damage == row.damage && s.start == row.start; });
    if (same != starts.end())
      same->rows.push_back(row);
    else
      starts.push_back({row.damage, row.start, {row}});
  }
  return starts;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What a kept file holds when it is sound.
std::string soundContent(const fs::path& file) {
  if (file.filename() == "confstore.json") return R"({"settings":{"SupportEmail":"help@example.test"},"user":{}})";
  if (file.extension() == ".json") return R"({"values":{}})";
  if (file.extension() == ".txt") return "log_level=INFO\n";
  return "a record";
}

// Whether one line of the text holds the row's line, "{}" the file's path.
bool holds(const std::string& text, const std::string& said, const fs::path& file) {
  std::string line = said;
  for (std::size_t at; (at = line.find("{}")) != std::string::npos;) line.replace(at, 2, file.string());
  std::vector<std::string> parts;
  const std::string any = "…";
  for (std::size_t from = 0;;) {
    const auto at = line.find(any, from);
    parts.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + any.size();
  }
  std::istringstream lines(text);
  for (std::string candidate; std::getline(lines, candidate);) {
    std::size_t from = 0;
    bool all = true;
    for (const auto& part : parts) {
      const auto at = candidate.find(part, from);
      if (at == std::string::npos) {
        all = false;
        break;
      }
      from = at + part.size();
    }
    if (all) return true;
  }
  return false;
}

// Every line of the agent's own log files on the data root.
std::string agentLogs(const fs::path& data) {
  std::string text;
  std::error_code e;
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e))
    if (it->is_regular_file() && it->path().extension() == ".log") text += readAll(it->path());
  return text;
}

// Whether the program has ended: a zombie until the test reaps it, or gone.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto name = line.rfind(')');
  return name == std::string::npos || name + 2 >= line.size() || line[name + 2] == 'Z';
}

// The certificate the agent makes at its start, which its UI client trusts; empty when the
// agent ended first or none came within the patience.
fs::path certificateOf(const fs::path& data, pid_t agent) {
  fs::path ca;
  eventually(
      [&] {
        std::error_code e;
        for (fs::recursive_directory_iterator it(data / "ProgramData", e), end; !e && it != end; it.increment(e))
          if (it->path().filename() == kCertificateFileName) ca = it->path();
        return !ca.empty() || ended(agent);
      },
      kPatience);
  return ca;
}

std::string output(const ChildProgram& agent) {
  std::string text;
  for (const auto& line : agent.lines()) text += line + "\n";
  return text;
}

class KeptFilesTest : public ::testing::TestWithParam<AgentStart> {
 protected:
  // Puts the row's damage in place; an unreadable file gets its sound content, and its
  // mode once the data root is the agent's user's.
  void damage(const Row& row) {
    const auto file = folder / row.file;
    fs::create_directories(file.parent_path());
    switch (row.damage) {
      case Damage::Garbage: std::ofstream(file, std::ios::binary) << "\x01\xfe garbage \x7f"; break;
      case Damage::Empty: std::ofstream(file, std::ios::binary).flush(); break;
      case Damage::CutOff: {
        const auto sound = soundContent(file);
        std::ofstream(file, std::ios::binary) << sound.substr(0, sound.size() / 2);
        break;
      }
      case Damage::Folder: fs::create_directories(file / "inside"); break;
      case Damage::Fifo: EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0) << file; break;
      case Damage::EndlessDevice: fs::create_symlink("/dev/zero", file); break;
      case Damage::Unreadable:
        std::ofstream(file, std::ios::binary) << soundContent(file);
        unreadable.push_back(file);
        break;
    }
  }

  // The data root with the rows' damage and the agent's environment on it; owned by the
  // agent's user.
  void prepare(const AgentStart& start) {
    for (const auto& entry : agent_process::freshEnvironment(data))
      variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    fs::create_directories(folder / "Config");
    // A tenant's record that the cipher reads at start, so that the stored-text keys are read.
    std::ofstream(folder / "Config/TenantConfiguration.dat") << "a record of no tenant";
    for (const auto& row : start.rows) {
      if (fs::exists(fs::symlink_status(folder / row.file))) fs::remove_all(folder / row.file);
      damage(row);
    }
    fs::create_directories(data / "home");
    asNobody = !unreadable.empty() && ::geteuid() == 0;
    if (asNobody) {
      fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
      ASSERT_EQ(::chown(data.c_str(), kNobody, kNobody), 0);
      for (const auto& entry : fs::recursive_directory_iterator(data))
        ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
      for (const auto& file : unreadable) ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    }
    // Root's and its owner's alone for nobody; the test's own, of no one's to read, otherwise.
    for (const auto& file : unreadable) ASSERT_EQ(::chmod(file.c_str(), asNobody ? 0600 : 0), 0);
  }

  // Whether the agent's user cannot read the files meant to be unreadable.
  bool unreadableToTheAgent() const {
    for (const auto& file : unreadable)
      if (asNobody ? platform::sim::userMay(file, kNobody, R_OK) : ::access(file.c_str(), R_OK) == 0) return false;
    return true;
  }

  std::unique_ptr<ChildProgram> startAgent(const AgentStart& start) {
    std::optional<ChildProgram::user_t> user;
    std::string program = ULVORLINK_AGENT_PATH;
    if (asNobody) {
      build = std::make_unique<platform::sim::ReachableBuild>(ULVORLINK_AGENT_PATH, kNobody, temp / "build");
      program = build->program().string();
      for (const auto& [name, value] : build->variables()) variables[name] = value;
      user = ChildProgram::user_t{kNobody, kNobody};
    }
    // Its standard output and error as one stream.
    std::vector<std::string> shell{"-c", "exec \"$@\" 2>&1", "sh", program, "--console", "--make-certificate"};
    for (const auto& row : start.rows)
      if (row.start == Start::NamedFile) shell.push_back("--config_filepath=" + (folder / row.file).string());
    return std::make_unique<ChildProgram>("/bin/sh", shell, variables, user);
  }

  // Whether the agent said the row's line where the row says, within the patience.
  ::testing::AssertionResult said(const Row& row, const ChildProgram& agent) const {
    const auto file = folder / row.file;
    const bool inOutput = row.heard != Heard::Log;
    const bool inLog = row.heard != Heard::Output;
    const bool heard = eventually(
        [&] {
          return (!inOutput || holds(output(agent), row.said, file)) &&
                 (!inLog || holds(agentLogs(data), row.said, file));
        },
        kPatience);
    if (heard) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << row.file << ": \"" << row.said << "\" not said; the agent's output:\n"
                                         << output(agent) << "its log:\n"
                                         << agent_process::agentLog(data);
  }

  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-kept-files"};
  fs::path data = temp.path() / "data";
  fs::path folder = agent_process::agentFolder(data);
  std::map<std::string, std::string> variables;
  std::vector<fs::path> unreadable;
  bool asNobody = false;
  std::unique_ptr<platform::sim::ReachableBuild> build;
};

TEST_P(KeptFilesTest, TheAgentSaysWhatIsWrongWithAKeptFileAndGoesOnWithTheFilesFallback) {
  const auto& start = GetParam();
  prepare(start);
  if (::testing::Test::HasFatalFailure()) return;
  if (!unreadableToTheAgent()) GTEST_SKIP() << "the agent's user can read any file: no file is unreadable to it";
  auto agent = startAgent(start);
  if (::testing::Test::HasFatalFailure()) return;

  if (start.start == Start::Refuses) {
    EXPECT_EQ(agent->stop(0, kPatience), 1) << output(*agent);
    for (const auto& row : start.rows) {
      EXPECT_TRUE(said(row, *agent));
      // Not damaged: neither set aside nor replaced.
      if (!asNobody) fs::permissions(folder / row.file, fs::perms::owner_read);
      EXPECT_EQ(readAll(folder / row.file), soundContent(folder / row.file)) << row.file;
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder / (std::string(row.file) + ".damaged")))) << row.file;
    }
    return;
  }

  // It serves: a UI client reaches it and has its answer to the start-up status, for which
  // the agent reads the tenant's file.
  const auto ca = certificateOf(data, agent->pid());
  ASSERT_FALSE(ca.empty()) << "the agent made no certificate\n" << output(*agent);
  {
    agent_process::AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << output(*agent);
    int tick = 0;
    EXPECT_TRUE(eventually(
        [&] {
          if (tick++ % 250 == 0) client.send(R"({"MessageID":2082})");
          const auto frames = client.ui.messages();
          return std::any_of(frames.begin(), frames.end(),
                             [](const std::string& f) { return f.find("\"MessageID\":2082") != std::string::npos; });
        },
        kPatience))
        << "the agent never answered the start-up status\n"
        << output(*agent);
    client.close();
  }
  for (const auto& row : start.rows) {
    EXPECT_TRUE(said(row, *agent));
    // What the line says went aside is there, as it was.
    if (std::string(row.said).find("{}.damaged") != std::string::npos) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(folder / (std::string(row.file) + ".damaged")))) << row.file;
    }
  }
  EXPECT_EQ(agent->stop(SIGTERM, kStopPatience), 0) << output(*agent);
}

INSTANTIATE_TEST_SUITE_P(KeptFiles, KeptFilesTest, ::testing::ValuesIn(startsOfTheRows()),
                         [](const ::testing::TestParamInfo<AgentStart>& info) {
                           const std::string how = info.param.start == Start::NamedFile ? "NamedOnTheCommandLine"
                                                   : info.param.start == Start::Refuses ? "WhereItDoesNotStart"
                                                                                        : "";
                           return nameOf(info.param.damage) + how;
                         });

}  // namespace
}  // namespace ulvor::ulvorlink::testing
