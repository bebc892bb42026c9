/*
 * Builds the text parts of an LDAP search: escaped filter values, a naming context from a dotted
 * domain, and a filter for one user account.
 */
#include "platform/ldap/filter.h"

#include <cstdio>

namespace ulvor::platform::ldap {

std::string escapeFilterValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
      // Room for a backslash, two hex digits and the terminator: '*' becomes \2a.
      char hex[4];
      std::snprintf(hex, sizeof hex, "\\%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string domainNamingContext(std::string_view domain) {
  std::string out;
  size_t start = 0;
  while (start <= domain.size()) {
    size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    // An empty label adds nothing, so a final or doubled dot leaves no stray comma or bare "dc=".
    if (dot > start) {
      if (!out.empty()) out += ',';
      out += "dc=";
      out += domain.substr(start, dot - start);
    }
    start = dot + 1;
  }
  return out;
}

std::string userAccountFilter(std::string_view accountName) {
  return "(&(objectClass=user)(sAMAccountName=" + escapeFilterValue(accountName) + "))";
}

}  // namespace ulvor::platform::ldap
