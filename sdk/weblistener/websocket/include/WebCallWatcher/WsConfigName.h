#pragma once
// The two websocket configurations by name only, and how log contexts name them. Free
// of the websocket library's headers, so that code which only names a configuration
// (the web softphone adapter's call-control side) need not include them.
namespace talv_sdk::wsadapter {

struct PlainConfig;
struct TlsConfig;

// Log contexts name each by the websocket library's configuration it refines.
template <class Config>
struct ConfigName;
template <>
struct ConfigName<PlainConfig> {
  static constexpr const char* value = "struct websocketpp::config::asio";
};
template <>
struct ConfigName<TlsConfig> {
  static constexpr const char* value = "struct websocketpp::config::asio_tls";
};

}  // namespace talv_sdk::wsadapter
