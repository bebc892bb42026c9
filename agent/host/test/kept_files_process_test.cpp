// The agent program as a process on a data root whose kept files are sound but for the ones
// a row damages beforehand, one table of rows: a kept file, a kind of damage and what the
// agent must say of it. Each file is read where the product reads it: at the agent's start,
// and the tenant's file again when a UI client asks for the start-up status (2082). Every row
// ends in the line that names the file, its cause and the file's fallback, never in an abort
// or a hang: the agent serves its UI client and then ends on SIGTERM with exit 0 (a store it
// may not read alone ends it at once, with exit 1). What the line says the agent does is
// seen from outside, in its answer to 2082, its log and the files it writes: the damaged
// file's fallback, and for each sound file what that file gives, so that each fallback is
// one a sound file would not give; what went aside is what the damage made, and the file's
// place no longer holds it. Rows of the same damage share one start; the agent of an
// "unreadable" row runs as a user whom file permissions bind (nobody, on a data root of its
// own with the file root's, 0600, when the test is root; the test's own user, on a file it
// may not read, otherwise).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "CoreUtil/CEncryptDecryptData.h"
#include "SdkTestSupport/FixedPortLock.h"
#include "agent_process_support.h"
#include "platform/sim/bound_socket.h"
#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"
#include "platform/sim/reachable_build.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink::testing {
namespace {

namespace fs = std::filesystem;
using agent_process::kPatience;
using agent_process::kStopPatience;
using agent_process::kUiPort;
using platform::sim::ChildProgram;
using platform::sim::read_text;
using platform::sim::write_text;

constexpr uid_t kNobody = 65534;

// What stands where a kept file should be.
enum class Damage { Garbage, Empty, CutOff, Folder, Unreadable, Fifo, EndlessDevice, LinkLoop };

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

// The kept files whose use the agent shows, below its folder.
constexpr const char* kStore = "confstore.json";
constexpr const char* kAppSettings = "appsettings.json";
constexpr const char* kStartupKeys = "Config/config.txt";
constexpr const char* kStoredTextKeys = "Config/storedtext_key.txt";
constexpr const char* kTenantFile = "Config/TenantConfiguration.dat";
// The file --config_filepath names in the rows that start the agent with it.
constexpr const char* kNamedConfig = "Config/named.txt";

const Row kRows[] = {
    // The configuration store: set aside, the agent starts from an empty store.
    {kStore, Damage::Garbage,
     "UlvorlinkAgent: {} is damaged (not valid JSON…); set aside as {}.damaged; the store starts empty"},
    {kStore, Damage::Empty,
     "UlvorlinkAgent: {} is damaged (not valid JSON…); set aside as {}.damaged; the store starts empty"},
    {kStore, Damage::CutOff,
     "UlvorlinkAgent: {} is damaged (not valid JSON…); set aside as {}.damaged; the store starts empty"},
    {kStore, Damage::Folder,
     "UlvorlinkAgent: {} is damaged (a folder, not a regular file); set aside as {}.damaged; the store starts empty"},
    {kStore, Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; the store starts empty"},
    {kStore, Damage::EndlessDevice,
     "UlvorlinkAgent: {} is damaged (a character device, not a regular file); set aside as {}.damaged; the store "
     "starts empty"},
    {kStore, Damage::LinkLoop,
     "UlvorlinkAgent: {} is damaged (Too many levels of symbolic links); set aside as {}.damaged; the store starts "
     "empty"},
    {kStore, Damage::Unreadable,
     "UlvorlinkAgent: cannot read the configuration store {} (Permission denied); it does not start.", Heard::Output,
     Start::Refuses},
    // The application settings: the shipped ones hold, the file stays.
    {kAppSettings, Damage::Garbage, "UlvorlinkAgent: {} is damaged (not valid JSON…); the shipped settings hold"},
    {kAppSettings, Damage::Folder,
     "UlvorlinkAgent: {} is damaged (a folder, not a regular file); the shipped settings hold"},
    {kAppSettings, Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); the shipped settings hold"},
    {kAppSettings, Damage::EndlessDevice,
     "UlvorlinkAgent: {} is damaged (a character device, not a regular file); the shipped settings hold"},
    {kAppSettings, Damage::Unreadable,
     "UlvorlinkAgent: {} cannot be read (Permission denied); the shipped settings hold"},
    // The start-up keys, read before the log is set up, said once it is: the built-in keys hold.
    {kStartupKeys, Damage::Fifo, "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); the built-in keys hold"},
    {kStartupKeys, Damage::EndlessDevice,
     "UlvorlinkAgent: {} is damaged (a character device, not a regular file); the built-in keys hold"},
    {kStartupKeys, Damage::Unreadable, "UlvorlinkAgent: {} cannot be read (Permission denied); the built-in keys hold"},
    {kNamedConfig, Damage::Fifo, "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); the built-in keys hold",
     Heard::OutputAndLog, Start::NamedFile},
    // The stored-text keys, read when the tenant's record is decrypted: the defaults hold.
    {kStoredTextKeys, Damage::Folder,
     "UlvorlinkAgent: {} is damaged (a folder, not a regular file); the installation's default keys hold"},
    {kStoredTextKeys, Damage::Unreadable,
     "UlvorlinkAgent: {} cannot be read (Permission denied); the installation's default keys hold"},
    // The cloud's files: set aside, read as missing.
    {kTenantFile, Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; read as missing"},
    {kTenantFile, Damage::EndlessDevice,
     "UlvorlinkAgent: {} is damaged (a character device, not a regular file); set aside as {}.damaged; read as "
     "missing"},
    {"Config/FailedConfig.dat", Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; read as missing"},
    {"Config/UpdateStore-0.json", Damage::Fifo,
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; read as missing"},
};

// What the sound files hold, each a value that the agent's fallback for the file does not
// give: the store's support address; the application settings' address of the UI server,
// empty, where the server then listens on its own loopback default, the port staying the
// shipped one; the start-up keys' name of the agent's log; the stored-text keys, not the
// installation's defaults; the tenant the cloud's tenant handling wrote.
constexpr const char* kSupportEmail = "help@example.test";
const std::string kSoundStore = std::string(R"({"settings":{"SupportEmail":")") + kSupportEmail + R"("},"user":{}})";
const std::string kSoundAppSettings = std::string(R"({"values":{")") + kSettingServerIp + R"(":""}})";
constexpr const char* kConfiguredLogName = "KeptFilesAgent";
const std::string kSoundStartupKeys = std::string("log_level=INFO\nlog_filename=") + kConfiguredLogName + "\n";
constexpr const char* kFileKeyA = "2222444466668888";
constexpr const char* kFileKeyB = "111133335555777";
const std::string kSoundStoredTextKeys =
    std::string(kStoredTextKeyA) + "=" + kFileKeyA + "\n" + kStoredTextKeyB + "=" + kFileKeyB + "\n";
constexpr const char* kTenantId = "kept-files-tenant";
constexpr const char* kTenantName = "Kept Files Tenant";
// Never reached: the agent asks its cloud for nothing before a user's session starts.
constexpr const char* kTenantUrl = "https://tenant.example.test";

// The agent's log as its built-in start-up keys name it, in the log folder it gives.
constexpr const char* kBuiltInLogName = "UlvorlinkAgent";
// The UI server's line of the address and port it serves on, with the shipped port.
std::string servedOn(const std::string& address) {
  return "IP Address : " + address + " Port No : " + std::to_string(kUiPort);
}
// The application settings' shipped address of the UI server (kDefaultAgentServiceIp).
constexpr const char* kShippedUiAddress = "127.0.0.1";

const char* nameOf(Damage damage) {
  switch (damage) {
    case Damage::Garbage: return "Garbage";
    case Damage::Empty: return "Empty";
    case Damage::CutOff: return "CutOff";
    case Damage::Folder: return "Folder";
    case Damage::Unreadable: return "Unreadable";
    case Damage::Fifo: return "Fifo";
    case Damage::EndlessDevice: return "EndlessDevice";
    case Damage::LinkLoop: return "LinkLoop";
  }
  return "";
}

// The rows that share one start of the agent: those of one damage and one way to start.
struct AgentStart {
  Damage damage;
  Start start;
  std::vector<Row> rows;

  bool damages(const std::string& file) const {
    return std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return file == row.file; });
  }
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

// How many lines of the text hold the row's line, "{}" the file's path.
std::size_t linesHolding(const std::string& text, const std::string& said, const fs::path& file) {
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
  std::size_t count = 0;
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
    if (all) ++count;
  }
  return count;
}

// Whether one line of the text holds the row's line.
bool holds(const std::string& text, const std::string& said, const fs::path& file) {
  return linesHolding(text, said, file) != 0;
}

// Every line of the agent's own log files on the data root, whole: a row's line holds text
// of the JSON library's ("…"), which agent_process::agentLogged's exact text cannot stand
// for, and agent_process::agentLog keeps only each file's end.
std::string agentLogs(const fs::path& data) {
  std::string text;
  std::error_code e;
  // What stands in a kept file's place (a link loop) is never looked at.
  for (fs::recursive_directory_iterator it(data, e), end; !e && it != end; it.increment(e)) {
    std::error_code unlike;
    if (it->path().extension() == ".log" && it->is_regular_file(unlike)) text += read_text(it->path());
  }
  return text;
}

// What stands at the path, for comparing: nothing, a folder and what it holds, a FIFO, a
// link and where it leads, or a regular file and its bytes.
std::string standing(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    std::error_code e;
    for (fs::directory_iterator it(path, e), end; !e && it != end; it.increment(e))
      names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text = "a folder holding";
    for (const auto& name : names) text += " " + name;
    return text;
  }
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISLNK(st.st_mode)) return "a link to " + fs::read_symlink(path).string();
  if (S_ISREG(st.st_mode)) return "a file holding \"" + read_text(path) + "\"";
  return "something of mode " + std::to_string(st.st_mode);
}

// The about details of the agent's answer to 2082 among the frames; nothing before it came.
std::optional<web::json::value> aboutDetails(const std::vector<std::string>& frames) {
  for (const auto& frame : frames) {
    try {
      const auto message = web::json::value::parse(frame);
      if (message.at("MessageID").as_integer() != 2082) continue;
      return web::json::value::parse(message.at("Data").at("AboutDetails").as_string());
    } catch (const web::json::json_exception&) {
    }
  }
  return std::nullopt;
}

std::string member(const web::json::value& object, const char* key) {
  return object.is_object() && object.has_field(key) && object.at(key).is_string() ? object.at(key).as_string() : "";
}

// The other link of a link loop in a kept file's place.
fs::path loopPartner(const fs::path& file) { return fs::path(file) += ".loop"; }

class KeptFilesTest : public ::testing::TestWithParam<AgentStart> {
 protected:
  // What a kept file holds when it is sound.
  std::string soundContent(const fs::path& file) const {
    if (file == folder / kStore) return kSoundStore;
    if (file == folder / kAppSettings) return kSoundAppSettings;
    if (file == folder / kStartupKeys || file == folder / kNamedConfig) return kSoundStartupKeys;
    if (file == folder / kStoredTextKeys) return kSoundStoredTextKeys;
    if (file == folder / kTenantFile) return tenantRecord;
    return R"({"values":{}})";
  }

  // Puts the row's damage in place; an unreadable file gets its sound content, and its
  // mode once the data root is the agent's user's.
  void damage(const Row& row) {
    const auto file = folder / row.file;
    fs::create_directories(file.parent_path());
    switch (row.damage) {
      case Damage::Garbage: write_text(file, "\x01\xfe garbage \x7f"); break;
      case Damage::Empty: write_text(file, ""); break;
      case Damage::CutOff: {
        // All a sound file held but its last byte: a reader that went on with what it could
        // parse would still find every value there.
        const auto sound = soundContent(file);
        write_text(file, sound.substr(0, sound.size() - 1));
        break;
      }
      case Damage::Folder: fs::create_directories(file / "inside"); break;
      case Damage::Fifo: EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0) << file; break;
      case Damage::EndlessDevice: fs::create_symlink("/dev/zero", file); break;
      case Damage::LinkLoop:
        // The file a link to its partner beside it, which links back.
        fs::create_symlink(loopPartner(file).filename(), file);
        fs::create_symlink(file.filename(), loopPartner(file));
        break;
      case Damage::Unreadable:
        write_text(file, soundContent(file));
        unreadable.push_back(file);
        break;
    }
  }

  // The data root: the sound files, then the rows' damage in their places, and the agent's
  // environment on it; owned by the agent's user.
  void prepare(const AgentStart& start) {
    for (const auto& entry : agent_process::freshEnvironment(data))
      variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    fs::create_directories(folder / "Config");
    // The tenant's record as the cloud's tenant handling writes it: its settings through the
    // stored-text cipher, with the keys the agent is to read them with.
    const bool defaultKeys = start.damages(kStoredTextKeys);
    auto tenant = web::json::value::object();
    tenant["TenantID"] = web::json::value::string(kTenantId);
    tenant["TenantName"] = web::json::value::string(kTenantName);
    tenant["URL"] = web::json::value::string(kTenantUrl);
    tenantRecord = CEncryptDecryptData(defaultKeys ? kDefaultStoredTextKeyA : kFileKeyA,
                                       defaultKeys ? kDefaultStoredTextKeyB : kFileKeyB)
                       .encrypt(tenant.serialize());
    ASSERT_FALSE(tenantRecord.empty());
    for (const char* file : {kStore, kAppSettings, kStartupKeys, kStoredTextKeys, kTenantFile})
      write_text(folder / file, soundContent(folder / file));
    for (const auto& row : start.rows) {
      if (fs::exists(fs::symlink_status(folder / row.file))) fs::remove_all(folder / row.file);
      damage(row);
      damaged[row.file] = standing(folder / row.file);
    }
    fs::create_directories(data / "home");
    asNobody = !unreadable.empty() && ::geteuid() == 0;
    if (asNobody) {
      fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
      ASSERT_NO_THROW(platform::sim::give_to(data, kNobody, kNobody));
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

  // The agent, its standard output and error as one stream.
  std::unique_ptr<ChildProgram> startAgent(const AgentStart& start) {
    std::optional<ChildProgram::user_t> user;
    std::string program = ULVORLINK_AGENT_PATH;
    if (asNobody) {
      build = std::make_unique<platform::sim::ReachableBuild>(ULVORLINK_AGENT_PATH, kNobody, temp / "build");
      program = build->program().string();
      for (const auto& [name, value] : build->variables()) variables[name] = value;
      user = ChildProgram::user_t{kNobody, kNobody};
    }
    std::vector<std::string> arguments{"--console", "--make-certificate"};
    for (const auto& row : start.rows)
      if (row.start == Start::NamedFile) arguments.push_back("--config_filepath=" + (folder / row.file).string());
    return std::make_unique<ChildProgram>(program, arguments, variables, user, ChildProgram::errors_t::joined);
  }

  // Whether the agent said the row's line where the row says, within the patience.
  ::testing::AssertionResult said(const Row& row, const ChildProgram& agent) const {
    const auto file = folder / row.file;
    const bool inOutput = row.heard != Heard::Log;
    const bool inLog = row.heard != Heard::Output;
    const bool heard = eventually(
        [&] {
          return (!inOutput || holds(agent.output(), row.said, file)) &&
                 (!inLog || holds(agentLogs(data), row.said, file));
        },
        kPatience);
    if (heard) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << row.file << ": \"" << row.said << "\" not said; the agent's output:\n"
                                         << agent.output() << "its log:\n"
                                         << agent_process::agentLog(data);
  }

  // What the agent did with each kept file whose use it shows, once it has ended: the
  // damaged file's fallback, a sound file's own values otherwise. `about` is the about
  // details of its answer to 2082.
  void checkWhatTheFilesGave(const AgentStart& start, const web::json::value& about) {
    // The store: a damaged one gives way to an empty store, so the support address the sound
    // store held is neither served nor in the store the agent writes at its start.
    const bool storeDamaged = start.damages(kStore);
    const std::string email = storeDamaged ? "" : kSupportEmail;
    EXPECT_EQ(member(about, "SupportEmail"), email) << kStore << "\n" << about.serialize();
    try {
      const auto written = web::json::value::parse(read_text(folder / kStore));
      EXPECT_TRUE(written.has_field("agent")) << "the agent wrote no record of itself\n" << written.serialize();
      EXPECT_EQ(written.has_field("settings") ? member(written.at("settings"), "SupportEmail") : "", email)
          << written.serialize();
    } catch (const web::json::json_exception& e) {
      ADD_FAILURE() << "the agent's store " << standing(folder / kStore) << ": " << e.what();
    }

    // The application settings: a damaged file leaves the UI server the shipped address; the
    // sound one names its own, empty.
    const auto address = start.damages(kAppSettings) ? kShippedUiAddress : "";
    EXPECT_TRUE(agent_process::agentLogged(data, servedOn(address)))
        << kAppSettings << ": \"" << servedOn(address) << "\" not logged\n"
        << agent_process::agentLog(data);

    // The start-up keys: the built-in keys name the agent's log unless a sound file is read
    // (a file named on the command line in place of config.txt, damaged, is read instead).
    const bool builtInKeys = start.damages(kStartupKeys) || start.damages(kNamedConfig);
    const auto logs = folder / "Logs";
    const auto logOf = [&](const char* name) { return logs / (std::string(name) + ".log"); };
    EXPECT_TRUE(fs::is_regular_file(logOf(builtInKeys ? kBuiltInLogName : kConfiguredLogName))) << standing(logs);
    EXPECT_FALSE(fs::exists(logOf(builtInKeys ? kConfiguredLogName : kBuiltInLogName))) << standing(logs);

    // The tenant's file, read as missing when damaged: no tenant. Sound, its tenant is shown,
    // its record read with the stored-text keys' file's keys or, that file damaged, with the
    // installation's defaults.
    const bool tenantDamaged = start.damages(kTenantFile);
    EXPECT_EQ(member(about, "TenantID"), tenantDamaged ? "" : kTenantId) << about.serialize();
    EXPECT_EQ(member(about, "TenantName"), tenantDamaged ? "" : kTenantName) << about.serialize();
    EXPECT_EQ(member(about, "TenantURL"), tenantDamaged ? "" : kTenantUrl) << about.serialize();

    // FailedConfig.dat (the requests the cloud did not take) and UpdateStore-0.json (the
    // cloud's silent offers) are read at the start too, but only a cloud's requests and a
    // device's offers would show what they held; without either, read as missing is no
    // different from read whole, so their rows end in the line and what went aside.
  }

  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-kept-files"};
  fs::path data = temp.path() / "data";
  fs::path folder = agent_process::agentFolder(data);
  std::map<std::string, std::string> variables;
  std::vector<fs::path> unreadable;
  // What each row's damage made, as standing() tells it.
  std::map<std::string, std::string> damaged;
  std::string tenantRecord;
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
    EXPECT_EQ(agent->stop(0, kPatience), 1) << agent->output();
    for (const auto& row : start.rows) {
      EXPECT_TRUE(said(row, *agent));
      // Not damaged: neither set aside nor replaced.
      if (!asNobody) fs::permissions(folder / row.file, fs::perms::owner_read);
      EXPECT_EQ(read_text(folder / row.file), soundContent(folder / row.file)) << row.file;
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder / (std::string(row.file) + ".damaged")))) << row.file;
    }
    return;
  }

