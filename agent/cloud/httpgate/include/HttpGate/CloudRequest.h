#pragma once
// The request frame every cloud endpoint shares: a prepared http_request and a copy of
// the request model. getRequest clears the headers, sets the JSON body from the model's
// toJSON (with the further arguments) and adds the agent token as "Token". Lives on the
// stack of one endpoint call.
#include <cpprest/http_msg.h>
#include <cpprest/json.h>

#include <string>
#include <utility>
#include <vector>

namespace ulvor::ulvorlink {

// Sets a text body with its content type. The body goes in as bytes: the library's
// string bodies view a char buffer as a byte buffer, which is undefined behaviour.
inline void setBodyText(web::http::http_request& request, const std::string& text, const char* contentType) {
  request.headers().set_content_type(contentType);
  request.set_body(std::vector<unsigned char>(text.begin(), text.end()));
}

template <class Model>
class CloudRequest {
 public:
  CloudRequest() = default;
  explicit CloudRequest(Model model) : model(std::move(model)) {}

  template <class... Args>
  web::http::http_request getRequest(const std::string& token, Args&&... args) {
    request.headers().clear();
    const web::json::value body = model.toJSON(std::forward<Args>(args)...);
    request.headers().set_content_type("application/json");
    request.headers().add("Token", token);
    setBodyText(request, body.serialize(), "application/json");
    return request;
  }

  web::http::http_request request;
  Model model;
};

// A JSON request without the agent token (the registration and the voice-prompt query):
// the headers are left as they are, only the body and its content type are set.
inline web::http::http_request untokenedJsonRequest(web::http::http_request request, const web::json::value& body) {
  setBodyText(request, body.serialize(), "application/json");
  return request;
}

}  // namespace ulvor::ulvorlink
