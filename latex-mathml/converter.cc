/*
 * Builds a converter whose macro table is filled from the given definitions, each name checked and
 * each replacement tokenized before it is stored. convert hands that same table to a fresh Parser
 * for every formula, so definitions recorded in it reach later formulas. After parsing, convert
 * picks the opening math tag from the display mode and from what the parser reports, then appends
 * the parsed content and the source as an escaped annotation.
 */
#include "latex-mathml/converter.h"

#include <array>

#include "latex-mathml/macro_table.h"
#include "latex-mathml/parser.h"

namespace vorb::mathml {
namespace {

bool valid_macro_name(std::string_view name) {
  if (name.empty()) return false;
  bool letters = true;
  for (char c : name) letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  // A name passes if it is all ASCII letters, or if the whole name is a single character as
  // valid_char_length measures it; "a-b" fails both tests.
  return letters || valid_char_length(name) == name.size();
}

// Printable ASCII other than the characters markup escapes: bytes an annotation copies as they are.
constexpr auto kPlainBytes = [] {
  std::array<bool, 256> plain{};
  // Control bytes, DEL and every byte from 0x80 up stay false, so they take the slower path below.
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '&' && c != '<' && c != '>';
  return plain;
}();

// The source as annotation text: XML-escaped, with characters XML cannot hold replaced. Runs of
// characters that need neither are copied whole.
void append_annotation(std::string& out, std::string_view tex) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < tex.size();) {
    const char c = tex[i];
    if (kPlainBytes[static_cast<unsigned char>(c)]) {
      ++i;
      continue;
    }
    const std::size_t len = valid_char_length(tex.substr(i));
    // Valid multibyte characters and one-byte characters other than markup stay in the run;
    // markup, and bytes where valid_char_length finds nothing it accepts, end the run.
    if (len > 1 || (len == 1 && c != '&' && c != '<' && c != '>')) {
      i += len;
      continue;
    }
    out.append(tex.substr(run, i - run));
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += "\xEF\xBF\xBD";
    }
    // Only one byte is consumed, so each byte of a cut-off sequence gets its own replacement:
    // "\xE2\x82" becomes two U+FFFD.
    run = ++i;
  }
  out.append(tex.substr(run));
}

}  // namespace

Converter::Converter(const std::vector<MacroDefinition>& macros)
    : macros_(std::make_unique<MacroTable>()) {
  for (std::size_t i = 0; i < macros.size(); ++i) {
    const MacroDefinition& def = macros[i];
    if (!valid_macro_name(def.name)) throw MacroError(i, "invalid command name `" + def.name + "`");
    Macro m;
    try {
      std::vector<Token> tokens;
      tokenize(def.replacement, tokens);
      m.params = count_parameters(tokens);
      m.body = macros_->intern(tokens);
    } catch (const ConvertError& e) {
      // Errors from tokenizing are rethrown as MacroError, so the caller learns which definition
      // failed.
      throw MacroError(i, e.what());
    }
    // A later definition with the same name replaces an earlier one.
    macros_->user.insert_or_assign(def.name, std::move(m));
  }
}

Converter::~Converter() = default;
Converter::Converter(Converter&&) noexcept = default;
Converter& Converter::operator=(Converter&&) noexcept = default;

std::string Converter::convert(std::string_view tex, Display display, LineBreaks breaks) {
  Parser parser(*macros_, display, breaks);
  std::string content = parser.parse_formula(tex);
  std::string out;
  out.reserve(content.size() + tex.size() + 128);
  // parse_formula must run first, because tagged() and broken() report what it found.
  out += display == Display::kBlock
             ? (parser.tagged() ? "<math display=\"block\" class=\"mathml-tagged\"><semantics>"
                                : "<math display=\"block\"><semantics>")
         : parser.broken() ? "<math class=\"mathml-breakable\"><semantics>"
                           : "<math><semantics>";
  out += content;
  out += "<annotation encoding=\"application/x-tex\">";
  append_annotation(out, tex);
  out += "</annotation></semantics></math>";
  return out;
}

}  // namespace vorb::mathml