  // It serves: a UI client reaches it and has its answer to the start-up status, for which
  // the agent reads the tenant's file. The client trusts the certificate the agent makes at
  // its start; the agent's line that it made it ends the wait at once when the agent ends
  // first. The request goes once, as soon as the connection is open: nothing asks a UI client
  // to send it again, so an agent that drops a request sent that early fails here.
  ASSERT_TRUE(agent->wait_for_line_holding("Made a self-signed certificate", kPatience))
      << "the agent made no certificate\n"
      << agent->output();
  const auto ca = agent_process::agentCertificate(data);
  ASSERT_FALSE(ca.empty()) << "the agent's certificate is not on the data root\n" << agent->output();
  std::optional<web::json::value> about;
  {
    agent_process::AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << agent->output();
    ASSERT_EQ(client.send(R"({"MessageID":2082})"), 0);
    EXPECT_TRUE(eventually(
        [&] {
          about = aboutDetails(client.ui.messages());
          return about.has_value();
        },
        kPatience))
        << "the agent never answered the start-up status\n"
        << agent->output();
    client.close();
  }
  for (const auto& row : start.rows) {
    EXPECT_TRUE(said(row, *agent));
    // What the line says went aside is there as the damage made it, and the file's place no
    // longer holds it.
    if (std::string(row.said).find("{}.damaged") != std::string::npos) {
      const auto file = folder / row.file;
      EXPECT_EQ(standing(fs::path(file) += ".damaged"), damaged[row.file]) << row.file;
      EXPECT_NE(standing(file), damaged[row.file]) << row.file;
    }
    // A link loop's other link, where the file's link led, is left as it was.
    if (row.damage == Damage::LinkLoop) {
      EXPECT_EQ(standing(loopPartner(folder / row.file)), "a link to " + fs::path(row.file).filename().string())
          << row.file;
    }
  }
  EXPECT_EQ(agent->stop(SIGTERM, kStopPatience), 0) << agent->output();
  // Its log and files are whole once it has ended.
  if (about) checkWhatTheFilesGave(start, *about);
}

