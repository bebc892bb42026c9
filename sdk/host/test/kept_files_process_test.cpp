// talv-sdk-host as its own process with one of the files it keeps damaged: on the data root
// before it starts, or where a flow driven from outside reads it (the hub's scan of the
// registry, a softphone that logs in). Whatever the damage, the host says what and why, falls
// back to what it does without the file, serves on, and ends on SIGTERM with exit code 0:
// no read of a kept file blocks it, throws out of a thread or aborts it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "PeerProcess.h"
#include "SdkTestSupport/HostPortLocks.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "UiTestSupport.h"
#include "platform/registry/registry.h"
#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"
#include "platform/sim/reachable_build.h"
#include "platform/sim/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace reg = ulvor::platform::registry;
using json = nlohmann::json;
using namespace uibridge_test;
using ulvor::platform::sim::read_text;
using ulvor::platform::sim::write_text;

constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kTeamsPackage =
    "SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages"
    "\\MSTeams_24004.1.1.1_x64__8wekyb3d8bbwe";
constexpr const char* kLogName = "TalvCallControlSdk";
constexpr int kTeamsPid = 502;
// Test constants only; real ones are provisioned with the SDK.
constexpr const char* kKeyConstants =
    "KeyConstantA = 0123456789abcdef0123456789ABCDEF\n"
    "KeyConstantB = fedcba9876543210FEDCBA9876543210\n";
// The user whom file permissions bind when the test runs as root.
constexpr ulvor::platform::sim::ChildProgram::user_t kNobody{65534, 65534};

// The files the host keeps, each read where the product reads it.
enum class Kept {
  RegistryKey,        // an installed application's key (.values.json), at each scan of the hub
  SecureIpcSettings,  // secureipc.conf, at start
  CoreSettings,       // CoreSettings.json, at start
  SdkLog,             // the SDK's log, opened at start
  TeamsStates,        // the SDK's Teams state table, read when Teams logs in
  TeamsLanguage,      // Teams' own language setting, read when Teams logs in
  JabberStates,       // the SDK's Cisco Jabber state table, read when Jabber logs in
};

enum class Damage { Garbage, Empty, CutOff, WrongTypes, Folder, Unreadable, Fifo, Device };

// One kept file and one kind of damage, with what the host must say of it: in its log, or
// for the log itself on standard error. "{file}" stands for the file's path, "{key}" for the
// folder of the registry key it is the values of.
struct Row {
  Kept file;
  Damage damage;
  std::string says;
};

const char* name(Kept file) {
  switch (file) {
    case Kept::RegistryKey: return "RegistryKey";
    case Kept::SecureIpcSettings: return "SecureIpcSettings";
    case Kept::CoreSettings: return "CoreSettings";
    case Kept::SdkLog: return "SdkLog";
    case Kept::TeamsStates: return "TeamsStates";
    case Kept::TeamsLanguage: return "TeamsLanguage";
    case Kept::JabberStates: return "JabberStates";
  }
  return "";
}

const char* name(Damage damage) {
  switch (damage) {
    case Damage::Garbage: return "Garbage";
    case Damage::Empty: return "Empty";
    case Damage::CutOff: return "CutOff";
    case Damage::WrongTypes: return "WrongTypes";
    case Damage::Folder: return "Folder";
    case Damage::Unreadable: return "Unreadable";
    case Damage::Fifo: return "Fifo";
    case Damage::Device: return "Device";
  }
  return "";
}

// A row as a failing check names it.
void PrintTo(const Row& row, std::ostream* out) { *out << name(row.file) << " " << name(row.damage); }

// An ASCII text as a registry string's data: its UTF-16LE bytes in hex.
std::string hexUtf16(const std::string& ascii) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : ascii) hex += std::string{kDigits[c >> 4], kDigits[c & 0x0F], '0', '0'};
  return hex;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

constexpr const char* kEarlierCopy = "an earlier start's damaged copy";
// Bytes of no text form: the start of a program, a NUL, invalid UTF-8.
const std::string kGarbage("\x7f" "ELF\x02\x01\x01\0\0 \xff\xfe garbage", 20);

