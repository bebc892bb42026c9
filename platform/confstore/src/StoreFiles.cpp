#include "StoreFiles.h"


#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/confstore/AgentException.h"
#include "platform/savefile/save_file.h"

namespace ulvor::ulvorlink::storefiles {

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeOwnerOnly(const std::filesystem::path& path, const std::string& content) {
  platform::savefile::makePrivateFolder(path.parent_path());
  try {
    platform::savefile::saveAtomically(path, content, platform::savefile::kPrivateFileMode);
  } catch (const std::system_error& e) {
    throw AgentException(e.what());
  }
}

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace ulvor::ulvorlink::storefiles
