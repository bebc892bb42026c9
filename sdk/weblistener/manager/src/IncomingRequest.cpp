#include "IncomingRequest.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>

#include "WebCallWatcher/CRestAPI.h"

namespace WebCallWatcher {
namespace {

// The most digits a Content-Length may have: any 18 fit a signed 64-bit number.
constexpr std::size_t kMaxLengthDigits = 18;

// The body's length as HTTP/1.1 takes it: digits only (no sign, no space within), and every
// Content-Length of the head the same. A head whose lengths differ would be framed one way
// here and another way by whatever stood between the client and us.
std::int64_t contentLength(const Poco::Net::HTTPRequest& head) {
  std::optional<std::int64_t> length;
  for (const auto& [name, value] : head) {
    if (Poco::icompare(name, Poco::Net::HTTPMessage::CONTENT_LENGTH) != 0) continue;
    const std::string digits = Poco::trim(value);
    if (digits.empty() || digits.size() > kMaxLengthDigits ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      throw Poco::Net::MessageException("a Content-Length that is not a number");
    const std::int64_t parsed = std::stoll(digits);
    if (length && *length != parsed) throw Poco::Net::MessageException("Content-Length headers that differ");
    length = parsed;
  }
  return length.value_or(0);
}

}  // namespace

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
    if (!_head.getChunkedTransferEncoding() && _head.hasContentLength()) length = contentLength(_head);
    _headBytes = end;
    // A body larger than any request takes is refused unread.
    _bodyBytes = length > CRestAPI::kMaxBodyBytes ? 0 : static_cast<std::size_t>(length);
    _continueWanted = _bodyBytes > 0 && _head.getExpectContinue() && _bytes.size() < _headBytes + _bodyBytes;
  } catch (const Poco::Exception&) {
    _state = State::kBadHead;
  }
}

}  // namespace WebCallWatcher
