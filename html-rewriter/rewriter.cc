#include "html-rewriter/rewriter.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "html-rewriter/content.h"
#include "html-rewriter/selector.h"
#include "html-rewriter/tokenizer.h"
#include "html-rewriter/tree_rules.h"

namespace vorb::html {

// ---- Handlers

template <typename Fn>
struct Registered {
  std::vector<int> complexes;  // indexes into Registry::complexes; empty: the whole document
  // The bits of the complexes' rightmost compounds, one bit per compound as in the rows.
  std::vector<uint64_t> mask;
  Fn fn;
};

struct Handlers::Registry {
  // How a compound's bit depends on the row of the parent element.
  enum class Needs : uint8_t { kNothing, kParentHere, kParentInherited };
  struct Bit {
    const Compound* compound;  // into `complexes`, whose compounds never move once added
    Needs needs;
  };

  std::vector<std::unique_ptr<ComplexSelector>> complexes;
  int bits = 0;
  std::vector<Bit> bit_info;
  // The bits a start tag can set: those of compounds without a type, and those whose type is the
  // tag's name, by the name's id when it has one. Only these are tried at each tag.
  std::vector<int> untyped;
  std::vector<std::vector<int>> by_id;  // indexed by TagId when any typed compound has an id
  // Names without an id are rare in selectors: a short list, searched without building a string.
  std::vector<std::pair<std::string, std::vector<int>>> by_name;
  std::vector<Registered<ElementHandler>> elements;
  std::vector<Registered<TextHandler>> texts;
  std::vector<Registered<CommentHandler>> comments;

