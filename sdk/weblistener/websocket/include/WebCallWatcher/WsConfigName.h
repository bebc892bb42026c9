#pragma once
// The two websocket configurations by name only, and how log contexts name them. Free
// of the websocket library's headers, so that code which only names a configuration
// (the web softphone adapter's call-control side) need not include them.
namespace websocketpp::config {
struct asio;
struct asio_tls;
}  // namespace websocketpp::config

namespace talv_sdk::wsadapter {

template <class Config>
struct ConfigName;
template <>
struct ConfigName<websocketpp::config::asio> {
  static constexpr const char* value = "struct websocketpp::config::asio";
};
template <>
struct ConfigName<websocketpp::config::asio_tls> {
  static constexpr const char* value = "struct websocketpp::config::asio_tls";
};

}  // namespace talv_sdk::wsadapter
