/*
 * Runs the configuration store's cloud adapters against a real store in a temporary directory. One
 * fixture ties the store to that directory and the view to the store, so files a test writes under
 * "Logs" are what the view zips. An archive is then unpacked again to check its entries by name
 * and content, and the view's own cleanup call removes it. The package check needs no store: it
 * hashes a file on disk and compares that with the hash in an offer.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "ConfStoreBinding.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/MinizipHelper.h"
#include "TempDir.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageValidator.h"

namespace ulvor::ulvorlink {
namespace {

using testing::TempDir;

// Each digest byte becomes two lower-case digits, so byte 0x0a gives "0a" and a SHA-256 digest of
// 32 bytes gives 64 characters. The three-byte buffer holds the two digits and the terminator.
std::string sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

class ConfStoreBindingTest : public ::testing::Test {
 protected:
  void SetUp() override { ICoreUtils::ILoadCoreUtils(); }
  // Declared before the store, which takes its path, so the directory is also destroyed after the
  // store and the view.
  TempDir dir;
  std::shared_ptr<FileConfigStore> store = std::make_shared<FileConfigStore>(dir.path());
  ConfStoreCloudView view{store};
};

TEST_F(ConfStoreBindingTest, ZipsTheStoresLogsAndTheFolderGoesWithTheArchive) {
  TempDir::write(dir.path() / "Logs" / "agent.log", "alpha");
  TempDir::write(dir.path() / "Logs" / "agent.1.log", "beta");

  const auto zip = view.createSendLogZip();
  ASSERT_FALSE(zip.empty());
  ZipContents contents;
  MinizipHelper unzip;
  ASSERT_TRUE(unzip.doExtractZip(zip.c_str(), (dir.path() / "out").c_str(), contents));
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents.at("agent.log").begin()->second, "alpha");
  EXPECT_EQ(contents.at("agent.1.log").begin()->second, "beta");

  view.deleteSendLogFolder();
  EXPECT_FALSE(std::filesystem::exists(zip));
}

// What an interrupted upload left in the send-log folder that is no regular file (a link
// loop, a FIFO) is passed over: the logs still go, never waited on.
TEST_F(ConfStoreBindingTest, WhatIsNoRegularFileInTheSendLogFolderIsPassedOver) {
  TempDir::write(dir.path() / "Logs" / "agent.log", "alpha");
  const auto sendLogs = dir.path() / "SendLogs";
  std::filesystem::create_directories(sendLogs);
  std::filesystem::create_symlink("loop.log", sendLogs / "loop.log");
  ASSERT_EQ(::mkfifo((sendLogs / "fifo.log").c_str(), 0600), 0);

  const auto zip = view.createSendLogZip();
  ASSERT_FALSE(zip.empty());
  ZipContents contents;
  MinizipHelper unzip;
  ASSERT_TRUE(unzip.doExtractZip(zip.c_str(), (dir.path() / "out").c_str(), contents));
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents.at("agent.log").begin()->second, "alpha");
}

TEST_F(ConfStoreBindingTest, NoLogsGiveNoArchive) { EXPECT_EQ(view.createSendLogZip(), ""); }

TEST_F(ConfStoreBindingTest, TenantSettingsComeFromTheStore) {
  const auto settings = view.getTenantSettings();
  EXPECT_EQ(settings.count("TenantID"), 1u);  // present even before a tenant is known
}

TEST_F(ConfStoreBindingTest, PackageCheckUsesTheStoresValidator) {
  ConfStorePackageValidator validator(std::make_shared<PackageValidator>());
  const auto package = dir.path() / "fw.zip";
  // Plain text serves as the package: the check is on the file's hash, not on its being an
  // archive.
  TempDir::write(package, "firmware bytes");
  std::string reason;
  auto offer = web::json::value::object();
  offer["Hash"] = web::json::value::string(sha256Hex("firmware bytes"));
  EXPECT_TRUE(validator.validatePackage(package.string(), reason, offer, "Brevo"));
  // Only the offered hash changes while the file stays the same, so the refusal can come from
  // nothing but the mismatch.
  offer["Hash"] = web::json::value::string(sha256Hex("other bytes"));
  EXPECT_FALSE(validator.validatePackage(package.string(), reason, offer, "Brevo"));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace ulvor::ulvorlink