INSTANTIATE_TEST_SUITE_P(KeptFiles, KeptFilesTest, ::testing::ValuesIn(startsOfTheRows()),
                         [](const ::testing::TestParamInfo<AgentStart>& info) {
                           const std::string how = info.param.start == Start::NamedFile ? "NamedOnTheCommandLine"
                                                   : info.param.start == Start::Refuses ? "WhereItDoesNotStart"
                                                                                        : "";
                           return nameOf(info.param.damage) + how;
                         });

// The configuration store as the agent keeps it while it runs: what a UI client's user details
// (2084) make it write, a reload that finds it damaged or unreadable, a save that finds no
// regular file in its place, and its read at start. The store
// holds the tenant, which the agent then tries to register with (a loopback address where
// nothing listens, so that nothing leaves the machine), and the support address; the agent
// writes its own record (the machine's id among it) at its start.
constexpr const char* kStoreTenantId = "store-tenant";
constexpr const char* kStoreTenantUrl = "https://127.0.0.1:1";
const std::string kTenantStore = std::string(R"({"settings":{"SupportEmail":")") + kSupportEmail +
                                 R"("},"tenant":{"TenantID":")" + kStoreTenantId + R"(","URL":")" + kStoreTenantUrl +
                                 R"("},"user":{}})";
