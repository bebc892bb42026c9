#include "platform/localcert/local_certificate.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/sim/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ulvor::platform::localcert::certificateFilesExist;
using ulvor::platform::localcert::writeSelfSignedCertificate;

class LocalCertificateTest : public ::testing::Test {
 protected:
  LocalCertificateTest() {
    root = temp.path();
  }
  ulvor::platform::sim::TempFolder temp{"ulvor-localcert"};
  fs::path root;
};

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::unique_ptr<X509, decltype(&X509_free)> readCertificate(const fs::path& file) {
  std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "r"), &std::fclose);
  if (!in) throw std::runtime_error("no certificate file");
  return {PEM_read_X509(in.get(), nullptr, nullptr, nullptr), &X509_free};
}

std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> readKey(const fs::path& file) {
  std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "r"), &std::fclose);
  if (!in) throw std::runtime_error("no key file");
  return {PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free};
}

std::set<std::string> alternativeNames(X509* cert) {
  std::set<std::string> names;
  auto* list = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; list != nullptr && i < sk_GENERAL_NAME_num(list); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(list, i);
    if (name->type == GEN_DNS) {
      names.insert("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                        static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName))));
    } else if (name->type == GEN_IPADD) {
      names.insert("IP bytes:" + std::to_string(ASN1_STRING_length(name->d.iPAddress)));
    }
  }
  GENERAL_NAMES_free(list);
  return names;
}

TEST_F(LocalCertificateTest, WritesAMatchingLoopbackPairWithPrivateModes) {
  const auto folder = root / "made" / "WCW";
  writeSelfSignedCertificate(folder / "UlvorLocal.crt", folder / "UlvorLocal.key");
  ASSERT_TRUE(certificateFilesExist(folder / "UlvorLocal.crt", folder / "UlvorLocal.key"));
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder / "UlvorLocal.key"), 0600u);
  EXPECT_EQ(modeOf(folder / "UlvorLocal.crt"), 0644u);

  const auto cert = readCertificate(folder / "UlvorLocal.crt");
  const auto key = readKey(folder / "UlvorLocal.key");
  ASSERT_TRUE(cert && key);
  EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
  char group[32] = {};
  std::size_t groupLength = 0;
  ASSERT_EQ(EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength), 1);
  EXPECT_STREQ(group, "prime256v1");
  // localhost, one IPv4 and one IPv6 address.
  EXPECT_EQ(alternativeNames(cert.get()), (std::set<std::string>{"DNS:localhost", "IP bytes:4", "IP bytes:16"}));
  EXPECT_EQ(X509_check_ip_asc(cert.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_ip_asc(cert.get(), "::1", 0), 1);
  EXPECT_EQ(X509_check_host(cert.get(), "localhost", 0, 0, nullptr), 1);
}

TEST_F(LocalCertificateTest, ReplacesAnExistingPairAndKeepsAFolderThatWasThere) {
  const auto folder = root / "Secure";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));
  std::ofstream(folder / "local.crt") << "old";
  std::ofstream(folder / "local.key") << "old";
  fs::permissions(folder / "local.key", fs::perms(0644));
  writeSelfSignedCertificate(folder / "local.crt", folder / "local.key");
  EXPECT_EQ(modeOf(folder), 0755u);
  EXPECT_EQ(modeOf(folder / "local.key"), 0600u);
  const auto cert = readCertificate(folder / "local.crt");
  const auto key = readKey(folder / "local.key");
  ASSERT_TRUE(cert && key);
  EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
}

TEST_F(LocalCertificateTest, TheTwoFilesMayLiveInFoldersOfTheirOwn) {
  writeSelfSignedCertificate(root / "certs" / "a.pem", root / "keys" / "b.pem");
  EXPECT_TRUE(certificateFilesExist(root / "certs" / "a.pem", root / "keys" / "b.pem"));
  EXPECT_EQ(modeOf(root / "keys"), 0700u);
}

TEST_F(LocalCertificateTest, OneFileAloneIsNoPair) {
  std::ofstream(root / "c.crt") << "x";
  EXPECT_FALSE(certificateFilesExist(root / "c.crt", root / "c.key"));
  EXPECT_FALSE(certificateFilesExist(root / "d.crt", root / "c.crt"));
}

TEST_F(LocalCertificateTest, AFolderThatCannotBeMadeIsAnError) {
  std::ofstream(root / "file") << "x";
  EXPECT_THROW(writeSelfSignedCertificate(root / "file" / "c.crt", root / "file" / "c.key"), std::runtime_error);
}

}  // namespace
