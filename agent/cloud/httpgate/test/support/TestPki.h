#pragma once
// A certificate authority and a server certificate for 127.0.0.1 and localhost, made
// afresh for each test program with OpenSSL. The CA's certificate is written to a file;
// trustForThisProcess points OpenSSL's default trust file (SSL_CERT_FILE) at it, so
// clients that verify certificates the standard way accept the loopback server and only
// it.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace ulvor::ulvorlink::testing {

class TestPki {
 public:
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  X509* serverCertificate() const { return serverCert_; }
  EVP_PKEY* serverKey() const { return serverKey_; }
  const std::string& caFile() const { return caFile_; }
  void trustForThisProcess() const;

  // The one PKI of the process, made on first use.
  static const TestPki& shared();

 private:
  EVP_PKEY* caKey_ = nullptr;
  X509* caCert_ = nullptr;
  EVP_PKEY* serverKey_ = nullptr;
  X509* serverCert_ = nullptr;
  std::string folder_;
  std::string caFile_;
};

}  // namespace ulvor::ulvorlink::testing
