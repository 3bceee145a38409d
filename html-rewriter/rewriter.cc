#include "html-rewriter/rewriter.h"

#include <algorithm>

#include "html-rewriter/content.h"
#include "html-rewriter/selector.h"
#include "html-rewriter/tokenizer.h"
#include "html-rewriter/tree_rules.h"

namespace vorb::html {

// ---- Handlers

template <typename Fn>
struct Registered {
  std::vector<int> complexes;  // indexes into Registry::complexes; empty: the whole document
  Fn fn;
};

struct Handlers::Registry {
  std::vector<ComplexSelector> complexes;
  std::vector<int> first_bit;  // of each complex: one bit per compound
  int bits = 0;
  std::vector<Registered<ElementHandler>> elements;
  std::vector<Registered<TextHandler>> texts;
  std::vector<Registered<CommentHandler>> comments;

  std::vector<int> add(std::string_view text) {
    Selector selector = parse_selector(text);
    std::vector<int> ids;
    for (ComplexSelector& c : selector.alternatives) {
      ids.push_back(static_cast<int>(complexes.size()));
      first_bit.push_back(bits);
      bits += static_cast<int>(c.compounds.size());
      complexes.push_back(std::move(c));
    }
    return ids;
  }
};

Handlers::Handlers() : registry_(std::make_unique<Registry>()) {}
Handlers::~Handlers() = default;
Handlers::Handlers(Handlers&&) noexcept = default;
Handlers& Handlers::operator=(Handlers&&) noexcept = default;

Handlers& Handlers::on_element(std::string_view selector, ElementHandler handler) {
  registry_->elements.push_back({registry_->add(selector), std::move(handler)});
  return *this;
}
Handlers& Handlers::on_text(std::string_view selector, TextHandler handler) {
  registry_->texts.push_back({registry_->add(selector), std::move(handler)});
  return *this;
}
Handlers& Handlers::on_comment(std::string_view selector, CommentHandler handler) {
  registry_->comments.push_back({registry_->add(selector), std::move(handler)});
  return *this;
}
Handlers& Handlers::on_document_text(TextHandler handler) {
  registry_->texts.push_back({{}, std::move(handler)});
  return *this;
}
Handlers& Handlers::on_document_comment(CommentHandler handler) {
  registry_->comments.push_back({{}, std::move(handler)});
  return *this;
}

// ---- The pass

namespace {

bool is_foreign_special(Namespace ns, std::string_view name) {
  if (ns == Namespace::kMathMl) {
    return name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext" ||
           name == "annotation-xml";
  }
  return ns == Namespace::kSvg && (name == "foreignobject" || name == "desc" || name == "title");
}

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x |= 0x20;
    if (y >= 'A' && y <= 'Z') y |= 0x20;
    if (x != y) return false;
  }
  return true;
}

TextType text_type_of(TokenizerState s) {
  switch (s) {
    case TokenizerState::kData:
      return TextType::kData;
    case TokenizerState::kRcData:
      return TextType::kRcData;
    case TokenizerState::kRawText:
      return TextType::kRawText;
    case TokenizerState::kScriptData:
      return TextType::kScriptData;
    case TokenizerState::kPlainText:
      return TextType::kPlainText;
    case TokenizerState::kCDataSection:
      return TextType::kCDataSection;
  }
  return TextType::kData;
}

}  // namespace


class RewriterImpl {
  struct OpenElement {
    std::string name;  // ASCII lower-cased, as in the source
    Namespace ns = Namespace::kHtml;
    uint32_t flags = 0;          // html_tag_flags for HTML elements
    bool special = false;        // the tree builder's special category
    bool scope_boundary = false;
    bool html_integration = false;
    bool mathml_text_integration = false;
    // What handlers asked for; `edited` is false when nothing was.
    bool edited = false;
    bool suppress = false;  // the content is not written
    Element::Removal removal = Element::Removal::kNone;
    bool renamed = false;
    std::string new_name;
    std::string append, after;
    std::vector<EndTagHandler> end_handlers;
  };

