/*
 * Builds a throwaway two-level certificate chain: a self-signed CA and a loopback server
 * certificate signed with the CA's key. The constructor makes the CA first, because the server
 * certificate takes its issuer name and signature from it, then writes only the CA certificate to
 * a fresh temporary folder. The destructor removes that folder, so the path from caFile() is
 * usable only while the object lives.
 */
#include "TestPki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace ulvor::ulvorlink::testing {

namespace {
EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

// Call it before X509_sign, since the signature covers the extensions. X509_add_ext stores a copy,
// which is why ext is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCert(EVP_PKEY* key, const char* cn, X509* issuer, long serial) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from one hour ago until 24 hours from now, so a slightly slow clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // A null issuer makes the certificate self-issued, as a root must be.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}
}  // namespace

TestPki::TestPki() {
  caKey_ = newKey();
  caCert_ = newCert(caKey_, "Ulvorlink Test CA", nullptr, 1);
  addExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign");
  // "hash" is computed from the certificate's public key, which newCert has already set.
  addExtension(caCert_, caCert_, NID_subject_key_identifier, "hash");
  X509_sign(caCert_, caKey_, EVP_sha256());

  serverKey_ = newKey();
  serverCert_ = newCert(serverKey_, "127.0.0.1", caCert_, 2);
  addExtension(serverCert_, caCert_, NID_basic_constraints, "CA:FALSE");
  addExtension(serverCert_, caCert_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  addExtension(serverCert_, caCert_, NID_ext_key_usage, "serverAuth");
  X509_sign(serverCert_, caKey_, EVP_sha256());

  std::string pattern = (std::filesystem::temp_directory_path() / "httpgate-pki-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern then holds the real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  caFile_ = folder_ + "/ca.pem";
  FILE* f = std::fopen(caFile_.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write the CA file");
  PEM_write_X509(f, caCert_);
  std::fclose(f);
}

TestPki::~TestPki() {
  X509_free(serverCert_);
  EVP_PKEY_free(serverKey_);
  X509_free(caCert_);
  EVP_PKEY_free(caKey_);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

// Call it before a client loads OpenSSL's default trust paths; a store already loaded does not
// change.
void TestPki::trustForThisProcess() const { setenv("SSL_CERT_FILE", caFile_.c_str(), 1); }

const TestPki& TestPki::shared() {
  static TestPki pki;
  return pki;
}

}  // namespace ulvor::ulvorlink::testing
