/*
 * Checks HomeInPasswd, which finds the home folder for a user id in passwd text handed to it, so
 * no account of the machine matters.
 */
#include "scan/system/user_home.h"

#include <gtest/gtest.h>

namespace scan_test {
namespace {

TEST(UserHomeTest, HomeInPasswd) {
  // Comment and "+" lines are passed over, and the first proper entry wins: 1000 gives /home/anne,
  // not /home/second. An empty or absent home field gives no value.
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "# a comment:x:1000:1000::/nowhere:/bin/sh\n"
      "+nis:x:1000:1000::/nis:/bin/sh\n"
      "anne:x:1000:1000:Anne,,,:/home/anne:/bin/sh\n"
      "twice:x:1000:1000::/home/second:/bin/sh\n"
      "nohome:x:1001:1001:::/bin/sh\n"
      "short:x:1002:1002\n"
      "odd:x:10o3:1003::/home/odd:/bin/sh\n"
      "big:x:4294967294:1::/home/big:/bin/sh\n"
      "last:x:1004:1004::/home/last";  // no line end
  // Neither 1003 nor 10 is odd's: "10o3" is no number, not 10 followed by junk.
  struct Case {
    // Unsigned, because 4294967294 does not fit a signed 32-bit integer.
    uint32_t uid;
    std::optional<std::string> home;
  } cases[] = {
      {0, "/root"},         {1000, "/home/anne"}, {1001, std::nullopt},
      {1002, std::nullopt}, {1003, std::nullopt}, {4294967294u, "/home/big"},
      {1004, "/home/last"}, {4242, std::nullopt}, {10, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(scan::HomeInPasswd(passwd, c.uid), c.home);
  }
  EXPECT_EQ(scan::HomeInPasswd("", 0), std::nullopt);
  EXPECT_EQ(scan::HomeInPasswd("a:x:5:5::/h\r\n", 5), "/h\r") << "bytes as they stand";
}

}  // namespace
}  // namespace scan_test
