#pragma once
// A REST request as its bytes come in (decrypted, on a secure port), before anything serves
// it: its head, up to its empty line, parsed once whole, and then the body its Content-Length
// gives. The listener's loop feeds it and hands the request on only once it is whole, so that
// nothing that serves a request ever reads a socket. One thread at a time.
#include <cstddef>
#include <string>

#include <Poco/Net/HTTPRequest.h>

namespace WebCallWatcher {

// The most bytes a request head may take: a real one is a few hundred bytes.
inline constexpr std::size_t kMaxHeadBytes = 32 * 1024;

class IncomingRequest {
 public:
  enum class State {
    kPartial,      // more must come
    kWhole,        // the head, and its body, have come
    kHeadTooLong,  // no empty line within kMaxHeadBytes
    kBadHead,      // a head HTTP does not take (its Content-Length among it)
  };

  // Room for up to `most` more bytes (never past what the request may still take), to be
  // read into and then committed.
  char* prepare(std::size_t most);
  std::size_t prepared() const { return _prepared; }
  // Takes `got` of the bytes read into the prepared room.
  State commit(std::size_t got);
  // How many more bytes the request may take: 0 once it is whole or refused.
  std::size_t room() const;
  State state() const { return _state; }

  // Whether the client waits for "100 Continue" before it sends its body, which has not all
  // come; true once only.
  bool takeContinueWanted();

  // Once whole. A body larger than any request takes is not waited for: the request comes
  // with its head only, to be refused unread.
  const Poco::Net::HTTPRequest& head() const { return _head; }
  std::string body() const { return _bytes.substr(_headBytes, _bodyBytes); }

 private:
  void lookForHead();

  std::string _bytes;
  std::size_t _prepared = 0;
  // Where the search for the head's end goes on.
  std::size_t _scanned = 0;
  std::size_t _headBytes = 0;
  std::size_t _bodyBytes = 0;
  bool _continueWanted = false;
  Poco::Net::HTTPRequest _head;
  State _state = State::kPartial;
};

}  // namespace WebCallWatcher
