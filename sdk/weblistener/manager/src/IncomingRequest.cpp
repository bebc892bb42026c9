#include "IncomingRequest.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include "WebCallWatcher/CRestAPI.h"

namespace WebCallWatcher {

char* IncomingRequest::prepare(std::size_t most) {
  _prepared = std::min(most, room());
  _bytes.resize(_bytes.size() + _prepared);
  return _bytes.data() + _bytes.size() - _prepared;
}

IncomingRequest::State IncomingRequest::commit(std::size_t got) {
  _bytes.resize(_bytes.size() - _prepared + std::min(got, _prepared));
  _prepared = 0;
  if (_state != State::kPartial) return _state;
  if (_headBytes == 0) lookForHead();
  if (_state == State::kPartial && _headBytes != 0 && _bytes.size() >= _headBytes + _bodyBytes) _state = State::kWhole;
  return _state;
}

std::size_t IncomingRequest::room() const {
  if (_state != State::kPartial) return 0;
  const std::size_t most = _headBytes == 0 ? kMaxHeadBytes : _headBytes + _bodyBytes;
  return most - (_bytes.size() - _prepared);
}

bool IncomingRequest::takeContinueWanted() { return std::exchange(_continueWanted, false); }

void IncomingRequest::lookForHead() {
  // Empty lines before a request line are passed over, as HTTP's parsers do; the head ends at
  // its first empty line, where a bare LF ends a line as CRLF does.
  std::size_t start = 0;
  while (start < _bytes.size() && (_bytes[start] == '\r' || _bytes[start] == '\n')) ++start;
  std::size_t end = std::string::npos;
  // The last line end looked at: one whose next line has not come yet is looked at again.
  std::size_t last = std::string::npos;
  for (std::size_t at = _bytes.find('\n', std::max(start, _scanned)); at != std::string::npos;
       at = _bytes.find('\n', at + 1)) {
    last = at;
    if (at + 1 < _bytes.size() && _bytes[at + 1] == '\n') {
      end = at + 2;
      break;
    }
    if (at + 2 < _bytes.size() && _bytes[at + 1] == '\r' && _bytes[at + 2] == '\n') {
      end = at + 3;
      break;
    }
  }
  if (end == std::string::npos) {
    _scanned = last != std::string::npos ? last : std::max(start, _bytes.size());
    if (_bytes.size() >= kMaxHeadBytes) _state = State::kHeadTooLong;
    return;
  }
  try {
    std::istringstream head(_bytes.substr(0, end));
    _head.read(head);
    std::int64_t length = 0;
    if (!_head.getChunkedTransferEncoding() && _head.hasContentLength()) length = _head.getContentLength64();
    if (length < 0) throw Poco::Net::MessageException("negative Content-Length");
    _headBytes = end;
    // A body larger than any request takes is refused unread.
    _bodyBytes = length > CRestAPI::kMaxBodyBytes ? 0 : static_cast<std::size_t>(length);
    _continueWanted = _bodyBytes > 0 && _head.getExpectContinue() && _bytes.size() < _headBytes + _bodyBytes;
  } catch (const Poco::Exception&) {
    _state = State::kBadHead;
  }
}

}  // namespace WebCallWatcher