 public:
  RewriterImpl(std::string_view input, const Handlers::Registry& registry, const Settings& settings)
      : in_(input), reg_(registry), settings_(settings), tokenizer_(input) {
    words_ = (registry.bits + 63) / 64;
    out_.reserve(std::max(settings.preallocated_parsing_buffer, input.size() + input.size() / 8));
    rows_.assign(2 * words_, 0);
  }

  static const Handlers::Registry& registry_of(const Handlers& h) { return *h.registry_; }

  std::string run() {
    Token t;
    for (;;) {
      tokenizer_.next(t);
      switch (t.kind) {
        case Token::Kind::kText:
          on_text(t);
          break;
        case Token::Kind::kStartTag:
          on_start_tag(t);
          break;
        case Token::Kind::kEndTag:
          on_end_tag(t);
          break;
        case Token::Kind::kComment:
          on_comment(t);
          break;
        case Token::Kind::kDoctype:
          break;
        case Token::Kind::kEof:
          while (!stack_.empty()) close_top(nullptr, in_.size());
          flush_to(in_.size());
          return std::move(out_);
      }
    }
  }

 private:
  // ---- output

  // Accounts for the input up to `pos`: copied unless inside content that is not written.
  void flush_to(std::size_t pos) {
    if (suppress_ == 0) out_.append(in_.data() + copied_, pos - copied_);
    copied_ = pos;
  }
  void skip_to(std::size_t pos) { copied_ = pos; }
  void emit(std::string_view s) {
    if (suppress_ == 0) out_.append(s);
  }

  // ---- selector rows: for each compound bit, "matches here" and "here or in an ancestor"

  uint64_t* row(std::size_t depth) { return rows_.data() + depth * 2 * words_; }
  static bool test(const uint64_t* bits, int b) { return (bits[b >> 6] >> (b & 63)) & 1; }
  static void set(uint64_t* bits, int b) { bits[b >> 6] |= uint64_t{1} << (b & 63); }

  // Fills the row of an element whose parent is at `depth`; answers the row.
  uint64_t* compute_row(const TagView& tag) {
    const std::size_t depth = stack_.size();
    rows_.resize((depth + 2) * 2 * words_);
    const uint64_t* parent_here = row(depth);
    const uint64_t* parent_inh = parent_here + words_;
    uint64_t* here = row(depth + 1);
    uint64_t* inh = here + words_;
    std::fill(here, here + words_, 0);
    std::copy(parent_inh, parent_inh + words_, inh);
    for (std::size_t c = 0; c < reg_.complexes.size(); ++c) {
      const ComplexSelector& cs = reg_.complexes[c];
      const int base = reg_.first_bit[c];
      for (std::size_t k = 0; k < cs.compounds.size(); ++k) {
        const int b = base + static_cast<int>(k);
        if (k > 0) {
          const bool child = cs.combinators[k - 1] == Combinator::kChild;
          if (!test(child ? parent_here : parent_inh, b - 1)) continue;
        }
        if (cs.compounds[k].matches(tag)) {
          set(here, b);
          set(inh, b);
        }
      }
    }
    return here;
  }

  bool matches(const std::vector<int>& complexes, const uint64_t* bits) const {
    for (int c : complexes) {
      if (test(bits, reg_.first_bit[c] + static_cast<int>(reg_.complexes[c].compounds.size()) - 1)) {
        return true;
      }
    }
    return false;
  }

  // ---- tree

  const OpenElement* top() const { return stack_.empty() ? nullptr : &stack_.back(); }

  // Pops the top element, which ends at `at` (an implied end), or with `end` (its end tag).
  void close_top(const Token* end, std::size_t at) {
    OpenElement& e = stack_.back();
    if (e.ns == Namespace::kHtml && e.name == "select") --open_selects_;
    if (!e.edited) {
      stack_.pop_back();
      return;
    }
    if (e.suppress) {
      skip_to(at);
      --suppress_;
    }
    flush_to(at);
    if (e.removal != Element::Removal::kWithContent) emit(e.append);
    EndTag tag;
    tag.name_ = e.renamed ? e.new_name : e.name;
    for (const EndTagHandler& h : e.end_handlers) h(tag);
    const bool drop = e.removal != Element::Removal::kNone || tag.removed_;
    emit(tag.before_);
    if (end) {
      if (drop) {
        skip_to(end->raw.end);
      } else if (e.renamed || tag.renamed_) {
        emit("</");
        emit(tag.name_);
        emit(">");
        skip_to(end->raw.end);
      } else {
        flush_to(end->raw.end);
      }
    }
    emit(tag.after_);
    emit(e.after);
    stack_.pop_back();
  }

