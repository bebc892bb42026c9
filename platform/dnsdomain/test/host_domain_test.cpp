/*
 * Checks the text handling of host names, parent domains and resolver files with fixed input, so
 * the results do not depend on the network or on the machine's own name.
 */
#include "platform/dnsdomain/host_domain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace ulvor::platform::dnsdomain;

TEST(HostDomain, DomainOfHostName) {
  struct Case { const char* fqdn; const char* domain; };
  // "pc." loses its final dot first and is then a single label, hence no domain.
  for (const Case c : {Case{"pc.corp.example.com", "corp.example.com"}, Case{"pc.example.com.", "example.com"},
                       Case{"pc", ""}, Case{"pc.", ""}, Case{"", ""}}) {
    EXPECT_EQ(domainOfHostName(c.fqdn), c.domain) << c.fqdn;
  }
}

TEST(HostDomain, ParentsStopAtTwoLabels) {
  EXPECT_EQ(domainAndParents("a.b.example.com"),
            (std::vector<std::string>{"a.b.example.com", "b.example.com", "example.com"}));
  EXPECT_EQ(domainAndParents("example.com."), (std::vector<std::string>{"example.com"}));
  EXPECT_TRUE(domainAndParents("localdomain").empty());
  EXPECT_TRUE(domainAndParents("").empty());
}

TEST(HostDomain, ResolverConfigurationGivesFirstDomainOrSearchEntry) {
  // The process id keeps test processes running at the same time off each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("dnsdomain-" + std::to_string(getpid()) + ".conf");
  std::ofstream(path) << "# comment\nnameserver 127.0.0.53\nsearch corp.example.com. other.example\n";
  EXPECT_EQ(resolverDomain(path), "corp.example.com");
  // Opening the file again empties it, so the earlier search line is gone.
  std::ofstream(path) << "nameserver 127.0.0.53\n";
  EXPECT_EQ(resolverDomain(path), "");
  std::filesystem::remove(path);
  // A missing file cannot be opened, so no line is read and the result is empty.
  EXPECT_EQ(resolverDomain(path), "");
}

}  // namespace
