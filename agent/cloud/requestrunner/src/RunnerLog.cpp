#include "RunnerLog.h"

#include <regex>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IocContainer.h"
#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink::runner {

std::shared_ptr<ILogHub> agentLogger() {
  try {
    return ICoreUtils::getLogHub();
  } catch (const ioc::ResolutionException&) {
    return nullptr;
  }
}

void log(const std::shared_ptr<ILogHub>& hub, int level, const std::string& context, const std::string& text) {
  if (hub) hub->log(level, context, text);
}

std::vector<web::json::value> elements(const web::json::value& value) {
  std::vector<web::json::value> out;
  if (value.is_array())
    for (const auto& v : value.as_array()) out.push_back(v);
  return out;
}

std::string urlForLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string fileNameOfUrl(const std::string& url) {
  const auto path = urlForLog(url);
  const auto slash = path.rfind('/');
  auto name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

std::string maskToken(const std::string& text) {
  static const std::regex token(R"re(("Token"\s*:\s*)"(?:[^"\\]|\\.)*")re");
  return std::regex_replace(text, token, "$1\"***\"");
}

std::string unquoted(const web::json::value& value) { return StringUtil::stripQuotes(value.serialize()); }

}  // namespace ulvor::ulvorlink::runner
