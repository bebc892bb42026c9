#include "platform/savefile/walk_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/temp_folder.h"
#include "socket_file.h"

namespace ulvor::platform::savefile {
namespace {

namespace fs = std::filesystem;
using testsupport::bindSocket;

void write(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

struct Entry {
  const char* name;
  std::function<void(const fs::path&)> make;  // makes what stands at the folder's entry of that name
  // What the walk says of it after "<path> is passed over (", empty when it hands the file on.
  const char* passedOver;
};

// Every kind of thing that can stand in a folder, side by side: the regular files (and a link
// to one) are handed on, each other thing is said once in the one wording and never opened,
// so that a FIFO without a writer holds nothing up.
TEST(WalkRegularFiles, HandsOnTheRegularFilesAndSaysWhatElseStandsThere) {
  const Entry entries[] = {
      {"file.log", [](const fs::path& p) { write(p, "x"); }, ""},
      {"empty.log", [](const fs::path& p) { write(p, ""); }, ""},
      {"linked.log",
       [](const fs::path& p) {
         write(p.parent_path().parent_path() / "target.log", "x");
         fs::create_symlink(p.parent_path().parent_path() / "target.log", p);
       },
       ""},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "a folder, not a regular file"},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"socket", bindSocket, "a socket, not a regular file"},
      {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       "a character device, not a regular file"},
      {"loop",
       [](const fs::path& p) {
         fs::create_symlink(p.filename().string() + ".back", p);
         fs::create_symlink(p.filename(), p.string() + ".back");
       },
       "Too many levels of symbolic links"},
      {"dangling", [](const fs::path& p) { fs::create_symlink(p.string() + ".gone", p); }, "a link to no file"},
  };
  sim::TempFolder temp;
  const auto folder = temp.path() / "walked";
  fs::create_directory(folder);
  for (const auto& entry : entries) entry.make(folder / entry.name);

  std::vector<std::string> files;
  std::vector<std::string> lines;
  const auto ec =
      walkRegularFiles(folder, {.about = [](const fs::path& p) { return p.extension() != ".back"; },
                                .onFile = [&](const fs::path& p) { files.push_back(p.filename().string()); },
                                .onPassedOver = [&](const std::string& line) { lines.push_back(line); },
                                .consequence = "it is not taken"});
  EXPECT_FALSE(ec) << ec.message();

  std::vector<std::string> expectedFiles;
  std::vector<std::string> expectedLines;
  for (const auto& entry : entries) {
    if (*entry.passedOver == '\0')
      expectedFiles.emplace_back(entry.name);
    else
      expectedLines.push_back((folder / entry.name).string() + " is passed over (" + entry.passedOver +
                              "); it is not taken");
  }
  for (auto* list : {&files, &lines, &expectedFiles, &expectedLines}) std::sort(list->begin(), list->end());
  EXPECT_EQ(files, expectedFiles);
  EXPECT_EQ(lines, expectedLines);
}

// A folder that cannot be read is the walk's error; nothing is handed on or said.
TEST(WalkRegularFiles, AFolderThatCannotBeReadIsTheWalksError) {
  sim::TempFolder temp;
  bool called = false;
  const auto ec = walkRegularFiles(
      temp.path() / "missing",
      {.onFile = [&](const fs::path&) { called = true; }, .onPassedOver = [&](const std::string&) { called = true; }});
  EXPECT_TRUE(ec);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace ulvor::platform::savefile
