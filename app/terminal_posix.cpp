#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/terminal.h"
#include "scan/system/file_system.h"
#include "scan/texts/messages.h"

namespace app {

// Names are bytes to the system, passed on as they are: no encoding to agree on.
std::optional<std::string> EncodingProblem() { return std::nullopt; }

// A terminal takes the bytes as they are: its encoding is the user's, as the names' are.
void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void Print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream, format, arguments);
  va_end(arguments);
}

void PrintErrorLine(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::optional<std::string> ResolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

void KeepRunningPastFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

std::string DefaultJournalName() { return "~/" + std::string(scan::kJournalFileName); }

std::string NoHomeText(const char* command) {
  return scan::Fill(scan::Tr("%1 : l'utilisateur n\u00B0 %2 n'a pas de dossier personnel dans la "
                             "base des utilisateurs (/etc/passwd) : le journal %3 n'a pas de "
                             "place. Rien n'a \u00E9t\u00E9 fait.\n"),
                    {command, std::to_string(::getuid()), scan::kJournalFileName});
}

}  // namespace app
