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
#include "platform/savefile/walk_folder.h"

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
  // What is no regular file there is no log: passed over, the rest go.
  ec = platform::savefile::walkRegularFiles(
      folder, {.about = [](const std::filesystem::path& file) { return file.filename() != kLogArchiveName; },
               .onFile = [&](const std::filesystem::path& file) { files.push_back(file); },
               .onPassedOver =
                   [](const std::string& line) {
                     cloud::log(cloud::agentLogger(), 4,
                                std::string(cloud::kNs) + "ConfStoreCloudView::createSendLogZip", line);
                   },
               .consequence = "it is not among the logs sent"});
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
