/*
 * Makes a P-256 key and a self-signed certificate for it in memory, turns both into PEM text, and
 * only then touches the disk. A failure while generating or signing therefore leaves existing
 * files as they were. The writing half stages both texts beside their targets, renames them into
 * place and syncs the folders. OpenSSL objects are held by owning pointers, so an exception at any
 * step frees them.
 */
#include "platform/localcert/local_certificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "platform/savefile/save_file.h"

namespace ulvor::platform::localcert {
namespace {

// Put in the certificate whatever commonName the caller gives, which goes into the subject only.
constexpr const char* kSubjectAltNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kKeyMode = 0600;
constexpr mode_t kCertificateMode = 0644;

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};

void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("Cannot make the certificate: ") + step);
}

void addExtension(X509* cert, int nid, const char* value) {
  // The context names cert as both issuer and subject, since it signs itself, and has no
  // configuration database for the value to refer to.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext adds a copy, at the end for -1, so ext still frees its own.
  check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

// The one line a failure says: the folder and the cause.
[[noreturn]] void failIn(const std::filesystem::path& folder, const std::string& cause) {
  throw std::runtime_error("Cannot make the certificate in " + folder.string() + ": " + cause);
}

// A folder that already exists keeps its mode. After creating a nested path, chmod sets the mode
// of the last folder only.
void makeFolder(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  std::filesystem::create_directories(folder, ec);
  if (ec) failIn(folder, ec.message());
  ::chmod(folder.c_str(), kFolderMode);
}

// A bare file name has no parent path; "." gives the later steps a folder to sync and to name in
// an error.
std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The name a file of the new pair is written under before the pair takes its place; one an
// interrupted run left is a stale temporary that the savefile layer's tidying removes.
std::filesystem::path stagedName(const std::filesystem::path& file) {
  // Being in the target's own folder keeps the rename within one file system, and the process id
  // keeps two processes from staging under one name. For process 41, "a.key" is staged as
  // "a.key.tmp.41".
  return file.string() + ".tmp." + std::to_string(::getpid());
}

// Both files are written whole under their staged names first and then renamed into place,
// the key first: a failure on the way (a full disk) leaves no part of the new pair, and the
// key is never readable by others, not even for a moment.
void writePair(const std::filesystem::path& certificateFile, const std::string& certificateText,
               const std::filesystem::path& keyFile, const std::string& keyText) {
  namespace savefile = platform::savefile;
  savefile::removeStaleTemporaries(keyFile);
  savefile::removeStaleTemporaries(certificateFile);
  makeFolder(folderOf(keyFile));
  makeFolder(folderOf(certificateFile));
  const auto stagedKey = stagedName(keyFile);
  const auto stagedCertificate = stagedName(certificateFile);
  // Results are ignored because either name may not exist: not yet written, or already renamed.
  const auto dropStaged = [&] {
    ::unlink(stagedKey.c_str());
    ::unlink(stagedCertificate.c_str());
  };
  const std::pair<const std::filesystem::path*, const std::string*> steps[] = {{&keyFile, &keyText},
                                                                               {&certificateFile, &certificateText}};
  for (const auto& [file, text] : steps) {
    try {
      savefile::saveAtomically(stagedName(*file), *text, file == &keyFile ? kKeyMode : kCertificateMode);
    } catch (const std::system_error& e) {
      dropStaged();
      failIn(folderOf(*file), e.code().message());
    }
  }
  if (std::rename(stagedKey.c_str(), keyFile.c_str()) != 0) {
    // Kept before dropStaged, whose unlink calls may overwrite errno.
    const int error = errno;
    dropStaged();
    failIn(folderOf(keyFile), std::strerror(error));
  }
  if (std::rename(stagedCertificate.c_str(), certificateFile.c_str()) != 0) {
    const int error = errno;
    ::unlink(keyFile.c_str());
    dropStaged();
    failIn(folderOf(certificateFile), std::strerror(error));
  }
  // Syncing the folders makes the renames themselves last through a power loss, not just the
  // files' contents.
  for (const auto& folder : {folderOf(keyFile), folderOf(certificateFile)}) {
    try {
      savefile::syncFolder(folder);
    } catch (const std::system_error& e) {
      failIn(folder, e.code().message());
    }
  }
}

// Runs one PEM writer against a memory BIO. The bytes belong to the BIO, so they are copied into
// the string before it is freed.
template <typename Write>
std::string pem(Write write) {
  std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
  check(bio && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

void writeSelfSignedCertificate(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile,
                                const std::string& commonName, int validDays) {
  std::unique_ptr<EVP_PKEY, Free> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  std::unique_ptr<X509, Free> cert(X509_new());
  check(cert != nullptr, "certificate");
  // X.509 counts versions from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit keeps the serial below 2^127, so its DER form needs no leading zero byte:
  // a first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr), &BN_free);
  check(bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial");
  // Starting a minute in the past lets a client whose clock runs slightly behind accept the
  // certificate at once.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  // Widened before multiplying, so that a 64-bit long holds day counts an int product would
  // overflow on. 825 days give 71,280,000 seconds from now.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(validDays) * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  // Points into cert, which keeps ownership. The entry must be added before the name is copied to
  // the issuer, as the two have to be equal in a self-signed certificate.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  addExtension(cert.get(), NID_subject_alt_name, kSubjectAltNames);
  // As its own issuer the certificate is marked a CA that may sign certificates, while
  // digitalSignature covers the server's signature in the TLS handshake.
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, hence the test for more than zero.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  const std::string certText = pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
  const std::string keyText = pem([&](BIO* b) {
    // No cipher and no passphrase: the key is stored unencrypted, so a server can load it
    // unattended, and its file mode is what limits who reads it.
    return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  writePair(certificateFile, certText, keyFile, keyText);
}

bool certificateFilesExist(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile) {
  // With an error code, a path that cannot be examined counts as absent instead of throwing. The
  // contents are not looked at.
  std::error_code ec;
  return std::filesystem::exists(certificateFile, ec) && std::filesystem::exists(keyFile, ec);
}

}  // namespace ulvor::platform::localcert
