// The stack of open elements against html5lib's tree-construction tests: for every test that
// applies to a parse with scripting on, the elements created (namespace and name, as a multiset:
// the stack decides both, not where a node goes) and the text read (as a multiset of its
// characters other than white space, which shows the state each run was read in) agree with the
// expected tree.
#include "html-rewriter/tree_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html-rewriter/char_ref.h"
#include "html-rewriter/tokenizer.h"

namespace vorb::html {
namespace {

// Holds one html5lib test. index counts the cases of its file from 0, so "file:index" names the
// case in known_gaps and in failure messages. data is data_lines joined by newlines, and document
// keeps every expected-tree line with a newline after each.
struct Case {
  std::string file;
  int index = 0;
  std::vector<std::string> data_lines;
  std::string data;
  std::string fragment;  // context, when a fragment case
  bool script_off = false;
  std::string document;
};

// Walks the file's lines while tracking the current section: #data opens a new case, and lines
// before the first #data are dropped. Lines under #errors and #new-errors are read but kept
// nowhere. #script-off and #script-on are taken as flags in whatever section they appear and never
// become data.
std::vector<Case> read_cases(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  // In binary mode getline splits on newline only, so a carriage return in a test stays part of
  // its line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Case> cases;
  std::string section;
  for (const std::string& line : lines) {
    if (line == "#data") {
      cases.emplace_back();
      cases.back().file = path.filename().string();
      cases.back().index = static_cast<int>(cases.size()) - 1;
      section = line;
      continue;
    }
    if (cases.empty()) continue;
    Case& c = cases.back();
    if (line == "#errors" || line == "#new-errors" || line == "#document" ||
        line == "#document-fragment") {
      section = line;
      continue;
    }
    if (line == "#script-off") c.script_off = true;
    if (line == "#script-off" || line == "#script-on") continue;
    if (section == "#data") {
      c.data_lines.push_back(line);
    } else if (section == "#document-fragment") {
      c.fragment = line;
    } else if (section == "#document") {
      c.document += line;
      c.document += '\n';
    }
  }
  // Joining here, rather than appending as lines arrive, leaves no newline after the last data
  // line: the data lines "a" and "b" give "a\nb".
  for (Case& c : cases) {
    for (std::size_t i = 0; i < c.data_lines.size(); ++i) {
      if (i > 0) c.data += '\n';
      c.data += c.data_lines[i];
    }
  }
  return cases;
}

// Drops white space, U+0000 and U+FFFD, then sorts the bytes.
std::string char_multiset(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Dropping NUL makes a run whose NULs the builder kept, dropped or replaced compare equal to
    // the expected text.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\0') continue;
    // The three-byte sequence is skipped whole: i += 2 plus the loop's increment steps past it.
    if (text.compare(i, 3, "\xEF\xBF\xBD") == 0) {
      i += 2;
      continue;
    }
    out += c;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Holds what a parse is judged by. Each element appears as "namespace name" with repeats kept, and
// text is reduced by char_multiset, so neither a node's position nor the split of text into runs
// matters.
struct Outcome {
  std::multiset<std::string> elements;
  std::string text;
};

Outcome expected_of(const std::string& document) {
  Outcome o;
  std::string doc = document;
  while (!doc.empty() && doc.back() == '\n') doc.pop_back();
  std::string all_text;
  // Nodes start at "| " at the beginning of a line; a text node may span lines.
  std::vector<std::string> nodes;
  std::size_t pos = 0;
  while (pos < doc.size()) {
    // Splitting only at a newline followed by "| " keeps a multi-line text node whole, so a quoted
    // "a", newline, "b" stays one node.
    std::size_t next = doc.find("\n| ", pos);
    if (next == std::string::npos) next = doc.size();
    nodes.push_back(doc.substr(pos, next - pos));
    // Stepping past only the newline leaves the next node starting with "| ".
    pos = next + 1;
  }
  for (std::string node : nodes) {
    if (node.starts_with("| ")) node = node.substr(2);
    const std::size_t indent = node.find_first_not_of(' ');
    // A node made only of spaces, as an empty line gives, has nothing to count.
    if (indent == std::string::npos) continue;
    node = node.substr(indent);
    // Doctypes and comments create no element.
    if (node.starts_with("<!")) continue;
    if (node.starts_with("\"")) {
      // Drops the opening and closing quotes; a node made of a single quote yields an empty
      // string.
      all_text += node.substr(1, node.size() >= 2 ? node.size() - 2 : 0);
      continue;
    }
    // Attribute lines such as id="x", and any other line that is not a whole angle-bracketed name,
    // fall through uncounted.
    if (node.starts_with("<") && node.ends_with(">")) {
      std::string name = node.substr(1, node.size() - 2);
      for (char& ch : name) {
        if (ch >= 'A' && ch <= 'Z') ch |= 0x20;
      }
      // Names the dump gives without a prefix are HTML: "div" becomes "html div", while "svg svg"
      // stays as it is. Lower-casing first makes the comparison ignore ASCII case.
      if (!name.starts_with("svg ") && !name.starts_with("math ")) name = "html " + name;
      o.elements.insert(name);
    }
  }
  o.text = char_multiset(all_text);
  return o;
}

// The trailing space matches the "namespace name" form that expected_of builds.
std::string ns_name(Namespace ns) {
  return ns == Namespace::kSvg ? "svg " : ns == Namespace::kMathMl ? "math " : "html ";
}

// Without a token, only the name and its lookup are filled. This is the form used for a fragment's
// context element, which has no attributes or input.
StartTagView view_of(std::string_view name, const Token* t, std::string_view input,
                     bool lasting = false) {
  StartTagView v;
  v.name = name;
  v.info = lookup_tag(name);
  if (t) {
    v.attributes = t->attributes;
    v.input = input;
    v.self_closing = t->self_closing;
    v.lasting_input = lasting;
  }
  return v;
}

// The trial path of parse. It passes a token to the builder the same way, but collects no text and
// leaves the tokenizer's state untouched, so only the kept pass steers the tokenizer.
void feed(TreeBuilder& builder, const Token& t, std::string_view input, std::string& name) {
  if (t.kind == Token::Kind::kText) {
    builder.text(t.text.in(input));
    return;
  }
  if (t.kind != Token::Kind::kStartTag && t.kind != Token::Kind::kEndTag) return;
  name.assign(t.name.in(input));
  for (char& ch : name) {
    if (ch >= 'A' && ch <= 'Z') ch |= 0x20;
  }
  if (t.kind == Token::Kind::kStartTag) {
    builder.start_tag(view_of(name, &t, input), 0);
  } else {
    builder.end_tag(name, lookup_tag(name));
  }
}

// With `undo`, every token is first processed and undone, then processed again: the undo log
// must restore everything the token changed. With `lasting`, the builder may keep spans into the
// input instead of what it needs of them.
Outcome parse(const Case& c, bool undo, bool lasting = false) {
  Outcome o;
  TreeBuilder builder;
  bool trial = false;
  std::string all_text;
  const std::string_view input = c.data;
  Tokenizer tokenizer(input);
  // A context such as "svg foreignObject" is split into a namespace and a lower-cased name. The
  // tokenizer then takes the text state, last start tag and CDATA rule the builder derives from
  // it, so the first token is read the way that context requires.
  if (!c.fragment.empty()) {
    std::string context = c.fragment;
    Namespace ns = Namespace::kHtml;
    if (context.starts_with("svg ")) {
      ns = Namespace::kSvg;
      context = context.substr(4);
    } else if (context.starts_with("math ")) {
      ns = Namespace::kMathMl;
      context = context.substr(5);
    }
    for (char& ch : context) {
      if (ch >= 'A' && ch <= 'Z') ch |= 0x20;
    }
    builder.reset_fragment(view_of(context, nullptr, {}), ns);
    tokenizer.set_state(builder.text_state());
    tokenizer.set_last_start_tag(builder.last_start_tag());
    tokenizer.set_cdata_allowed(builder.cdata_allowed());
  }
  // In creation order; a frameset that takes the body's place drops the body and its content.
  std::vector<std::string> created;
  // Trial passes record nothing, so undo cannot double the count. A frameset erases everything
  // from the first HTML body onward; with no body, find returns end and nothing is erased.
  builder.created = [&](Namespace ns, std::string_view name) {
    if (trial) return;
    const std::string entry = ns_name(ns) + std::string(name);
    if (entry == "html frameset") {
      auto body = std::find(created.begin(), created.end(), "html body");
      created.erase(body, created.end());
    }
    created.push_back(entry);
  };
  std::string name;
  for (;;) {
    const Token& t = tokenizer.next();
    if (t.kind == Token::Kind::kEof) break;
    // The token first goes through begin, feed and rollback, then once more below for real. Any
    // change that rollback fails to restore shows up as an outcome different from the plain parse.
    if (undo) {
      trial = true;
      builder.begin();
      feed(builder, t, input, name);
      builder.rollback();
      trial = false;
    }
    if (t.kind == Token::Kind::kText) {
      const std::string_view raw = t.text.in(input);
      // Text is counted only when text() returns true. It is decoded for the state the tokenizer
      // read it in; any state other than data, RCDATA or a CDATA section falls back to raw text.
      if (builder.text(raw)) {
        TextContext context = TextContext::kRawText;
        if (t.text_state == TokenizerState::kData) context = TextContext::kData;
        if (t.text_state == TokenizerState::kRcData) context = TextContext::kRcData;
        if (t.text_state == TokenizerState::kCDataSection) context = TextContext::kCData;
        all_text += decode_text(raw, context);
      }
    } else if (t.kind == Token::Kind::kStartTag || t.kind == Token::Kind::kEndTag) {
      name.assign(t.name.in(input));
      for (char& ch : name) {
        if (ch >= 'A' && ch <= 'Z') ch |= 0x20;
      }
      if (t.kind == Token::Kind::kStartTag) {
        builder.start_tag(view_of(name, &t, input, lasting), 0);
        // The tokenizer is told to switch only when the builder asks for a state other than data.
        // The last start tag lets it tell which end tag closes the run.
        if (builder.text_state() != TokenizerState::kData) {
          tokenizer.set_state(builder.text_state());
          tokenizer.set_last_start_tag(builder.last_start_tag());
        }
      } else {
        builder.end_tag(name, lookup_tag(name));
      }
    }
    // Refreshed after every token, because whether a CDATA section may open depends on the
    // builder's state after that token.
    tokenizer.set_cdata_allowed(builder.cdata_allowed());
  }
  // Called before the elements are copied, so anything the builder creates at end of input is
  // counted.
  builder.eof();
  o.elements.insert(created.begin(), created.end());
  o.text = char_multiset(all_text);
  return o;
}

// Tests that do not apply, with the reason.
const std::map<std::string, std::string>& known_gaps() {
  // A customizable select copies the selected option's content into its selectedcontent element:
  // a change to the tree after parsing, which creates elements and text no token made.
  const std::string cloned = "selected option copied into selectedcontent";
  // Keyed by "file:index", the same form the test uses for its ids. A listed case that does agree
  // still counts as agreed.
  static const std::map<std::string, std::string> gaps = {
      {"webkit02.dat:44", cloned},
      {"webkit02.dat:45", cloned},
      {"webkit02.dat:46", cloned},
      {"webkit02.dat:47", cloned},
  };
  return gaps;
}

// Parses each applicable case three times: plainly, with every token first tried and undone, and
// with spans kept. The last two must give the plain result, and the plain result must match the
// expected tree unless the case is listed. Scripting-off cases are counted and skipped.
TEST(TreeBuilderConformance, Html5libTreeConstruction) {
  const std::filesystem::path dir =
      std::filesystem::path(VORB_SOURCE_DIR) / "tests/data/html5lib-tree";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".dat") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int applicable = 0, agreed = 0, script_off = 0;
  std::vector<std::string> failures;
  for (const auto& file : files) {
    for (Case& c : read_cases(file)) {
      if (c.script_off) {
        ++script_off;
        continue;
      }
      ++applicable;
      const Outcome want = expected_of(c.document);
      const Outcome got = parse(c, false);
      const Outcome undone = parse(c, true);
      EXPECT_TRUE(got.elements == undone.elements && got.text == undone.text)
          << c.file << ":" << c.index << " differs after undo";
      const Outcome lasting = parse(c, false, true);
      EXPECT_TRUE(got.elements == lasting.elements && got.text == lasting.text)
          << c.file << ":" << c.index << " differs with spans kept";
      const std::string id = c.file + ":" + std::to_string(c.index);
      if (want.elements == got.elements && want.text == got.text) {
        ++agreed;
        continue;
      }
      // A listed case that disagrees is neither counted nor reported.
      if (known_gaps().count(id)) continue;
      std::ostringstream why;
      why << id << " " << (want.elements == got.elements ? "" : "elements ")
          << (want.text == got.text ? "" : "text ") << "data: " << c.data << "\n  got:";
      for (const auto& e : got.elements) why << " [" << e << "]";
      why << "\n  want:";
      for (const auto& e : want.elements) why << " [" << e << "]";
      if (want.text != got.text)
        why << "\n  text got: " << got.text << "\n  text want: " << want.text;
      failures.push_back(why.str());
    }
  }
  std::cout << "tree construction: " << agreed << " of " << applicable
            << " tests agree (scripting on; " << script_off << " scripting-off tests left out; "
            << known_gaps().size() << " listed gaps)\n";
  // Failures are raised after the summary, so the counts are printed even when cases fail.
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

// Each table name must look up to its index plus one, with its own flags. The near misses, which
// differ by case, by a letter more or less, or are empty, must all give id 0.
TEST(TagLookup, FindsEveryKnownNameAndNoOther) {
  for (std::size_t i = 0; i < std::size(detail::kTags); ++i) {
    const TagInfo info = lookup_tag(detail::kTags[i].name);
    EXPECT_EQ(info.id, i + 1) << detail::kTags[i].name;
    EXPECT_EQ(info.flags, detail::kTags[i].flags) << detail::kTags[i].name;
  }
  for (const std::string_view other :
       {"", "x", "Svg", "svgs", "h7", "tbod", "emu-xref", "annotation-xmk", "lia"}) {
    EXPECT_EQ(lookup_tag(other).id, 0) << other;
  }
}

}  // namespace
}  // namespace vorb::html