  void pop_to(std::size_t index, const Token* end, std::size_t at) {
    while (stack_.size() > index + 1) close_top(nullptr, at);
    close_top(end, at);
  }

  // The index of the nearest open HTML element named `name` before a scope boundary.
  std::optional<std::size_t> in_scope(std::string_view name, bool table_scope = false,
                                      std::string_view extra1 = {},
                                      std::string_view extra2 = {}) const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      const OpenElement& e = stack_[i];
      if (e.ns == Namespace::kHtml && e.name == name) return i;
      if (table_scope) {
        if (e.ns == Namespace::kHtml && (e.name == "table" || e.name == "html" ||
                                         e.name == "template")) {
          return std::nullopt;
        }
        continue;
      }
      if (e.scope_boundary) return std::nullopt;
      if (e.ns == Namespace::kHtml && !extra1.empty() && (e.name == extra1 || e.name == extra2)) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  void close_p(std::size_t at) {
    if (auto i = in_scope("p", false, "button")) pop_to(*i, nullptr, at);
  }

  // Implied end tags and closings of the "in body" rules that keep the stack as a browser's.
  void implied_closings(std::string_view name, uint32_t flags, std::size_t at) {
    if (name == "li" || name == "dd" || name == "dt") {
      for (std::size_t i = stack_.size(); i-- > 0;) {
        const OpenElement& e = stack_[i];
        const bool hit = e.ns == Namespace::kHtml &&
                         (name == "li" ? e.name == "li" : (e.name == "dd" || e.name == "dt"));
        if (hit) {
          pop_to(i, nullptr, at);
          break;
        }
        if (e.special && !(e.ns == Namespace::kHtml &&
                           (e.name == "address" || e.name == "div" || e.name == "p"))) {
          break;
        }
      }
    }
    if (flags & kClosesP) close_p(at);
    const OpenElement* t = top();
    if (!t || t->ns != Namespace::kHtml) return;
    if ((flags & kHeading) && (t->flags & kHeading)) {
      close_top(nullptr, at);
    } else if (name == "option" || name == "optgroup") {
      if (t->name == "option") close_top(nullptr, at);
    } else if (name == "a") {
      for (std::size_t i = stack_.size(); i-- > 0;) {
        const OpenElement& e = stack_[i];
        if (e.ns == Namespace::kHtml && e.name == "a") {
          pop_to(i, nullptr, at);
          break;
        }
        if (e.scope_boundary) break;
      }
    } else if (name == "button") {
      if (auto i = in_scope("button")) pop_to(*i, nullptr, at);
    } else if (name == "input" || name == "select") {
      if (open_selects_ > 0) {
        if (auto i = in_scope("select")) pop_to(*i, nullptr, at);
      }
    } else if (flags & kTablePart) {
      // A new cell, row or section closes the open cell, row or section it cannot nest in.
      const bool cell = name == "td" || name == "th";
      const bool row = name == "tr";
      for (std::size_t i = stack_.size(); i-- > 0;) {
        const OpenElement& e = stack_[i];
        if (e.ns != Namespace::kHtml || e.name == "table" || e.name == "html" ||
            e.name == "template") {
          break;
        }
        const bool is_cell = e.name == "td" || e.name == "th";
        const bool is_row = e.name == "tr";
        const bool is_section = e.name == "tbody" || e.name == "thead" || e.name == "tfoot" ||
                                e.name == "caption" || e.name == "colgroup";
        if (is_cell || (!cell && is_row) || (!cell && !row && is_section)) {
          pop_to(i, nullptr, at);
          break;
        }
      }
    } else if (name == "rb" || name == "rtc" || name == "rt" || name == "rp") {
      const bool keep_rtc = name == "rt" || name == "rp";
      while (top() && top()->ns == Namespace::kHtml &&
             (top()->name == "rb" || top()->name == "rp" || top()->name == "rt" ||
              (!keep_rtc && top()->name == "rtc"))) {
        close_top(nullptr, at);
      }
    }
  }

