#pragma once
// The Equinox pipe's framing, both ways: each message is one JSON text followed by one
// NUL byte, with no length and no other delimiter.
#include <string>
#include <string_view>
#include <vector>

namespace talv_sdk::equinoxbridge {

// The messages of one read, in order. An empty message (a NUL first, or after another
// NUL) ends the read; bytes after the last NUL are dropped, nothing is carried over.
std::vector<std::string> SplitPipeMessages(std::string_view bytes);

// The text as written to the pipe, with its terminating NUL.
inline std::string FramePipeMessage(std::string_view text) {
  std::string framed(text);
  framed.push_back('\0');
  return framed;
}

}  // namespace talv_sdk::equinoxbridge
