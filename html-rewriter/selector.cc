/*
 * Parses selector text into a list of comma-separated alternatives, each a chain of compound
 * selectors joined by child or descendant combinators, and tests one compound against a tag's raw
 * attributes. The Parser walks the text with a single index and throws SelectorError, naming the
 * offset, at the first thing it cannot read. Type and attribute names are lowercased while
 * parsing, but class, id and attribute values keep their case. Matching decodes an attribute value
 * only when it holds a reference, CR or NUL, reusing one scratch string across all conditions of a
 * compound.
 */
#include "html-rewriter/selector.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "html-rewriter/ascii.h"
#include "html-rewriter/char_ref.h"
#include "html-rewriter/rewriter.h"

namespace vorb::html {
namespace {

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Attributes whose values HTML compares without regard to ASCII case in selectors.
constexpr std::array<std::string_view, 46> kCaseInsensitiveValues = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink"};

// Whether a raw value holds what decoding changes: a reference, a carriage return or a NUL.
bool needs_decoding(std::string_view raw) {
  // memchr is used instead of find on a C string because the view may hold NUL bytes and need not
  // end in one.
  return std::memchr(raw.data(), '&', raw.size()) || std::memchr(raw.data(), '\r', raw.size()) ||
         std::memchr(raw.data(), '\0', raw.size());
}

// The first attribute named `name`, or null.
const RawAttribute* find_attribute(const TagView& tag, std::string_view name) {
  // Only the first attribute of a repeated name is ever seen, and names are compared without
  // regard to ASCII case.
  for (const RawAttribute& a : *tag.attributes) {
    if (equals_nocase(a.name.in(tag.input), name)) return &a;
  }
  return nullptr;
}

// The value of the first attribute named `name`, decoded when it holds a reference: a view of the
// input, or of `scratch` when decoding was needed.
bool find_value(const TagView& tag, std::string_view name, std::string& scratch,
                std::string_view& value) {
  const RawAttribute* a = find_attribute(tag, name);
  if (!a) return false;
  const std::string_view raw = a->value.in(tag.input);
  if (!needs_decoding(raw)) {
    value = raw;
  } else {
    // Each decoding call overwrites scratch, so a value taken from an earlier call is invalid
    // afterwards and must be used before the next call.
    scratch = decode_attribute_value(raw);
    value = scratch;
  }
  return true;
}

// Whether `token` is one of the blank-separated items of `list`. Searching for the token first
// rejects most lists (long class lists that do not hold it) without walking them item by item.
bool has_token(std::string_view list, std::string_view token) {
  // An empty token would be found at every offset, so it is rejected outright.
  if (token.empty()) return false;
  // For list "a-b b" and token "b": the hit at 2 follows '-', so the search resumes and finds 4,
  // which follows a space and ends the list, giving true.
  for (std::size_t at = list.find(token); at != std::string_view::npos;
       at = list.find(token, at + 1)) {
    const std::size_t end = at + token.size();
    if ((at == 0 || is_html_space(list[at - 1])) &&
        (end == list.size() || is_html_space(list[end]))) {
      return true;
    }
  }
  return false;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Empty text or a trailing comma throws, because compound() fails when it finds nothing to read.
  Selector parse() {
    Selector selector;
    for (;;) {
      skip_space();
      selector.alternatives.push_back(complex());
      skip_space();
      if (at_end()) break;
      expect(',');
    }
    return selector;
  }

 private:
  [[noreturn]] void fail(std::string_view what) const {
    throw SelectorError("invalid selector \"" + std::string(s_) + "\": " + std::string(what) +
                        " at offset " + std::to_string(i_));
  }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++i_;
  }
  bool skip_space() {
    std::size_t start = i_;
    while (!at_end() && is_html_space(s_[i_])) ++i_;
    return i_ > start;
  }

  static bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
  }

