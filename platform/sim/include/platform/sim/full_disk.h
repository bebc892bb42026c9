#pragma once
// One of our programs started with one of its folders on a full disk: a small tmpfs mounted
// over the folder in a mount namespace of the program's own and filled before the program
// starts, so that its every write there fails with "No space left on device". What the
// folder holds once the program has ended is written to a listing file, read back by
// listing(). Root mounts in a mount namespace alone; a user mounts through a user namespace
// whose root it is and runs the program as itself again in one nested inside it. The
// program's standard error joins its standard output. Header only, on PlatformSim.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/child_program.h"
#include "platform/sim/file_text.h"

namespace ulvor::platform::sim {

// The full disk: one tmpfs this large, all of it taken by a filler file.
inline constexpr const char* kFullDiskOptions = "size=64k";
inline constexpr const char* kFullDiskFiller = "filler";

class ProgramOnAFullDisk {
 public:
  // The folder must exist; the listing file's folder must be writable by `user` (or by the
  // caller when it runs the program itself).
  ProgramOnAFullDisk(const std::string& path, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, const std::filesystem::path& listing,
                     const std::map<std::string, std::string>& variables,
                     std::optional<ChildProgram::user_t> user = std::nullopt)
      : listing_(listing) {
    const bool root = ::geteuid() == 0 && !user;
    const std::string uid = std::to_string(user ? user->uid : ::geteuid());
    const std::string gid = std::to_string(user ? user->gid : ::getegid());
    const std::string run =
        root ? "\"$@\"" : "unshare --user --map-user=" + uid + " --map-group=" + gid + " -- \"$@\"";
    const std::string script = std::string("mount -t tmpfs -o ") + kFullDiskOptions + " tmpfs \"$1\" || exit 120\n" +
                               "head -c 1048576 /dev/zero > \"$1/" + kFullDiskFiller + "\" 2>/dev/null\n" +
                               "folder=$1; listing=$2; shift 2\n" + run +
                               "\ncode=$?\nls -A \"$folder\" > \"$listing\"\nexit $code\n";
    std::vector<std::string> unshare =
        root ? std::vector<std::string>{"--mount"} : std::vector<std::string>{"--user", "--map-root-user", "--mount"};
    for (const auto& a : {std::string("--"), std::string("/bin/sh"), std::string("-c"), script, std::string("sh"),
                          folder.string(), listing.string(), path})
      unshare.push_back(a);
    unshare.insert(unshare.end(), arguments.begin(), arguments.end());
    program_ = std::make_unique<ChildProgram>("/usr/bin/unshare", unshare, variables, user,
                                              ChildProgram::errors_t::joined);
  }

  // Its output holds its standard error's lines too.
  ChildProgram& program() { return *program_; }
  // What the folder held once the program ended, one name a line ("filler\n" when the
  // program left nothing there).
  std::string listing() const { return read_text(listing_); }

 private:
  std::filesystem::path listing_;
  std::unique_ptr<ChildProgram> program_;
};

}  // namespace ulvor::platform::sim
