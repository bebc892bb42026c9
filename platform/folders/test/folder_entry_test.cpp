#include "platform/folders/folder_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ulvor::platform::folders::findEntryIgnoringCase;

enum class Folder { present, missing, aFile };

struct LookupCase {
  const char* name;
  Folder folder;
  std::vector<std::string> entries;
  std::string asked;
  std::string expected;
};

class FolderEntryTest : public ::testing::TestWithParam<LookupCase> {
 protected:
  FolderEntryTest() {
    root = temp.path();
  }
  ulvor::platform::sim::TempFolder temp{"ulvor-folder-entry"};
  fs::path root;
};

TEST_P(FolderEntryTest, FindsTheNameIgnoringAsciiCase) {
  const auto& c = GetParam();
  const auto folder = root / "WCW";
  if (c.folder == Folder::present) fs::create_directory(folder);
  if (c.folder == Folder::aFile) std::ofstream(folder) << "x";
  for (const auto& entry : c.entries) std::ofstream(folder / entry) << entry;
  EXPECT_EQ(findEntryIgnoringCase(folder, c.asked), folder / c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderEntryTest,
    ::testing::Values(
        LookupCase{"Exact", Folder::present, {"UlvorLocal.crt"}, "UlvorLocal.crt", "UlvorLocal.crt"},
        LookupCase{"OtherCase", Folder::present, {"ulvorlocal.crt"}, "UlvorLocal.crt", "ulvorlocal.crt"},
        LookupCase{"AllUpper", Folder::present, {"ULVORLOCAL.KEY"}, "UlvorLocal.key", "ULVORLOCAL.KEY"},
        LookupCase{"ExactBeatsOtherCase", Folder::present, {"ULVORLOCAL.crt", "UlvorLocal.crt", "ulvorlocal.crt"},
                   "UlvorLocal.crt", "UlvorLocal.crt"},
        LookupCase{"FirstInByteOrder", Folder::present, {"ulvorlocal.crt", "ULVORLOCAL.crt", "UlvorLocal.CRT"},
                   "UlvorLocal.crt", "ULVORLOCAL.crt"},
        LookupCase{"OnlyAsciiIgnoresCase", Folder::present, {"\xC3\xA9t\xC3\xA9.crt"}, "\xC3\x89T\xC3\x89.crt",
                   "\xC3\x89T\xC3\x89.crt"},
        LookupCase{"Absent", Folder::present, {"UlvorLocal.key", "UlvorLocal.crt.old"}, "UlvorLocal.crt", "UlvorLocal.crt"},
        LookupCase{"NoFolder", Folder::missing, {}, "UlvorLocal.crt", "UlvorLocal.crt"},
        LookupCase{"FolderIsAFile", Folder::aFile, {}, "UlvorLocal.crt", "UlvorLocal.crt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
