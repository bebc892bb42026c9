#include "StoreFiles.h"

#include <system_error>
#include <utility>

#include "platform/confstore/AgentException.h"
#include "platform/savefile/kept_notices.h"
#include "platform/savefile/read_file.h"
#include "platform/savefile/save_file.h"

namespace ulvor::ulvorlink::storefiles {
namespace {

namespace sf = platform::savefile;

}  // namespace

void setAsideDamaged(const std::filesystem::path& path, const std::string& reason, const std::string& fallback) {
  sf::tellKeptFileNotice(sf::setAsideSaying(path, reason) + "; " + fallback);
}

std::optional<std::string> readOrSetAside(const std::filesystem::path& path, std::size_t limit,
                                          const std::string& fallback) {
  auto file = sf::readKeptFile(path, limit);
  switch (file.outcome) {
    case sf::KeptFile::Outcome::Read:
      return std::move(file.content);
    case sf::KeptFile::Outcome::Missing:
      return std::nullopt;
    case sf::KeptFile::Outcome::Unreadable:
      sf::tellKeptFileNotice(sf::whyNotRead(path, file) + "; " + fallback);
      return std::nullopt;
    case sf::KeptFile::Outcome::Damaged:
      setAsideDamaged(path, file.reason, fallback);
      return std::nullopt;
  }
  return std::nullopt;
}

void writeOwnerOnly(const std::filesystem::path& path, const std::string& content) {
  sf::makePrivateFolder(path.parent_path());
  try {
    sf::saveAtomically(path, content, sf::kPrivateFileMode);
  } catch (const std::system_error& e) {
    throw AgentException(e.what());
  }
}

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace ulvor::ulvorlink::storefiles
