#include "HttpGate/AnswerLimit.h"

#include <string>

namespace ulvor::ulvorlink {

namespace {
std::string overLimit() {
  return "The answer is longer than " + std::to_string(kCloudAnswerLimit) +
         " bytes, the bound on what the agent reads of a cloud answer; reading stopped";
}
}  // namespace

AnswerLimit::AnswerLimit(web::http::http_request& request) : refused_(std::make_shared<std::atomic<bool>>(false)) {
  request.set_progress_handler(Progress{refused_});
}

// The transport calls this before it keeps each further part of the body (with the bytes kept
// so far, or with those and the chunk it has just read). An exception thrown here makes it stop
// reading, close the connection and fail the answer with that exception.
void AnswerLimit::Progress::operator()(web::http::message_direction::direction direction,
                                       utility::size64_t bytes) const {
  if (direction != web::http::message_direction::download) return;
  if (bytes > kCloudAnswerLimit || refused->load()) throw web::http::http_exception(overLimit());
}

std::shared_ptr<std::atomic<bool>> AnswerLimit::refusalOf(const web::http::http_request& request) {
  const auto& handler = request._get_impl()->_progress_handler();
  const auto* progress = handler ? handler->target<Progress>() : nullptr;
  return progress ? progress->refused : nullptr;
}

web::http::http_response AnswerLimit::whole(const pplx::task<web::http::http_response>& pending) const {
  auto response = pending.get();
  // A declared length past the bound ends the transfer at its next read (or, should nothing
  // more come, at the request's time-out); the answer fails with that, naming the bound.
  if (response.headers().content_length() > kCloudAnswerLimit) refused_->store(true);
  try {
    return response.content_ready().get();
  } catch (const web::http::http_exception&) {
    if (refused_->load()) throw web::http::http_exception(overLimit());
    throw;
  }
}

}  // namespace ulvor::ulvorlink
