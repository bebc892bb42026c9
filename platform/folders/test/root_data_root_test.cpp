#include "platform/folders/root_data_root.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "platform/sim/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ulvor::platform::folders::whyNotRootsAlone;

constexpr uid_t kNobody = 65534;
// A folder of root's that others may enter and read, as a machine's folders are.
constexpr auto kRootsFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;

std::string nobody() {
  const passwd* entry = ::getpwuid(kNobody);
  return (entry ? std::string(entry->pw_name) + " " : std::string()) + "(uid 65534)";
}

void giveToNobody(const fs::path& path) {
  if (::lchown(path.c_str(), kNobody, kNobody) != 0) throw fs::filesystem_error("lchown", path, {errno, std::generic_category()});
}

void folderOfRoots(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, kRootsFolder, fs::perm_options::replace);
}

// `make` prepares the way below the test's folder and names the folder asked about; `why`
// tells the answer from the test's folder, empty when root may keep its data there.
struct WayCase {
  const char* name;
  std::function<fs::path(const fs::path& in)> make;
  std::function<std::string(const fs::path& in)> why;
};

TEST(RootDataRoot, RootKeepsItsDataOnlyWhereNoOtherUserCouldChangeTheWayOrWhatLiesInside) {
  const WayCase cases[] = {
      {"root's folder",
       [](const fs::path& in) {
         folderOfRoots(in / "data");
         return in / "data";
       },
       nullptr},
      {"a folder not made yet below root's",
       [](const fs::path& in) { return in / "not/made"; },
       nullptr},
      {"a folder of another user's",
       [](const fs::path& in) {
         folderOfRoots(in / "data");
         giveToNobody(in / "data");
         return in / "data";
       },
       [](const fs::path&) { return "it belongs to " + nobody(); }},
      {"root's folder that its group may write",
       [](const fs::path& in) {
         folderOfRoots(in / "data");
         fs::permissions(in / "data", fs::perms::group_write, fs::perm_options::add);
         return in / "data";
       },
       [](const fs::path&) { return std::string("group or others may write it"); }},
      {"a folder of another user's on the way, not made yet below it",
       [](const fs::path& in) {
         folderOfRoots(in / "home");
         giveToNobody(in / "home");
         return in / "home/.local/share/data";
       },
       [](const fs::path& in) { return (in / "home").string() + " belongs to " + nobody(); }},
      {"a folder others may write on the way, the nearest said",
       [](const fs::path& in) {
         folderOfRoots(in / "open/data");
         fs::permissions(in / "open", fs::perms::all, fs::perm_options::replace);
         giveToNobody(in / "open/data");
         return in / "open/data";
       },
       [](const fs::path&) { return "it belongs to " + nobody(); }},
      {"a root-owned sticky folder that all may write on the way",
       [](const fs::path& in) {
         folderOfRoots(in / "shared/data");
         fs::permissions(in / "shared", fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
         return in / "shared/data";
       },
       nullptr},
      {"a link of root's on the way to root's folder, relative",
       [](const fs::path& in) {
         folderOfRoots(in / "real/data");
         fs::create_directory_symlink("real", in / "way");
         return in / "way/data";
       },
       nullptr},
      {"a link of root's whose target lies in a folder of another user's",
       [](const fs::path& in) {
         folderOfRoots(in / "users/data");
         giveToNobody(in / "users");
         fs::create_directory_symlink(in / "users/data", in / "data");
         return in / "data";
       },
       [](const fs::path& in) { return (in / "users").string() + " belongs to " + nobody(); }},
      {"a link of another user's on the way, not followed",
       [](const fs::path& in) {
         folderOfRoots(in / "real/data");
         fs::create_directory_symlink(in / "real", in / "way");
         giveToNobody(in / "way");
         return in / "way/data";
       },
       [](const fs::path& in) { return (in / "way").string() + " is a link of " + nobody(); }},
      {"a loop of root's links",
       [](const fs::path& in) {
         fs::create_directory_symlink("b", in / "a");
         fs::create_directory_symlink("a", in / "b");
         return in / "a/data";
       },
       [](const fs::path& in) { return (in / "a").string() + " goes through too many links"; }},
      {"root's folder holding root's folders and files and a root-owned sticky folder",
       [](const fs::path& in) {
         folderOfRoots(in / "data/Ulvor/Logs");
         std::ofstream(in / "data/Ulvor/Logs/a.log") << "root's\n";
         folderOfRoots(in / "data/shared");
         fs::permissions(in / "data/shared", fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
         return in / "data";
       },
       nullptr},
      {"root's folder holding a file of another user's, deep inside",
       [](const fs::path& in) {
         folderOfRoots(in / "data/Ulvor/Ulvorlink/Config");
         std::ofstream(in / "data/Ulvor/Ulvorlink/Config/config.txt") << "";
         giveToNobody(in / "data/Ulvor/Ulvorlink/Config/config.txt");
         return in / "data";
       },
       [](const fs::path& in) {
         return (in / "data/Ulvor/Ulvorlink/Config/config.txt").string() + " belongs to " + nobody();
       }},
      {"root's folder holding a folder others may write",
       [](const fs::path& in) {
         folderOfRoots(in / "data/Ulvor");
         fs::permissions(in / "data/Ulvor", fs::perms::others_write, fs::perm_options::add);
         return in / "data";
       },
       [](const fs::path& in) { return "group or others may write " + (in / "data/Ulvor").string(); }},
      {"root's folder holding a link of another user's, not followed",
       [](const fs::path& in) {
         folderOfRoots(in / "data");
         folderOfRoots(in / "elsewhere");
         fs::create_directory_symlink(in / "elsewhere", in / "data/Ulvor");
         giveToNobody(in / "data/Ulvor");
         return in / "data";
       },
       [](const fs::path& in) { return (in / "data/Ulvor").string() + " is a link of " + nobody(); }},
      {"root's folder holding a link of root's to root's folder that holds another user's file",
       [](const fs::path& in) {
         folderOfRoots(in / "data");
         folderOfRoots(in / "elsewhere");
         std::ofstream(in / "elsewhere/kept") << "";
         giveToNobody(in / "elsewhere/kept");
         fs::create_directory_symlink(in / "elsewhere", in / "data/Ulvor");
         return in / "data";
       },
       [](const fs::path& in) { return (in / "data/Ulvor/kept").string() + " belongs to " + nobody(); }},
      {"root's folder holding a file of root's that others may write",
       [](const fs::path& in) {
         folderOfRoots(in / "data/Ulvor");
         std::ofstream(in / "data/Ulvor/settings") << "";
         fs::permissions(in / "data/Ulvor/settings", fs::perms::others_write, fs::perm_options::add);
         return in / "data";
       },
       [](const fs::path& in) { return "group or others may write " + (in / "data/Ulvor/settings").string(); }},
      {"root's folder holding root's links in a loop and to a device all may write, in its files' places",
       [](const fs::path& in) {
         folderOfRoots(in / "data");
         fs::create_symlink("/dev/null", in / "data/store");
         fs::create_symlink("b.log", in / "data/a.log");
         fs::create_symlink("a.log", in / "data/b.log");
         return in / "data";
       },
       nullptr},
      {"root's folder holding links of root's to its own folder, a loop looked through once",
       [](const fs::path& in) {
         folderOfRoots(in / "data");
         for (const char* name : {"again", "and-again"}) fs::create_directory_symlink(".", in / "data" / name);
         return in / "data";
       },
       nullptr},
      {"root's folder holding folders deeper than are looked through",
       [](const fs::path& in) {
         fs::path deep = in / "data";
         for (int depth = 0; depth <= 64; ++depth) deep /= "d";
         folderOfRoots(deep);
         return in / "data";
       },
       [](const fs::path& in) {
         fs::path deep = in / "data";
         for (int depth = 0; depth <= 64; ++depth) deep /= "d";
         return deep.string() + " lies more than 64 folders deep, more than are looked through";
       }},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "the way is root's only when root makes it";
  {
    const ulvor::platform::sim::TempFolder probe{"root-data-root"};
    if (const auto why = whyNotRootsAlone(probe.path())) GTEST_SKIP() << "the temporary folder is not root's alone: " << *why;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ulvor::platform::sim::TempFolder temp{"root-data-root"};
    // The test's folder lies in the shared temporary folder, a root-owned sticky one.
    fs::permissions(temp.path(), kRootsFolder, fs::perm_options::replace);
    const auto asked = c.make(temp.path());
    const auto why = whyNotRootsAlone(asked);
    if (!c.why) {
      EXPECT_EQ(why, std::nullopt) << *why;
    } else {
      EXPECT_EQ(why.value_or("(passes)"), c.why(temp.path()));
    }
  }
}

}  // namespace
