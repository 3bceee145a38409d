/*
 * HtmlWriter appends everything to one string. A Tag writes "<name" when it is made, writes
 * attributes at once, and holds the class back until the start tag is finished. after_text_
 * records whether the last write was a text; every write through put clears it, and this is how
 * adjacent texts get a marker between them.
 */
#include "vorb-site/html_writer.h"

#include "vorb-base/markup.h"

namespace vorb::site {
namespace {

// Trims the HTML white-space characters; an all-blank value becomes empty.
std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\f\r";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

HtmlWriter::Tag HtmlWriter::tag(std::string_view name) { return Tag(*this, name); }

void HtmlWriter::close(std::string_view name) {
  put("</");
  put(name);
  put(">");
}

// Quotes stay unescaped in texts, while attribute values escape them.
void HtmlWriter::text(std::string_view text) {
  if (after_text_) out_ += "<!>";
  if (text.empty()) {
    out_ += ' ';
  } else {
    base::append_escaped_markup(out_, text, base::Quotes::Keep);
  }
  after_text_ = true;
}

void HtmlWriter::raw(std::string_view markup) { put(markup); }

void HtmlWriter::marker() { put("<!>"); }

void HtmlWriter::put(std::string_view s) {
  out_ += s;
  after_text_ = false;
}

HtmlWriter::Tag::Tag(HtmlWriter& writer, std::string_view name) : w_(writer), name_(name) {
  w_.put("<");
  w_.put(name);
}

HtmlWriter::Tag& HtmlWriter::Tag::attr(std::string_view name, std::string_view value) {
  w_.out_ += ' ';
  w_.out_ += name;
  w_.out_ += "=\"";
  base::append_escaped_markup(w_.out_, value, base::Quotes::Escape);
  w_.out_ += '"';
  return *this;
}

HtmlWriter::Tag& HtmlWriter::Tag::attr_if(bool when, std::string_view name,
                                          std::string_view value) {
  if (when) attr(name, value);
  return *this;
}

// Only a view is kept, and a later call replaces an earlier one. The viewed string must live until
// the start tag is finished, as a temporary in the same chained expression does.
HtmlWriter::Tag& HtmlWriter::Tag::cls(std::string_view value) {
  class_ = value;
  has_class_ = true;
  return *this;
}

// The class is written last and trimmed. It is written even when the trimmed value is empty,
// giving class="".
void HtmlWriter::Tag::finish_start() {
  if (has_class_) attr("class", trim_ascii_space(class_));
  w_.put(">");
}

void HtmlWriter::Tag::open() { finish_start(); }

void HtmlWriter::Tag::void_element() { finish_start(); }

// The end tag reuses the name the Tag was made with.
void HtmlWriter::Tag::empty() {
  finish_start();
  w_.close(name_);
}

}  // namespace vorb::site
