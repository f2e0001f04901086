#include "app/server/listen_address.h"

#include <gtest/gtest.h>

#include <string>

namespace fil {
namespace {

TEST(ListenAddressTest, ReadsHostAndPortAndKeepsLoopbackWithoutAHost) {
  struct Case {
    std::string text;
    std::string host;  // as a URL writes it; empty: refused
    unsigned port;
    bool loopback;
    bool wildcard;
  };
  const Case cases[] = {
      {":0", "127.0.0.1", 0, true, false},
      {":8080", "127.0.0.1", 8080, true, false},
      {"localhost:80", "127.0.0.1", 80, true, false},
      {"127.0.0.1:8080", "127.0.0.1", 8080, true, false},
      {"127.1.2.3:1", "127.1.2.3", 1, true, false},
      {"0.0.0.0:8080", "0.0.0.0", 8080, false, true},
      {"192.168.1.20:65535", "192.168.1.20", 65535, false, false},
      {"[::1]:8080", "[::1]", 8080, true, false},
      {"[::]:8080", "[::]", 8080, false, true},
      {"8080", "", 0, false, false},
      {":", "", 0, false, false},
      {":65536", "", 0, false, false},
      {":-1", "", 0, false, false},
      {"example.com:80", "", 0, false, false},
      {"::1:80", "", 0, false, false},
      {"[::1:80", "", 0, false, false},
      {"256.0.0.1:80", "", 0, false, false},
  };
  for (const Case& c : cases) {
    std::string problem;
    const std::optional<ListenAddress> got = ParseListenAddress(c.text, problem);
    if (c.host.empty()) {
      EXPECT_FALSE(got) << c.text;
      EXPECT_FALSE(problem.empty()) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << problem;
    EXPECT_EQ(got->Host(), c.host) << c.text;
    EXPECT_EQ(got->Port(), c.port) << c.text;
    EXPECT_EQ(got->Loopback(), c.loopback) << c.text;
    EXPECT_EQ(got->Wildcard(), c.wildcard) << c.text;
  }
}

}  // namespace
}  // namespace fil
