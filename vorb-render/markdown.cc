#include "vorb-render/markdown.h"

#include <md4c.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "html-rewriter/char_ref.h"
#include "vorb-base/markup.h"
#include "vorb-base/shared_library.h"
#include "vorb-base/unicode.h"

namespace vorb::render {
namespace {

// Link and image destinations: characters outside the URL-safe set are percent-encoded, "&" and
// "'" are written as references, as the reference writer does.
void escape_url_into(std::string& out, std::string_view url) {
  static constexpr std::string_view kSafe = "-_.+!*(),%#@?=;:/,+$~";
  for (unsigned char c : url) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kSafe.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&#x27;";
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
}

// md4c, loaded on the first Markdown text rendered, so that the commands that render none (the
// filter above all) do not load it.
struct Md4c {
  static constexpr const char* kSoname = "libmd4c.so.0";
  decltype(&::md_parse) md_parse;
  explicit Md4c(const base::SharedLibrary& lib) { lib.bind(md_parse, "md_parse"); }
};

// The text a character reference stands for, as CommonMark reads it. md4c reports anything shaped
// like "&name;" as a named reference; a name that is not an HTML entity (or only starts with one,
// as
// "&notit;" does with "&not") stays as written.
std::string decode_reference(std::string_view s) {
  if (s.size() > 3 && s[1] == '#') {
    uint32_t cp = 0;
    bool hex = s[2] == 'x' || s[2] == 'X';
    for (size_t i = hex ? 3 : 2; i + 1 < s.size(); ++i) {
      char c = s[i];
      uint32_t digit = (c >= '0' && c <= '9')   ? c - '0'
                       : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                       : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                : 0;
      cp = cp * (hex ? 16 : 10) + digit;
      if (cp > 0x10FFFF) cp = 0x110000;
    }
    std::string decoded;
    base::append_utf8(decoded, cp == 0 ? 0xFFFD : cp);
    return decoded;
  }
  std::string decoded = html::decode_text(s, html::TextContext::kData);
  bool whole_name = decoded != s && (decoded.back() != ';' || s == "&semi;");
  return whole_name ? decoded : std::string(s);
}

// An attribute's text with its references decoded, ready to be escaped.
std::string attr_text(const MD_ATTRIBUTE& attr) {
  std::string out;
  for (unsigned i = 0; attr.substr_offsets[i] < attr.size; ++i) {
    std::string_view part(attr.text + attr.substr_offsets[i],
                          attr.substr_offsets[i + 1] - attr.substr_offsets[i]);
    switch (attr.substr_types[i]) {
      case MD_TEXT_NULLCHAR:
        base::append_utf8(out, 0xFFFD);
        break;
      case MD_TEXT_ENTITY:
        out += decode_reference(part);
        break;
      default:
        out += part;
    }
  }
  return out;
}

class Writer {
 public:
  explicit Writer(const MathToHtml& math) : math_(math) {}

