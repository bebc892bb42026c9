#include "platform/localcert/tls_close.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "platform/localcert/local_certificate.h"
#include "platform/sim/temp_folder.h"

namespace {

using ulvor::platform::localcert::closeWithoutAwaitingThePeer;
using ulvor::platform::localcert::writeSelfSignedCertificate;

using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using Connection = std::unique_ptr<SSL, decltype(&SSL_free)>;

// A local server's TLS 1.2 connection and a client's, joined by an in-memory pair of BIOs
// and past their handshake.
class TlsCloseTest : public ::testing::Test {
 protected:
  TlsCloseTest() {
    const auto certificate = temp.path() / "local.crt";
    const auto key = temp.path() / "local.key";
    writeSelfSignedCertificate(certificate, key);
    SSL_CTX_set_min_proto_version(serverContext.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(serverContext.get(), TLS1_2_VERSION);
    SSL_CTX_use_certificate_chain_file(serverContext.get(), certificate.c_str());
    SSL_CTX_use_PrivateKey_file(serverContext.get(), key.c_str(), SSL_FILETYPE_PEM);
  }

  void connect() {
    server.reset(SSL_new(serverContext.get()));
    client.reset(SSL_new(clientContext.get()));
    BIO* serverEnd = nullptr;
    BIO* clientEnd = nullptr;
    ASSERT_EQ(BIO_new_bio_pair(&serverEnd, 0, &clientEnd, 0), 1);
    SSL_set_bio(server.get(), serverEnd, serverEnd);
    SSL_set_bio(client.get(), clientEnd, clientEnd);
    SSL_set_accept_state(server.get());
    SSL_set_connect_state(client.get());
    bool serverDone = false;
    bool clientDone = false;
    for (int round = 0; round < 10 && !(serverDone && clientDone); ++round) {
      clientDone = clientDone || SSL_do_handshake(client.get()) == 1;
      serverDone = serverDone || SSL_do_handshake(server.get()) == 1;
    }
    ASSERT_TRUE(serverDone && clientDone);
  }

  ulvor::platform::sim::TempFolder temp{"ulvor-tlsclose"};
  Context serverContext{SSL_CTX_new(TLS_server_method()), &SSL_CTX_free};
  Context clientContext{SSL_CTX_new(TLS_client_method()), &SSL_CTX_free};
  Connection server{nullptr, &SSL_free};
  Connection client{nullptr, &SSL_free};
};

// The server's close is complete as soon as its close_notify is written: the peer, which
// has not answered, still receives a proper close.
TEST_F(TlsCloseTest, TheServersCloseEndsWithoutAwaitingThePeers) {
  closeWithoutAwaitingThePeer(serverContext.get());
  connect();
  EXPECT_EQ(SSL_get_shutdown(server.get()), 0);
  EXPECT_EQ(SSL_shutdown(server.get()), 1);
  char byte = 0;
  EXPECT_EQ(SSL_read(client.get(), &byte, 1), 0);
  EXPECT_EQ(SSL_get_error(client.get(), 0), SSL_ERROR_ZERO_RETURN);
}

// Data before the close passes as ever, and a close the peer starts is answered as ever.
TEST_F(TlsCloseTest, DataAndThePeersOwnCloseAreUntouched) {
  closeWithoutAwaitingThePeer(serverContext.get());
  connect();
  ASSERT_EQ(SSL_write(client.get(), "ping", 4), 4);
  char text[4] = {};
  ASSERT_EQ(SSL_read(server.get(), text, sizeof text), 4);
  EXPECT_EQ(std::string(text, sizeof text), "ping");
  EXPECT_EQ(SSL_get_shutdown(server.get()), 0);
  EXPECT_EQ(SSL_shutdown(client.get()), 0);
  EXPECT_EQ(SSL_read(server.get(), text, sizeof text), 0);
  EXPECT_EQ(SSL_get_error(server.get(), 0), SSL_ERROR_ZERO_RETURN);
  EXPECT_EQ(SSL_shutdown(server.get()), 1);
  EXPECT_EQ(SSL_shutdown(client.get()), 1);
}

}  // namespace
