/*
 * Checks the exact text the LDAP helpers build, for plain input and for input holding filter
 * syntax or empty labels.
 */
#include "platform/ldap/filter.h"

#include <gtest/gtest.h>

namespace {

using namespace ulvor::platform::ldap;

TEST(LdapFilter, AccountNameCannotChangeTheFilter) {
  // name is a std::string so that the last case can carry a NUL inside it, which a C string would
  // end at.
  struct Case { std::string name; const char* filter; };
  for (const Case& c : {Case{"jdoe", "(&(objectClass=user)(sAMAccountName=jdoe))"},
                        Case{"*", "(&(objectClass=user)(sAMAccountName=\\2a))"},
                        Case{"x)(cn=*", "(&(objectClass=user)(sAMAccountName=x\\29\\28cn=\\2a))"},
                        Case{"a\\b", "(&(objectClass=user)(sAMAccountName=a\\5cb))"},
                        Case{std::string("a\0b", 3), "(&(objectClass=user)(sAMAccountName=a\\00b))"}}) {
    EXPECT_EQ(userAccountFilter(c.name), c.filter);
  }
}

TEST(LdapFilter, NamingContextOfDomain) {
  EXPECT_EQ(domainNamingContext("corp.example.com"), "dc=corp,dc=example,dc=com");
  // The final dot leaves an empty last label, which is skipped.
  EXPECT_EQ(domainNamingContext("example.com."), "dc=example,dc=com");
  EXPECT_EQ(domainNamingContext("local"), "dc=local");
  EXPECT_EQ(domainNamingContext(""), "");
}

}  // namespace
