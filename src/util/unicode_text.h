// Unicode-aware text checks on UTF-8: white space by the Unicode White_Space property (the
// ideographic space U+3000 included). Bytes that are not valid UTF-8 count as ordinary
// characters. Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace km::util {

bool is_unicode_whitespace(char32_t c);

// Empty, or nothing but white space.
bool is_blank(std::string_view text);

// The text without white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD (one for each maximal ill-formed
// part), as a lossy conversion of a file name to text does.
std::string to_valid_utf8(std::string_view text);

// Calls fn(code_point, byte_offset, byte_length) for each character; an invalid byte is handed
// over as one character with the code point U+FFFD.
template <class Fn>
void for_each_code_point(std::string_view text, Fn&& fn);

char32_t decode_utf8_at(std::string_view text, size_t offset, size_t* length);

// The same, with none for an ill-formed sequence (then length is that of its maximal part), so
// that a real U+FFFD tells apart from a byte that is not UTF-8.
std::optional<char32_t> decode_well_formed_utf8_at(std::string_view text, size_t offset,
                                                   size_t* length);

// The text in Unicode normalization form C (composed), as names are compared when one file
// system lists them decomposed and another composed; text that is not valid UTF-8 is returned
// unchanged.
std::string to_nfc(std::string_view text);

// The text composed and case-folded (Unicode case folding, so "PC2", "pc2" and "Pc2" are one
// text, and so are "STRASSE" and "straße"), as a share that ignores case compares names; text
// that is not valid UTF-8 is returned unchanged.
std::string to_folded(std::string_view text);

template <class Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  size_t offset = 0;
  while (offset < text.size()) {
    size_t length = 1;
    const char32_t c = decode_utf8_at(text, offset, &length);
    fn(c, offset, length);
    offset += length;
  }
}

}  // namespace km::util
