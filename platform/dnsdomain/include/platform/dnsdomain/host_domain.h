#pragma once
// The DNS domain this computer belongs to, in place of the Windows primary-domain
// information: the part after the first label of the host's fully qualified name,
// else the first "domain" or "search" entry of the resolver configuration.
// Safe from any thread; asks the resolver on every call.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::platform::dnsdomain {

// Empty when the host has no DNS domain.
std::string hostDnsDomain();

// The domain part of a fully qualified host name ("pc.corp.example.com" gives
// "corp.example.com"); empty for a single label.
std::string domainOfHostName(std::string_view fqdn);

// The first "domain" or "search" entry of a resolver configuration file; empty if none.
std::string resolverDomain(const std::filesystem::path& resolvConf);

// A domain and its parents down to two labels: "a.b.c.d" gives "a.b.c.d", "b.c.d", "c.d".
std::vector<std::string> domainAndParents(std::string_view domain);

}  // namespace ulvor::platform::dnsdomain