  std::string run(std::string_view markdown) {
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
      return static_cast<Writer*>(u)->enter_block(t, d);
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* u) {
      return static_cast<Writer*>(u)->leave_block(t, d);
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
      return static_cast<Writer*>(u)->enter_span(t, d);
    };
    parser.leave_span = [](MD_SPANTYPE t, void* d, void* u) {
      return static_cast<Writer*>(u)->leave_span(t, d);
    };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
      return static_cast<Writer*>(u)->text(t, std::string_view(s, n));
    };
    base::loaded_library<Md4c>().md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()),
                                          &parser, this);
    settle_formula();
    return std::move(out_);
  }

 private:
  // Starts a block on a fresh line.
  void cr() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
  }

  int enter_block(MD_BLOCKTYPE type, void* detail) {
    settle_formula();
    switch (type) {
      case MD_BLOCK_DOC:
        break;
      case MD_BLOCK_QUOTE:
        cr();
        out_ += "<blockquote>\n";
        break;
      case MD_BLOCK_UL:
        cr();
        out_ += "<ul>\n";
        break;
      case MD_BLOCK_OL: {
        auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
        cr();
        if (d->start == 1) {
          out_ += "<ol>\n";
        } else {
          out_ += "<ol start=\"" + std::to_string(d->start) + "\">\n";
        }
        break;
      }
      case MD_BLOCK_LI:
        cr();
        out_ += "<li>";
        break;
      case MD_BLOCK_HR:
        cr();
        out_ += "<hr />\n";
        break;
      case MD_BLOCK_H: {
        cr();
        out_ += "<h" + std::to_string(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level) + ">";
        break;
      }
      case MD_BLOCK_CODE: {
        auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
        cr();
        out_ += "<pre><code";
        if (d->lang.size > 0) {
          out_ += " class=\"language-";
          base::append_escaped_markup(out_, attr_text(d->lang));
          out_ += '"';
        }
        out_ += '>';
        in_code_block_ = true;
        break;
      }
      case MD_BLOCK_HTML:
        cr();
        in_html_block_ = true;
        break;
      case MD_BLOCK_P:
        cr();
        out_ += "<p>";
        break;
      default:
        break;  // tables and other extensions are off
    }
    return 0;
  }

  int leave_block(MD_BLOCKTYPE type, void* detail) {
    settle_formula();
    switch (type) {
      case MD_BLOCK_QUOTE:
        cr();
        out_ += "</blockquote>\n";
        break;
      case MD_BLOCK_UL:
        cr();
        out_ += "</ul>\n";
        break;
      case MD_BLOCK_OL:
        cr();
        out_ += "</ol>\n";
        break;
      case MD_BLOCK_LI:
        out_ += "</li>\n";
        break;
      case MD_BLOCK_H:
        out_ += "</h" + std::to_string(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level) + ">\n";
        break;
      case MD_BLOCK_CODE:
        out_ += "</code></pre>\n";
        in_code_block_ = false;
        break;
      case MD_BLOCK_HTML:
        cr();
        in_html_block_ = false;
        break;
      case MD_BLOCK_P:
        out_ += "</p>\n";
        break;
      default:
        break;
    }
    return 0;
  }

  int enter_span(MD_SPANTYPE type, void* detail) {
    if (image_depth_ > 0 && type != MD_SPAN_IMG) return 0;  // alt text is plain
    // A formula right after punctuation that is bound to the formula before it and to this one
    // joins that formula's group.
    const bool joins = type == MD_SPAN_LATEXMATH && formula_ && formula_->end == out_.size() &&
                       formula_->binds_next;
    const size_t group_start = joins ? formula_->start : 0;
    if (joins) formula_.reset();
    settle_formula();
    switch (type) {
      case MD_SPAN_EM:
        out_ += "<em>";
        break;
      case MD_SPAN_STRONG:
        out_ += "<strong>";
        break;
      case MD_SPAN_CODE:
        out_ += "<code>";
        break;
      case MD_SPAN_A: {
        auto* d = static_cast<MD_SPAN_A_DETAIL*>(detail);
        out_ += "<a href=\"";
        escape_url_into(out_, attr_text(d->href));
        out_ += '"';
        if (d->title.size > 0) {
          out_ += " title=\"";
          base::append_escaped_markup(out_, attr_text(d->title));
          out_ += '"';
        }
        out_ += '>';
        break;
      }
      case MD_SPAN_IMG: {
        auto* d = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
        if (image_depth_++ == 0) {
          out_ += "<img src=\"";
          escape_url_into(out_, attr_text(d->src));
          out_ += "\" alt=\"";
          image_titles_.emplace_back(attr_text(d->title));
        }
        break;
      }
      case MD_SPAN_LATEXMATH:
      case MD_SPAN_LATEXMATH_DISPLAY:
        math_text_.clear();
        in_math_ = true;
        // An inline formula's group starts with the opening punctuation that ends the text before
        // it.
        formula_start_ = joins ? group_start : out_.size() == text_end_ ? text_tail_ : out_.size();
        break;
      default:
        break;
    }
    return 0;
  }

  int leave_span(MD_SPANTYPE type, void*) {
    settle_formula();
    if (type == MD_SPAN_IMG) {
      if (--image_depth_ == 0) {
        out_ += '"';
        if (!image_titles_.back().empty()) {
          out_ += " title=\"";
          base::append_escaped_markup(out_, image_titles_.back());
          out_ += '"';
        }
        image_titles_.pop_back();
        out_ += " />";
      }
      return 0;
    }
    if (image_depth_ > 0) return 0;
    switch (type) {
      case MD_SPAN_EM:
        out_ += "</em>";
        break;
      case MD_SPAN_STRONG:
        out_ += "</strong>";
        break;
      case MD_SPAN_CODE:
        out_ += "</code>";
        break;
      case MD_SPAN_A:
        out_ += "</a>";
        break;
      case MD_SPAN_LATEXMATH:
      case MD_SPAN_LATEXMATH_DISPLAY: {
        in_math_ = false;
        auto mathml = math_ ? math_(math_text_, type == MD_SPAN_LATEXMATH_DISPLAY) : std::nullopt;
        if (mathml) {
          const size_t math_start = out_.size();
          out_ += *mathml;
          if (type == MD_SPAN_LATEXMATH) {
            formula_ = Formula{formula_start_, out_.size(), formula_start_ < math_start, false};
          }
        } else {
          out_ += "<code>";
          base::append_escaped_markup(out_, math_text_);
          out_ += "</code>";
        }
        break;
      }
      default:
        break;
    }
    return 0;
  }

  int text(MD_TEXTTYPE type, std::string_view s) {
    if (in_math_) {
      math_text_ += type == MD_TEXT_SOFTBR ? std::string_view("\n") : s;
      return 0;
    }
    if (type != MD_TEXT_NORMAL && type != MD_TEXT_CODE && type != MD_TEXT_ENTITY) settle_formula();
    switch (type) {
      case MD_TEXT_NULLCHAR:
        base::append_utf8(out_, 0xFFFD);
        break;
      case MD_TEXT_BR:
        out_ += image_depth_ ? "\n" : "<br />\n";
        break;
      case MD_TEXT_SOFTBR:
        out_ += '\n';
        break;
      case MD_TEXT_HTML:
        out_ += s;
        break;
      case MD_TEXT_ENTITY:
        entity(s);
        break;
      default:
        if (in_html_block_) {
          settle_formula();
          out_ += s;
        } else {
          plain_text(s);
        }
    }
    return 0;
  }

  void entity(std::string_view s) { plain_text(decode_reference(s)); }

  // Writes text escaped. The punctuation at the start of text that directly follows an inline
  // formula joins the formula's group, as the filter keeps them in pages; the group stays open
  // while text is all such punctuation, since a reference or the next piece may continue it.
  void plain_text(std::string_view s) {
    if (formula_ && out_.size() == formula_->end) {
      const size_t bound = base::punctuation_after_formula(s);
      if (bound > 0) {
        base::append_escaped_markup(out_, s.substr(0, bound));
        formula_->end = out_.size();
        formula_->grouped = true;
        formula_->binds_next = base::punctuation_before_formula(s.substr(0, bound)) < bound;
        s.remove_prefix(bound);
        if (s.empty()) return;
      }
    }
    settle_formula();
    const size_t start = out_.size();
    const size_t bound = base::punctuation_before_formula(s);
    base::append_escaped_markup(out_, s.substr(0, bound));
    // Text that is all opening punctuation continues the run that ended the text before it.
    if (bound > 0 || start != text_end_) text_tail_ = out_.size();
    base::append_escaped_markup(out_, s.substr(bound));
    text_end_ = out_.size();
  }

  // Wraps the last inline formula, with the text that joined it, in a "vorb-nobreak" span, once
  // nothing more can join it.
  void settle_formula() {
    if (!formula_) return;
    if (formula_->grouped) {
      out_.insert(formula_->end, "</span>");
      out_.insert(formula_->start, "<span class=\"vorb-nobreak\">");
    }
    formula_.reset();
  }

  // An inline formula written last, and where its group starts (at the formula, or at the opening
  // punctuation before it) and ends in out_.
  struct Formula {
    size_t start;
    size_t end;
    bool grouped;     // the group holds text besides the formula
    bool binds_next;  // the text after the formula may not end a line either
  };

  const MathToHtml& math_;
  std::string out_;
  std::optional<Formula> formula_;
  size_t formula_start_ = 0;
  // The end of the last text written and where the opening punctuation that ends it starts.
  size_t text_end_ = std::string::npos;
  size_t text_tail_ = 0;
  std::string math_text_;
  std::vector<std::string> image_titles_;
  int image_depth_ = 0;
  bool in_math_ = false;
  bool in_code_block_ = false;
  bool in_html_block_ = false;
};

}  // namespace

std::string render_markdown_with(std::string_view markdown, const MathToHtml& math) {
  return Writer(math).run(markdown);
}

}  // namespace vorb::render