// A user's details from the UI, as its frame carries them: a JSON number beyond a double's
// range reads as an infinity.
constexpr const char* kDetailsOutOfRange =
    R"({"MessageID":2084,"Data":{"UserName":"ann","DomainName":"example",)"
    R"("UserDetails":{"FirstName":"Ann","City":1e999,"Office":-1e999}}})";
constexpr const char* kSoundDetails =
    R"({"MessageID":2084,"Data":{"UserName":"ann","DomainName":"example","UserDetails":{"FirstName":"Ann"}}})";
// A session's start that names no user: the agent reloads its store before it stores anything.
constexpr const char* kNoUser = R"({"MessageID":2084,"Data":{}})";
// A UI's update of the proxy alone, which names its user: the agent stores the name and reloads
// nothing.
constexpr const char* kProxyOnly = R"({"MessageID":2084,"Data":{"UserName":"ann","IsProxyOnlyUpdate":true}})";
// What the agent logs once it has handled a session's start, both reloads of the store done.
constexpr const char* kSessionHandled = "Initiating agent registration";
constexpr const char* kGarbage = "\x01\xfe garbage \x7f";
// A section of the store the agent knows nothing of, as a hand edit adds it.
constexpr const char* kOtherSection = "hand";

// What the test puts in the store's place while the agent runs, before the frames.
enum class RunningDamage { None, Garbage, Folder, Fifo, Socket };

