#pragma once
// The bound on what the cloud client reads of an answer it keeps in memory: every answer it
// parses (each posted request's, the device whitelist's) is read through an AnswerLimit. Past
// the bound the transfer stops, its connection is closed and the answer fails as a broken
// transfer does, so that a cloud that keeps sending never makes the agent hold all of it.
// Package downloads stream to their file and are not read through it. One object per
// request, on the thread that waits for the answer. The transport bounds every answer's head
// (kCloudHeadLimit) and, for an answer read through an AnswerLimit, what it reads of the whole
// answer at the connection (the two bounds together), so that a head without end or a chunk
// declared past the bound is cut off as it comes too.
#include <cpprest/http_msg.h>
#include <pplx/pplxtasks.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace ulvor::ulvorlink {

// Far above the largest answer of the cloud contract (an update list runs to kilobytes), far
// below what would strain the agent's memory.
inline constexpr std::uint64_t kCloudAnswerLimit = 16 * 1024 * 1024;
// The bound on an answer's head, its status line and header lines: far above any head of the
// cloud contract (a few hundred bytes).
inline constexpr std::uint64_t kCloudHeadLimit = 64 * 1024;

class AnswerLimit {
 public:
  // Bounds the answer to request, before it is sent.
  explicit AnswerLimit(web::http::http_request& request);

  // Waits for the whole answer of the sent request. Throws web::http::http_exception for an
  // answer whose body passes the bound (its Content-Length says so, or its bytes do), as for
  // a failed transfer; under a Content-Length past the bound no more than one read is taken.
  web::http::http_response whole(const pplx::task<web::http::http_response>& pending) const;

  // For the transport: the mark of the AnswerLimit that bounds request, which refuses the
  // answer once set; null for a request no AnswerLimit bounds (a package download).
  static std::shared_ptr<std::atomic<bool>> refusalOf(const web::http::http_request& request);

 private:
  // The request's progress handler.
  struct Progress {
    std::shared_ptr<std::atomic<bool>> refused;
    void operator()(web::http::message_direction::direction direction, utility::size64_t bytes) const;
  };

  // Set once the answer's head is refused, so that its transfer ends at its next read.
  std::shared_ptr<std::atomic<bool>> refused_;
};

}  // namespace ulvor::ulvorlink
