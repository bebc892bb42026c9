#pragma once
// Logging and small text helpers shared by the request executor's classes.
#include <cpprest/json.h>

#include <memory>
#include <string>
#include <vector>

namespace ulvor::ulvorlink {

class ILogHub;

namespace runner {

// The agent's logger from the current container; empty when none is registered.
std::shared_ptr<ILogHub> agentLogger();
void log(const std::shared_ptr<ILogHub>& hub, int level, const std::string& context, const std::string& text);
// The elements of a JSON array; none for any other value.
std::vector<web::json::value> elements(const web::json::value& value);
// A URL for a log line: without its query and fragment, which may carry credentials.
std::string urlForLog(const std::string& url);
// The last path segment of a URL without query or fragment; empty when that is "", "."
// or "..", which name no file.
std::string fileNameOfUrl(const std::string& url);
// The answer text with the value of every "Token" member masked.
std::string maskToken(const std::string& text);
// A JSON value's text without its surrounding quotes.
std::string unquoted(const web::json::value& value);

}  // namespace runner
}  // namespace ulvor::ulvorlink
