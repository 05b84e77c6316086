#pragma once

// The few system facts the commands need about where they run, one twin per system.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace app {

/// Why the commands cannot run on this system, said to the user; none where they can. On Windows,
/// an active code page other than UTF-8 (a system older than Windows 10 version 1903).
std::optional<std::string> EncodingProblem();

/// Writes UTF-8 text to a standard stream (stdout, stderr): on a console as the characters it
/// shows right whatever its code page, to a file or a pipe as the UTF-8 bytes they are.
void Write(std::FILE* stream, std::string_view text);

/// Write, the text formatted as printf formats it.
[[gnu::format(gnu_printf, 2, 3)]] void Print(std::FILE* stream, const char* format, ...);

/// Writes one line to standard error, readable on a console whatever its code page.
void PrintErrorLine(std::string_view text);

/// Whether a standard stream (stdout, stderr) goes to a terminal or console, not a file or pipe.
bool IsTerminal(std::FILE* stream);

/// The full path of a directory, links resolved where the system resolves them; none when it
/// cannot be resolved.
std::optional<std::string> ResolvedPath(const std::string& path);

/// Writing past a file size limit then fails like a full disk instead of ending the program.
void KeepRunningPastFileSizeLimit();

/// Where the journal is kept unless told otherwise, as the commands' help names it to the user.
std::string DefaultJournalName();

/// What a command says, as a line, when the system gives the user no home folder, where its
/// journal belongs.
std::string NoHomeText(const char* command);

}  // namespace app