// What stands at the path, for comparing: the text of a regular file, or its kind.
std::string fileHolding(const std::string& text) { return "a file holding \"" + text + "\""; }
std::string standing(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISLNK(st.st_mode)) return "a link";
  return fileHolding(read_text(path));
}

// How many of the lines hold the text.
std::size_t holding(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// A UI client of the host's port that asks one thing at a time.
class UiClient {
 public:
  UiClient() : m_client(talv_sdk::uibridge::kUiListenPort) {}
  bool connected() { return m_client.waitState(TestClient::State::open) && withoutTimestamp(m_client.message(0)) == kConnected; }
  // The data of the answer to the command; null when none came.
  json ask(const std::string& cmd) {
    std::size_t at = m_client.messageCount();
    m_client.send(request(cmd));
    for (std::string text; !(text = m_client.message(at)).empty(); ++at) {
      const json message = json::parse(text, nullptr, false);
      if (message.value("type", "") == "response" && message.value("cmd", "") == cmd) return message["data"];
    }
    return nullptr;
  }

 private:
  TestClient m_client;
};

// The busylight settings the host ships.
const json kShippedBusylight = json::parse(R"({
  "Idle":    {"Color": "#00FF00", "Pattern": "Steady"},
  "Ringing": {"Color": "#FF0000", "Pattern": "FastFlash", "Ringtone": 1, "Volume": 2},
  "InCall":  {"Color": "#FF0000", "Pattern": "Steady"},
  "OnHold":  {"Color": "#FFFF00", "Pattern": "SlowFlash"},
  "Muted":   {"Color": "#FF0000", "Pattern": "Breathing"}})");

const std::string kStateTable =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<States>\n"
    "  <Language code=\"en-us\" name=\"en\" count=\"1\">\n"
    "    <State name=\"Available\" value=\"Available\"/>\n"
    "  </Language>\n"
    "</States>\n";

class KeptFilesTest : public ::testing::TestWithParam<Row> {
 protected:
  KeptFilesTest() {
    auto broadsoft = reg::Key::create(reg::Hive::LocalMachine, std::string(kUninstall) + "\\broadsoft", reg::View::Bits64);
    broadsoft.setString("DisplayName", "BroadSoft UC-One");
    broadsoft.setString("DisplayVersion", "23.1");
  }

  fs::path sdkCore() const { return env.programData() / "TALVSDK" / "SDKCore"; }
  fs::path stateTables() const { return env.root() / "ProgramFiles" / "TALV" / "TALVSDK" / "StateTranslation"; }
  fs::path appData() const { return env.root() / "profile" / "AppData" / "Roaming"; }
  fs::path conf() const { return sdkCore() / "secureipc.conf"; }
  fs::path logFile() const { return env.sdkLogFile(kLogName); }

  fs::path pathOf(Kept file) {
    switch (file) {
      case Kept::RegistryKey:
        return reg::Key::create(reg::Hive::LocalMachine, std::string(kUninstall) + "\\broken", reg::View::Bits64).folder() /
               ".values.json";
      case Kept::SecureIpcSettings: return conf();
      case Kept::CoreSettings: return sdkCore() / "CoreSettings.json";
      case Kept::SdkLog: return logFile();
      case Kept::TeamsStates: return stateTables() / "MSTeamStates.dat";
      case Kept::TeamsLanguage: return appData() / "Microsoft" / "Teams" / "desktop-config.json";
      case Kept::JabberStates: return stateTables() / "CiscoJabberStates.dat";
    }
    return {};
  }

