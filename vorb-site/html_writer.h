#pragma once

#include <string>
#include <string_view>

namespace vorb::site {

// Writes HTML by the views' rules: no white space between elements, attributes in call order with
// `class` always last (trimmed), attribute values and texts escaped, "<!>" for absent parts, after
// every list and between two texts that follow each other directly, and an empty text as one blank.
class HtmlWriter {
 public:
  class Tag;

  // Starts an element; finish it with Tag::open() (children follow, end with close()) or
  // Tag::empty() (a void element, or an element with no children written with its end tag).
  Tag tag(std::string_view name);
  // Writes "</name>".
  void close(std::string_view name);
  // Escaped text; an empty text is written as one blank, and a text directly after a text is
  // preceded by the marker.
  void text(std::string_view text);
  // Markup copied unchanged (fixed fragments, the article body).
  void raw(std::string_view markup);
  // The empty marker "<!>": an absent part, or the end of a list.
  void marker();

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void put(std::string_view s);

  std::string out_;
  bool after_text_ = false;
};

class HtmlWriter::Tag {
 public:
  Tag& attr(std::string_view name, std::string_view value);
  // Adds the attribute only when `when` holds.
  Tag& attr_if(bool when, std::string_view name, std::string_view value);
  // The class value, written after every other attribute.
  Tag& cls(std::string_view value);
  // Writes the start tag.
  void open();
  // Writes the start tag of a void element (no end tag).
  void void_element();
  // Writes the start tag directly followed by the end tag.
  void empty();

 private:
  friend class HtmlWriter;
  Tag(HtmlWriter& writer, std::string_view name);
  void finish_start();

  HtmlWriter& w_;
  std::string_view name_;
  std::string_view class_;
  bool has_class_ = false;
};

}  // namespace vorb::site