  bool breaks_out(std::string_view name, const Token& t) const {
    const uint32_t flags = html_tag_flags(name);
    if (flags & kBreakout) return true;
    if (name != "font") return false;
    for (const RawAttribute& a : t.attributes) {
      std::string_view n = a.name.in(in_);
      if (equals_nocase(n, "color") || equals_nocase(n, "face") || equals_nocase(n, "size")) {
        return true;
      }
    }
    return false;
  }

  void leave_foreign_content(std::size_t at) {
    while (top() && top()->ns != Namespace::kHtml && !top()->html_integration &&
           !top()->mathml_text_integration) {
      close_top(nullptr, at);
    }
  }

  void lower_name(Span s) {
    name_.assign(in_.data() + s.begin, s.size());
    for (char& c : name_) {
      if (c >= 'A' && c <= 'Z') c |= 0x20;
    }
  }

  void strict_check(std::string_view name, uint32_t flags) {
    if (!(flags & kTextSwitch) || settings_.parsing != Parsing::kStrict) return;
    if (open_selects_ > 0 && name != "script") {
      throw RewriteError("cannot parse <" + std::string(name) +
                         "> inside <select> without guessing how a browser treats its text");
    }
    if (frameset_seen_ && name != "noframes") {
      throw RewriteError("cannot parse <" + std::string(name) +
                         "> after <frameset> without guessing how a browser treats its text");
    }
  }

  void on_start_tag(const Token& t) {
    lower_name(t.name);
    const std::string& name = name_;
    const std::size_t at = t.raw.begin;

    // Which rules the tag falls under: HTML, or foreign content.
    const OpenElement* cur = top();
    bool html_rules = !cur || cur->ns == Namespace::kHtml ||
                      (cur->mathml_text_integration && name != "mglyph" && name != "malignmark") ||
                      (cur->ns == Namespace::kMathMl && cur->name == "annotation-xml" &&
                       name == "svg") ||
                      cur->html_integration;
    if (!html_rules && breaks_out(name, t)) {
      leave_foreign_content(at);
      html_rules = true;
    }
    Namespace ns;
    uint32_t flags = 0;
    bool pushes;
    if (html_rules) {
      ns = name == "svg" ? Namespace::kSvg : name == "math" ? Namespace::kMathMl : Namespace::kHtml;
      if (ns == Namespace::kHtml) {
        flags = html_tag_flags(name);
        strict_check(name, flags);
        implied_closings(name, flags, at);
        if (name == "frameset") frameset_seen_ = true;
        pushes = !(flags & kVoid);
        if ((name == "html" || name == "body" || name == "head") && in_scope(name, true)) {
          pushes = false;  // merged into the open one by browsers
        }
      } else {
        pushes = !t.self_closing;
      }
    } else {
      ns = top()->ns;
      pushes = !t.self_closing;
    }

    // Handlers.
    uint64_t* bits = nullptr;
    if (reg_.bits > 0) {
      TagView view{in_, name, &t.attributes, ns == Namespace::kHtml};
      bits = compute_row(view);
    }
    OpenElement entry;
    bool ran = false;
    Element el;
    if (bits && suppress_ == 0) {
      for (const auto& h : reg_.elements) {
        if (!matches(h.complexes, bits)) continue;
        if (!ran) {
          ran = true;
          el.name_ = name;
          el.namespace_ = ns;
          el.self_closing_ = t.self_closing;
          el.can_have_content_ = pushes;
          el.attributes_.reserve(t.attributes.size());
          for (std::size_t i = 0; i < t.attributes.size(); ++i) {
            const RawAttribute& a = t.attributes[i];
            Attribute attr{std::string(a.name.in(in_)), std::string(a.value.in(in_))};
            for (char& c : attr.name) {
              if (c >= 'A' && c <= 'Z') c |= 0x20;
            }
            el.attributes_.push_back(std::move(attr));
            el.raw_attribute_.push_back(i);
          }
        }
        h.fn(el);
      }
    }
    if (ran) write_start_tag(t, el, entry, pushes);

    if (pushes) {
      entry.name = name;
      entry.ns = ns;
      entry.flags = flags;
      entry.special = ns == Namespace::kHtml ? (flags & kSpecial) != 0 : is_foreign_special(ns, name);
      entry.scope_boundary = ns == Namespace::kHtml ? (flags & kScopeBoundary) != 0 : entry.special;
      if (ns == Namespace::kSvg) {
        entry.html_integration = entry.special;
      } else if (ns == Namespace::kMathMl) {
        entry.mathml_text_integration = entry.special && name != "annotation-xml";
        if (name == "annotation-xml") {
          for (const RawAttribute& a : t.attributes) {
            if (!equals_nocase(a.name.in(in_), "encoding")) continue;
            std::string_view v = a.value.in(in_);
            entry.html_integration =
                equals_nocase(v, "text/html") || equals_nocase(v, "application/xhtml+xml");
            break;
          }
        }
      }
      if (ns == Namespace::kHtml && name == "select") ++open_selects_;
      stack_.push_back(std::move(entry));
      // The row computed above becomes this element's.
    } else if (bits) {
      rows_.resize((stack_.size() + 1) * 2 * words_);
    }

    if (ns == Namespace::kHtml && (flags & kTextSwitch)) {
      tokenizer_.set_state(text_state_for(flags));
      tokenizer_.set_last_start_tag(name);
    }
    tokenizer_.set_cdata_allowed(top() && top()->ns != Namespace::kHtml);
  }