struct StoreCase {
  const char* name;
  // What the store holds when the agent starts.
  std::string store;
  RunningDamage damage;
  std::vector<const char*> frames;
  // The line the agent says ("{}" the store's path, "…" any text), once for each `times`.
  const char* said;
  std::size_t times;
  // The user's details the store keeps in the end; null when the frames set none.
  const char* details;
  // The copies of the store set aside, each what the damage made.
  std::size_t setAside;
};

// How many of the frames start a session (a proxy's update alone does not).
std::size_t sessionsOf(const std::vector<const char*>& frames) {
  return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [](const char* frame) {
    return std::string(frame).find("IsProxyOnly") == std::string::npos;
  }));
}

// Puts the damage in the store's place; what it returns holds a socket bound while it lives.
std::shared_ptr<void> damageStore(RunningDamage damage, const fs::path& store) {
  if (damage == RunningDamage::None) return nullptr;
  fs::remove(store);
  switch (damage) {
    case RunningDamage::None: break;
    case RunningDamage::Garbage: write_text(store, kGarbage); break;
    case RunningDamage::Folder: fs::create_directories(store / "inside"); break;
    case RunningDamage::Fifo: EXPECT_EQ(::mkfifo(store.c_str(), 0600), 0) << store; break;
    case RunningDamage::Socket: {
      auto socket = std::make_shared<platform::sim::BoundSocket>(store);
      EXPECT_TRUE(socket->bound()) << store;
      return socket;
    }
  }
  return nullptr;
}

void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

