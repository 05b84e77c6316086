/*
 * Finds a uid's home folder in passwd text by cutting one line at a time off the front and
 * splitting it at its colons.
 */
#include "scan/system/user_home.h"

#include <charconv>

namespace scan {

std::optional<std::string> HomeInPasswd(std::string_view passwd, uint32_t uid) {
  while (!passwd.empty()) {
    size_t end = passwd.find('\n');
    std::string_view line = passwd.substr(0, end);
    passwd = end == std::string_view::npos ? std::string_view() : passwd.substr(end + 1);
    std::string_view fields[7];
    size_t count = 0;
    // An empty last field is not counted: "a:x:5:5:g:/h:" gives 6, so an entry without a shell
    // still passes the check below.
    for (; count < 7 && !line.empty(); ++count) {
      size_t cut = line.find(':');
      fields[count] = line.substr(0, cut);
      line = cut == std::string_view::npos ? std::string_view() : line.substr(cut + 1);
    }
    // Fewer fields is no entry; "+" and "-" lines pull entries from NIS, which is not read here.
    if (count < 6 || fields[0].empty() || fields[0][0] == '#' || fields[0][0] == '+' ||
        fields[0][0] == '-') {
      continue;
    }
    uint32_t line_uid = 0;
    const std::string_view id = fields[2];
    auto [at, ec] = std::from_chars(id.data(), id.data() + id.size(), line_uid);
    // The whole field must be a number that fits: "10x" stops short of the end and is skipped.
    if (ec != std::errc() || at != id.data() + id.size() || id.empty()) continue;
    if (line_uid != uid) continue;
    if (fields[5].empty()) return std::nullopt;
    return std::string(fields[5]);
  }
  return std::nullopt;
}

}  // namespace scan
