#pragma once

// Whether a Windows program of ours may run under the system's active code page.

#include <optional>
#include <string>

namespace app {

/// The code page the Win32 file layer needs as the active one: with it the ...A functions take and
/// give UTF-8, so names pass through the scan as the same bytes as on POSIX.
inline constexpr unsigned kUtf8CodePage = 65001;

/// Why a program cannot run under the active code page `code_page`, said to the user in their
/// language; none under UTF-8. Windows honours the manifest's UTF-8 from Windows 10 version 1903
/// on.
std::optional<std::string> CodePageProblem(unsigned code_page);

}  // namespace app
