#include "platform/localcert/server_pair.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include <memory>
#include <mutex>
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
int addChain(SSL_CTX* c, X509* x) { return static_cast<int>(SSL_CTX_add1_chain_cert(c, x)); }
int addChain(SSL* s, X509* x) { return static_cast<int>(SSL_add1_chain_cert(s, x)); }
int useKey(SSL_CTX* c, EVP_PKEY* k) { return SSL_CTX_use_PrivateKey(c, k); }
int useKey(SSL* s, EVP_PKEY* k) { return SSL_use_PrivateKey(s, k); }

// A pair read and checked: the leaf, the rest of its chain and the key, or why not.
struct LoadedPair {
  Chain chain;
  Key key;
  std::string problem;
  bool missing = false;  // neither file is there
};

LoadedPair loadPair(const fs::path& certificateFile, const fs::path& keyFile) {
  LoadedPair pair;
  const auto certificateText = readPem(certificateFile);
  const auto keyText = readPem(keyFile);
  pair.missing = certificateText.missing && keyText.missing;
  pair.problem = !certificateText.problem.empty() ? certificateText.problem : keyText.problem;
  if (pair.problem.empty()) pair.problem = parseChain(certificateFile, certificateText.text, pair.chain);
  if (pair.problem.empty()) pair.problem = parseKey(keyFile, keyText.text, pair.key);
  if (pair.problem.empty() && X509_check_private_key(pair.chain.leaf.get(), pair.key.get()) != 1) {
    ERR_clear_error();
    pair.problem = keyFile.string() + ": the key does not match the certificate " + certificateFile.string();
  }
  return pair;
}

// Puts a pair that loaded on the target, which takes references of its own.
template <class Target>
std::string applyPair(Target* target, const LoadedPair& pair, const fs::path& certificateFile,
                      const fs::path& keyFile) {
  if (useCertificate(target, pair.chain.leaf.get()) != 1 || clearChain(target) != 1)
    return certificateFile.string() + ": the certificate cannot be served" + openSslReason();
  for (const auto& next : pair.chain.rest) {
    if (addChain(target, next.get()) != 1)
      return certificateFile.string() + ": a certificate of its chain cannot be served" + openSslReason();
  }
  if (useKey(target, pair.key.get()) != 1) return keyFile.string() + ": the key cannot be served" + openSslReason();
  return {};
}

template <class Target>
std::string usePair(Target* target, const fs::path& certificateFile, const fs::path& keyFile, bool& missing) {
  const auto pair = loadPair(certificateFile, keyFile);
  missing = pair.missing;
  if (!pair.problem.empty()) return pair.problem;
  return applyPair(target, pair, certificateFile, keyFile);
}

// What a file of the pair is on disk: the link itself and what it leads to. Any change to a
// file's content, owner, mode or links moves its change time.
struct FileState {
  int error = 0;  // of the stat of what the path leads to
  struct stat atPath {};
  struct stat ledTo {};

  static FileState of(const fs::path& path) {
    FileState state;
    if (::lstat(path.c_str(), &state.atPath) != 0) state.atPath = {};
    if (::stat(path.c_str(), &state.ledTo) != 0) {
      state.error = errno;
      state.ledTo = {};
    }
    return state;
  }

  bool operator==(const FileState& other) const {
    return error == other.error && same(atPath, other.atPath) && same(ledTo, other.ledTo);
  }

  // Changed before `moment`: a change after it, however soon, is then told apart by its time.
  bool settledBefore(const timespec& moment) const {
    return before(atPath.st_ctim, moment) && before(ledTo.st_ctim, moment);
  }

 private:
  static bool same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_nlink == b.st_nlink &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
  }
  static bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  }
};

}  // namespace

struct PairRead {
  std::mutex mutex;
  // Whether what was read (a pair that loaded) may stand for the files while they stay as
  // they were seen.
  bool kept = false;
  fs::path certificateFile;
  fs::path keyFile;
  FileState certificateState;
  FileState keyState;
  LoadedPair pair;
};

namespace {

// The pair as it stands on disk, read again only when a file of it changed. The clock the
// file system stamps its changes with is the coarse one: a file whose change time is not
// before the moment its read began may change again within the same tick unseen, so such a
// read is taken for this handshake only.
std::string takePair(PairRead& read, SSL* connection, const fs::path& certificateFile, const fs::path& keyFile) {
  std::lock_guard lock(read.mutex);
  timespec began{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &began);
  auto certificateState = FileState::of(certificateFile);
  auto keyState = FileState::of(keyFile);
  if (!read.kept || read.certificateFile != certificateFile || read.keyFile != keyFile ||
      !(read.certificateState == certificateState) || !(read.keyState == keyState)) {
    read.pair = loadPair(certificateFile, keyFile);
    // A pair that does not load is read again at the next hello: what kept it from loading
    // may pass without a change to its files (no descriptor left, a folder not yet readable).
    read.kept = read.pair.problem.empty() && certificateState.settledBefore(began) && keyState.settledBefore(began);
    read.certificateFile = certificateFile;
    read.keyFile = keyFile;
    read.certificateState = std::move(certificateState);
    read.keyState = std::move(keyState);
  }
  if (!read.pair.problem.empty()) return read.pair.problem;
  return applyPair(connection, read.pair, certificateFile, keyFile);
}

int usePairAtHello(SSL* connection, void* argument) {
  const auto* pair = static_cast<const PairAtHello*>(argument);
  const auto problem = pair->lastRead ? takePair(*pair->lastRead, connection, pair->certificateFile, pair->keyFile)
                                      : useServerPair(connection, pair->certificateFile, pair->keyFile);
  if (problem.empty()) return 1;
  // The handshake then fails with OpenSSL's own reason, not with what the load left.
  ERR_clear_error();
  if (pair->onProblem) pair->onProblem(problem);
  return 0;
}

}  // namespace

std::shared_ptr<PairRead> newPairRead() { return std::make_shared<PairRead>(); }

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
