/*
 * Builds the key and certificate in memory, signs the certificate with that key and only then
 * writes the files; a failed check throws std::runtime_error naming its step.
 */
#pragma once
// A self-signed P-256 certificate for 127.0.0.1 and its key, written as the two PEM
// files a TLS server of the SDK reads.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace sdk_test {

inline void writeTestCertificate(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile) {
  const auto check = [](bool ok, const char* step) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + step);
  };
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  check(key != nullptr, "key");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  check(cert != nullptr, "certificate");
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Offsets are seconds from now: valid from a minute ago, which tolerates a slightly slow clock,
  // until a day ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // Signed after every field is set, since the signature covers them; success returns the
  // signature's length, not 1.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");
  // Only the certificate's folder is made here; a different one for the key must already exist.
  std::filesystem::create_directories(certificateFile.parent_path());
  std::unique_ptr<FILE, decltype(&std::fclose)> certOut(std::fopen(certificateFile.c_str(), "w"), &std::fclose);
  check(certOut && PEM_write_X509(certOut.get(), cert.get()) == 1, "write certificate");
  std::unique_ptr<FILE, decltype(&std::fclose)> keyOut(std::fopen(keyFile.c_str(), "w"), &std::fclose);
  // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
  check(keyOut && PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
}

}  // namespace sdk_test
