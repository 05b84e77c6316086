#pragma once

#include <string>
#include <string_view>

namespace scan {

/// ID3v1 text is ISO-8859-1, and readers decode it so. A name in valid UTF-8 is brought to
/// ISO-8859-1: accents written as combining marks are joined to their letter, letters without an
/// ISO-8859-1 form lose their accent or become their usual spelling ("œ" gives "oe"), common
/// typographic marks become their plain forms, and anything else becomes "?". A name that is not
/// valid UTF-8 is taken to be single-byte text already and keeps its bytes.
std::string ToTagText(std::string_view name);

/// Tag text (ISO-8859-1) in UTF-8, as a reader of the tag shows it.
std::string FromTagText(std::string_view text);

}  // namespace scan
