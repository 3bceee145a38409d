#pragma once

// Decoding of what the tokenizer hands over raw: character references, the newline normalisation
// of the input stream and the replacement of U+0000. The rewriter never decodes what it copies;
// these are for callers that need the text a browser would see.

#include <string>
#include <string_view>

namespace vorb::html {

// Where a piece of raw text stood; it decides which references count and what U+0000 becomes.
enum class TextContext {
  kData,       // text in the data state: references decoded, U+0000 kept
  kRcData,     // title/textarea text: references decoded, U+0000 replaced
  kRawText,    // raw text, script data, plaintext, comments: no references, U+0000 replaced
  kCData,      // a CDATA section: no references, U+0000 kept
  kAttribute,  // an attribute value: references decoded with the attribute rules, U+0000 replaced
  kName,       // a tag, attribute or doctype name: ASCII lower-cased, U+0000 replaced
};

// The text a browser sees for `raw` standing in `context`: CR LF and lone CR become LF, then
// references and U+0000 are handled as the context says. Bytes that are not valid UTF-8 pass
// through unchanged.
std::string decode_text(std::string_view raw, TextContext context);

// Shorthand for decode_text(raw, TextContext::kAttribute).
inline std::string decode_attribute_value(std::string_view raw) {
  return decode_text(raw, TextContext::kAttribute);
}

// Appends the UTF-8 form of `code_point` (surrogates too, in their three-byte form).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vorb::html