  template <typename Fn>
  void add(std::vector<Registered<Fn>>& to, std::string_view text, Fn fn) {
    Selector selector = parse_selector(text);
    Registered<Fn> r;
    for (ComplexSelector& c : selector.alternatives) {
      r.complexes.push_back(static_cast<int>(complexes.size()));
      const int n = static_cast<int>(c.compounds.size());
      complexes.push_back(std::make_unique<ComplexSelector>(std::move(c)));
      const ComplexSelector& cs = *complexes.back();
      for (int k = 0; k < n; ++k) {
        const int b = bits + k;
        const Needs needs = k == 0 ? Needs::kNothing
                            : cs.combinators[k - 1] == Combinator::kChild
                                ? Needs::kParentHere
                                : Needs::kParentInherited;
        const Compound& compound = cs.compounds[k];
        bit_info.push_back({&compound, needs});
        if (compound.type.empty()) {
          untyped.push_back(b);
        } else if (const TagId id = lookup_tag(compound.type).id; id != 0) {
          if (by_id.empty()) by_id.resize(256);
          by_id[id].push_back(b);
        } else {
          auto it = std::find_if(by_name.begin(), by_name.end(),
                                 [&](const auto& entry) { return entry.first == compound.type; });
          if (it == by_name.end()) it = by_name.insert(by_name.end(), {compound.type, {}});
          it->second.push_back(b);
        }
      }
      const int last = bits + n - 1;
      if (r.mask.size() <= static_cast<std::size_t>(last >> 6)) r.mask.resize((last >> 6) + 1);
      r.mask[last >> 6] |= uint64_t{1} << (last & 63);
      bits += n;
    }
    r.fn = std::move(fn);
    to.push_back(std::move(r));
  }
};

Handlers::Handlers() : registry_(std::make_unique<Registry>()) {}
Handlers::~Handlers() = default;
Handlers::Handlers(Handlers&&) noexcept = default;
Handlers& Handlers::operator=(Handlers&&) noexcept = default;

Handlers& Handlers::on_element(std::string_view selector, ElementHandler handler) {
  registry_->add(registry_->elements, selector, std::move(handler));
  return *this;
}
Handlers& Handlers::on_text(std::string_view selector, TextHandler handler) {
  registry_->add(registry_->texts, selector, std::move(handler));
  return *this;
}
Handlers& Handlers::on_comment(std::string_view selector, CommentHandler handler) {
  registry_->add(registry_->comments, selector, std::move(handler));
  return *this;
}
Handlers& Handlers::on_document_text(TextHandler handler) {
  registry_->texts.push_back({{}, {}, std::move(handler)});
  return *this;
}
Handlers& Handlers::on_document_comment(CommentHandler handler) {
  registry_->comments.push_back({{}, {}, std::move(handler)});
  return *this;
}

// ---- The pass

namespace {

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

constexpr TagId kA = tag_id("a"), kAddress = tag_id("address"),
                kAnnotationXml = tag_id("annotation-xml"), kBody = tag_id("body"),
                kBr = tag_id("br"), kButton = tag_id("button"), kCaption = tag_id("caption"),
                kColgroup = tag_id("colgroup"), kDd = tag_id("dd"), kDesc = tag_id("desc"),
                kDiv = tag_id("div"), kDt = tag_id("dt"), kFont = tag_id("font"),
                kForeignObject = tag_id("foreignobject"), kFrameset = tag_id("frameset"),
                kHead = tag_id("head"), kHtml = tag_id("html"), kImage = tag_id("image"),
                kInput = tag_id("input"), kLi = tag_id("li"), kMalignmark = tag_id("malignmark"),
                kMath = tag_id("math"), kMglyph = tag_id("mglyph"), kMi = tag_id("mi"),
                kMn = tag_id("mn"), kMo = tag_id("mo"), kMs = tag_id("ms"),
                kMtext = tag_id("mtext"), kNoframes = tag_id("noframes"), kOl = tag_id("ol"),
                kOptgroup = tag_id("optgroup"), kOption = tag_id("option"), kP = tag_id("p"),
                kRb = tag_id("rb"), kRp = tag_id("rp"), kRt = tag_id("rt"), kRtc = tag_id("rtc"),
                kScript = tag_id("script"), kSelect = tag_id("select"), kSvg = tag_id("svg"),
                kTable = tag_id("table"), kTbody = tag_id("tbody"), kTd = tag_id("td"),
                kTemplate = tag_id("template"), kTfoot = tag_id("tfoot"), kTh = tag_id("th"),
                kThead = tag_id("thead"), kTitle = tag_id("title"), kTr = tag_id("tr"),
                kUl = tag_id("ul");

bool is_foreign_special(Namespace ns, TagId id) {
  if (ns == Namespace::kMathMl) {
    return id == kMi || id == kMo || id == kMn || id == kMs || id == kMtext || id == kAnnotationXml;
  }
  return ns == Namespace::kSvg && (id == kForeignObject || id == kDesc || id == kTitle);
}

}  // namespace

// What handlers asked of an open element, for its end.
struct ElementEdits {
  bool suppress = false;      // the content is not written
  bool drop_tags = false;     // the start and end tags are not written
  bool drop_content = false;  // removed with its content
  bool renamed = false;
  std::string new_name;
  std::string append, after;
  std::vector<EndTagHandler> end_handlers;
};

class RewriterImpl {
  struct OpenElement {
    std::string name;  // ASCII lower-cased, as in the source
    TagId id = 0;
    Namespace ns = Namespace::kHtml;
    uint32_t flags = 0;  // of the HTML name, for HTML elements
    bool special = false;
    bool scope_boundary = false;
    bool html_integration = false;
    bool mathml_text_integration = false;
    std::unique_ptr<ElementEdits> edits;  // none when handlers asked for nothing
    // Indexes into the stack, -1 for none: the previous open element of the same name and
    // namespace kind, and the topmost scope boundary, special and HTML element at or below this.
    int prev_same = -1;
    int boundary = -1;
    int special_below = -1;
    int html_below = -1;

    bool is(TagId tag) const { return id == tag && ns == Namespace::kHtml; }
  };

