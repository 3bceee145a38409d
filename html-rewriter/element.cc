// The operations that handlers call on elements, end tags, text chunks and comments. They only
// record what is asked; the pass writes it out.
#include <algorithm>

#include "html-rewriter/ascii.h"
#include "html-rewriter/content.h"
#include "html-rewriter/rewriter.h"

namespace vorb::html {
namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// Names that a browser would read back as one name: no blanks, quotes, "/", "=", ">" or controls.
bool valid_attribute_name(std::string_view name) {
  if (name.empty()) return false;
  // Each byte is read as unsigned char so that bytes from 0x80 up, as in UTF-8 names, compare as
  // large values and pass, rather than counting as controls under the `c <= 0x20` test.
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '/' || c == '=' || c == '>' ||
        c == '<') {
      return false;
    }
  }
  return true;
}

// The first character must be an ASCII letter, as HTML requires for "<" to start a tag at all;
// after it, only blanks, controls, "/", ">" and "<" are refused.
bool valid_tag_name(std::string_view name) {
  if (name.empty()) return false;
  const char first = name[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '>' || c == '<') return false;
  }
  return true;
}

}  // namespace

// HTML content is appended as it stands; text is escaped byte by byte, so "a<b&c" becomes
// "a&lt;b&amp;c".
void append_content(std::string& out, std::string_view content, ContentType type) {
  if (type == ContentType::kHtml) {
    out.append(content);
    return;
  }
  for (char c : content) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      default:
        out.push_back(c);
    }
  }
}

// Copies each run between special characters in one append: for `a"b` it appends "a", then
// "&quot;", and the loop ends with start at 2.
void append_attribute_value(std::string& out, std::string_view value) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '&' && c != '"' && c != '<' && c != '>') continue;
    out.append(value.data() + start, i - start);
    out.append(c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : "&gt;");
    start = i + 1;
  }
  // The tail after the last escaped character, or the whole value when nothing needed escaping.
  out.append(value.data() + start, value.size() - start);
}

// ---- EndTag

void EndTag::set_name(std::string_view name) {
  // Stored lower-cased; renamed_ makes the pass write "</name>" in place of the input's end tag.
  if (!valid_tag_name(name)) throw RewriteError("invalid tag name \"" + std::string(name) + "\"");
  name_ = lowered(name);
  renamed_ = true;
}
void EndTag::before(std::string_view content, ContentType type) {
  append_content(before_, content, type);
}
void EndTag::after(std::string_view content, ContentType type) {
  append_content(after_, content, type);
}

// ---- Element

// Short lists are searched; a long one gets an index of first places, so that a tag with many
// attributes costs linear time however many of them handlers look up or set.
constexpr std::size_t kIndexedFrom = 16;

// Maps each name to its first position. The names in attributes_ are already lower-cased when they
// are stored, so lookups lower-case only the name asked for.
void Element::build_index() const {
  index_.clear();
  repeats_ = false;
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    // try_emplace runs first on every iteration; with repeats_ first, the || would short-circuit
    // once a duplicate was seen and skip the remaining insertions.
    repeats_ = !index_.try_emplace(attributes_[i].name, i).second || repeats_;
  }
  index_valid_ = true;
}

// From 16 attributes on, a lookup goes through the index, which is rebuilt lazily after any
// change; shorter lists are scanned case-insensitively. Both ways answer the first position of the
// name.
std::size_t Element::find(std::string_view name) const {
  if (attributes_.size() >= kIndexedFrom) {
    if (!index_valid_) build_index();
    auto it = index_.find(lowered(name));
    return it == index_.end() ? std::string::npos : it->second;
  }
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (equals_nocase(attributes_[i].name, name)) return i;
  }
  return std::string::npos;
}

std::optional<std::string_view> Element::get_attribute(std::string_view name) const {
  std::size_t i = find(name);
  if (i == std::string::npos) return std::nullopt;
  // The view points into the stored string and lasts only until that attribute is set again or the
  // list is compacted.
  return std::string_view(attributes_[i].value);
}

bool Element::has_attribute(std::string_view name) const { return find(name) != std::string::npos; }

void Element::set_attribute(std::string_view name, std::string_view value) {
  if (!valid_attribute_name(name)) {
    throw RewriteError("invalid attribute name \"" + std::string(name) + "\"");
  }
  std::size_t i = find(name);
  if (i == std::string::npos) {
    attributes_.push_back({lowered(name), std::string(value)});
    // npos marks an attribute without source text, so the rewritten start tag writes it as
    // name="value" with the value escaped, rather than copying it from the input.
    raw_attribute_.push_back(std::string::npos);
    // The index does not cover the new last entry; the next indexed lookup rebuilds it.
    index_valid_ = false;
  } else {
    attributes_[i].value.assign(value);
    raw_attribute_[i] = std::string::npos;
    // Later copies would be ignored by a browser; dropping them keeps the output plain.
    if (!index_valid_ || repeats_) {
      const std::string lower = lowered(name);
      remove_attributes_if([&, k = std::size_t{0}](const Attribute& a) mutable {
        // k counts entries in the order remove_attributes_if visits them, once each from the
        // start, so `k > i` selects only the copies after the one just set.
        return k++ > i && a.name == lower;
      });
    }
  }
  // Makes the start tag written from the list instead of copied from the input.
  attributes_changed_ = true;
}

