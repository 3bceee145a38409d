/*
 * Turns the argument of LaTeX text commands into MathML. Parser::parse_text_group reads one braced
 * group or a single token, and text_from_tokens walks tokens until the matching close brace,
 * gathering characters into a buffer that becomes an <mtext> run. Inline maths ($...$ or \(...\)),
 * font commands, \textcolor and commands handled as in maths each flush that buffer and add their
 * own piece. The pieces are joined in one <mrow>. The parser's font_ is cleared while maths or a
 * maths command runs and restored afterwards, so a text font does not restyle them.
 */
#include "latex-mathml/parser.h"
#include "latex-mathml/symbols.h"
#include "vorb-base/markup.h"

namespace vorb::mathml {
namespace {

constexpr std::string_view kNbsp = "\xC2\xA0";

// Accent commands of text mode and the combining mark each adds.
std::string_view combining_mark(std::string_view name) {
  // Only \textcircled has a longer name; every other accent here is one character. Any other name
  // whose length is not one gets an empty mark, which the caller reads as not an accent.
  if (name.size() != 1) {
    return name == "textcircled" ? "\xE2\x83\x9D" : std::string_view();
  }
  switch (name[0]) {
    case '\'':
      return "\xCC\x81";
    case '`':
      return "\xCC\x80";
    case '^':
      return "\xCC\x82";
    case '"':
      return "\xCC\x88";
    case '~':
      return "\xCC\x83";
    case '=':
      return "\xCC\x84";
    case '.':
      return "\xCC\x87";
    case 'u':
      return "\xCC\x86";
    case 'v':
      return "\xCC\x8C";
    case 'H':
      return "\xCC\x8B";
    case 'r':
      return "\xCC\x8A";
    case 'c':
      return "\xCC\xA7";
    case 'k':
      return "\xCC\xA8";
    default:
      return {};
  }
}

// Sets found to false for names that are not text-font commands, so kNone alone cannot tell plain
// roman from not a font command; callers must check found.
Font text_font(std::string_view name, bool& found) {
  found = true;
  if (name == "textbf") return Font::kBold;
  if (name == "textit" || name == "textsl") return Font::kItalic;
  if (name == "textsf") return Font::kSans;
  if (name == "texttt") return Font::kMonospace;
  if (name == "textsc") return Font::kSmallCaps;
  if (name == "text" || name == "textrm" || name == "textnormal" || name == "textup" ||
      name == "textmd" || name == "mbox" || name == "hbox") {
    return Font::kNone;
  }
  found = false;
  return Font::kNone;
}

}  // namespace

// A bare token argument (\text x) is handled by pushing back a closing brace and the token.
// text_from_tokens, called as braced, then reads that single token and finds the end of its group.
std::string Parser::parse_text_group(Font font) {
  DepthGuard guard(*this);
  Token t = next_nonspace();
  if (t.type == Tok::kBegin) return text_from_tokens(font, true);
  // A missing argument is reported instead of being read as empty text.
  if (t.type == Tok::kEof || t.type == Tok::kEnd) fail("missing argument for a text command");
  push(Token{Tok::kEnd, "}"});
  push(t);
  return text_from_tokens(font, true);
}

// `braced` makes end of input before the closing } an error. depth counts nested braces so that
// only the } matching the group's opening brace ends it; inner braces add no output.
std::string Parser::text_from_tokens(Font font, bool braced) {
  std::vector<std::string> parts;
  std::string buf;
  // An empty buffer makes no <mtext>, so adjacent pieces such as two maths groups are not
  // separated by empty runs.
  auto flush = [&]() {
    if (buf.empty()) return;
    parts.push_back(concat({"<mtext>", buf, "</mtext>"}));
    buf.clear();
  };
  auto add_char = [&](std::string_view ch) {
    // With a font set, a single well-formed UTF-8 character is restyled by append_in_font.
    // Otherwise ASCII other than &, <, > and " is copied, and anything else (multi-byte text or
    // those four) is escaped.
    if (font != Font::kNone && valid_char_length(ch) == ch.size()) {
      append_in_font(decode_char(ch), font, buf);
    } else if (ch.size() == 1 && ch[0] != '&' && ch[0] != '<' && ch[0] != '>' && ch[0] != '"') {
      buf += ch[0];
    } else {
      base::append_escaped_markup(buf, ch);
    }
  };
  int depth = 0;
  for (;;) {
    Token t = next();
    switch (t.type) {
      case Tok::kEof:
        if (braced) fail("missing } after text");
        goto done;
      case Tok::kEnd:
        // Post-decrement: at depth 0 this } closes the group itself, deeper it only closes a
        // nested brace. For a{b}c} the inner { raises depth to 1, its } brings it back to 0, and
        // the final } ends the loop.
        if (depth-- == 0) goto done;
        continue;
      case Tok::kBegin:
        ++depth;
        continue;
      case Tok::kSpace:
      case Tok::kActive:
        // Each space or active token adds one no-break space.
        buf += kNbsp;
        continue;
      case Tok::kMath: {
        flush();
        // The text font is cleared while the maths is parsed and restored before the closing $ is
        // checked.
        Font saved = font_;
        font_ = Font::kNone;
        std::vector<Atom> inner = parse_list(kStopDollar);
        font_ = saved;
        Token close = next_nonspace();
        if (close.type != Tok::kMath) fail("missing $ after maths inside text");
        parts.push_back(assemble(inner));
        continue;
      }
      case Tok::kChar: {
        // TeX's text ligatures for dashes and quotes.
        if (t.text == "-" || t.text == "`" || t.text == "'") {
          Token n = peek();
          if (t.text == "-" && n.type == Tok::kChar && n.text == "-") {
            next();
            Token n2 = peek();
            if (n2.type == Tok::kChar && n2.text == "-") {
              next();
              buf += "\xE2\x80\x94";
            } else {
              buf += "\xE2\x80\x93";
            }
            continue;
          }
          if (t.text != "-" && n.type == Tok::kChar && n.text == t.text) {
            next();
            buf += t.text == "`" ? "\xE2\x80\x9C" : "\xE2\x80\x9D";
            continue;
          }
          if (t.text != "-") {
            buf += t.text == "`" ? "\xE2\x80\x98" : "\xE2\x80\x99";
            continue;
          }
        }
        add_char(t.text);
        continue;
      }
      case Tok::kTab:
      case Tok::kSup:
      case Tok::kSub:
      case Tok::kParam:
      case Tok::kVerb:
        // Characters special in maths are plain text here; a parameter token is written as '#'
        // whatever its text.
        add_char(t.type == Tok::kParam ? "#" : t.text);
        continue;
      case Tok::kCs:
        break;
    }
    std::string_view name = t.text;
    // A control sequence is tried, in order, as a text symbol, an accent, a space, inline maths, a
    // font command, \textcolor and \verb before it falls back to the maths command handler.
    if (const Symbol* s = find_text_symbol(name)) {
      add_char(s->text());
      continue;
    }
    // The accent's argument is read raw and flattened to characters: text symbols give their text,
    // plain characters themselves, and other tokens are dropped. The mark goes right after the
    // first character so it combines with that one alone, e.g. \'{ab} gives a, mark, b. An empty
    // argument puts the mark on a no-break space.
    if (std::string_view mark = combining_mark(name); !mark.empty()) {
      std::vector<Token> arg = read_raw_arg(name);
      std::string base;
      for (const Token& a : arg) {
        if (a.type == Tok::kCs) {
          if (const Symbol* s = find_text_symbol(a.text)) base += s->text();
        } else if (a.type == Tok::kChar) {
          base += a.text;
        }
      }
      if (base.empty()) base = kNbsp;
      std::size_t first = valid_char_length(base);
      // If the base does not start with a valid UTF-8 character, the whole base is taken as the
      // first character. The loop below stops at the first invalid sequence, dropping the rest.
      if (first == 0) first = base.size();
      add_char(std::string_view(base).substr(0, first));
      buf += mark;
      for (std::size_t i = first; i < base.size();) {
        std::size_t len = valid_char_length(std::string_view(base).substr(i));
        if (len == 0) break;
        add_char(std::string_view(base).substr(i, len));
        i += len;
      }
      continue;
    }
    // Control spaces and \nobreakspace give a no-break space; \, \quad \enspace \; and \: each
    // give one fixed space character, and \qquad gives two \quad characters.
    if (name == " " || name == "\n" || name == "\t" || name == "\r" || name == "nobreakspace") {
      buf += kNbsp;
      continue;
    }
    if (name == ",") {
      buf += "\xE2\x80\x89";
      continue;
    }
    if (name == "quad") {
      buf += "\xE2\x80\x83";
      continue;
    }
    if (name == "qquad") {
      buf += "\xE2\x80\x83\xE2\x80\x83";
      continue;
    }
    if (name == "enspace") {
      buf += "\xE2\x80\x82";
      continue;
    }
    if (name == ";" || name == ":") {
      buf += "\xE2\x80\x85";
      continue;
    }
    // These commands are consumed and add no output.
    if (name == "!" || name == "relax" || name == "nobreak" || name == "allowbreak" ||
        name == "/") {
      continue;
    }
    if (name == "(") {
      flush();
      Font saved = font_;
      font_ = Font::kNone;
      std::vector<Atom> inner = parse_list(kStopParen);
      font_ = saved;
      Token close = next_nonspace();
      // \( must be closed by \), just as $ must be closed by $; the two do not close each other.
      if (close.type != Tok::kCs || close.text != ")") fail("missing \\) after maths inside text");
      parts.push_back(assemble(inner));
      continue;
    }
    bool is_font;
    Font f = text_font(name, is_font);
    if (is_font) {
      flush();
      // A font command with no font of its own (\text, \mbox, ...) keeps the enclosing font; the
      // others replace it, so \textbf{\textit{x}} is italic only.
      parts.push_back(parse_text_group(f == Font::kNone ? font : f));
      continue;
    }
    if (name == "textcolor") {
      flush();
      // The colour is read before the group it colours.
      std::string color = read_color(name);
      parts.push_back("<mstyle mathcolor=\"" + color + "\">" + parse_text_group(font) +
                      "</mstyle>");
      continue;
    }
    if (name == "verb") {
      // \verb takes its argument raw: each UTF-8 character is written in monospace, an invalid
      // byte counts as one character, and a space becomes a no-break space.
      Token v = next_raw();
      for (std::size_t i = 0; i < v.text.size();) {
        std::size_t len = valid_char_length(v.text.substr(i));
        if (len == 0) len = 1;
        std::string_view ch = v.text.substr(i, len);
        if (ch == " ")
          buf += kNbsp;
        else
          append_in_font(decode_char(ch), Font::kMonospace, buf);
        i += len;
      }
      continue;
    }
    // Anything else (spacing, boxes, colour) is handled as in maths.
    flush();
    Atom a;
    Font saved = font_;
    font_ = Font::kNone;
    // Any other command goes through the maths handler with the font cleared. Unknown names are
    // rendered by unknown_command, and a result with no elements adds nothing.
    bool known = command(name, a, nullptr, kStopNone);
    font_ = saved;
    if (!known) a = unknown_command(name);
    if (a.elements > 0) parts.push_back(std::move(a.xml));
  }
done:
  flush();
  // Empty text still yields an empty <mtext>, so the caller always gets one element; a single
  // piece is returned without an <mrow>.
  if (parts.empty()) return "<mtext></mtext>";
  if (parts.size() == 1) return std::move(parts[0]);
  // 13 is the length of "<mrow>" (6) plus "</mrow>" (7), so the reserve covers the whole result.
  std::size_t size = 13;
  for (const std::string& p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  out += "<mrow>";
  for (const std::string& p : parts) out += p;
  out += "</mrow>";
  return out;
}

}  // namespace vorb::mathml