 public:
  RewriterImpl(std::string_view input, const Handlers::Registry& registry, const Settings& settings)
      : in_(input), reg_(registry), settings_(settings), tokenizer_(input) {
    words_ = (registry.bits + 63) / 64;
    out_.reserve(std::max(settings.preallocated_parsing_buffer, input.size() + input.size() / 8));
    rows_.assign(2 * words_, 0);
    stack_.reserve(64);
    std::fill(&last_id_[0][0], &last_id_[0][0] + 2 * 256, -1);
  }

  static const Handlers::Registry& registry_of(const Handlers& h) { return *h.registry_; }

  std::string run() {
    for (;;) {
      const Token& t = tokenizer_.next();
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
          // Elements still open end before a cut-off tag, which stays last: written after
          // them, it could take inserted markup into its attributes.
          while (!stack_.empty()) close_top(nullptr, t.raw.begin);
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

  // Fills the row of a new element, child of the current top; answers its "here" half.
  uint64_t* compute_row(const TagView& tag, TagId id) {
    const std::size_t depth = stack_.size();
    // Rows above the current depth are stale but never read before they are filled here, so the
    // buffer only grows.
    if (rows_.size() < (depth + 2) * 2 * words_) rows_.resize((depth + 2) * 2 * words_);
    const uint64_t* parent_here = row(depth);
    const uint64_t* parent_inh = parent_here + words_;
    uint64_t* here = row(depth + 1);
    uint64_t* inh = here + words_;
    std::fill(here, here + words_, 0);
    std::copy(parent_inh, parent_inh + words_, inh);
    auto try_bits = [&](const std::vector<int>& bits) {
      for (const int b : bits) {
        const Handlers::Registry::Bit& info = reg_.bit_info[b];
        using Needs = Handlers::Registry::Needs;
        if (info.needs == Needs::kParentHere && !test(parent_here, b - 1)) continue;
        if (info.needs == Needs::kParentInherited && !test(parent_inh, b - 1)) continue;
        if (info.compound->matches_conditions(tag)) {
          set(here, b);
          set(inh, b);
        }
      }
    };
    try_bits(reg_.untyped);
    if (id != 0) {
      if (!reg_.by_id.empty()) try_bits(reg_.by_id[id]);
    } else {
      for (const auto& [name, bits] : reg_.by_name) {
        if (name == tag.name) try_bits(bits);
      }
    }
    return here;
  }

  // Whether `bits` holds one of the bits of `mask`.
  static bool matches(const std::vector<uint64_t>& mask, const uint64_t* bits) {
    for (std::size_t w = 0; w < mask.size(); ++w) {
      if (mask[w] & bits[w]) return true;
    }
    return false;
  }

  // ---- tree

  const OpenElement* top() const { return stack_.empty() ? nullptr : &stack_.back(); }

  // Pops the top element, which ends at `at`: with its end tag `end`, or implied (null).
  void close_top(const Token* end, std::size_t at) {
    OpenElement& e = stack_.back();
    if (e.is(kSelect)) --open_selects_;
    last_slot(e.ns == Namespace::kHtml, e.id, e.name) = e.prev_same;
    if (e.edits) finish_edited(*e.edits, e.name, end, at);
    stack_.pop_back();
  }

  void finish_edited(ElementEdits& e, const std::string& name, const Token* end, std::size_t at) {
    if (e.suppress) {
      skip_to(at);
      --suppress_;
    }
    flush_to(at);
    if (!e.drop_content) emit(e.append);
    EndTag tag;
    tag.name_ = e.renamed ? e.new_name : name;
    for (const EndTagHandler& h : e.end_handlers) h(tag);
    const bool drop = e.drop_tags || tag.removed_;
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
  }

  void pop_to(std::size_t index, const Token* end, std::size_t at) {
    while (stack_.size() > index + 1) close_top(nullptr, at);
    close_top(end, at);
  }

  // The index of the topmost open element of each name, HTML and foreign apart; with the indexes
  // kept in the entries, the scope tests of the tree rules take constant time, so that deep
  // documents do not pay a walk down the stack at every tag.
  int& last_slot(bool html, TagId id, const std::string& name) {
    if (id != 0) return last_id_[html][id];
    return last_name_[html].try_emplace(name, -1).first->second;
  }
  int last(bool html, TagId id, const std::string& name) const {
    if (id != 0) return last_id_[html][id];
    auto it = last_name_[html].find(name);
    return it == last_name_[html].end() ? -1 : it->second;
  }
  int last_html(TagId id) const { return last_id_[1][id]; }
  int top_boundary() const { return stack_.empty() ? -1 : stack_.back().boundary; }
  int top_special() const { return stack_.empty() ? -1 : stack_.back().special_below; }
  int top_html() const { return stack_.empty() ? -1 : stack_.back().html_below; }

  bool same_name(const OpenElement& e, TagId id, std::string_view name) const {
    return id != 0 ? e.id == id : (e.id == 0 && e.name == name);
  }

  // The nearest open HTML element with this name in scope: before a scope boundary, or before
  // an HTML element `stop1`/`stop2` (list item and button scopes), or only before html, table
  // and template (table scope).
  enum class Scope { kDefault, kTable };
  std::optional<std::size_t> in_scope(TagId id, const std::string& name,
                                      Scope scope = Scope::kDefault, TagId stop1 = 0,
                                      TagId stop2 = 0) const {
    const int i = last(true, id, name);
    if (i < 0) return std::nullopt;
    if (scope == Scope::kTable) {
      if (std::max({last_html(kTable), last_html(kHtml), last_html(kTemplate)}) > i) {
        return std::nullopt;
      }
      return i;
    }
    if (top_boundary() > i) return std::nullopt;
    if ((stop1 != 0 && last_html(stop1) > i) || (stop2 != 0 && last_html(stop2) > i)) {
      return std::nullopt;
    }
    return i;
  }

  void close_p(std::size_t at) {
    if (auto i = in_scope(kP, name_, Scope::kDefault, kButton)) pop_to(*i, nullptr, at);
  }

  // Implied end tags and closings of the "in body" rules that keep the stack as a browser's.
  void implied_closings(TagId id, uint32_t flags, std::size_t at) {
    if ((id == kLi && last_html(kLi) >= 0) ||
        ((id == kDd || id == kDt) && std::max(last_html(kDd), last_html(kDt)) >= 0)) {
      for (std::size_t i = stack_.size(); i-- > 0;) {
        const OpenElement& e = stack_[i];
        const bool hit = id == kLi ? e.is(kLi) : (e.is(kDd) || e.is(kDt));
        if (hit) {
          pop_to(i, nullptr, at);
          break;
        }
        if (e.special && !(e.is(kAddress) || e.is(kDiv) || e.is(kP))) break;
      }
    }
    if (flags & kClosesP) close_p(at);
    if (flags & kTablePart) {
      // A new cell closes the open cell; a new row the open cell and row; a new section (or
      // caption, colgroup) those and the open section: the deepest of them down to the table.
      const bool cell = id == kTd || id == kTh;
      const bool row = id == kTr;
      std::optional<std::size_t> deepest;
      for (std::size_t i = stack_.size(); i-- > 0;) {
        const OpenElement& e = stack_[i];
        if (e.is(kTable) || e.is(kHtml) || e.is(kTemplate)) break;
        const bool is_cell = e.is(kTd) || e.is(kTh);
        const bool is_row = e.is(kTr);
        const bool is_section =
            e.is(kTbody) || e.is(kThead) || e.is(kTfoot) || e.is(kCaption) || e.is(kColgroup);
        if (is_cell || (!cell && is_row) || (!cell && !row && is_section)) deepest = i;
      }
      if (deepest) pop_to(*deepest, nullptr, at);
      return;
    }
    if (id == 0) return;
    const OpenElement* t = top();
    const bool html_top = t && t->ns == Namespace::kHtml;
    if (flags & kHeading) {
      if (html_top && (t->flags & kHeading)) close_top(nullptr, at);
    } else if (id == kOption || id == kOptgroup) {
      if (html_top && t->is(kOption)) close_top(nullptr, at);
    } else if (id == kA && last_html(kA) >= 0) {
      for (std::size_t i = stack_.size(); i-- > 0;) {
        const OpenElement& e = stack_[i];
        if (e.is(kA)) {
          pop_to(i, nullptr, at);
          break;
        }
        if (e.scope_boundary) break;
      }
    } else if (id == kButton) {
      if (auto i = in_scope(kButton, name_)) pop_to(*i, nullptr, at);
    } else if (id == kInput || id == kSelect) {
      if (open_selects_ > 0) {
        if (auto i = in_scope(kSelect, name_)) pop_to(*i, nullptr, at);
      }
    } else if (id == kRb || id == kRtc || id == kRt || id == kRp) {
      const bool keep_rtc = id == kRt || id == kRp;
      while (top() && (top()->is(kRb) || top()->is(kRp) || top()->is(kRt) ||
                       (!keep_rtc && top()->is(kRtc)))) {
        close_top(nullptr, at);
      }
    }
  }

  bool breaks_out(TagInfo info, const Token& t) const {
    if (info.flags & kBreakout) return true;
    if (info.id != kFont) return false;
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

  void strict_check(TagId id, uint32_t flags) {
    if (!(flags & kTextSwitch) || settings_.parsing != Parsing::kStrict) return;
    if (open_selects_ > 0 && id != kScript) {
      throw RewriteError("cannot parse <" + name_ +
                         "> inside <select> without guessing how a browser treats its text");
    }
    if (frameset_seen_ && id != kNoframes) {
      throw RewriteError("cannot parse <" + name_ +
                         "> after <frameset> without guessing how a browser treats its text");
    }
  }

  void on_start_tag(const Token& t) {
    lower_name(t.name);
    TagInfo info = lookup_tag(name_);
    const std::size_t at = t.raw.begin;

    // Which rules the tag falls under: HTML, or foreign content.
    const OpenElement* cur = top();
    bool html_rules =
        !cur || cur->ns == Namespace::kHtml ||
        (cur->mathml_text_integration && info.id != kMglyph && info.id != kMalignmark) ||
        (cur->ns == Namespace::kMathMl && cur->id == kAnnotationXml && info.id == kSvg) ||
        cur->html_integration;
    if (!html_rules && breaks_out(info, t)) {
      leave_foreign_content(at);
      html_rules = true;
    }
    if (html_rules && info.id == kImage) {
      name_ = "img";  // browsers create an img element for it
      info = lookup_tag(name_);
    }
    const TagId id = info.id;
    Namespace ns;
    uint32_t flags = 0;
    bool pushes;
    if (html_rules) {
      ns = id == kSvg ? Namespace::kSvg : id == kMath ? Namespace::kMathMl : Namespace::kHtml;
      if (ns != Namespace::kHtml && open_selects_ > 0 && settings_.parsing == Parsing::kStrict) {
        // Older browsers drop it, and read a CDATA section in it as a bogus comment.
        throw RewriteError("cannot parse <" + name_ +
                           "> inside <select> without guessing how a browser treats its content");
      }
      if (ns == Namespace::kHtml) {
        flags = info.flags;
        strict_check(id, flags);
        pushes = !(flags & kVoid);
        if ((flags & kTablePart) && last_html(kTable) < 0) {
          pushes = false;  // table parts outside a table are ignored by browsers
        } else if (id == kHtml || id == kBody || id == kHead) {
          // Browsers merge a repeated one into the first; a late head is ignored.
          bool& seen = id == kHtml ? html_seen_ : id == kBody ? body_seen_ : head_seen_;
          if (seen || (id == kHead && body_seen_)) pushes = false;
          seen = true;
        } else {
          implied_closings(id, flags, at);
        }
        if (id == kFrameset) frameset_seen_ = true;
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
      TagView view{in_, name_, &t.attributes, ns == Namespace::kHtml};
      bits = compute_row(view, id);
    }
    std::unique_ptr<ElementEdits> edits;
    if (bits && suppress_ == 0) {
      Element& el = element_;
      bool ran = false;
      for (const auto& h : reg_.elements) {
        if (!matches(h.mask, bits)) continue;
        if (!ran) {
          ran = true;
          init_element(el, t, ns, pushes);
        }
        h.fn(el);
      }
      if (ran) edits = write_start_tag(t, el, pushes);
    }

    if (pushes) {
      OpenElement& e = stack_.emplace_back();
      e.name = name_;
      e.id = id;
      e.ns = ns;
      e.flags = flags;
      e.special = ns == Namespace::kHtml ? (flags & kSpecial) != 0 : is_foreign_special(ns, id);
      e.scope_boundary = ns == Namespace::kHtml ? (flags & kScopeBoundary) != 0 : e.special;
      if (ns == Namespace::kSvg) {
        e.html_integration = e.special;
      } else if (ns == Namespace::kMathMl) {
        e.mathml_text_integration = e.special && id != kAnnotationXml;
        if (id == kAnnotationXml) {
          for (const RawAttribute& a : t.attributes) {
            if (!equals_nocase(a.name.in(in_), "encoding")) continue;
            std::string_view v = a.value.in(in_);
            e.html_integration =
                equals_nocase(v, "text/html") || equals_nocase(v, "application/xhtml+xml");
            break;
          }
        }
      }
      if (e.is(kSelect)) ++open_selects_;
      const int index = static_cast<int>(stack_.size()) - 1;
      const OpenElement* below = index > 0 ? &stack_[index - 1] : nullptr;
      e.boundary = e.scope_boundary ? index : below ? below->boundary : -1;
      e.special_below = e.special ? index : below ? below->special_below : -1;
      e.html_below = ns == Namespace::kHtml ? index : below ? below->html_below : -1;
      int& slot = last_slot(ns == Namespace::kHtml, id, name_);
      e.prev_same = slot;
      slot = index;
      e.edits = std::move(edits);
      // The row computed above is this element's.
    }

    if (ns == Namespace::kHtml && (flags & kTextSwitch)) {
      tokenizer_.set_state(text_state_for(flags));
      tokenizer_.set_last_start_tag(name_);
    }
    tokenizer_.set_cdata_allowed(top() && top()->ns != Namespace::kHtml);
  }

  // Fills the one Element of the pass for a start tag; its buffers are reused from tag to tag.
  void init_element(Element& el, const Token& t, Namespace ns, bool pushes) {
    el.name_ = name_;
    el.namespace_ = ns;
    el.self_closing_ = t.self_closing;
    el.can_have_content_ = pushes;
    el.attributes_changed_ = el.renamed_ = el.inner_replaced_ = false;
    el.removal_ = Element::Removal::kNone;
    for (std::string* s : {&el.before_, &el.prepend_, &el.append_, &el.after_, &el.replacement_}) {
      s->clear();
    }
    el.end_tag_handlers_.clear();
    // Attributes leave the list through spare_attributes_ and come back from it, so that their
    // strings keep their buffers from tag to tag.
    const std::size_t n = t.attributes.size();
    while (el.attributes_.size() > n) {
      spare_attributes_.push_back(std::move(el.attributes_.back()));
      el.attributes_.pop_back();
    }
    while (el.attributes_.size() < n) {
      if (spare_attributes_.empty()) {
        el.attributes_.emplace_back();
      } else {
        el.attributes_.push_back(std::move(spare_attributes_.back()));
        spare_attributes_.pop_back();
      }
    }
    el.raw_attribute_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const RawAttribute& a = t.attributes[i];
      Attribute& attr = el.attributes_[i];
      // Copied and lower-cased in one pass; clear() and append() reuse the buffers without
      // assign()'s general replacement path.
      const std::string_view name = a.name.in(in_);
      attr.name.resize(name.size());
      const char* from = name.data();
      char* to = attr.name.data();
      for (std::size_t k = 0, size = name.size(); k < size; ++k) {
        const char c = from[k];
        to[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
      }
      attr.value.clear();
      attr.value.append(a.value.in(in_));
      el.raw_attribute_[i] = i;
    }
  }

  // Writes what the handlers made of a start tag; answers what is left for the element's end.
  std::unique_ptr<ElementEdits> write_start_tag(const Token& t, Element& el, bool pushes) {
    const bool changed = el.attributes_changed_ || el.renamed_;
    const bool edited = changed || el.removal_ != Element::Removal::kNone || el.inner_replaced_ ||
                        !el.before_.empty() || !el.after_.empty() || !el.prepend_.empty() ||
                        !el.append_.empty() || !el.end_tag_handlers_.empty();
    if (!edited) return nullptr;
    flush_to(t.raw.begin);
    emit(el.before_);
    if (el.removal_ == Element::Removal::kWithContent) {
      emit(el.replacement_);
      skip_to(t.raw.end);
    } else if (el.removal_ == Element::Removal::kKeepContent) {
      skip_to(t.raw.end);
    } else if (changed) {
      if (suppress_ == 0) {
        std::string& tag = out_;
        tag += '<';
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
      }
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
      return nullptr;
    }
    auto edits = std::make_unique<ElementEdits>();
    edits->drop_tags = el.removal_ != Element::Removal::kNone;
    edits->drop_content = el.removal_ == Element::Removal::kWithContent;
    edits->suppress = el.removal_ == Element::Removal::kWithContent || el.inner_replaced_;
    edits->renamed = el.renamed_;
    if (el.renamed_) edits->new_name = el.name_;
    edits->append = std::move(el.append_);
    edits->after = std::move(el.after_);
    edits->end_handlers = std::move(el.end_tag_handlers_);
    if (edits->suppress) ++suppress_;
    return edits;
  }

  void on_end_tag(const Token& t) {
    lower_name(t.name);
    const TagInfo info = lookup_tag(name_);
    const TagId id = info.id;
    const std::size_t at = t.raw.begin;
    if (top() && top()->ns != Namespace::kHtml) {
      if (id == kBr || id == kP) {
        // Older browsers leave foreign content open here; text states differ only for raw text
        // elements, whose text callers can neutralise.
        leave_foreign_content(at);
      } else {
        // Foreign content: the topmost foreign element of this name above every HTML element.
        const int i = last(false, id, name_);
        if (i >= 0 && i > top_html()) {
          pop_to(i, &t, at);
          return after_tag();
        }
      }
    }
    if (id != kHtml && id != kBody && id != kBr) {
      std::optional<std::size_t> target;
      if ((info.flags & kTablePart) || id == kTable) {
        target = in_scope(id, name_, Scope::kTable);
      } else if (id == kLi) {
        target = in_scope(id, name_, Scope::kDefault, kOl, kUl);
      } else if (id == kP) {
        target = in_scope(id, name_, Scope::kDefault, kButton);
      } else if (info.flags & (kSpecial | kFormatting | kImpliedEnd)) {
        target = in_scope(id, name_);
      } else {
        // Any other end tag: the topmost HTML element of this name, unless a special element
        // stands above it.
        const int i = last(true, id, name_);
        if (i >= 0 && top_special() <= i) target = i;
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
      if (!h.complexes.empty() && !matches(h.mask, inh)) continue;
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
      if (!h.complexes.empty() && !matches(h.mask, inh)) continue;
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
  std::string name_;  // the current tag's name, lower-cased
  Element element_;   // what element handlers see, refilled for each start tag
  std::vector<Attribute> spare_attributes_;
  int open_selects_ = 0;
  // [0] foreign, [1] HTML.
  int last_id_[2][256];
  std::unordered_map<std::string, int> last_name_[2];
  bool frameset_seen_ = false;
  bool html_seen_ = false, head_seen_ = false, body_seen_ = false;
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
