/*
 * Checks the tokenizer in two ways. The hand-written cases read back the spans it reports: each
 * token's raw text, the three spans of each attribute, the upper-case flag of tag names, and
 * unquoted attribute values of many lengths. The conformance case runs the html5lib tokenizer
 * corpus. Each JSON test is unescaped when doubly escaped, tokenized once per initial state, and
 * turned into the corpus's token form by decoding the spans with decode_text. Output from the
 * XML-violation files is coerced, then compared; every mismatch is counted, but only the first 30
 * are printed.
 */
#include "html-rewriter/tokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "html-rewriter/char_ref.h"

namespace vorb::html {
namespace {

using nlohmann::json;

// Replaces each \uHHHH of a doubly escaped test string by its code point; a pair of surrogates
// becomes one code point, a lone surrogate its three-byte form.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "\\u") == 0 && i + 6 <= s.size()) {
      char32_t c = std::stoul(s.substr(i + 2, 4), nullptr, 16);
      i += 6;
      // A high surrogate followed by another escape may join it: D83D then DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      if (c >= 0xD800 && c <= 0xDBFF && s.compare(i, 2, "\\u") == 0 && i + 6 <= s.size()) {
        char32_t low = std::stoul(s.substr(i + 2, 4), nullptr, 16);
        // When the second escape is not a low surrogate, i stays before it. The next round then
        // reads it as an escape of its own, and the high surrogate is written alone.
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
      }
      append_utf8(out, c);
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

json unescape_all(const json& j) {
  // Walks the expected output, unescaping every string and every object key (the attribute names).
  // Numbers, booleans and null come back as they were.
  if (j.is_string()) return unescape(j.get<std::string>());
  if (j.is_array()) {
    json out = json::array();
    for (const auto& e : j) out.push_back(unescape_all(e));
    return out;
  }
  if (j.is_object()) {
    json out = json::object();
    for (const auto& [k, v] : j.items()) out[unescape(k)] = unescape_all(v);
    return out;
  }
  return j;
}

TokenizerState state_named(const std::string& name) {
  // Maps the corpus's names of initial states. An unknown name throws, so the test stops instead
  // of running in a wrong state.
  if (name == "Data state") return TokenizerState::kData;
  if (name == "PLAINTEXT state") return TokenizerState::kPlainText;
  if (name == "RCDATA state") return TokenizerState::kRcData;
  if (name == "RAWTEXT state") return TokenizerState::kRawText;
  if (name == "Script data state") return TokenizerState::kScriptData;
  if (name == "CDATA section state") return TokenizerState::kCDataSection;
  throw std::runtime_error("unknown state " + name);
}

TextContext context_of(TokenizerState state) {
  // The decoding context follows the state that produced the text. Data and RCDATA keep contexts
  // of their own, a CDATA section gets kCData, and raw text, script data and PLAINTEXT all share
  // kRawText.
  switch (state) {
    case TokenizerState::kData:
      return TextContext::kData;
    case TokenizerState::kRcData:
      return TextContext::kRcData;
    case TokenizerState::kCDataSection:
      return TextContext::kCData;
    default:
      return TextContext::kRawText;
  }
}

// The token stream in the corpus's form, adjacent characters merged.
json tokenize_to_json(std::string_view input, TokenizerState state, const std::string& last_tag) {
  // Builds the corpus's form of the token stream from the spans. Names, attribute values, comment
  // data and doctype parts are each decoded with decode_text in the context that suits them.
  Tokenizer tokenizer(input, state);
  // A last start tag is passed on only when the test names one; otherwise the tokenizer keeps its
  // initial value.
  if (!last_tag.empty()) tokenizer.set_last_start_tag(last_tag);
  json out = json::array();
  std::string text;
  // Text is gathered across runs and written out as one Character token before any other token.
  // The tokenizer splits text at markup that yields nothing, such as "</>", while the corpus shows
  // a single run.
  auto flush = [&] {
    if (!text.empty()) out.push_back({"Character", text});
    text.clear();
  };
  for (;;) {
    const Token& t = tokenizer.next();
    auto dec = [&](Span s, TextContext c) { return decode_text(s.in(input), c); };
    switch (t.kind) {
      case Token::Kind::kEof:
        flush();
        return out;
      case Token::Kind::kText:
        text += dec(t.text, context_of(t.text_state));
        continue;
      case Token::Kind::kStartTag: {
        flush();
        json attrs = json::object();
        for (const RawAttribute& a : t.attributes) {
          std::string name = dec(a.name, TextContext::kName);
          // With a repeated attribute name the first one wins, as the corpus expects. Names are
          // compared after decoding.
          if (!attrs.contains(name)) attrs[name] = dec(a.value, TextContext::kAttribute);
        }
        json tag = {"StartTag", dec(t.name, TextContext::kName), attrs};
        // The self-closing flag is a fourth element, present only when set.
        if (t.self_closing) tag.push_back(true);
        out.push_back(tag);
        break;
      }
      case Token::Kind::kEndTag:
        flush();
        out.push_back({"EndTag", dec(t.name, TextContext::kName)});
        break;
      case Token::Kind::kComment:
        flush();
        out.push_back({"Comment", dec(t.data, TextContext::kRawText)});
        break;
      case Token::Kind::kDoctype: {
        flush();
        auto opt = [&](bool has, Span s, TextContext c) -> json {
          return has ? json(dec(s, c)) : json(nullptr);
        };
        // A missing name or identifier becomes null. The last element is the corpus's correctness
        // flag, the inverse of force_quirks.
        out.push_back({"DOCTYPE", opt(t.has_doctype_name, t.doctype_name, TextContext::kName),
                       opt(t.has_public_id, t.public_id, TextContext::kRawText),
                       opt(t.has_system_id, t.system_id, TextContext::kRawText), !t.force_quirks});
        break;
      }
    }
  }
}

// The corpus's XML-violation cases expect the coercion of a DOM into an XML infoset.
std::string coerce_to_infoset(std::string s, bool comment) {
  // Each search resumes after the inserted text, so a replacement is never matched again inside
  // itself.
  auto replace_all = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
      s.replace(at, from.size(), to);
    }
  };
  replace_all("\xEF\xBF\xBF", "\xEF\xBF\xBD");
  replace_all("\f", " ");
  // Only comment data gets the "--" rule, so "a--b" becomes "a- -b" in a comment but stays as it
  // is in an attribute value.
  if (comment) replace_all("--", "- -");
  return s;
}

