#pragma once
// The BroadSoft client's local add-in interface: where it listens, the registration body
// and the command queries. The client decodes the percent-encoding of the queries.
#include <string>
#include <utility>
#include <vector>

namespace talv_sdk::broadsoftbridge {

inline constexpr const char* kRegistrationPath = "/connect";
inline constexpr const char* kCommandPath = "/api";
inline constexpr const char* kChannelPath = "/channel?session_id=";
inline constexpr const char* kJsonContentType = "application/json";
// The client's reason phrase for an add-in that is registered already.
inline constexpr const char* kAlreadyConnected = "Already connected";
// The process name of the client, as the process watcher reports names.
inline constexpr const char* kClientProcessName = "communicator";
inline constexpr const char* kSubscribedEvents = "ContactChanges,PresenceChanges,Calls";

std::string HttpBase(int port);       // "http://127.0.0.1:<port>"
std::string WebSocketBase(int port);  // "ws://127.0.0.1:<port>"

// The registration body: compact, members of each object in byte order of their keys.
std::string RegistrationBody();

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
// The command's query pairs in the order the client expects.
QueryPairs CommandQuery(const std::string& command, const std::string& id, const std::string& value,
                        const std::string& sessionId);
QueryPairs SubscriptionQuery(const std::string& sessionId);
// The command URL for those pairs: HTTP base, "/api?", the pairs percent-encoded.
std::string CommandUrl(int port, const QueryPairs& pairs);
// The channel URL; the session id goes in as the client gave it.
std::string ChannelUrl(const std::string& webSocketBase, const std::string& sessionId);

}  // namespace talv_sdk::broadsoftbridge
