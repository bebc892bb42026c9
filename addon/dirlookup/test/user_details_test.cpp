#include "dirlookup/user_details.h"

#include <gtest/gtest.h>

namespace {

TEST(UserDetails, FirstNameFromCommonName) {
  struct Case { const char* cn; const char* sn; const char* first; };
  for (const Case c : {Case{"Doe, John", "Doe", "John"}, Case{"John Doe", "Doe", "John"},
                       Case{" ,Doe,, Mary Ann ", "Doe", "Mary Ann"}, Case{"Doe", "Doe", ""},
                       Case{"Doe Doe", "Doe", "Doe"},
                       // the last name is not in the common name: no first name, nothing thrown
                       Case{"Smith, Jane", "Doe", ""}, Case{"doe, john", "Doe", ""}}) {
    EXPECT_EQ(ldapconnect::deriveFirstName(c.cn, c.sn), c.first) << c.cn;
  }
}

}  // namespace
