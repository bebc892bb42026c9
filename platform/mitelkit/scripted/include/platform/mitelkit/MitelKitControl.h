#pragma once
// Tests play the softphone's engine through this: offer and withdraw engine services,
// fail a client's start, set the user's sign-in state, fire the client's events, make a
// remote call throw, and read every remote call made. Process-wide; any thread. Reset()
// brings the kit back to finding nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/mitelkit/MitelKit.h"

namespace mitel::control {

// Offers a service to every started engine (now, and to engines started later).
void OfferService(std::uint32_t serviceId, const std::string& text = "telepo-engine");
// The service goes away: a client of it hears onDisconnecting and is dropped.
void WithdrawService(std::uint32_t serviceId);
// The next client's start fails with this text (a std::runtime_error).
void FailNextClientStart(const std::string& error);
// The next client starts but has no connection: its registrations and calls throw
// "Not connected to server".
void NextClientUnconnected();
void SetSignedIn(bool signedIn);
// The remote party getRemotePartyId answers for a call ("" unless set).
void SetRemoteParty(const std::string& callId, const std::string& party);
// The next remote call of that operation ("answerCall", "getRemotePartyId", ...)
// throws a std::runtime_error with this text.
void ThrowOnNextCall(const std::string& operation, const std::string& error);

// Runs `event` with each connected client's sinks on the kit's event thread and returns
// once it has run. False when no connected client has that sink.
bool FireCallState(const std::function<void(remoting::CallStateEventsIf&)>& event);
bool FireLifecycle(const std::function<void(remoting::CallLifecycleEventsIf&)>& event);
bool FireEngine(const std::function<void(remoting::EngineEventsIf&)>& event);

// Every remote call made, as "operation argument" ("answerCall c1", "setSystemMicMuted 1").
std::vector<std::string> RemoteCalls();
// The identity of the last start: "type apiKey vendorId vendorName clientId clientName".
std::string LastStartIdentity();
// Engines started and not yet stopped; connected clients.
int RunningEngines();
int ConnectedClients();
// Waits (bounded) until `done` holds; for states the engine's thread reaches later.
bool WaitUntil(const std::function<bool()>& done);

void Reset();

}  // namespace mitel::control