const StoreCase kStoreCases[] = {
    {"ANumberOutOfRangeFromTheUi", kTenantStore, RunningDamage::None,
     {kDetailsOutOfRange, kDetailsOutOfRange, kDetailsOutOfRange},
     "UlvorlinkAgent: {}: 2 numbers out of range, which JSON cannot hold, are left out (user.UserDetails.City, "
     "user.UserDetails.Office); the other values are kept",
     3, R"({"FirstName":"Ann"})", 0},
    {"ANumberOutOfRangeInTheKeptStore",
     kTenantStore.substr(0, kTenantStore.size() - 1) + ",\"" + kOtherSection + R"(":{"Limit":1e999,"Kept":"yes"}})",
     RunningDamage::None,
     {kSoundDetails},
     "UlvorlinkAgent: {}: a number out of range, which JSON cannot hold, is left out (hand.Limit); the other "
     "values are kept",
     1, R"({"FirstName":"Ann"})", 0},
    {"AStoreDamagedWhileTheAgentRuns", kTenantStore, RunningDamage::Garbage, {kNoUser},
     "UlvorlinkAgent: {} is damaged (not valid JSON…); set aside as {}.damaged; the loaded settings hold and are "
     "written in its place",
     1, nullptr, 1},
    // No reload: the save that stores the user's name finds what stands in the store's place.
    {"AFolderInTheStoresPlaceWhileTheAgentRuns", kTenantStore, RunningDamage::Folder, {kProxyOnly},
     "UlvorlinkAgent: {} is damaged (a folder, not a regular file); set aside as {}.damaged; the loaded settings hold "
     "and are written in its place",
     1, nullptr, 1},
    {"AFifoInTheStoresPlaceWhileTheAgentRuns", kTenantStore, RunningDamage::Fifo, {kProxyOnly},
     "UlvorlinkAgent: {} is damaged (a FIFO, not a regular file); set aside as {}.damaged; the loaded settings hold "
     "and are written in its place",
     1, nullptr, 1},
    {"ASocketInTheStoresPlaceWhileTheAgentRuns", kTenantStore, RunningDamage::Socket, {kProxyOnly},
     "UlvorlinkAgent: {} is damaged (a socket, not a regular file); set aside as {}.damaged; the loaded settings "
     "hold and are written in its place",
     1, nullptr, 1},
};

class StoreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry : agent_process::freshEnvironment(data))
      variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    fs::create_directories(folder);
    fs::create_directories(data / "home");
  }

  std::unique_ptr<ChildProgram> startAgent() {
    return std::make_unique<ChildProgram>(program, std::vector<std::string>{"--console", "--make-certificate"},
                                          variables, user, ChildProgram::errors_t::joined);
  }

  // From now on the agent runs as a user whom file permissions bind: nobody, on the data root
  // given to it, when the test is root; the test's own user otherwise.
  void runAsAUserPermissionsBind() {
    if (::geteuid() != 0) return;
    fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
    ASSERT_NO_THROW(platform::sim::give_to(data, kNobody, kNobody));
    build = std::make_unique<platform::sim::ReachableBuild>(ULVORLINK_AGENT_PATH, kNobody, temp / "build");
    program = build->program().string();
    for (const auto& [name, value] : build->variables()) variables[name] = value;
    user = ChildProgram::user_t{kNobody, kNobody};
  }

  // Whether the agent's user may read the file.
  bool agentMayRead(const fs::path& file) const {
    return user ? platform::sim::userMay(file, kNobody, R_OK) : ::access(file.c_str(), R_OK) == 0;
  }

  // Starts the agent on the store as it is and stops it once it serves its UI: what it said.
  std::string startAndStop() {
    auto agent = startAgent();
    EXPECT_TRUE(agent->wait_for_line_holding("serves the UI", kPatience)) << agent->output();
    EXPECT_EQ(agent->stop(SIGTERM, kStopPatience), 0) << agent->output();
    return agent->output();
  }

  // The store as the agent keeps it: JSON it reads back whole, with the tenant, the support
  // address, the machine's record and any other section the file held; with the user's
  // details when given.
  void checkStore(const char* details) const {
    web::json::value kept;
    ASSERT_NO_THROW(kept = web::json::value::parse(read_text(store))) << standing(store);
    ASSERT_TRUE(kept.is_object()) << kept.serialize();
    const auto sectionOf = [&](const char* name) {
      return kept.has_field(name) ? kept.at(name) : web::json::value::null();
    };
    EXPECT_EQ(member(sectionOf("tenant"), "TenantID"), kStoreTenantId) << kept.serialize();
    EXPECT_EQ(member(sectionOf("tenant"), "URL"), kStoreTenantUrl) << kept.serialize();
    EXPECT_EQ(member(sectionOf("settings"), "SupportEmail"), kSupportEmail) << kept.serialize();
    EXPECT_FALSE(member(sectionOf("agent"), "uniqueMachineID").empty()) << kept.serialize();
    if (initial.find(kOtherSection) != std::string::npos) {
      EXPECT_EQ(member(sectionOf(kOtherSection), "Kept"), "yes") << kept.serialize();
    }
    if (!details) return;
    const auto user = sectionOf("user");
    ASSERT_TRUE(user.is_object() && user.has_field("UserDetails")) << kept.serialize();
    EXPECT_EQ(user.at("UserDetails").serialize(), web::json::value::parse(details).serialize()) << kept.serialize();
    EXPECT_EQ(member(user, "UserName"), "ann") << kept.serialize();
  }

  // The copies of the store set aside beside it.
  std::vector<fs::path> copiesAside() const {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(std::string(kStore) + ".damaged"))
        copies.push_back(entry.path());
    return copies;
  }

  sdk_test::FixedPortLock uiPort{kUiPort};
  platform::sim::TempFolder temp{"agent-store"};
  fs::path data = temp.path() / "data";
  fs::path folder = agent_process::agentFolder(data);
  fs::path store = folder / kStore;
  // What the store held when the agent started.
  std::string initial;
  std::map<std::string, std::string> variables;
  std::string program = ULVORLINK_AGENT_PATH;
  std::optional<ChildProgram::user_t> user;
  std::unique_ptr<platform::sim::ReachableBuild> build;
};

