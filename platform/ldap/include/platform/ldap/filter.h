#pragma once
// Texts that go into LDAP requests: filter values and the naming context of a DNS domain.
#include <string>
#include <string_view>

namespace ulvor::platform::ldap {

// A value escaped for a search filter (RFC 4515): "*", "(", ")", "\" and NUL as "\xx".
std::string escapeFilterValue(std::string_view value);

// "corp.example.com" gives "dc=corp,dc=example,dc=com"; empty labels are skipped.
std::string domainNamingContext(std::string_view domain);

// The filter that finds a user object by its account name.
std::string userAccountFilter(std::string_view accountName);

}  // namespace ulvor::platform::ldap
