#pragma once

// A streaming HTML rewriter: one pass over a whole UTF-8 document held in memory, without a tree.
// Handlers, chosen by CSS selectors and registered before the pass, see one start tag, end tag,
// text chunk or comment at a time and may change it; everything they leave alone is copied to the
// output byte for byte.
//
// Usage:
//   namespace html = vorb::html;
//   html::Handlers handlers;
//   handlers.on_element("a[href]", [](html::Element& e) { e.set_attribute("rel", "nofollow"); });
//   handlers.on_document_comment([](html::Comment& c) { c.remove(); });
//   html::RewriteResult r = html::rewrite(page, handlers);
//   if (!r) report(r.error().message());
//
// Tokenizing follows the WHATWG HTML tokenizer, and the stack of open elements follows its tree
// builder (tree_builder.h), which decides the namespace of each element and the text state after
// each start tag. The builder reads what the pass writes, not what it reads: markup that handlers
// insert, and tags they remove or rename, count as a browser will see them in the output.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorb::html {

class RewriterImpl;

// How content handed to an insertion operation is written.
enum class ContentType {
  kHtml,  // written as given
  kText,  // "&", "<" and ">" are escaped first
};

// Markup whose text state a streaming parser cannot decide without a full tree builder, or that
// browsers of different ages read differently: a tag that switches the text state inside
// `<select>` (`<xmp>`, `<style>`, ...) or after `<frameset>`, and `<svg>` or `<math>` inside
// `<select>`.
enum class Parsing {
  kStrict,   // ends the pass with an error
  kLenient,  // reads it as the current rules of HTML say
};

struct Settings {
  Parsing parsing = Parsing::kStrict;
  // Bytes reserved for the output and for the parser's working buffers at the start of a pass.
  // The output grows beyond it as needed; there is no memory limit.
  std::size_t preallocated_parsing_buffer = 1024;
  // Empty, or the name of the HTML element whose content the output becomes (as "div" for a page
  // body that a view writes inside a div). The input is then read as browsers read a fragment in
  // that element, and the output is balanced: an end tag that closes nothing the input opened is
  // left out ("</br>", a line break to browsers, stays); what the input leaves open at its end
  // (elements, and active formatting elements that later text would open again) is closed there
  // with end tags, which end-tag actions see as any other; and a comment, doctype or CDATA section
  // that the end cuts off gets its end. Markup written after the output, in a document that puts
  // it inside such an element, is then read as if the output were not there. Three ends cannot be
  // mended and stay as they are: a tag that the end cuts off (the end tags go before it, and it
  // stays last, as without balancing), and the text of a plaintext element or of a script, which
  // no end tag is sure to end (a script's text may be read in an escaped state).
  std::string_view balanced_in;
};

// The failure of a pass: refused markup, an operation used wrongly, or a handler's own error.
// Handlers end the pass by throwing; any std::exception they throw becomes the pass's error with
// its what() text.
class RewriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  std::string message() const { return what(); }
};

// A selector that does not parse: a fault in the caller's constant, thrown at registration.
class SelectorError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

enum class Namespace { kHtml, kSvg, kMathMl };

// One attribute of a start tag. `name` is ASCII lower-cased; `value` is the text as written
// between its quotes, character references not decoded (see decode_attribute_value in
// char_ref.h); an attribute written without a value has an empty value. After set_attribute, the
// value is the text that was set (it is escaped only when written).
struct Attribute {
  std::string name;
  std::string value;
};

// The end tag of an element, seen by the actions registered with Element::on_end_tag. An element
// closed without an end tag of its own (implied by a later tag, or by the end of the input) gets
// an empty end tag at the place where it closed: insertions go there, and name() is still its name.
class EndTag {
 public:
  // The tag name, ASCII lower-cased; the new name when the element was renamed.
  const std::string& name() const { return name_; }
  // Renames this end tag only.
  void set_name(std::string_view name);

  void before(std::string_view content, ContentType type = ContentType::kHtml);
  void after(std::string_view content, ContentType type = ContentType::kHtml);
  // Removes the end tag itself; insertions stay.
  void remove() { removed_ = true; }
  bool removed() const { return removed_; }

 private:
  friend class RewriterImpl;
  std::string name_;
  std::string before_;
  std::string after_;
  bool renamed_ = false;
  bool removed_ = false;
};

using EndTagHandler = std::function<void(EndTag&)>;

