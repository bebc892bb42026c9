#pragma once
// Logging and JSON helpers shared by the cloud client's sources.
#include <cpprest/json.h>

#include <memory>
#include <string>

#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink::cloud {

inline constexpr const char* kNs = "ulvor::ulvorlink::";

// The agent logger of the current container, or empty when there is none (a line to an
// empty logger is dropped).
std::shared_ptr<ILogHub> agentLogger();
void log(const std::shared_ptr<ILogHub>& logger, int level, const std::string& context,
         const std::string& text);

// The value serialised, with one leading and one trailing double quote removed: a
// string gives its text, a number its digits.
std::string unquoted(const web::json::value& value);

// The text parsed as JSON (UTF-8 is the library's own text on this platform).
web::json::value parseText(const char* text, std::size_t length);

// Renders an HTTP message's text form for a log line: any "Token" header line is left
// out, so the agent token never reaches a log.
std::string withoutTokenHeader(const std::string& textForm);

// The URL with its query and fragment left out: download URLs may carry signed
// credentials in their query.
std::string withoutQuery(const std::string& url);

// The text with the personal members of a registration or user-details body
// ("UserDetails", "MachineDetails", "uniqueMachineID") replaced by "***". The JSON
// starts at the text's first '{'; a body that does not parse is withheld whole.
std::string maskPersonalDetails(const std::string& text);

}  // namespace ulvor::ulvorlink::cloud