json coerce_all(json tokens) {
  // Every string part of a token passes through, the token's type name too, which holds none of
  // the replaced sequences. Attribute values, held in the object part, are coerced without the
  // comment rule.
  for (auto& t : tokens) {
    const bool comment = t[0] == "Comment";
    for (auto& part : t) {
      if (part.is_string()) part = coerce_to_infoset(part.get<std::string>(), comment);
      if (part.is_object()) {
        for (auto& [k, v] : part.items()) v = coerce_to_infoset(v.get<std::string>(), false);
      }
    }
  }
  return tokens;
}

// The spans that the rewriter copies from: each token's raw text, in order, and what the end of
// the input cut off.
std::string raw_tokens(std::string_view input, bool cdata = false) {
  // Decodes nothing: it writes each token's kind and raw span. That lets the test see what the end
  // of the input cut off, which kEof's raw span holds.
  Tokenizer tokenizer(input);
  tokenizer.set_cdata_allowed(cdata);
  std::string out;
  for (;;) {
    const Token& t = tokenizer.next();
    // Indexed by Token::Kind, so the names must stay in the enum's order.
    const char* kind[] = {"text", "start", "end", "comment", "doctype", "eof"};
    out += std::string(kind[static_cast<int>(t.kind)]) + "[" + std::string(t.raw.in(input)) + "]";
    if (t.kind == Token::Kind::kEof) return out;
  }
}

TEST(TokenizerSpans, RawTextOfEachToken) {
  // In order: a doctype, a quoted '>' kept inside a tag, and an end tag with a space before '>'.
  // "</>" yields no token yet splits the text, and "<?" opens a bogus comment. An unfinished tag
  // leaves only kEof holding it. "<![CDATA[" is a comment unless CDATA is allowed; then it is one
  // text token whose raw span keeps the delimiters.
  EXPECT_EQ(raw_tokens("<!DOCTYPE html>a<b c='>'>d</b >"),
            "doctype[<!DOCTYPE html>]text[a]start[<b c='>'>]text[d]end[</b >]eof[]");
  EXPECT_EQ(raw_tokens("a</>b<?x>"), "text[a]text[b]comment[<?x>]eof[]");
  EXPECT_EQ(raw_tokens("a<b c=\"d"), "text[a]eof[<b c=\"d]");
  EXPECT_EQ(raw_tokens("<![CDATA[x]]>"), "comment[<![CDATA[x]]>]eof[]");
  EXPECT_EQ(raw_tokens("<![CDATA[x]]>y", true), "text[<![CDATA[x]]>]text[y]eof[]");
}