// A start tag with its element, as seen by element handlers. Changes are written when the last
// handler for the start tag returns; handlers registered later see the changes of earlier ones.
class Element {
 public:
  // The element's name, ASCII lower-cased (foreign names too: "foreignobject"; an HTML `image`
  // start tag is an `img`, as browsers make it).
  const std::string& tag_name() const { return name_; }
  Namespace namespace_uri() const { return namespace_; }
  // Renames the element; its end tag is renamed too.
  void set_tag_name(std::string_view name);

  // The attributes in source order, names lower-cased, values raw. A name given twice in the
  // source is listed twice; browsers use the first.
  const std::vector<Attribute>& attributes() const { return attributes_; }
  // The value of the first attribute named `name` (compared ASCII case-insensitively), as in
  // attributes(); the view lasts until the attributes change.
  std::optional<std::string_view> get_attribute(std::string_view name) const;
  bool has_attribute(std::string_view name) const;
  // Sets `name` to the text `value`, written between double quotes with `"`, `&`, `<` and `>`
  // escaped. An
  // existing attribute keeps its place (further ones of the same name go); a new one is appended.
  // Throws RewriteError when `name` is not a valid attribute name.
  void set_attribute(std::string_view name, std::string_view value);
  // Removes every attribute named `name`; nothing happens when there is none.
  void remove_attribute(std::string_view name);
  // Removes, in one pass, every attribute for which `which` answers true (it sees them in order).
  void remove_attributes_if(const std::function<bool(const Attribute&)>& which);

  // Insertions around and inside the element, in call order for each place. At the element's end
  // the output is: the append() content, the end-tag actions' before() content, the end tag, their
  // after() content, then this element's after() content. Removing the element keeps the
  // insertions around it (before, after and those of its end-tag actions).
  void before(std::string_view content, ContentType type = ContentType::kHtml);
  void after(std::string_view content, ContentType type = ContentType::kHtml);
  // Right after the start tag / right before the end tag. Throw RewriteError on an element that
  // cannot have content (see can_have_content).
  void prepend(std::string_view content, ContentType type = ContentType::kHtml);
  void append(std::string_view content, ContentType type = ContentType::kHtml);
  // Replaces the element's content (not its tags). Throws like prepend.
  void set_inner_content(std::string_view content, ContentType type = ContentType::kHtml);

  // Removes the start tag, the content and the end tag, and puts `content` in their place
  // (before/after insertions stay).
  void replace(std::string_view content, ContentType type = ContentType::kHtml);
  // Removes the element with its content. Handlers for elements, text and comments inside it do
  // not run. Handlers registered after this one still run on this element.
  void remove();
  // Removes the start and end tags only; the content stays and is handled as usual.
  void remove_and_keep_content();
  bool removed() const { return removal_ != Removal::kNone; }

  // False for void elements (`br`, `img`, ...) and for foreign elements closed with `/>`: they
  // have no content and no end tag.
  bool can_have_content() const { return can_have_content_; }
  // True when the start tag ends with `/>` (honoured only on foreign elements).
  bool is_self_closing() const { return self_closing_; }

  // Registers an action for this element's end tag. Throws RewriteError when the element cannot
  // have content. Actions run in registration order when the pass reaches the end tag.
  void on_end_tag(EndTagHandler handler);

 private:
  friend class RewriterImpl;
  enum class Removal { kNone, kWithContent, kKeepContent };
  Element() = default;
  std::size_t find(std::string_view name) const;
  void build_index() const;
  void check_content(const char* operation) const;

  std::string name_;
  Namespace namespace_ = Namespace::kHtml;
  std::vector<Attribute> attributes_;
  std::vector<std::size_t> raw_attribute_;  // index into the token's attributes, or npos if set
  // First place of each name, for long lists; valid until the list changes.
  mutable std::unordered_map<std::string, std::size_t> index_;
  mutable bool index_valid_ = false;
  mutable bool repeats_ = false;  // some name is given twice
  bool attributes_changed_ = false;
  bool renamed_ = false;
  bool self_closing_ = false;
  bool can_have_content_ = true;
  Removal removal_ = Removal::kNone;
  bool inner_replaced_ = false;
  std::string before_, prepend_, append_, after_, replacement_;
  std::vector<EndTagHandler> end_tag_handlers_;
};

// Which text state produced a text chunk.
enum class TextType { kData, kRcData, kRawText, kScriptData, kPlainText, kCDataSection };