  // A leading digit is rejected, and a backslash takes the next character literally, with no hex
  // escapes.
  std::string ident() {
    std::string out;
    if (at_end() || (s_[i_] >= '0' && s_[i_] <= '9')) fail("expected a name");
    while (!at_end()) {
      char c = s_[i_];
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) fail("unfinished escape");
        out.push_back(s_[i_ + 1]);
        i_ += 2;
      } else if (ident_char(c)) {
        out.push_back(c);
        ++i_;
      } else {
        break;
      }
    }
    if (out.empty()) fail("expected a name");
    return out;
  }

  // Precondition: the current character is the opening quote, which is also the only character
  // that closes the string.
  std::string quoted() {
    const char quote = s_[i_++];
    std::string out;
    for (;;) {
      if (at_end()) fail("unterminated string");
      char c = s_[i_++];
      if (c == quote) return out;
      if (c == '\\') {
        if (at_end()) fail("unterminated string");
        c = s_[i_++];
      }
      out.push_back(c);
    }
  }

  Compound compound() {
    Compound c;
    bool any = false;
    if (peek() == '*') {
      ++i_;
      any = true;
    } else if (!at_end() && (ident_char(peek()) || peek() == '\\') && peek() != '-') {
      c.type = ident();
      std::transform(c.type.begin(), c.type.end(), c.type.begin(), ascii_lower);
      any = true;
    }
    for (;;) {
      const char ch = peek();
      if (ch == '.') {
        ++i_;
        c.conditions.push_back({Condition::Kind::kClass, {}, ident()});
      } else if (ch == '#') {
        ++i_;
        c.conditions.push_back({Condition::Kind::kId, {}, ident()});
      } else if (ch == '[') {
        ++i_;
        skip_space();
        // The attribute name is lowercased, but the value is kept as written, either quoted or as
        // a bare name.
        Condition cond{Condition::Kind::kHas, ident(), {}};
        std::transform(cond.name.begin(), cond.name.end(), cond.name.begin(), ascii_lower);
        skip_space();
        if (peek() == '=') {
          ++i_;
          skip_space();
          cond.kind = Condition::Kind::kEquals;
          cond.value = (peek() == '"' || peek() == '\'') ? quoted() : ident();
          skip_space();
        }
        expect(']');
        c.conditions.push_back(std::move(cond));
      } else {
        break;
      }
      // Any one condition is enough to make the compound non-empty, so ".a" needs no type or '*'.
      any = true;
    }
    if (!any) fail("expected a selector");
    return c;
  }

  ComplexSelector complex() {
    ComplexSelector complex;
    complex.compounds.push_back(compound());
    for (;;) {
      // Whitespace is eaten before deciding, so "a > b" and "a>b" both give a child step, while "a
      // b" gives a descendant step; combinators always number one less than compounds.
      const bool space = skip_space();
      if (at_end() || peek() == ',') break;
      if (peek() == '>') {
        ++i_;
        skip_space();
        complex.combinators.push_back(Combinator::kChild);
      } else if (space) {
        complex.combinators.push_back(Combinator::kDescendant);
      } else {
        fail("unexpected character");
      }
      complex.compounds.push_back(compound());
    }
    return complex;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

bool Compound::matches(const TagView& tag) const {
  // An empty type matches any tag; type was lowercased at parse time, so the exact comparison
  // matches only a tag name that is also lowercase.
  if (!type.empty() && type != tag.name) return false;
  return matches_conditions(tag);
}

bool Compound::matches_conditions(const TagView& tag) const {
  // Returning early skips building the scratch string for a bare type.
  if (conditions.empty()) return true;
  std::string scratch;
  std::string_view value;
  for (const Condition& c : conditions) {
    switch (c.kind) {
      case Condition::Kind::kHas:
        if (!find_attribute(tag, c.name)) return false;
        break;
      case Condition::Kind::kEquals: {
        if (!find_value(tag, c.name, scratch, value)) return false;
        // Only HTML tags get case-insensitive values, and only for listed attributes, so
        // [type=TEXT] matches type="text" there but not elsewhere.
        const bool nocase =
            tag.html && std::find(kCaseInsensitiveValues.begin(), kCaseInsensitiveValues.end(),
                                  c.name) != kCaseInsensitiveValues.end();
        if (nocase ? !equals_nocase(value, c.value) : value != c.value) return false;
        break;
      }
      case Condition::Kind::kClass:
        // Class tests token membership in the decoded list, while id below needs an exact,
        // case-sensitive match of the whole value.
        if (!find_value(tag, "class", scratch, value) || !has_token(value, c.value)) return false;
        break;
      case Condition::Kind::kId:
        if (!find_value(tag, "id", scratch, value) || value != c.value) return false;
        break;
    }
  }
  return true;
}

// Throws SelectorError on any text the Parser cannot read to its end.
Selector parse_selector(std::string_view text) { return Parser(text).parse(); }

}  // namespace vorb::html