  // A whole file as it would be, and the same cut off part way.
  static std::pair<std::string, std::string> wholeAndCut(Kept file) {
    switch (file) {
      case Kept::RegistryKey: {
        const std::string whole = R"({"values":[{"name":"DisplayName","type":1,"data":")" + hexUtf16("Broken Phone") +
                                  R"("},{"name":"DisplayVersion","type":1,"data":")" + hexUtf16("1.0") + R"("}]})";
        return {whole, whole.substr(0, whole.size() / 2)};
      }
      case Kept::SecureIpcSettings: {
        const std::string whole = kKeyConstants;
        return {whole, whole.substr(0, whole.find("KeyConstantB") + 24)};
      }
      case Kept::CoreSettings: {
        const std::string whole =
            R"({"Version":1,"CallControl":{"DefaultSoftphone":"Zoom","AlwaysAudio":true,"DefaultDevice":""},)"
            R"("Busylight":{"Idle":{"Color":"#0000FF"}}})";
        return {whole, whole.substr(0, whole.size() / 2)};
      }
      case Kept::SdkLog: return {"", ""};
      case Kept::TeamsStates:
      case Kept::JabberStates: return {kStateTable, kStateTable.substr(0, kStateTable.size() / 2)};
      case Kept::TeamsLanguage: {
        const std::string whole = R"({"currentWebLanguage":"en-us","appPreferenceSettings":{"openAsHidden":false}})";
        return {whole, whole.substr(0, whole.size() / 2)};
      }
    }
    return {};
  }

  static std::string wrongTypes(Kept file) {
    switch (file) {
      case Kept::RegistryKey: return R"({"values":[{"name":5}]})";
      case Kept::CoreSettings:
        return R"({"Version":1,"CallControl":{"DefaultSoftphone":5,"AlwaysAudio":true,"DefaultDevice":""},"Busylight":{}})";
      default: return "";
    }
  }

  // What the flow that reads the file needs besides it.
  void prepareFlow(Kept file) {
    if (file == Kept::TeamsStates || file == Kept::TeamsLanguage) {
      // Teams is installed and runs; its state table and language setting are there.
      reg::Key::create(reg::Hive::CurrentUser, kTeamsPackage, reg::View::Bits64);
      env.startProcess(kTeamsPid, "ms-teams.exe");
      fs::create_directories(stateTables());
      fs::create_directories(appData() / "Microsoft" / "Teams");
      write_text(stateTables() / "MSTeamStates.dat", kStateTable);
      write_text(appData() / "Microsoft" / "Teams" / "desktop-config.json", R"({"currentWebLanguage":"en-us"})");
    }
    if (file == Kept::JabberStates) {
      env.writeSecureIpcSettings(kKeyConstants);
      fs::create_directories(stateTables());
      write_text(stateTables() / "CiscoJabberStates.dat", kStateTable);
    }
    if (file == Kept::CoreSettings) {
      fs::create_directories(sdkCore());
      write_text(fs::path(pathOf(file)) += ".damaged", kEarlierCopy);
    }
  }

  // Damages the file; a file made unreadable is root's and the rest of the data root
  // nobody's when the test runs as root, and the host then runs as nobody.
  void damage(Kept file, Damage damage) {
    const fs::path path = pathOf(file);
    fs::create_directories(path.parent_path());
    std::error_code ec;
    fs::remove_all(path, ec);
    const auto [whole, cut] = wholeAndCut(file);
    switch (damage) {
      case Damage::Garbage: write_text(path, kGarbage); break;
      case Damage::Empty: write_text(path, ""); break;
      case Damage::CutOff: write_text(path, cut); break;
      case Damage::WrongTypes: write_text(path, wrongTypes(file)); break;
      case Damage::Folder: fs::create_directories(path / "inside"); break;
      case Damage::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
      case Damage::Device: fs::create_symlink("/dev/null", path); break;
      case Damage::Unreadable:
        write_text(path, whole);
        if (::geteuid() != 0) {
          fs::permissions(path, fs::perms::none);
          break;
        }
        fs::permissions(env.root(), fs::perms::others_exec, fs::perm_options::add);
        ulvor::platform::sim::give_to(env.root(), kNobody.uid, kNobody.gid);
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        user = kNobody;
        break;
    }
    // The channel's settings are closed to others, or they would be ignored for that alone.
    if (file == Kept::SecureIpcSettings && fs::is_regular_file(path) && damage != Damage::Unreadable)
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  }

  std::map<std::string, std::string> variables() const {
    std::map<std::string, std::string> v{{"ULVOR_PROC_ROOT", (env.root() / "proc").string()},
                                         {"APPDATA", appData().string()},
                                         {"USERPROFILE", (env.root() / "profile").string()}};
    if (user) v["HOME"] = env.root().string();
    return v;
  }

  std::vector<std::string> logLines() const { return sdk_test::logMessages(logFile()); }
  // Waits until the log holds a line with the text.
  bool logged(const std::string& text) const { return eventually([&] { return holding(logLines(), text) > 0; }); }

  // What the host does without the file, checked while it runs.
  void fallsBack(Kept file, const fs::path& path, Damage damage) {
    switch (file) {
      case Kept::RegistryKey: {
        // The hub's first scan passes over the damaged key and still finds BroadSoft's.
        EXPECT_TRUE(logged("Creating Broadsoft Adapter")) << joined(logLines());
        UiClient client;
        ASSERT_TRUE(client.connected());
        EXPECT_TRUE(eventually([&] {
          const json found = client.ask("getAvailableSPDetails");
          return found.contains("ConnSP") && found["ConnSP"].size() == 1 && found["ConnSP"][0].value("SPName", "") == "BroadSoft UC-One";
        }));
        break;
      }
      case Kept::SecureIpcSettings:
        EXPECT_TRUE(logged("Secure IPC softphones are not served: " + conf().string() +
                           " holds no key constants (KeyConstantA, KeyConstantB)"));
        break;
      case Kept::CoreSettings: {
        UiClient client;
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.ask("getQuelbSettings"), kShippedBusylight);
        EXPECT_EQ(client.ask("getCCSettings")["DefaultSP"].value("SPName", ""), "None");
        // An earlier start's copy stays; this one is set aside beside it, unless it could not be read.
        EXPECT_EQ(standing(fs::path(path) += ".damaged"), fileHolding(kEarlierCopy));
        if (damage == Damage::Unreadable) {
          EXPECT_TRUE(fs::exists(path));
        } else {
          EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
          EXPECT_EQ(standing(fs::path(path) += ".damaged.1"), damagedStanding);
        }
        break;
      }
      case Kept::SdkLog: {
        UiClient client;
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.ask("heartBeatMsg"), (json{{"status", "alive"}}));
        break;
      }
      case Kept::TeamsStates:
      case Kept::TeamsLanguage:
        // Teams logs in all the same.
        EXPECT_TRUE(logged("CTeamsBridge::SetLoginState:line ")) << joined(logLines());
        EXPECT_TRUE(logged("Sending LoginEvent to talv")) << joined(logLines());
        break;
      case Kept::JabberStates: {
        // Cisco Jabber logs in over the secure IPC channel and hears that it did.
        const fs::path peerConf = peerFolder.path() / "secureipc.conf";
        write_text(peerConf, kKeyConstants + peerNames());
        fs::permissions(peerConf, fs::perms::owner_read | fs::perms::owner_write);
        secureipc_test::PeerProcess client(
            env.secureIpcSharedMemoryName(), env.secureIpcMutexName(), peerConf.string(), 4,
            "connect 4\n"
            "send {\"MessageId\":\"MSG_SP_LOGIN\",\"SoftphoneName\":\"Cisco Jabber\",\"SoftphoneBrandName\":\"Cisco\","
            "\"SoftphoneVersion\":\"14\"}\n"
            "expect MSG_SP_LOGIN_STATUS\n"
            "send {\"MessageId\":\"MSG_SP_LOG_OUT\"}\n"
            "expect MSG_SP_LOGIN_STATUS\ndisconnect\n");
        EXPECT_EQ(client.Wait(), 0) << client.Output();
        break;
      }
    }
  }

  std::string peerNames() const {
    return "SharedMemoryName = " + env.secureIpcSharedMemoryName() + "\nMutexName = " + env.secureIpcMutexName() + "\n";
  }

  // Held first: the host listens on the machine's UI port and the web listener's ports.
  sdk_test::HostPortLocks ports;
  sdk_test::SdkTestEnvironment env;
  ulvor::platform::sim::TempFolder peerFolder{"ulvor-kept-files-peer"};
  std::optional<ulvor::platform::sim::ChildProgram::user_t> user;
  std::string damagedStanding;
};