// A piece of text: the characters between two tags (or comments), raw as written (character
// references not decoded; a CDATA section without its `<![CDATA[` and `]]>`).
class TextChunk {
 public:
  std::string_view text() const { return text_; }
  // True for the last chunk of a run of text; a run of text arrives in one or more chunks, the
  // last of which may be empty.
  bool last_in_text_node() const { return last_; }
  TextType text_type() const { return type_; }

  void before(std::string_view content, ContentType type = ContentType::kHtml);
  void after(std::string_view content, ContentType type = ContentType::kHtml);
  void replace(std::string_view content, ContentType type = ContentType::kHtml);
  // Replacing or removing a CDATA section's chunk replaces the whole section, "<![CDATA[" and
  // "]]>" included.
  void remove();
  bool removed() const { return removed_; }

 private:
  friend class RewriterImpl;
  std::string_view text_;
  bool last_ = true;
  TextType type_ = TextType::kData;
  bool removed_ = false;
  std::string before_, after_, replacement_;
};

// A comment (also a bogus comment such as `<?xml ...>`), its text as written.
class Comment {
 public:
  std::string_view text() const { return text_; }

  void before(std::string_view content, ContentType type = ContentType::kHtml);
  void after(std::string_view content, ContentType type = ContentType::kHtml);
  void replace(std::string_view content, ContentType type = ContentType::kHtml);
  void remove();
  bool removed() const { return removed_; }

 private:
  friend class RewriterImpl;
  std::string_view text_;
  bool removed_ = false;
  std::string before_, after_, replacement_;
};

using ElementHandler = std::function<void(Element&)>;
using TextHandler = std::function<void(TextChunk&)>;
using CommentHandler = std::function<void(Comment&)>;

// The handlers of one pass, run in registration order; for each start tag, every element handler
// whose selector matches runs, and sees the changes of those before it. Selectors: `*`, type (ASCII
// case-insensitive), `.class`, `#id`, `[a]`, `[a="v"]`, compounds of these, `,` lists, and the
// descendant (blank) and child (`>`) combinators; they are matched against start tags as written.
// Text and comment handlers with a selector get the text and comments anywhere inside a matching
// element. An element ends at its end tag, or where the tree rules of browsers close it (`<p>`
// before `<div>`, `<li>` before the next `<li>`, the end of the input); end tags that browsers
// ignore end nothing.
class Handlers {
 public:
  Handlers();
  ~Handlers();
  Handlers(Handlers&&) noexcept;
  Handlers& operator=(Handlers&&) noexcept;

  // Each throws SelectorError when the selector does not parse.
  Handlers& on_element(std::string_view selector, ElementHandler handler);
  Handlers& on_text(std::string_view selector, TextHandler handler);
  Handlers& on_comment(std::string_view selector, CommentHandler handler);

  // For every text chunk / comment of the document.
  Handlers& on_document_text(TextHandler handler);
  Handlers& on_document_comment(CommentHandler handler);

  struct Registry;

 private:
  friend class RewriterImpl;
  // Adds a registration of `kind` to key_, after checking that `selector` parses.
  void note(char kind, std::string_view selector);
  // The compiled selectors of key_, shared by every set of handlers with the same key.
  std::shared_ptr<const Registry> compiled() const;

  // Every registration in order, each as its kind and its selector: what the compiled selectors
  // depend on, so equal keys share them.
  std::string key_;
  std::vector<ElementHandler> elements_;
  std::vector<TextHandler> texts_;
  std::vector<CommentHandler> comments_;
};

// The outcome of a pass: the output, or the error that ended it (the partial output is dropped).
class RewriteResult {
 public:
  static RewriteResult success(std::string output) { return RewriteResult(std::move(output), {}); }
  static RewriteResult failure(RewriteError error) {
    return RewriteResult({}, std::optional<RewriteError>(std::move(error)));
  }

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // The output; only when ok().
  const std::string& output() const& { return output_; }
  std::string&& output() && { return std::move(output_); }
  // The error; only when !ok().
  const RewriteError& error() const { return *error_; }

 private:
  RewriteResult(std::string output, std::optional<RewriteError> error)
      : output_(std::move(output)), error_(std::move(error)) {}
  std::string output_;
  std::optional<RewriteError> error_;
};

// Runs one pass over `input`. The handlers are called synchronously on the calling thread; the
// same Handlers may be used for several passes one after another.
RewriteResult rewrite(std::string_view input, const Handlers& handlers,
                      const Settings& settings = {});

}  // namespace vorb::html