TEST(TokenizerSpans, AttributeSpans) {
  // An attribute name may start with '='. A name with no value has an empty value span placed at
  // its end, and an empty quoted value still has its quotes in the whole span. Spaces around '='
  // fall inside the whole span, and names keep their case.
  const std::string input = "<a B=1 c = \"2\" d e='' =f>";
  Tokenizer tokenizer(input);
  const Token& t = tokenizer.next();
  std::string seen;
  for (const RawAttribute& a : t.attributes) {
    seen += "[" + std::string(a.name.in(input)) + "|" + std::string(a.value.in(input)) + "|" +
            std::string(a.whole.in(input)) + "]";
  }
  EXPECT_EQ(seen, "[B|1|B=1][c|2|c = \"2\"][d||d][e||e=''][=f||=f]");
}

// Whether a tag's name has an ASCII upper-case letter, which the rewriter lower-cases.
TEST(TokenizerSpans, UpperCaseInNamesIsNoted) {
  // Only ASCII letters count. Digits, '-', bytes above 0x7F and the characters just beside the
  // letter ranges ('@', '[', '`' and '{') do not set the flag, and neither do attributes.
  const std::pair<const char*, bool> cases[] = {
      {"<div>", false},    {"<DIV>", true},  {"<sVg/>", true},       {"</P>", true},
      {"<a-z1 B>", false}, {"<a-Z1>", true}, {"<x\xc3\x9c>", false}, {"<x@[`{>", false}};
  for (const auto& [input, upper] : cases) {
    Tokenizer tokenizer(input);
    EXPECT_EQ(tokenizer.next().name_has_upper, upper) << input;
  }
}

// Unquoted values are scanned many bytes at a time: every length, every end, and the end of the
// input at every place in the value, with bytes beside the ending ones (vertical tab, "=", "<",
// quotes, non-ASCII) inside.
TEST(TokenizerSpans, UnquotedValuesOfEveryLengthAndEnd) {
  // Twelve bytes that must not end a value are repeated to fill each length from 1 to 40, so every
  // phase of a many-byte scan is met.
  const std::string filler = "a\v=<\"'\x80\xff`/b";
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string value;
    for (std::size_t k = 0; k < length; ++k) value += filler[k % filler.size()];
    // The five white-space bytes and '>' each end the value. Where the first byte was white space,
    // the second '>' closes the tag.
    for (const char end : {' ', '\t', '\n', '\f', '\r', '>'}) {
      const std::string input = "<p x=" + value + end + ">";
      Tokenizer tokenizer(input);
      const Token& t = tokenizer.next();
      ASSERT_EQ(t.kind, Token::Kind::kStartTag) << length;
      ASSERT_EQ(t.attributes.size(), 1u);
      EXPECT_EQ(t.attributes[0].value.in(input), value) << length << " " << int(end);
    }
    // With no byte after the value the tag never ends, and all of it goes into kEof's raw span.
    EXPECT_EQ(raw_tokens("<p x=" + value), "eof[<p x=" + value + "]") << length;
  }
}

TEST(TokenizerConformance, Html5libTokenizerTests) {
  // VORB_TEST_DATA is given at build time. Only files ending in .test are read.
  const std::filesystem::path dir = std::filesystem::path(VORB_TEST_DATA) / "html5lib-tokenizer";
  int tests = 0, runs = 0, failures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".test") continue;
    std::ifstream file(entry.path());
    json doc = json::parse(file);
    // Files of XML-violation cases keep them under their own key, and their output is coerced
    // before the comparison.
    const bool xml = doc.contains("xmlViolationTests");
    for (const json& test : doc[xml ? "xmlViolationTests" : "tests"]) {
      ++tests;
      const bool escaped = test.value("doubleEscaped", false);
      std::string input = test["input"].get<std::string>();
      json expected = test["output"];
      if (escaped) {
        input = unescape(input);
        expected = unescape_all(expected);
      }
      // Tests without initialStates run in the Data state only. The others run once per listed
      // state, and each of those counts as a run.
      std::vector<std::string> states = {"Data state"};
      if (test.contains("initialStates")) states = test["initialStates"];
      for (const std::string& state : states) {
        ++runs;
        json actual = tokenize_to_json(input, state_named(state), test.value("lastStartTag", ""));
        if (xml) actual = coerce_all(actual);
        if (actual != expected) {
          ++failures;
          if (failures <= 30) {
            ADD_FAILURE() << entry.path().filename() << ": " << test["description"] << " in "
                          << state << "\n  input:    " << json(input).dump()
                          << "\n  expected: " << expected.dump()
                          << "\n  actual:   " << actual.dump();
          }
        }
      }
    }
  }
  std::cout << "html5lib tokenizer: " << tests << " tests, " << runs << " runs, " << failures
            << " failures\n";
  EXPECT_EQ(failures, 0);
  // A floor on runs, so that a corpus directory with few or no tests cannot pass with zero
  // failures.
  EXPECT_GT(runs, 7000);
}

}  // namespace
}  // namespace vorb::html
