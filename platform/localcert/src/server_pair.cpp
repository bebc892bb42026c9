#include "platform/localcert/server_pair.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/localcert/local_certificate.h"
#include "platform/savefile/read_file.h"

namespace ulvor::platform::localcert {
namespace {

namespace fs = std::filesystem;
namespace savefile = platform::savefile;

struct Free {
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
using Bio = std::unique_ptr<BIO, Free>;
using Certificate = std::unique_ptr<X509, Free>;
using Key = std::unique_ptr<EVP_PKEY, Free>;

// A key with a passphrase is not ours to unlock: without this, OpenSSL would ask for one on
// the terminal and wait.
int noPassphrase(char*, int, int, void*) { return 0; }

// OpenSSL's reason for the last failure, in brackets, and its queue cleared.
std::string openSslReason() {
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
  return reason ? std::string(" (") + reason + ")" : std::string();
}

struct Pem {
  std::string text;
  std::string problem;
  bool missing = false;
};

Pem readPem(const fs::path& file) {
  auto read = savefile::readKeptFile(file, kMaxPemFileSize);
  Pem pem;
  switch (read.outcome) {
    case savefile::KeptFile::Outcome::Read:
      pem.text = std::move(read.content);
      break;
    case savefile::KeptFile::Outcome::Missing:
      pem.missing = true;
      pem.problem = file.string() + ": missing";
      break;
    default:
      pem.problem = file.string() + ": " + read.reason;
  }
  return pem;
}

Bio memoryOf(const std::string& text) { return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size()))); }

// The leaf certificate and the rest of the chain, in file order.
struct Chain {
  Certificate leaf;
  std::vector<Certificate> rest;
};

std::string parseChain(const fs::path& file, const std::string& text, Chain& chain) {
  ERR_clear_error();
  auto bio = memoryOf(text);
  chain.leaf.reset(bio ? PEM_read_bio_X509_AUX(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
  if (!chain.leaf) return file.string() + ": no certificate (PEM) in it" + openSslReason();
  while (Certificate next{PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr)}) chain.rest.push_back(std::move(next));
  // The end of the file reads as "no start line"; anything else is a damaged certificate.
  const unsigned long error = ERR_peek_last_error();
  if (error != 0 && !(ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE))
    return file.string() + ": a damaged certificate in its chain" + openSslReason();
  ERR_clear_error();
  return {};
}

std::string parseKey(const fs::path& file, const std::string& text, Key& key) {
  ERR_clear_error();
  auto bio = memoryOf(text);
  key.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
  if (!key) return file.string() + ": no private key (PEM, without a passphrase) in it" + openSslReason();
  ERR_clear_error();
  return {};
}

// The calls that put a pair on a context or on one connection.
int useCertificate(SSL_CTX* c, X509* x) { return SSL_CTX_use_certificate(c, x); }
int useCertificate(SSL* s, X509* x) { return SSL_use_certificate(s, x); }
int clearChain(SSL_CTX* c) { return static_cast<int>(SSL_CTX_clear_chain_certs(c)); }
int clearChain(SSL* s) { return static_cast<int>(SSL_clear_chain_certs(s)); }
int addChain(SSL_CTX* c, X509* x) { return static_cast<int>(SSL_CTX_add0_chain_cert(c, x)); }
int addChain(SSL* s, X509* x) { return static_cast<int>(SSL_add0_chain_cert(s, x)); }
int useKey(SSL_CTX* c, EVP_PKEY* k) { return SSL_CTX_use_PrivateKey(c, k); }
int useKey(SSL* s, EVP_PKEY* k) { return SSL_use_PrivateKey(s, k); }

template <class Target>
std::string usePair(Target* target, const fs::path& certificateFile, const fs::path& keyFile, bool& missing) {
  const auto certificateText = readPem(certificateFile);
  const auto keyText = readPem(keyFile);
  missing = certificateText.missing && keyText.missing;
  if (!certificateText.problem.empty()) return certificateText.problem;
  if (!keyText.problem.empty()) return keyText.problem;
  Chain chain;
  if (auto problem = parseChain(certificateFile, certificateText.text, chain); !problem.empty()) return problem;
  Key key;
  if (auto problem = parseKey(keyFile, keyText.text, key); !problem.empty()) return problem;
  if (X509_check_private_key(chain.leaf.get(), key.get()) != 1) {
    ERR_clear_error();
    return keyFile.string() + ": the key does not match the certificate " + certificateFile.string();
  }
  if (useCertificate(target, chain.leaf.get()) != 1 || clearChain(target) != 1)
    return certificateFile.string() + ": the certificate cannot be served" + openSslReason();
  for (auto& next : chain.rest) {
    if (addChain(target, next.get()) != 1)
      return certificateFile.string() + ": a certificate of its chain cannot be served" + openSslReason();
    (void)next.release();  // the target owns it now
  }
  if (useKey(target, key.get()) != 1) return keyFile.string() + ": the key cannot be served" + openSslReason();
  return {};
}

int usePairAtHello(SSL* connection, void* argument) {
  const auto* pair = static_cast<const PairAtHello*>(argument);
  const auto problem = useServerPair(connection, pair->certificateFile, pair->keyFile);
  if (problem.empty()) return 1;
  // The handshake then fails with OpenSSL's own reason, not with what the load left.
  ERR_clear_error();
  if (pair->onProblem) pair->onProblem(problem);
  return 0;
}

}  // namespace

void readPairAtHello(SSL_CTX* context, const PairAtHello* pair) {
  SSL_CTX_set_cert_cb(context, &usePairAtHello, const_cast<PairAtHello*>(pair));
}

std::string useServerPair(SSL_CTX* context, const fs::path& certificateFile, const fs::path& keyFile) {
  bool missing = false;
  return usePair(context, certificateFile, keyFile, missing);
}

std::string useServerPair(SSL* connection, const fs::path& certificateFile, const fs::path& keyFile) {
  bool missing = false;
  return usePair(connection, certificateFile, keyFile, missing);
}

PairCheck checkServerPair(const fs::path& certificateFile, const fs::path& keyFile) {
  std::unique_ptr<SSL_CTX, Free> scratch(SSL_CTX_new(TLS_server_method()));
  PairCheck check;
  if (!scratch) {
    check.state = PairCheck::State::Damaged;
    check.problem = "no TLS context" + openSslReason();
    return check;
  }
  bool missing = false;
  check.problem = usePair(scratch.get(), certificateFile, keyFile, missing);
  check.state = check.problem.empty() ? PairCheck::State::Loads
                : missing            ? PairCheck::State::Missing
                                     : PairCheck::State::Damaged;
  return check;
}

PairMade makeServerPairWhenMissing(const fs::path& certificateFile, const fs::path& keyFile) {
  PairMade result;
  const auto check = checkServerPair(certificateFile, keyFile);
  if (check.loads()) return result;
  if (check.state == PairCheck::State::Damaged) result.problem = check.problem;
  for (const auto& file : {keyFile, certificateFile}) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    try {
      result.setAside.push_back(savefile::setAside(file));
    } catch (const std::system_error& e) {
      throw std::runtime_error("Cannot make the certificate in " + file.parent_path().string() + ": " +
                               e.code().message() + " (setting " + file.filename().string() + " aside)");
    }
  }
  writeSelfSignedCertificate(certificateFile, keyFile);
  result.made = true;
  return result;
}

}  // namespace ulvor::platform::localcert