TEST_P(KeptFilesTest, TheHostSaysWhatIsDamagedFallsBackAndStops) {
  const Row& row = GetParam();
  prepareFlow(row.file);
  const fs::path path = pathOf(row.file);
  damage(row.file, row.damage);
  if (HasFatalFailure()) return;
  damagedStanding = standing(path);

  // The build may lie where nobody cannot reach it (a fresh clone in a private folder), and a
  // sanitizer build's reports where nobody may not write them.
  std::unique_ptr<ulvor::platform::sim::ReachableBuild> build;
  std::string program = TALV_SDK_HOST_PATH;
  auto settings = variables();
  if (user) {
    build = std::make_unique<ulvor::platform::sim::ReachableBuild>(TALV_SDK_HOST_PATH, user->uid, env.root() / "build");
    program = build->program().string();
    for (const auto& [name, value] : build->variables()) settings[name] = value;
  }
  sdk_host_test::HostProcess host(program, {"--make-certificate"}, settings, user,
                                 ulvor::platform::sim::ChildProgram::errors_t::joined);
  ASSERT_TRUE(host.waitReady()) << joined(host.lines());
  fallsBack(row.file, path, row.damage);
  EXPECT_EQ(host.stop(SIGTERM), 0) << joined(host.lines());

  // Said once: on standard error for the log, in the log for every other file.
  const std::string says = replaced(replaced(row.says, "{file}", path.string()), "{key}", path.parent_path().string());
  const auto lines = row.file == Kept::SdkLog ? host.lines() : logLines();
  EXPECT_EQ(holding(lines, says), 1u) << says << "\n" << joined(lines);
}