class StoreWritesTest : public StoreProcessTest, public ::testing::WithParamInterface<StoreCase> {};

// Whatever a session's start brings or the file held, the store the agent leaves is one it
// reads back whole: the tenant, the machine's record and the settings all there, however the
// agent is stopped after it.
TEST_P(StoreWritesTest, TheStoreKeepsWhatItCanReadBackAndNeverGoesMissing) {
  const auto& c = GetParam();
  initial = c.store;
  write_text(store, initial);
  auto agent = startAgent();
  ASSERT_TRUE(agent->wait_for_line_holding("Made a self-signed certificate", kPatience))
      << "the agent made no certificate\n"
      << agent->output();
  const auto ca = agent_process::agentCertificate(data);
  ASSERT_FALSE(ca.empty()) << agent->output();
  // Its start is over once it has written its own record into the store.
  ASSERT_TRUE(eventually([&] { return standing(store).find("uniqueMachineID") != std::string::npos; }, kPatience))
      << standing(store) << "\n"
      << agent->output();
  const auto held = damageStore(c.damage, store);
  const auto damage = standing(store);
  {
    agent_process::AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << agent->output();
    for (const char* frame : c.frames) ASSERT_EQ(client.send(frame), 0);
    EXPECT_TRUE(eventually(
        [&] {
          return linesHolding(agentLogs(data), kSessionHandled, {}) >= sessionsOf(c.frames) &&
                 linesHolding(agent->output(), c.said, store) >= c.times;
        },
        kPatience))
        << "the agent did not handle every session's start saying \"" << c.said << "\"\n"
        << agent->output() << "its log:\n"
        << agent_process::agentLog(data);
    // The line is said once the store is whole in its place again: a stop now loses nothing.
    // The user's details are the session's until it ends with the client's connection.
    checkStore(c.details);
    client.close();
  }
  EXPECT_EQ(agent->stop(SIGTERM, kStopPatience), 0) << agent->output();
  EXPECT_EQ(linesHolding(agent->output(), c.said, store), c.times) << agent->output();
  checkStore(nullptr);
  const auto copies = copiesAside();
  EXPECT_EQ(copies.size(), c.setAside);
  for (const auto& copy : copies) EXPECT_EQ(standing(copy), damage);
  // Started again, the agent finds its store whole: the tenant is there.
  const auto again = startAndStop();
  EXPECT_EQ(again.find("is damaged"), std::string::npos) << again;
  checkStore(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreWritesTest, ::testing::ValuesIn(kStoreCases),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// A store that only became unreadable while the agent runs is no damage: a reload says so, and
// leaves it where it is as it was, the loaded settings held and served; nothing is set aside.
TEST_F(StoreProcessTest, AStoreThatBecameUnreadableWhileTheAgentRunsIsLeftAndItsSettingsHold) {
  initial = kTenantStore;
  write_text(store, initial);
  runAsAUserPermissionsBind();
  if (::testing::Test::HasFatalFailure()) return;
  auto agent = startAgent();
  ASSERT_TRUE(agent->wait_for_line_holding("Made a self-signed certificate", kPatience))
      << "the agent made no certificate\n"
      << agent->output();
  const auto ca = agent_process::agentCertificate(data);
  ASSERT_FALSE(ca.empty()) << agent->output();
  ASSERT_TRUE(eventually([&] { return standing(store).find("uniqueMachineID") != std::string::npos; }, kPatience))
      << standing(store) << "\n"
      << agent->output();
  const auto before = standing(store);
  ASSERT_EQ(::chmod(store.c_str(), 0), 0);
  if (agentMayRead(store)) {
    (void)agent->stop(SIGTERM, kStopPatience);
    GTEST_SKIP() << "the agent's user can read any file: no file is unreadable to it";
  }
  constexpr const char* kHold = "UlvorlinkAgent: {} cannot be read (Permission denied); the loaded settings hold";
  {
    agent_process::AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << agent->output();
    ASSERT_EQ(client.send(kNoUser), 0);
    EXPECT_TRUE(eventually(
        [&] {
          return linesHolding(agentLogs(data), kSessionHandled, {}) >= 1 &&
                 linesHolding(agent->output(), kHold, store) >= 1;
        },
        kPatience))
        << "the agent did not handle the session's start saying \"" << kHold << "\"\n"
        << agent->output() << "its log:\n"
        << agent_process::agentLog(data);
    // The settings it loaded are the ones it serves.
    std::optional<web::json::value> about;
    ASSERT_EQ(client.send(R"({"MessageID":2082})"), 0);
    EXPECT_TRUE(eventually(
        [&] {
          about = aboutDetails(client.ui.messages());
          return about.has_value();
        },
        kPatience))
        << "the agent never answered the start-up status\n"
        << agent->output();
    if (about) {
      EXPECT_EQ(member(*about, "SupportEmail"), kSupportEmail) << about->serialize();
      EXPECT_EQ(member(*about, "TenantID"), kStoreTenantId) << about->serialize();
    }
    // Still in its place as it was, its mode too, and no copy aside; the session's end, which
    // stores the user's details, may write the loaded settings over it.
    EXPECT_EQ(standing(store), before);
    struct stat st {};
    EXPECT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    EXPECT_TRUE(copiesAside().empty());
    client.close();
  }
  EXPECT_EQ(agent->stop(SIGTERM, kStopPatience), 0) << agent->output();
  EXPECT_EQ(agent->output().find("is damaged"), std::string::npos) << agent->output();
  EXPECT_TRUE(copiesAside().empty());
}

// A folder in the store's place that the agent can neither set aside nor write the store over,
// its folder no longer its user's to write: the save that finds it says so in one line naming
// the store and why, and the session's start that asked for it goes no further, as it would had
// the settings been kept; the settings the agent holds are kept and written in the store's place
// at the next change that can, once the folder is the agent's to write again.
TEST_F(StoreProcessTest, ASaveThatCanNeitherSetAsideNorWriteFailsSaidOnceAndTheSettingsHoldForTheNextChange) {
  initial = kTenantStore;
  write_text(store, initial);
  runAsAUserPermissionsBind();
  if (::testing::Test::HasFatalFailure()) return;
  auto agent = startAgent();
  ASSERT_TRUE(agent->wait_for_line_holding("Made a self-signed certificate", kPatience))
      << "the agent made no certificate\n"
      << agent->output();
  const auto ca = agent_process::agentCertificate(data);
  ASSERT_FALSE(ca.empty()) << agent->output();
  ASSERT_TRUE(eventually([&] { return standing(store).find("uniqueMachineID") != std::string::npos; }, kPatience))
      << standing(store) << "\n"
      << agent->output();
  const auto held = damageStore(RunningDamage::Folder, store);
  const auto damage = standing(store);
  // The store's folder its owner's to read and enter, not to write, until the guard ends.
  struct Writable {
    fs::path folder;
    void restore() const { fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace); }
    ~Writable() { restore(); }
  } writable{folder};
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  if (user ? platform::sim::userMay(folder, kNobody, W_OK) : ::access(folder.c_str(), W_OK) == 0) {
    (void)agent->stop(SIGTERM, kStopPatience);
    GTEST_SKIP() << "the agent's user can write any folder: none is closed to it";
  }
  constexpr const char* kFailed =
      "UlvorlinkAgent: {} is damaged (a folder, not a regular file); it cannot be set aside (…Permission denied); "
      "the loaded settings hold, and they cannot be written in its place (…Permission denied)";
  constexpr const char* kWritten =
      "UlvorlinkAgent: {} is damaged (a folder, not a regular file); set aside as {}.damaged; the loaded settings "
      "hold and are written in its place";
  {
    agent_process::AgentUiClient client(ca);
    ASSERT_TRUE(client.connected()) << "the UI client never reached the agent\n" << agent->output();
    // A session's start naming its user: the save of the name finds the folder.
    ASSERT_EQ(client.send(kSoundDetails), 0);
    EXPECT_TRUE(eventually([&] { return linesHolding(agent->output(), kFailed, store) >= 1; }, kPatience))
        << "the failed save was not said as \"" << kFailed << "\"\n"
        << agent->output();
    // The next change, a UI's update of the proxy that stores the user's name, once the folder
    // is the agent's to write again; it comes after the session's start is done with.
    writable.restore();
    ASSERT_EQ(client.send(kProxyOnly), 0);
    EXPECT_TRUE(eventually([&] { return linesHolding(agent->output(), kWritten, store) >= 1; }, kPatience))
        << "the held settings were not written as \"" << kWritten << "\"\n"
        << agent->output();
    // Nothing it held was lost: the tenant, the support address and the machine's record.
    checkStore(nullptr);
    EXPECT_EQ(member(web::json::value::parse(read_text(store)).at("user"), "UserName"), "ann") << standing(store);
    client.close();
  }
  EXPECT_EQ(agent->stop(SIGTERM, kStopPatience), 0) << agent->output();
  // Said once, on standard error and in the log; the session it failed went no further.
  EXPECT_EQ(linesHolding(agent->output(), kFailed, store), 1u) << agent->output();
  EXPECT_EQ(linesHolding(agentLogs(data), kFailed, store), 1u) << agent_process::agentLog(data);
  EXPECT_EQ(linesHolding(agentLogs(data), kSessionHandled, {}), 0u) << agent_process::agentLog(data);
  const auto copies = copiesAside();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(standing(copies[0]), damage);
  checkStore(nullptr);
}

// A damaged store the agent cannot set aside (a thousand copies are there already) is read
// once at start: what it says of the store's first read, it says once.
TEST_F(StoreProcessTest, TheAgentReadsItsStoreOnceAtStart) {
  write_text(store, kGarbage);
  write_text(fs::path(store) += ".damaged", kGarbage);
  for (int n = 1; n < 1000; ++n) write_text(fs::path(store) += ".damaged." + std::to_string(n), kGarbage);
  constexpr const char* kStartsEmpty =
      "UlvorlinkAgent: {} is damaged (not valid JSON…); it cannot be set aside (…1000 copies are there already…); the "
      "store starts empty";
  auto agent = startAgent();
  ASSERT_TRUE(agent->wait_for_line_holding("serves the UI", kPatience)) << agent->output();
  EXPECT_EQ(agent->stop(SIGTERM, kStopPatience), 0) << agent->output();
  EXPECT_EQ(linesHolding(agent->output(), kStartsEmpty, store), 1u) << agent->output();
  // It went on from an empty store, written in the damaged one's place.
  EXPECT_NO_THROW((void)web::json::value::parse(read_text(store))) << standing(store);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
