#pragma once

// The HTML tokenizer: the WHATWG tokenization states over a whole document in memory. Tokens are
// spans of the input; nothing is decoded or copied (see char_ref.h for the decoded forms). The
// tokenizer knows nothing of the tree: after a start tag its user tells it which text state to
// continue in, and whether CDATA sections are allowed where it stands.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorb::html {

// The states a text run can be tokenized in; also the initial states of the tokenizer.
enum class TokenizerState : uint8_t {
  kData,
  kRcData,
  kRawText,
  kScriptData,
  kPlainText,
  kCDataSection,
};

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
  std::string_view in(std::string_view input) const { return input.substr(begin, end - begin); }
};

struct RawAttribute {
  Span name;
  Span value;  // without quotes; empty at the end of the name when there is no value
  Span whole;  // from the name to the end of the value (closing quote included)
};

struct Token {
  enum class Kind : uint8_t { kText, kStartTag, kEndTag, kComment, kDoctype, kEof };

  Kind kind = Kind::kEof;
  Span raw;  // the whole token as written

  // kText: the characters (a CDATA section without its delimiters) and the state that made them.
  Span text;
  TokenizerState text_state = TokenizerState::kData;

  // kStartTag, kEndTag: the name as written, the attributes in order, and "/>".
  Span name;
  bool name_has_upper = false;  // an ASCII upper-case letter is in the name
  std::vector<RawAttribute> attributes;
  bool self_closing = false;

  // kComment: the comment's data.
  Span data;

  // kComment, kDoctype and a CDATA section's kText: the end of the input came before the token's
  // own end ("-->", ">" or "]]>").
  bool cut_off = false;

  // kDoctype: name, public and system identifiers (each may be missing) and the quirks flag.
  bool has_doctype_name = false, has_public_id = false, has_system_id = false;
  Span doctype_name, public_id, system_id;
  bool force_quirks = false;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view input, TokenizerState state = TokenizerState::kData)
      : in_(input), state_(state) {}

  // The next token, valid until the call after next. Text runs are split only by other tokens;
  // at the end of the input the token is kEof, again on every later call. The raw span of kEof
  // holds a tag that the end of the input cut off (browsers drop it), or is empty.
  const Token& next();

  // The state the next text run starts in. After each tag the tokenizer is back in kData.
  void set_state(TokenizerState state) { state_ = state; }
  // The name of the last start tag, ASCII lower-cased, which decides the appropriate end tag of
  // RCDATA, RAWTEXT and script data.
  void set_last_start_tag(std::string_view name) { last_start_tag_ = name; }
  // Whether "<![CDATA[" opens a CDATA section (in foreign content) or a bogus comment. A
  // "<![CDATA[" already read after the last text, under the other rule, is read again.
  void set_cdata_allowed(bool allowed) {
    if (allowed != cdata_allowed_ && has_pending_ &&
        in_.compare(markup_.raw.begin, 9, "<![CDATA[") == 0) {
      has_pending_ = false;
      pos_ = markup_.raw.begin;
    }
    cdata_allowed_ = allowed;
  }

  std::size_t position() const { return pos_; }

  // Goes on over `input`, a text that begins with the text read so far up to `at` and continues
  // differently, from `at` on in the current state. For use at the end of the input (kEof): `at`
  // is the end, or the start of a tag the end cut off, which `input` may hold after what it adds.
  void resume(std::string_view input, std::size_t at) {
    in_ = input;
    pos_ = at;
    unfinished_tag_ = input.size();
    has_pending_ = false;
  }

 private:
  enum class Markup : uint8_t { kNone, kToken, kIgnored };

  // Each answers kToken with `token` filled and pos_ after it, kIgnored when the markup yields
  // nothing (pos_ after it), or kNone when the "<" at `at` is a character.
  Markup markup_in_data(std::size_t at, Token& token);
  Markup end_tag_in_text(std::size_t at, Token& token);
  Markup unfinished_tag(std::size_t at);
  // Scans text in the current state from pos_, up to the start of the next markup; the markup,
  // when found, is left in `markup_`.
  std::size_t scan_data();
  std::size_t scan_text_until_end_tag();
  std::size_t scan_script_data();
  std::size_t scan_cdata(Token& token);

  bool parse_tag(std::size_t at, std::size_t name_begin, Token::Kind kind, Token& token);
  void parse_comment(std::size_t at, Token& token);
  void parse_bogus_comment(std::size_t at, std::size_t data_begin, Token& token);
  void parse_doctype(std::size_t at, Token& token);
  bool appropriate_end_tag(std::size_t name_begin, std::size_t& name_end) const;

  std::string_view in_;
  std::size_t pos_ = 0;
  TokenizerState state_;
  std::string_view last_start_tag_;
  bool cdata_allowed_ = false;
  std::size_t unfinished_tag_ = in_.size();
  bool has_pending_ = false;
  Token text_;    // text runs and the end
  Token markup_;  // everything else
};

}  // namespace vorb::html
