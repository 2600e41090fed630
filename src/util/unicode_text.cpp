#include "util/unicode_text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace km::util {

std::optional<char32_t> decode_well_formed_utf8_at(std::string_view text, size_t offset,
                                                   size_t* length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = static_cast<int32_t>(offset);
  UChar32 c = 0;
  U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
  *length = static_cast<size_t>(i) - offset;
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

char32_t decode_utf8_at(std::string_view text, size_t offset, size_t* length) {
  return decode_well_formed_utf8_at(text, offset, length).value_or(U'\uFFFD');
}

bool is_unicode_whitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

namespace {

// Like is_unicode_whitespace, but an invalid byte (decoded as U+FFFD) is never white space.
bool whitespace_at(std::string_view text, size_t offset, size_t* length) {
  return is_unicode_whitespace(decode_utf8_at(text, offset, length));
}

}  // namespace

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t offset = 0;
  while (offset < text.size()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), c);
    const size_t length = static_cast<size_t>(i) - offset;
    if (c < 0) {
      out += "\uFFFD";
    } else {
      out.append(text.substr(offset, length));
    }
    offset += length;
  }
  return out;
}

bool is_blank(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    size_t length = 1;
    if (!whitespace_at(text, offset, &length)) return false;
    offset += length;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = 1;
    if (!whitespace_at(text, begin, &length)) break;
    begin += length;
  }
  // From the end: step back to the start of the last character each time.
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    size_t length = 1;
    if (!whitespace_at(text, start, &length) || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string to_nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return std::string(text);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // A text that does not survive the round trip (ill-formed UTF-8) is left as it came.
  std::string round_trip;
  source.toUTF8String(round_trip);
  if (round_trip != text) return std::string(text);
  const icu::UnicodeString composed = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

std::string to_folded(std::string_view text) {
  const std::string composed = to_nfc(text);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(composed.data(), static_cast<int32_t>(composed.size())));
  std::string round_trip;
  source.toUTF8String(round_trip);
  if (round_trip != composed) return composed;
  std::string folded;
  source.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(folded);
  return to_nfc(folded);
}

}  // namespace km::util
