#pragma once
// A UI client written by hand over TLS 1.2 on loopback, for what a websocket library
// would hide: the certificate the server presents, and a peer that reads frames but
// never answers them (not even a close frame). Its reads block until data or the
// server's end of the connection.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cstdint>
#include <memory>
#include <string>

namespace uibridge_test {

class RawTlsClient {
 public:
  explicit RawTlsClient(std::uint16_t port) : m_context(asio::ssl::context::tls_client), m_stream(m_io, m_context) {
    SSL_CTX_set_min_proto_version(m_context.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m_context.native_handle(), TLS1_2_VERSION);
    m_stream.set_verify_mode(asio::ssl::verify_none);
    m_port = port;
    m_stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    m_stream.handshake(asio::ssl::stream_base::client);
  }

  // The DER bytes of the certificate the server presented.
  std::string peerCertificate() {
    std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(m_stream.native_handle()), &X509_free);
    if (!cert) return "";
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    std::string out(reinterpret_cast<const char*>(der), length > 0 ? static_cast<std::size_t>(length) : 0);
    OPENSSL_free(der);
    return out;
  }

  // The websocket opening handshake; true when the server switched protocols.
  bool upgrade() {
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(m_stream, asio::buffer(request));
    asio::error_code ec;
    const std::size_t n = asio::read_until(m_stream, m_buffer, "\r\n\r\n", ec);
    if (ec) return false;
    const std::string head(asio::buffers_begin(m_buffer.data()), asio::buffers_begin(m_buffer.data()) + n);
    m_buffer.consume(n);
    return head.rfind("HTTP/1.1 101", 0) == 0;
  }

  // One unmasked frame from the server; false when the connection ended first.
  bool readFrame(int& opcode, std::string& payload) {
    std::string head;
    if (!readBytes(2, head)) return false;
    opcode = static_cast<unsigned char>(head[0]) & 0x0f;
    std::uint64_t length = static_cast<unsigned char>(head[1]) & 0x7f;
    std::string extended;
    if (length == 126 || length == 127) {
      if (!readBytes(length == 126 ? 2 : 8, extended)) return false;
      length = 0;
      for (const char c : extended) length = (length << 8) | static_cast<unsigned char>(c);
    }
    return readBytes(static_cast<std::size_t>(length), payload);
  }

  void shutdown() {
    asio::error_code ec;
    m_stream.lowest_layer().close(ec);
  }

 private:
  bool readBytes(std::size_t n, std::string& out) {
    asio::error_code ec;
    if (m_buffer.size() < n) asio::read(m_stream, m_buffer, asio::transfer_at_least(n - m_buffer.size()), ec);
    if (m_buffer.size() < n) return false;
    out.assign(asio::buffers_begin(m_buffer.data()), asio::buffers_begin(m_buffer.data()) + static_cast<std::ptrdiff_t>(n));
    m_buffer.consume(n);
    return true;
  }

  asio::io_context m_io;
  asio::ssl::context m_context;
  asio::ssl::stream<asio::ip::tcp::socket> m_stream;
  asio::streambuf m_buffer;
  std::uint16_t m_port = 0;
};

}  // namespace uibridge_test
