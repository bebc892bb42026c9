#include "dirlookup/bypass.h"

#include <gtest/gtest.h>

namespace {

using ldapconnect::isProxyBypassed;

TEST(Bypass, Cases) {
  struct Case { const char* list; const char* url; bool bypassed; };
  const Case cases[] = {
      // a star, a dot and a domain; an address prefix, a dot and a star
      {"*.corp.example;10.20.*", "http://intranet.corp.example/x", true},
      {"*.corp.example;10.20.*", "http://10.20.30.40/", true},
      {"*.corp.example;10.20.*", "http://www.example.org/", false},
      // the reduced entries are plain substrings: anything holding them bypasses
      {"*.corp.example;10.20.*", "http://www.example.org/?q=corp.example", true},
      {"*.corp.example;10.20.*", "http://110.20.1.1/", true},
      // a single entry without ";"
      {"corp.example", "http://a.corp.example/", true},
      {"corp.example", "http://a.example/", false},
      // case: the URL and the entry are lowered
      {"CORP.Example", "HTTP://A.CORP.EXAMPLE/", true},
      // an empty entry between separators is held by every URL; a trailing ";" adds none
      {"a.example;;b.example", "http://z.example/", true},
      {"a.example;", "http://z.example/", false},
      // "*" alone and "<local>" as the UI writes them
      {"*", "http://z.example/", true},
      {"<local>", "http://z/", false},
      // a star in the middle takes the character before it and what follows (up to 42)
      {"abc*def", "http://xab/", true},
      {"abc*def", "http://xa/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isProxyBypassed(c.list, c.url), c.bypassed) << c.list << " / " << c.url;
}

}  // namespace
