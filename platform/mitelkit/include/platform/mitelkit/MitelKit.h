#pragma once
// Our own form of the Mitel engine RPC kit ("mitel-eng-rpc"): the engine that finds the
// softphone's engine services on this machine and connects a client to the one its
// listener accepts, the client's three event channels and its call service.
//
// No Mitel engine runs here, so the kit finds no service: an engine started on its own
// never calls its listener. The scripted kit (scripted/, tests only) plays the
// softphone's engine.
//
// What a caller can rely on
// - The engine factory gives a new engine. setEventsListener hands the engine a listener,
//   which it owns: it deletes the listener a new one replaces and the one it holds when
//   it is destroyed.
// - Every IMitelEngineEvents callback arrives through the messages of the thread that
//   called start (at a window of the kit's own, platform/winmsg), so that thread
//   dispatches its messages until stop. For each service found: shouldConnect; when it
//   returns true, a client is made and started with the identity, then onConnected. A
//   standard exception on that way (the client's start, or one thrown inside
//   onConnected) is reported through onConnectionError with its text. When a service
//   that has a client goes away: onDisconnecting, then the client is stopped and
//   dropped.
// - stop (on the starting thread) ends looking; every client is stopped and dropped
//   without further listener calls.
// - A client owns the sinks registered with it and calls them on the kit's event thread.
//   Registering, isSignedIn and every call-service operation throw std::runtime_error
//   "Not connected to server" when the client has no connection. A stopped client never
//   calls a sink again, and stopping waits out a call in progress.
#include <cstdint>
#include <memory>
#include <string>

namespace mitel {

namespace remoting {

enum class ClientType : std::int32_t {};

class EngineEventsIf {
 public:
  virtual ~EngineEventsIf() = default;
  virtual void onSigningIn() = 0;
  virtual void onSigningInFailed(const std::string& reason) = 0;
  virtual void onSignedIn() = 0;
  virtual void onSigningOut(const std::string& reason) = 0;
  virtual void onSignedOut(const std::string& reason) = 0;
};

class CallStateEventsIf {
 public:
  virtual ~CallStateEventsIf() = default;
  virtual void onConnecting(const std::string& callId) = 0;
  virtual void onCalling(const std::string& callId) = 0;
  virtual void onRinging(const std::string& callId) = 0;
  virtual void onBusy(const std::string& callId) = 0;
  virtual void onDeclined(const std::string& callId) = 0;
  virtual void onFailed(const std::string& callId, std::int32_t failureCode, const std::string& reason) = 0;
  virtual void onConnected(const std::string& callId) = 0;
  virtual void onOnHold(const std::string& callId) = 0;
  virtual void onHolding(const std::string& callId) = 0;
  virtual void onResuming(const std::string& callId) = 0;
  virtual void onIdle(const std::string& callId) = 0;
  virtual void onDisconnecting(const std::string& callId) = 0;
  virtual void onDisconnected(const std::string& callId) = 0;
  virtual void onDeclining(const std::string& callId) = 0;
  virtual void onRemoteHold(const std::string& callId) = 0;
  virtual void onTransferring(const std::string& callId) = 0;
  virtual void onBlindTransferring(const std::string& callId) = 0;
  virtual void onTerminated(const std::string& callId) = 0;
  virtual void onCallStateChanged(const std::string& callId, std::int32_t state) = 0;
  virtual void onSystemMicMuteChanged(bool muted) = 0;
};

class CallLifecycleEventsIf {
 public:
  virtual ~CallLifecycleEventsIf() = default;
  virtual void onCallCreated(const std::string& callId) = 0;
  virtual void onCallTerminated(const std::string& callId) = 0;
};

}  // namespace remoting

class MitelClient;

// The client's remote call service: one blocking remote call each.
class CallService {
 public:
  virtual ~CallService() = default;
  virtual void answerCall(const std::string& callId) = 0;
  virtual void declineCall(const std::string& callId) = 0;
  virtual void hangupCall(const std::string& callId) = 0;
  virtual void holdCall(const std::string& callId) = 0;
  virtual void resumeCall(const std::string& callId) = 0;
  virtual void placeCall(const std::string& number) = 0;
  virtual void setSystemMicMuted(bool muted) = 0;
  virtual std::string getRemotePartyId(const std::string& callId) = 0;
};

class MitelClient {
 public:
  virtual ~MitelClient() = default;
  virtual void registerCallStateEventsListener(std::unique_ptr<remoting::CallStateEventsIf> listener) = 0;
  virtual void registerCallLifecycleEventsListener(std::unique_ptr<remoting::CallLifecycleEventsIf> listener) = 0;
  virtual void registerEngineEventsListener(std::unique_ptr<remoting::EngineEventsIf> listener) = 0;
  virtual bool isSignedIn() = 0;
  virtual std::shared_ptr<CallService> callService() = 0;
};

class IMitelEngineEvents {
 public:
  virtual ~IMitelEngineEvents() = default;
  virtual bool shouldConnect(std::uint32_t serviceId, const std::string& service) = 0;
  virtual void onConnected(std::uint32_t serviceId, const std::shared_ptr<MitelClient>& client) = 0;
  virtual void onConnectionError(std::uint32_t serviceId, const std::string& error) = 0;
  virtual void onDisconnecting(std::uint32_t serviceId) = 0;
};

class MitelEngine {
 public:
  virtual ~MitelEngine() = default;
  // The engine owns the listener (none: nullptr).
  virtual void setEventsListener(IMitelEngineEvents* listener) = 0;
  virtual void start(remoting::ClientType clientType, const std::string& apiKey, const std::string& vendorId,
                     const std::string& vendorName, const std::string& clientId, const std::string& clientName) = 0;
  virtual void stop() = 0;
};

// The engine factory.
std::shared_ptr<MitelEngine> createMitelEngine();

}  // namespace mitel
