#include "CloudLog.h"

#include <sstream>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/StringUtil.h"
#include "platform/unicode/unicode.h"

namespace ulvor::ulvorlink::cloud {

std::shared_ptr<ILogHub> agentLogger() {
  try {
    return ICoreUtils::getLogHub();
  } catch (const std::exception&) {
    return nullptr;
  }
}

void log(const std::shared_ptr<ILogHub>& logger, int level, const std::string& context,
         const std::string& text) {
  if (logger) logger->log(level, context, text);
}

std::string unquoted(const web::json::value& value) {
  return StringUtil::stripQuotes(value.serialize());
}

web::json::value parseText(const char* text, std::size_t length) {
  return web::json::value::parse(std::string(text ? text : "", text ? length : 0));
}

std::string withoutTokenHeader(const std::string& textForm) {
  std::string out;
  std::istringstream in(textForm);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (platform::unicode::ascii_lower(std::string_view(line).substr(0, 6)) == "token:") continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

std::string withoutQuery(const std::string& url) {
  const auto cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

std::string maskPersonalDetails(const std::string& text) {
  const auto start = text.find('{');
  if (start == std::string::npos) return text;
  try {
    auto body = web::json::value::parse(text.substr(start));
    if (body.is_object()) {
      for (const char* key : {"UserDetails", "MachineDetails", "uniqueMachineID"})
        if (body.has_field(key)) body[key] = web::json::value::string("***");
    }
    return text.substr(0, start) + body.serialize();
  } catch (const std::exception&) {
    return text.substr(0, start) + "<body withheld>";
  }
}

}  // namespace ulvor::ulvorlink::cloud
