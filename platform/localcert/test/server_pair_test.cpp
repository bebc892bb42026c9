#include "platform/localcert/server_pair.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/localcert/local_certificate.h"
#include "platform/sim/file_text.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::platform::localcert {
namespace {

namespace fs = std::filesystem;
using State = PairCheck::State;
using sim::read_text;
using sim::write_text;

class ServerPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSelfSignedCertificate(certificate, key);
    writeSelfSignedCertificate(other / "other.crt", other / "other.key");
  }
  sim::TempFolder temp{"ulvor-server-pair"};
  fs::path folder = temp.path() / "Secure";
  fs::path other = temp.path() / "other";
  fs::path certificate = folder / "local.crt";
  fs::path key = folder / "local.key";
};

struct Damage {
  const char* name;
  bool onKey;  // else on the certificate
  std::function<void(const fs::path& file, const fs::path& other)> make;
  State state;
  std::string cause;  // what the problem says after "<file>: "
};

TEST_F(ServerPairTest, APairThatDoesNotLoadNamesItsFileAndTheCause) {
  const auto cut = [](const fs::path& file, const fs::path&) {
    const auto text = read_text(file);
    write_text(file, text.substr(0, text.size() / 2));
  };
  const Damage cases[] = {
      {"garbage certificate", false, [](const fs::path& f, const fs::path&) { write_text(f, "not a certificate\n"); },
       State::Damaged, "no certificate (PEM) in it"},
      {"empty certificate", false, [](const fs::path& f, const fs::path&) { write_text(f, ""); }, State::Damaged,
       "no certificate (PEM) in it"},
      {"cut-off certificate", false, cut, State::Damaged, "no certificate (PEM) in it"},
      {"a folder as the certificate", false,
       [](const fs::path& f, const fs::path&) {
         fs::remove(f);
         fs::create_directory(f);
       },
       State::Damaged, "a folder, not a regular file"},
      {"a FIFO as the certificate", false,
       [](const fs::path& f, const fs::path&) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       },
       State::Damaged, "a FIFO, not a regular file"},
      {"/dev/zero as the key", true,
       [](const fs::path& f, const fs::path&) {
         fs::remove(f);
         fs::create_symlink("/dev/zero", f);
       },
       State::Damaged, "a character device, not a regular file"},
      {"garbage key", true, [](const fs::path& f, const fs::path&) { write_text(f, "-----BEGIN PRIVATE KEY-----\nxx\n"); },
       State::Damaged, "no private key (PEM, without a passphrase) in it"},
      {"missing key", true, [](const fs::path& f, const fs::path&) { fs::remove(f); }, State::Damaged, "missing"},
      {"another pair's key", true, [](const fs::path& f, const fs::path& o) { fs::copy_file(o / "other.key", f, fs::copy_options::overwrite_existing); },
       State::Damaged, "the key does not match the certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(folder, ec);
    writeSelfSignedCertificate(certificate, key);
    const auto& file = c.onKey ? key : certificate;
    c.make(file, other);
    const auto check = checkServerPair(certificate, key);
    EXPECT_EQ(check.state, c.state);
    EXPECT_EQ(check.problem.rfind(file.string() + ": " + c.cause, 0), 0u) << check.problem;
  }
}

TEST_F(ServerPairTest, ALoadingPairServesItsWholeChain) {
  EXPECT_TRUE(checkServerPair(certificate, key).loads());
  // A chain file: the leaf, then a certificate that signed it (here another self-signed one).
  write_text(certificate, read_text(certificate) + read_text(other / "other.crt"));
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  ASSERT_EQ(useServerPair(context.get(), certificate, key), "");
  EXPECT_EQ(SSL_CTX_check_private_key(context.get()), 1);
  STACK_OF(X509)* chain = nullptr;
  ASSERT_EQ(SSL_CTX_get0_chain_certs(context.get(), &chain), 1);
  EXPECT_EQ(chain ? sk_X509_num(chain) : 0, 1);

  std::unique_ptr<SSL, decltype(&SSL_free)> connection(SSL_new(context.get()), &SSL_free);
  EXPECT_EQ(useServerPair(connection.get(), other / "other.crt", other / "other.key"), "");
  EXPECT_EQ(SSL_check_private_key(connection.get()), 1);
}

TEST_F(ServerPairTest, WithoutEitherFileThePairIsMissingAndAnotherUsersKeyIsUnreadable) {
  fs::remove_all(folder);
  const auto check = checkServerPair(certificate, key);
  EXPECT_EQ(check.state, State::Missing);
  EXPECT_EQ(check.problem, certificate.string() + ": missing");

  writeSelfSignedCertificate(certificate, key);
  if (::geteuid() != 0) {
    fs::permissions(key, fs::perms::none, fs::perm_options::replace);
    EXPECT_EQ(checkServerPair(certificate, key).problem, key.string() + ": Permission denied");
    return;
  }
  // Root's key, 0600, as nobody sees it.
  fs::permissions(temp.path(), fs::perms::all, fs::perm_options::replace);
  fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    ::_exit(checkServerPair(certificate, key).problem == key.string() + ": Permission denied" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ServerPairTest, MakingAPairSetsADamagedOneAsideAndLeavesOneThatLoads) {
  const auto before = read_text(certificate);
  EXPECT_FALSE(makeServerPairWhenMissing(certificate, key).made);
  EXPECT_EQ(read_text(certificate), before);

  write_text(certificate, "damaged\n");
  const auto oldKey = read_text(key);
  const auto made = makeServerPairWhenMissing(certificate, key);
  EXPECT_TRUE(made.made);
  EXPECT_EQ(made.problem.rfind(certificate.string() + ": no certificate (PEM) in it", 0), 0u) << made.problem;
  EXPECT_EQ(made.setAside, (std::vector<fs::path>{folder / "local.key.damaged", folder / "local.crt.damaged"}));
  EXPECT_EQ(read_text(folder / "local.crt.damaged"), "damaged\n");
  EXPECT_EQ(read_text(folder / "local.key.damaged"), oldKey);
  EXPECT_TRUE(checkServerPair(certificate, key).loads());

  // A FIFO in the key's place goes aside too; the earlier copies stay.
  fs::remove(key);
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  const auto again = makeServerPairWhenMissing(certificate, key);
  EXPECT_EQ(again.setAside, (std::vector<fs::path>{folder / "local.key.damaged.1", folder / "local.crt.damaged.1"}));
  EXPECT_EQ(read_text(folder / "local.crt.damaged"), "damaged\n");
  EXPECT_TRUE(checkServerPair(certificate, key).loads());

  fs::remove_all(folder);
  const auto fresh = makeServerPairWhenMissing(certificate, key);
  EXPECT_TRUE(fresh.made);
  EXPECT_EQ(fresh.problem, "");
  EXPECT_TRUE(fresh.setAside.empty());
  EXPECT_TRUE(checkServerPair(certificate, key).loads());
}

}  // namespace
}  // namespace ulvor::platform::localcert
