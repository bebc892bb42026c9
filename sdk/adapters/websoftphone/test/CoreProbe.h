#pragma once
// The recording core as the websocket end-to-end tests see it. Those tests include the
// websocket library and build as C++17, which the core's own headers do not; this face
// carries only standard types.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace websoftphone_test::core_probe {

// One recorded softphone event: the event handler's operation and its arguments as text.
using Event = std::pair<std::string, std::string>;
using Events = std::vector<Event>;

// The live session of the softphone of that name, or null. The session's record stays
// readable through the handle after the adapter deleted it.
std::shared_ptr<void> Find(const std::string& softphone);
std::size_t LiveCount();
Events EventsOf(const std::shared_ptr<void>& session);
// The softphone's info as the adapter gave it: name, brand, version.
std::vector<std::string> InfoOf(const std::shared_ptr<void>& session);

// The core's headset requests on the session's listener; false when the session is null.
bool HeadsetAvailable(const std::shared_ptr<void>& session, const std::string& id, std::int32_t vendorId,
                      std::int32_t productId);
// One of AcceptCall, HoldCall, ResumeCall, EndCall, RejectCall, OffHook, Redial.
bool Command(const std::shared_ptr<void>& session, const std::string& command, const std::string& argument);

}  // namespace websoftphone_test::core_probe
