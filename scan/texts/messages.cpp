/*
 * Holds the language in use for the whole process and looks texts up in its catalogue. The first
 * lookup settles the language from the system unless SetLanguage has already done so; after that a
 * lookup only loads an atomic pointer. A null pointer means French, where the source texts are
 * given back as they are.
 */
#include "scan/texts/messages.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "scan/texts/language.h"

namespace scan {
namespace {

// nullptr for French. Threads beside the walk may build error texts: the choice is made once.
std::atomic<const Catalogue*> current{nullptr};
std::atomic<bool> chosen{false};
std::once_flag system_choice;

const Catalogue* Find(std::string_view language) {
  for (const Catalogue& catalogue : Catalogues()) {
    if (catalogue.language == language) return &catalogue;
  }
  return nullptr;
}

const Catalogue* Current() {
  std::call_once(system_choice, [] {
    if (chosen.load()) return;
    std::vector<std::string_view> languages;
    for (const Catalogue& catalogue : Catalogues()) languages.push_back(catalogue.language);
    current.store(Find(ChooseLanguage(SystemLocale(), languages)));
    chosen.store(true);
  });
  return current.load();
}

}  // namespace

void SetLanguage(std::string_view language) {
  // Stored before chosen, so that a thread that sees chosen set also sees this language. A
  // language without a catalogue gives French.
  current.store(Find(language));
  chosen.store(true);
}

std::string_view CurrentLanguage() {
  const Catalogue* catalogue = Current();
  return catalogue != nullptr ? catalogue->language : "fr";
}

std::string_view Tr(std::string_view source) {
  const Catalogue* catalogue = Current();
  if (catalogue == nullptr) return source;
  const auto found = std::lower_bound(
      catalogue->messages.begin(), catalogue->messages.end(), source,
      [](const Message& message, std::string_view key) { return message.source < key; });
  // lower_bound stops at the first key not less than source, which may be another text.
  if (found == catalogue->messages.end() || found->source != source) return source;
  return found->text;
}

std::string Fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // Values are appended without being scanned again, so a "%1" inside a value stays as it is.
      // A number beyond the values is copied literally: "%3" with two values stays "%3".
      const size_t index = static_cast<size_t>(text[i + 1] - '1');
      if (index < values.size()) {
        out += values.begin()[index];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace scan
