/*
 * Connects to a Bluetooth service through BlueZ: an SDP query finds the RFCOMM channel of the
 * service class, then a socket is connected to that channel. The factory gives out a connector
 * only when an RFCOMM socket can be opened. The connector remembers a channel once found, while
 * each attempt makes its own socket, which the caller collects with take_socket() after a success.
 */
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/bluetooth/sdp_session.h"
#include "platform/rfcomm/connector.h"

namespace ulvor::platform::rfcomm {

namespace {

using fdio::errno_code;

// BlueZ does not tell the negotiated RFCOMM frame size on the socket. The stream
// carries frames of any size, so this is only how much one receive asks for.
constexpr uint32_t kRfcommReadSize = 1024;

// {1, 2, 3, 4, 5, 6} becomes {6, 5, 4, 3, 2, 1}.
bdaddr_t to_bdaddr(const bd_address_t& a) {
  bdaddr_t b{};
  // bdaddr_t holds the least significant byte first.
  std::reverse_copy(a.begin(), a.end(), b.b);
  return b;
}

// The RFCOMM channel of the first SDP record of the service class.
std::error_code find_channel(const bd_address_t& device, const uuid128_t& service, uint8_t& channel) {
  bdaddr_t any{};
  bdaddr_t target = to_bdaddr(device);
  sdp_session_t* session = bluetooth::connect_sdp_session(any, target, SDP_RETRY_IF_BUSY);
  // The fallback matters when errno is 0: an error code of 0 means success, and the caller would
  // go on with channel 0.
  if (!session) return errno_code(errno ? errno : EHOSTDOWN);
  uuid_t uuid;
  sdp_uuid128_create(&uuid, service.data());
  // A range holds the first attribute id in its high 16 bits and the last in its low 16, so this
  // asks for 0x0000 to 0xFFFF. The lists keep pointers to uuid and range, which must outlive the
  // search.
  uint32_t range = 0x0000FFFF;
  sdp_list_t* search = sdp_list_append(nullptr, &uuid);
  sdp_list_t* attributes = sdp_list_append(nullptr, &range);
  sdp_list_t* records = nullptr;
  std::error_code result = errno_code(ENOENT);
  if (sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attributes, &records) == 0) {
    for (sdp_list_t* r = records; r; r = r->next) {
      auto* record = static_cast<sdp_record_t*>(r->data);
      sdp_list_t* protos = nullptr;
      // A set result also means "still looking". Once a channel is found it is clear, and later
      // records are only freed.
      if (result && sdp_get_access_protos(record, &protos) == 0) {
        const int ch = sdp_get_proto_port(protos, RFCOMM_UUID);
        // RFCOMM server channels run from 1 to 30. A record without a usable one is passed over,
        // leaving ENOENT if no other fits.
        if (ch > 0 && ch <= 30) {
          channel = static_cast<uint8_t>(ch);
          result.clear();
        }
        // protos is a list of lists, so the inner lists go before the outer one.
        for (sdp_list_t* p = protos; p; p = p->next) sdp_list_free(static_cast<sdp_list_t*>(p->data), nullptr);
        sdp_list_free(protos, nullptr);
      }
      sdp_record_free(record);
    }
    sdp_list_free(records, nullptr);
  } else {
    result = errno_code(errno ? errno : EIO);
  }
  sdp_list_free(search, nullptr);
  sdp_list_free(attributes, nullptr);
  bluetooth::close_sdp_session(session);
  return result;
}

class BluezConnector final : public Connector {
 public:
  BluezConnector(const bd_address_t& device, const uuid128_t& service) : device_(device), service_(service) {}

  connect_result_t connect(std::chrono::milliseconds timeout) override {
    // Drops a socket nobody collected, so that take_socket() gives nothing after a failed attempt.
    socket_.reset();
    if (!channel_) {
      uint8_t ch = 0;
      if (auto e = find_channel(device_, service_, ch)) return {connect_stage_e::refused, e};
      channel_ = ch;
    }
    const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0) return {connect_stage_e::request_failed, errno_code(errno)};
    // From here the descriptor belongs to s, which closes it if the connect fails.
    auto s = std::make_unique<StreamSocket>(fd, kRfcommReadSize);
    sockaddr_rc address{};
    address.rc_family = AF_BLUETOOTH;
    address.rc_bdaddr = to_bdaddr(device_);
    address.rc_channel = *channel_;
    auto r = s->connect(reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout);
    if (r.stage == connect_stage_e::connected) socket_ = std::move(s);
    return r;
  }

  std::unique_ptr<StreamSocket> take_socket() override { return std::move(socket_); }

 private:
  const bd_address_t device_;
  const uuid128_t service_;
  std::optional<uint8_t> channel_;
  std::unique_ptr<StreamSocket> socket_;
};

}  // namespace

std::unique_ptr<Connector> make_bluez_connector(const bd_address_t& device, const uuid128_t& service,
                                                std::error_code& error) {
  const int probe = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
  if (probe < 0) {
    error = errno_code(errno);
    return nullptr;
  }
  ::close(probe);
  error.clear();
  return std::make_unique<BluezConnector>(device, service);
}

}  // namespace ulvor::platform::rfcomm
