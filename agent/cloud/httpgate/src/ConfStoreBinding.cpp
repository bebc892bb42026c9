#include "ConfStoreBinding.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "CloudLog.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IMinizipHelper.h"
#include "platform/confstore/IConfigurationManager.h"
#include "platform/confstore/IValidatePackage.h"
#include "platform/savefile/read_file.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kLogArchiveName = "AgentLogs.zip";

}  // namespace

ConfStoreCloudView::ConfStoreCloudView(std::shared_ptr<IConfigurationManager> store) : store_(std::move(store)) {}

std::map<std::string, std::string> ConfStoreCloudView::getTenantSettings() {
  const auto values = store_->readTenantValues();
  return {values.begin(), values.end()};
}

std::string ConfStoreCloudView::createSendLogZip() {
  const std::filesystem::path folder = store_->exportAttachment();
  if (folder.empty()) return {};
  const auto archive = folder / kLogArchiveName;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == kLogArchiveName) continue;
    std::error_code kind;
    if (it->is_regular_file(kind)) {
      files.push_back(it->path());
    } else {
      // What is no regular file (a link loop, a FIFO) is no log: passed over, the rest go.
      const auto what = kind ? kind.message() : platform::savefile::notRegularFile(it->path()) + ", not a regular file";
      cloud::log(cloud::agentLogger(), 4, std::string(cloud::kNs) + "ConfStoreCloudView::createSendLogZip",
                 it->path().string() + " is passed over (" + what + "); it is not among the logs sent");
    }
  }
  if (ec) return {};
  std::sort(files.begin(), files.end());
  const auto zip = ICoreUtils::getMinizipHelper();
  for (const auto& file : files) {
    const auto name = file.filename().string();
    // A file that can't be added leaves an archive the upload would present as the
    // whole log: report no archive at all instead.
    if (zip->zipAdd(archive.c_str(), file.c_str(), name.c_str()) != 0) {
      std::filesystem::remove(archive, ec);
      return {};
    }
  }
  return files.empty() ? std::string() : archive.string();
}

void ConfStoreCloudView::deleteSendLogFolder() { store_->deleteSendLogFolder(); }

ConfStorePackageValidator::ConfStorePackageValidator(std::shared_ptr<IValidatePackage> validator)
    : validator_(std::move(validator)) {}

bool ConfStorePackageValidator::validatePackage(const std::string& path, std::string& reason,
                                                const web::json::value& packageUrls, const std::string& product) {
  return validator_->validatePackage(path, packageUrls, product, reason);
}

}  // namespace ulvor::ulvorlink