  void write_start_tag(const Token& t, Element& el, OpenElement& entry, bool pushes) {
    const bool changed = el.attributes_changed_ || el.renamed_;
    const bool edited = changed || el.removal_ != Element::Removal::kNone || el.inner_replaced_ ||
                        !el.before_.empty() || !el.after_.empty() || !el.prepend_.empty() ||
                        !el.append_.empty() || !el.end_tag_handlers_.empty();
    if (!edited) return;
    flush_to(t.raw.begin);
    emit(el.before_);
    if (el.removal_ == Element::Removal::kWithContent) {
      emit(el.replacement_);
      skip_to(t.raw.end);
    } else if (el.removal_ == Element::Removal::kKeepContent) {
      skip_to(t.raw.end);
    } else if (changed) {
      std::string tag = "<";
      tag += el.name_;
      for (std::size_t i = 0; i < el.attributes_.size(); ++i) {
        tag += ' ';
        if (el.raw_attribute_[i] != std::string::npos) {
          tag.append(t.attributes[el.raw_attribute_[i]].whole.in(in_));
        } else {
          tag += el.attributes_[i].name;
          tag += "=\"";
          append_attribute_value(tag, el.attributes_[i].value);
          tag += '"';
        }
      }
      tag += t.self_closing ? " />" : ">";
      emit(tag);
      skip_to(t.raw.end);
    } else {
      flush_to(t.raw.end);
    }
    if (el.removal_ != Element::Removal::kWithContent) {
      emit(el.prepend_);
      if (el.inner_replaced_) emit(el.replacement_);
    }
    if (!pushes) {
      emit(el.after_);
      return;
    }
    entry.edited = true;
    entry.removal = el.removal_;
    entry.suppress = el.removal_ == Element::Removal::kWithContent || el.inner_replaced_;
    entry.renamed = el.renamed_;
    if (el.renamed_) entry.new_name = el.name_;
    entry.append = std::move(el.append_);
    entry.after = std::move(el.after_);
    entry.end_handlers = std::move(el.end_tag_handlers_);
    if (entry.suppress) ++suppress_;
  }