void Element::remove_attribute(std::string_view name) {
  // Every copy goes: leaving a later one would let it take effect.
  if (find(name) == std::string::npos) return;
  // Checking with find first avoids the compaction pass when the name is absent.
  const std::string lower = lowered(name);
  remove_attributes_if([&](const Attribute& a) { return a.name == lower; });
}

// Compacts both parallel lists in place and keeps their order, so each kept entry still refers to
// its own source text. For [a, b, a] with name "a", b moves to slot 0 and both lists shrink to one
// entry.
void Element::remove_attributes_if(const std::function<bool(const Attribute&)>& which) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (which(attributes_[i])) continue;
    if (kept != i) {
      attributes_[kept] = std::move(attributes_[i]);
      raw_attribute_[kept] = raw_attribute_[i];
    }
    ++kept;
  }
  // When nothing was removed, the flags and the index are left alone, so an untouched tag is still
  // copied verbatim.
  if (kept == attributes_.size()) return;
  attributes_.resize(kept);
  raw_attribute_.resize(kept);
  attributes_changed_ = true;
  index_valid_ = false;
}

void Element::set_tag_name(std::string_view name) {
  if (!valid_tag_name(name)) throw RewriteError("invalid tag name \"" + std::string(name) + "\"");
  name_ = lowered(name);
  renamed_ = true;
}

// can_have_content_ is false for a tag that leaves no element open, so there is no content and no
// end tag to attach insertions or end-tag actions to.
void Element::check_content(const char* operation) const {
  if (!can_have_content_) {
    throw RewriteError(std::string("cannot ") + operation + " <" + name_ +
                       ">: the element has no content or end tag");
  }
}

void Element::before(std::string_view content, ContentType type) {
  append_content(before_, content, type);
}
void Element::after(std::string_view content, ContentType type) {
  append_content(after_, content, type);
}
void Element::prepend(std::string_view content, ContentType type) {
  check_content("prepend to");
  append_content(prepend_, content, type);
}
void Element::append(std::string_view content, ContentType type) {
  check_content("append to");
  append_content(append_, content, type);
}
// Replacing the content discards earlier prepends and appends; inner_replaced_ makes the pass skip
// the original content and write replacement_ after the start tag.
void Element::set_inner_content(std::string_view content, ContentType type) {
  check_content("set the content of");
  prepend_.clear();
  append_.clear();
  replacement_.clear();
  append_content(replacement_, content, type);
  inner_replaced_ = true;
}
// The start tag and the content are skipped and replacement_ is written in their place. Clearing
// inner_replaced_ leaves kWithContent as the only reason the content is not written.
void Element::replace(std::string_view content, ContentType type) {
  replacement_.clear();
  append_content(replacement_, content, type);
  inner_replaced_ = false;
  removal_ = Removal::kWithContent;
}
void Element::remove() {
  replacement_.clear();
  inner_replaced_ = false;
  removal_ = Removal::kWithContent;
}
void Element::remove_and_keep_content() {
  // An earlier remove() or replace() stays in force: this only takes effect on an element that is
  // not already removed with its content.
  if (removal_ == Removal::kNone) removal_ = Removal::kKeepContent;
}
// The handlers run when the element ends, each on the same EndTag, in the order they were
// registered.
void Element::on_end_tag(EndTagHandler handler) {
  check_content("register an end-tag action on");
  end_tag_handlers_.push_back(std::move(handler));
}

// ---- TextChunk

void TextChunk::before(std::string_view content, ContentType type) {
  append_content(before_, content, type);
}
void TextChunk::after(std::string_view content, ContentType type) {
  append_content(after_, content, type);
}
void TextChunk::replace(std::string_view content, ContentType type) {
  replacement_.clear();
  append_content(replacement_, content, type);
  // removed_ also marks a replacement: the pass skips the source text and writes replacement_,
  // which remove() leaves empty.
  removed_ = true;
}
void TextChunk::remove() {
  replacement_.clear();
  removed_ = true;
}

// ---- Comment

void Comment::before(std::string_view content, ContentType type) {
  append_content(before_, content, type);
}
void Comment::after(std::string_view content, ContentType type) {
  append_content(after_, content, type);
}
void Comment::replace(std::string_view content, ContentType type) {
  replacement_.clear();
  append_content(replacement_, content, type);
  // As for text: the comment's source is skipped and replacement_, empty after remove(), is
  // written in its place.
  removed_ = true;
}
void Comment::remove() {
  replacement_.clear();
  removed_ = true;
}

}  // namespace vorb::html
