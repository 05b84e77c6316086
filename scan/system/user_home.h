#pragma once

// The user's home folder, where the journal is kept, from the system's user database.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scan {

/// Where a static program reads the user database: it cannot load the system's own modules.
inline constexpr const char* kPasswdFile = "/etc/passwd";

/// The home folder on uid's line of a passwd file's text ("name:password:uid:gid:gecos:home:
/// shell" a line), the first such line as the C library's own reading takes it; none when no
/// whole line names uid, or its home is empty.
std::optional<std::string> HomeInPasswd(std::string_view passwd, uint32_t uid);

/// The home folder the user database gives for the real user; none when it gives none.
std::optional<std::string> UserHome();

}  // namespace scan