  void on_end_tag(const Token& t) {
    lower_name(t.name);
    const std::string& name = name_;
    const std::size_t at = t.raw.begin;
    if (top() && top()->ns != Namespace::kHtml) {
      if (name == "br" || name == "p") {
        leave_foreign_content(at);
      } else {
        for (std::size_t i = stack_.size(); i-- > 0;) {
          const OpenElement& e = stack_[i];
          if (e.ns == Namespace::kHtml) break;
          if (e.name == name) {
            pop_to(i, &t, at);
            return after_tag();
          }
        }
      }
    }
    if (name != "html" && name != "body" && name != "br") {
      const uint32_t flags = html_tag_flags(name);
      std::optional<std::size_t> target;
      if (flags & (kTablePart)) {
        target = in_scope(name, true);
      } else if (name == "table") {
        target = in_scope(name, true);
      } else if (name == "li") {
        target = in_scope(name, false, "ol", "ul");
      } else if (name == "p") {
        target = in_scope(name, false, "button");
      } else if (flags & (kSpecial | kFormatting | kImpliedEnd)) {
        target = in_scope(name);
      } else {
        for (std::size_t i = stack_.size(); i-- > 0;) {
          const OpenElement& e = stack_[i];
          if (e.ns == Namespace::kHtml && e.name == name) {
            target = i;
            break;
          }
          if (e.special) break;
        }
      }
      if (target) pop_to(*target, &t, at);
    }
    after_tag();
  }

  void after_tag() { tokenizer_.set_cdata_allowed(top() && top()->ns != Namespace::kHtml); }

  void on_text(const Token& t) {
    if (suppress_ > 0 || reg_.texts.empty()) return;
    const uint64_t* inh = row(stack_.size()) + words_;
    TextChunk chunk;
    bool ran = false;
    for (const auto& h : reg_.texts) {
      if (!h.complexes.empty() && !matches(h.complexes, inh)) continue;
      if (!ran) {
        ran = true;
        chunk.text_ = t.text.in(in_);
        chunk.type_ = text_type_of(t.text_state);
      }
      h.fn(chunk);
    }
    if (!ran) return;
    if (!chunk.removed_ && chunk.before_.empty() && chunk.after_.empty()) return;
    flush_to(t.text.begin);
    emit(chunk.before_);
    if (chunk.removed_) {
      emit(chunk.replacement_);
      skip_to(t.text.end);
    } else {
      flush_to(t.text.end);
    }
    emit(chunk.after_);
  }

  void on_comment(const Token& t) {
    if (suppress_ > 0 || reg_.comments.empty()) return;
    const uint64_t* inh = row(stack_.size()) + words_;
    Comment comment;
    bool ran = false;
    for (const auto& h : reg_.comments) {
      if (!h.complexes.empty() && !matches(h.complexes, inh)) continue;
      if (!ran) {
        ran = true;
        comment.text_ = t.data.in(in_);
      }
      h.fn(comment);
    }
    if (!ran) return;
    if (!comment.removed_ && comment.before_.empty() && comment.after_.empty()) return;
    flush_to(t.raw.begin);
    emit(comment.before_);
    if (comment.removed_) {
      emit(comment.replacement_);
      skip_to(t.raw.end);
    } else {
      flush_to(t.raw.end);
    }
    emit(comment.after_);
  }

  std::string_view in_;
  const Handlers::Registry& reg_;
  const Settings& settings_;
  Tokenizer tokenizer_;
  std::string out_;
  std::size_t copied_ = 0;
  int suppress_ = 0;
  std::vector<OpenElement> stack_;
  std::vector<uint64_t> rows_;  // two rows of words_ per depth; depth 0 is the document
  std::size_t words_ = 0;
  std::string name_;
  int open_selects_ = 0;
  bool frameset_seen_ = false;
};

RewriteResult rewrite(std::string_view input, const Handlers& handlers, const Settings& settings) {
  try {
    RewriterImpl impl(input, RewriterImpl::registry_of(handlers), settings);
    return RewriteResult::success(impl.run());
  } catch (const RewriteError& e) {
    return RewriteResult::failure(e);
  } catch (const std::exception& e) {
    return RewriteResult::failure(RewriteError(e.what()));
  }
}

}  // namespace vorb::html