const Row kRows[] = {
    {Kept::RegistryKey, Damage::Garbage, "Passing over the registry key {key}: its values are damaged (not JSON)"},
    {Kept::RegistryKey, Damage::Empty, "Passing over the registry key {key}: its values are damaged (empty)"},
    {Kept::RegistryKey, Damage::CutOff, "Passing over the registry key {key}: its values are damaged (not JSON)"},
    {Kept::RegistryKey, Damage::WrongTypes,
     "Passing over the registry key {key}: its values are damaged (value 1's \"name\" is not a text)"},
    {Kept::RegistryKey, Damage::Folder,
     "Passing over the registry key {key}: its values are damaged (a folder, not a regular file)"},
    {Kept::RegistryKey, Damage::Unreadable, "Passing over the registry key {key}: its values are damaged (Permission denied)"},
    {Kept::RegistryKey, Damage::Fifo, "Passing over the registry key {key}: its values are damaged (a FIFO, not a regular file)"},

    {Kept::SecureIpcSettings, Damage::Garbage, "Secure IPC settings: line 1 has no '='"},
    {Kept::SecureIpcSettings, Damage::Empty, "Secure IPC softphones are not served: {file} holds no key constants"},
    {Kept::SecureIpcSettings, Damage::CutOff, "Secure IPC settings: KeyConstantB must be 32 characters; ignored"},
    {Kept::SecureIpcSettings, Damage::Folder, "Secure IPC settings file ignored, a folder, not a regular file: {file}"},
    {Kept::SecureIpcSettings, Damage::Unreadable, "Secure IPC settings file could not be read: {file}: Permission denied"},
    {Kept::SecureIpcSettings, Damage::Fifo, "Secure IPC settings file ignored, a FIFO, not a regular file: {file}"},

    {Kept::CoreSettings, Damage::Garbage,
     "The settings file {file} is damaged ([json.exception.parse_error.101] parse error at line 1, column 1: "
     "syntax error while parsing value - invalid literal"},
    {Kept::CoreSettings, Damage::Empty,
     "The settings file {file} is damaged ([json.exception.parse_error.101] parse error at line 1, column 1: "
     "syntax error while parsing value - unexpected end of input"},
    {Kept::CoreSettings, Damage::CutOff,
     "The settings file {file} is damaged ([json.exception.parse_error.101] parse error at line 1, column 68: "
     "syntax error while parsing object separator - unexpected end of input"},
    {Kept::CoreSettings, Damage::WrongTypes,
     "The settings file {file} is damaged (\"DefaultSoftphone\" must be a text); set aside as {file}.damaged.1; "
     "the shipped settings hold"},
    {Kept::CoreSettings, Damage::Folder,
     "The settings file {file} is damaged (a folder, not a regular file); set aside as {file}.damaged.1; "
     "the shipped settings hold"},
    {Kept::CoreSettings, Damage::Unreadable,
     "The settings file {file} cannot be read (Permission denied); the shipped settings hold"},
    {Kept::CoreSettings, Damage::Fifo,
     "The settings file {file} is damaged (a FIFO, not a regular file); set aside as {file}.damaged.1; "
     "the shipped settings hold"},

    {Kept::SdkLog, Damage::Folder,
     "talv-sdk-host: cannot open the SDK log {file}: a folder, not a regular file; it runs without its log"},
    {Kept::SdkLog, Damage::Unreadable,
     "talv-sdk-host: cannot open the SDK log {file}: Permission denied; it runs without its log"},
    {Kept::SdkLog, Damage::Fifo,
     "talv-sdk-host: cannot open the SDK log {file}: a FIFO, not a regular file; it runs without its log"},
    {Kept::SdkLog, Damage::Device,
     "talv-sdk-host: cannot open the SDK log {file}: a character device, not a regular file; it runs without its log"},

    {Kept::TeamsStates, Damage::Garbage, "XML Load Error: {file} (Error document empty.)"},
    {Kept::TeamsStates, Damage::Empty, "XML Load Error: {file} (Error document empty.)"},
    {Kept::TeamsStates, Damage::CutOff, "XML Load Error: {file} (Error reading Attributes.)"},
    {Kept::TeamsStates, Damage::Folder, "XML Load Error: {file} (a folder, not a regular file)"},
    {Kept::TeamsStates, Damage::Unreadable, "XML Load Error: {file} (Permission denied)"},
    {Kept::TeamsStates, Damage::Fifo, "XML Load Error: {file} (a FIFO, not a regular file)"},

    {Kept::TeamsLanguage, Damage::Garbage, "Failed to parse language code file: {file} (JSON Exception: unexpected byte"},
    {Kept::TeamsLanguage, Damage::Empty, "Failed to parse language code file: {file} (JSON Exception: unexpected end of text)"},
    {Kept::TeamsLanguage, Damage::CutOff,
     "Failed to parse language code file: {file} (JSON Exception: unterminated string literal)"},
    {Kept::TeamsLanguage, Damage::Folder,
     "Language code file cannot be read: {file} (a folder, not a regular file); the language is en-us"},
    {Kept::TeamsLanguage, Damage::Unreadable,
     "Language code file cannot be read: {file} (Permission denied); the language is en-us"},
    {Kept::TeamsLanguage, Damage::Fifo,
     "Language code file cannot be read: {file} (a FIFO, not a regular file); the language is en-us"},

    {Kept::JabberStates, Damage::Garbage, "The language state map file could not be loaded: {file} (Error document empty.)"},
    {Kept::JabberStates, Damage::Empty, "The language state map file could not be loaded: {file} (Error document empty.)"},
    {Kept::JabberStates, Damage::CutOff,
     "The language state map file could not be loaded: {file} (Error reading Attributes.)"},
    {Kept::JabberStates, Damage::Folder,
     "The language state map file could not be loaded: {file} (a folder, not a regular file)"},
    {Kept::JabberStates, Damage::Unreadable, "The language state map file could not be loaded: {file} (Permission denied)"},
    {Kept::JabberStates, Damage::Fifo, "The language state map file could not be loaded: {file} (a FIFO, not a regular file)"},
};

INSTANTIATE_TEST_SUITE_P(SdkHost, KeptFilesTest, ::testing::ValuesIn(kRows), [](const auto& info) {
  return std::string(name(info.param.file)) + name(info.param.damage);
});

}  // namespace
