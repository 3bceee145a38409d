#include "html-rewriter/rewriter.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "html-rewriter/content.h"
#include "html-rewriter/selector.h"
#include "html-rewriter/tokenizer.h"
#include "html-rewriter/tree_builder.h"
#include "html-rewriter/tree_rules.h"

namespace vorb::html {

// ---- Handlers

// The selectors of one set of handlers, compiled: which bits a start tag sets and which handlers
// they select. Immutable once built, so one serves every pass with the same selectors.
struct Handlers::Registry {
  // How a compound's bit depends on the row of the parent element.
  enum class Needs : uint8_t { kNothing, kParentHere, kParentInherited };
  struct Bit {
    const Compound* compound;  // into `complexes`, whose compounds never move once added
    Needs needs;
  };
  // The selector of one handler, in registration order within its kind.
  struct Slot {
    std::vector<int> complexes;  // indexes into `complexes`; empty: the whole document
    // The bits of the complexes' rightmost compounds, one bit per compound as in the rows.
    std::vector<uint64_t> mask;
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
  std::vector<Slot> elements;
  std::vector<Slot> texts;
  std::vector<Slot> comments;

  void add(std::vector<Slot>& to, std::string_view text) {
    Selector selector = parse_selector(text);
    Slot r;
    for (ComplexSelector& c : selector.alternatives) {
      r.complexes.push_back(static_cast<int>(complexes.size()));
      const int n = static_cast<int>(c.compounds.size());
      complexes.push_back(std::make_unique<ComplexSelector>(std::move(c)));
      const ComplexSelector& cs = *complexes.back();
      for (int k = 0; k < n; ++k) {
        const int b = bits + k;
        const Needs needs = k == 0                                        ? Needs::kNothing
                            : cs.combinators[k - 1] == Combinator::kChild ? Needs::kParentHere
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
    to.push_back(std::move(r));
  }
};

namespace {

// The kinds of handler as written in Handlers' selector key.
constexpr char kElementKind = 'e', kTextKind = 't', kCommentKind = 'c', kDocumentTextKind = 'T',
               kDocumentCommentKind = 'C';

// The compiled selectors of the sets of handlers seen so far, by their key, and the selectors
// known to parse. A program registers the same few sets on every pass; selectors made at run
// time could be without number, so both stop growing at a bound and what is past it is compiled
// for each pass.
class SelectorCache {
 public:
  // Never destroyed: threads that are not joined may run a pass while the program exits.
  static SelectorCache& instance() {
    static SelectorCache& cache = *new SelectorCache;
    return cache;
  }

  // Throws SelectorError when `text` does not parse.
  void check(std::string_view text) {
    {
      std::lock_guard lock(mutex_);
      if (valid_.contains(text)) return;
    }
    parse_selector(text);
    std::lock_guard lock(mutex_);
    if (valid_.size() < kBound) valid_.emplace(text);
  }

  std::shared_ptr<const Handlers::Registry> find(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto found = compiled_.find(key);
    return found == compiled_.end() ? nullptr : found->second;
  }

  void keep(std::string_view key, std::shared_ptr<const Handlers::Registry> registry) {
    std::lock_guard lock(mutex_);
    if (compiled_.size() < kBound) compiled_.try_emplace(std::string(key), std::move(registry));
  }

 private:
  static constexpr std::size_t kBound = 256;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mutex_;
  std::unordered_set<std::string, Hash, std::equal_to<>> valid_;
  std::unordered_map<std::string, std::shared_ptr<const Handlers::Registry>, Hash, std::equal_to<>>
      compiled_;
};

}  // namespace

Handlers::Handlers() = default;
Handlers::~Handlers() = default;
Handlers::Handlers(Handlers&&) noexcept = default;
Handlers& Handlers::operator=(Handlers&&) noexcept = default;

void Handlers::note(char kind, std::string_view selector) {
  if (kind == kElementKind || kind == kTextKind || kind == kCommentKind) {
    SelectorCache::instance().check(selector);
  }
  // Each entry: the kind, the selector's length in decimal, ':', the selector.
  key_ += kind;
  key_ += std::to_string(selector.size());
  key_ += ':';
  key_ += selector;
}

Handlers& Handlers::on_element(std::string_view selector, ElementHandler handler) {
  note(kElementKind, selector);
  elements_.push_back(std::move(handler));
  return *this;
}
Handlers& Handlers::on_text(std::string_view selector, TextHandler handler) {
  note(kTextKind, selector);
  texts_.push_back(std::move(handler));
  return *this;
}
Handlers& Handlers::on_comment(std::string_view selector, CommentHandler handler) {
  note(kCommentKind, selector);
  comments_.push_back(std::move(handler));
  return *this;
}
Handlers& Handlers::on_document_text(TextHandler handler) {
  note(kDocumentTextKind, {});
  texts_.push_back(std::move(handler));
  return *this;
}
Handlers& Handlers::on_document_comment(CommentHandler handler) {
  note(kDocumentCommentKind, {});
  comments_.push_back(std::move(handler));
  return *this;
}

std::shared_ptr<const Handlers::Registry> Handlers::compiled() const {
  SelectorCache& cache = SelectorCache::instance();
  if (auto found = cache.find(key_)) return found;
  auto registry = std::make_shared<Registry>();
  std::string_view rest = key_;
  while (!rest.empty()) {
    const char kind = rest[0];
    const std::size_t colon = rest.find(':');
    const std::size_t size = std::stoul(std::string(rest.substr(1, colon - 1)));
    const std::string_view selector = rest.substr(colon + 1, size);
    rest.remove_prefix(colon + 1 + size);
    switch (kind) {
      case kElementKind:
        registry->add(registry->elements, selector);
        break;
      case kTextKind:
        registry->add(registry->texts, selector);
        break;
      case kCommentKind:
        registry->add(registry->comments, selector);
        break;
      case kDocumentTextKind:
        registry->texts.emplace_back();
        break;
      default:
        registry->comments.emplace_back();
        break;
    }
  }
  cache.keep(key_, registry);
  return registry;
}

// ---- The pass

namespace {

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

// Copies `from` ASCII lower-cased into `to` in one pass, reusing its buffer (assign() takes a
// general replacement path). Inlined: it runs for every tag and attribute name.
[[gnu::always_inline]] inline void assign_lower(std::string& to, std::string_view from) {
  const std::size_t size = from.size();
  to.resize(size);
  const char* in = from.data();
  char* out = to.data();
  for (std::size_t k = 0; k < size; ++k) {
    const char c = in[k];
    out[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
  }
}

constexpr TagId kBr = tag_id("br"), kP = tag_id("p"), kFrameset = tag_id("frameset"),
                kImage = tag_id("image"), kImg = tag_id("img"), kSelect = tag_id("select"),
                kMath = tag_id("math"), kNoframes = tag_id("noframes"), kScript = tag_id("script"),
                kSvg = tag_id("svg");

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
  // An element opened by a start tag of the input, open for handlers until the tree builder
  // closes it (or, for an element whose tags were not written, until its end tag).
  struct OpenElement {
    int key = 0;  // builder_.key_of its name (ASCII lower-cased, as in the source)
    Namespace ns = Namespace::kHtml;
    int serial = 0;         // the tree builder's name for it; increasing up the stack
    bool detached = false;  // unwrapped or renamed: its end tag is matched by name here
    std::unique_ptr<ElementEdits> edits;  // none when handlers asked for nothing
    int prev_same = -1;  // the previous open element of the same name and namespace kind
  };

 public:
  RewriterImpl(std::string_view input, const Handlers& handlers, const Handlers::Registry& registry,
               const Settings& settings)
      : in_(input), fns_(handlers), reg_(registry), settings_(settings), tokenizer_(input) {
    words_ = (registry.bits + 63) / 64;
    out_.reserve(std::max(settings.preallocated_parsing_buffer, input.size() + input.size() / 8));
    rows_.assign(2 * words_, 0);
    stack_.reserve(64);
    for (std::vector<int>& slots : last_key_) slots.assign(256, -1);
    // Without element handlers or selectors, open elements matter only to the builder.
    tracking_ = registry.bits > 0 || !registry.elements.empty();
    builder_.popped = tracking_ ? &popped_ : nullptr;
    sub_.popped = &sub_popped_;
    if (!settings.balanced_in.empty()) {
      balance_ = true;
      const std::string_view context = settings.balanced_in;
      builder_.reset_fragment({context, lookup_tag(context), {}, {}, false, false},
                              Namespace::kHtml);
      sync_tokenizer();
    }
  }

  static std::shared_ptr<const Handlers::Registry> registry_of(const Handlers& h) {
    return h.compiled();
  }

  std::string run() {
    for (;;) {
      const Token& t = tokenizer_.next();
      switch (t.kind) {
        case Token::Kind::kText:
          on_text(t);
          // Text read by a tree builder does not change its text state; it can change the
          // namespace of its adjusted current node only by opening formatting elements again
          // (HTML ones, in an integration point of foreign content), after which "<![CDATA["
          // opens a bogus comment.
          if (!resync_) {
            tokenizer_.set_cdata_allowed(active().cdata_allowed());
            continue;
          }
          break;
        case Token::Kind::kStartTag:
          on_start_tag(t);
          break;
        case Token::Kind::kEndTag:
          on_end_tag(t);
          break;
        case Token::Kind::kComment:
          on_comment(t);
          if (!resync_) continue;
          break;
        case Token::Kind::kDoctype:
          if (balance_ && t.cut_off) end_cut_off(t, ">");
          continue;
        case Token::Kind::kEof:
          if (balance_ && append_closing_tags(t.raw.begin)) break;
          // Elements still open end before a cut-off tag, which stays last: written after
          // them, it could take inserted markup into its attributes.
          while (!stack_.empty()) close_top(nullptr, t.raw.begin);
          flush_to(in_.size());
          return std::move(out_);
      }
      resync_ = false;
      sync_tokenizer();
    }
  }

 private:
  // ---- balancing

  // At the end of the input (`at`: the end, or a cut-off tag's start): ends content that is not
  // written, then puts the end tags of what the output still has open into the input at `at`, for
  // the pass to read as if they had been written there. Answers whether it did; it does not when
  // nothing is open, when the input ends in the text of a plaintext element or a script, or when
  // the end tags it put in last time closed nothing.
  bool append_closing_tags(std::size_t at) {
    if (suppress_ > 0) {
      for (std::size_t i = 0; i < stack_.size(); ++i) {
        if (stack_[i].edits && stack_[i].edits->suppress) {
          pop_to(i, nullptr, at);
          break;
        }
      }
    }
    // No end tag is sure to end these: a plaintext element's text, and a script's text, which may
    // be read in an escaped state that "</script>" does not leave.
    const TokenizerState state = builder_.text_state();
    if (state == TokenizerState::kPlainText || state == TokenizerState::kScriptData) return false;
    const std::size_t open = builder_.open_count();
    if (open == 0 || open >= open_before_closing_) return false;
    open_before_closing_ = open;
    const std::string closers = builder_.closing_tags();
    if (closers.empty()) return false;
    flush_to(at);
    guard_lt();
    std::string& grown = grown_inputs_.emplace_back();
    grown.reserve(in_.size() + closers.size());
    grown.append(in_.substr(0, at)).append(closers).append(in_.substr(at));
    in_ = grown;
    tokenizer_.resume(in_, at);
    return true;
  }

  // Whether the end tag the builder just read, between begin() and commit(), closed nothing that
  // the input had opened and changed nothing else, so that a balanced pass leaves it out.
  // Browsers read "</br>" as "<br>", in any context: it stays.
  bool closes_nothing(TagInfo info) const {
    return info.id != kBr && !builder_.closed_existing() && !builder_.changed_state();
  }

  // In a balanced pass, a comment, doctype or CDATA section that the end of the input cut off is
  // written with its end (`terminator`), so that it does not take in what follows the output.
  void end_cut_off(const Token& t, std::string_view terminator) {
    if (suppress_ > 0) return;
    flush_to(t.raw.end);
    out_.append(terminator);
  }

  // Browsers that predate content in select elements ignore, inside a select, every end tag but
  // its own and its options', and most start tags; and browsers that allow content there differ
  // in which tags close it. Where a tag of the input (`read` feeds it to the builder) closes a
  // select other than as "</select>" or another "<select>" does, a balanced pass writes
  // "</select>" first, which every browser reads alike. (The elements it closes end there without
  // an end tag of their own.)
  template <typename Read>
  void close_select_first(const Token& t, Read read) {
    builder_.begin();
    read();
    const bool closes = builder_.closed_select();
    builder_.rollback();
    popped_.clear();
    if (!closes) return;
    flush_to(t.raw.begin);
    emit("</select>");
    close_popped(t.raw.begin);
  }

  // An end tag that closes nothing, in a balanced pass, is not written.
  void drop_end_tag(const Token& t) {
    flush_to(t.raw.begin);
    skip_to(t.raw.end);
  }

  // ---- output

  // Accounts for the input up to `pos`: copied unless inside content that is not written.
  void flush_to(std::size_t pos) {
    if (suppress_ == 0 && pos > copied_) {
      out_.append(in_.data() + copied_, pos - copied_);
      if (lt_input_ >= copied_ && pos == lt_input_ + lt_length_)
        lt_output_ = out_.size() - lt_length_;
    }
    copied_ = pos;
  }
  void skip_to(std::size_t pos) {
    if (pos > copied_) guard_lt();
    copied_ = pos;
  }
  // Writes markup of the handlers; the tree builder reads it as a browser will.
  void emit(std::string_view s) {
    if (suppress_ != 0 || s.empty()) return;
    guard_lt();
    feed_markup(s);
    resync_ = true;
  }
  // A text of the input that ends in "<" before markup (as in `a<<!--c-->b`), or in "<" or "</"
  // at the end of the input, has it read as characters only because of what follows there. When
  // the output ends with that text and what comes next is not what followed it (the markup was
  // removed, content is inserted, end tags balance the output), the "<" is written "&lt;", the
  // same character, so that it cannot start a tag or a comment with what follows instead.
  void guard_lt() {
    if (lt_output_ != std::string::npos && lt_output_ + lt_length_ == out_.size() &&
        out_[lt_output_] == '<') {
      out_.replace(lt_output_, 1, "&lt;");
    }
    lt_output_ = std::string::npos;
  }

  // ---- the tree builder

  const TreeBuilder& active() const { return suppress_ > 0 ? sub_ : builder_; }

  void sync_tokenizer() {
    const TreeBuilder& b = active();
    tokenizer_.set_state(b.text_state());
    if (b.text_state() != TokenizerState::kData) tokenizer_.set_last_start_tag(b.last_start_tag());
    tokenizer_.set_cdata_allowed(b.cdata_allowed());
  }

  // A start tag of the input, which outlives the builders' documents.
  StartTagView view_of(const Token& t, std::string_view name) const {
    return view_of(t, name, lookup_tag(name));
  }
  StartTagView view_of(const Token& t, std::string_view name, TagInfo info) const {
    return {name, info, t.attributes, in_, t.self_closing, true};
  }

  // Writes markup of the handlers and feeds it to the tree builder, token by token; in a balanced
  // pass without the end tags in it that close nothing.
  void feed_markup(std::string_view markup) {
    std::size_t written = 0;
    Tokenizer tk(markup, builder_.text_state());
    const std::string last_start(builder_.last_start_tag());
    tk.set_last_start_tag(last_start);
    tk.set_cdata_allowed(builder_.cdata_allowed());
    std::string name;
    for (;;) {
      const Token& t = tk.next();
      if (t.kind == Token::Kind::kEof) break;
      if (t.kind == Token::Kind::kText) {
        builder_.text(t.text.in(markup));
      } else if (t.kind == Token::Kind::kStartTag || t.kind == Token::Kind::kEndTag) {
        assign_lower(name, t.name.in(markup));
        if (t.kind == Token::Kind::kStartTag) {
          builder_.start_tag({name, lookup_tag(name), t.attributes, markup, t.self_closing}, 0);
          if (builder_.text_state() != TokenizerState::kData) {
            tk.set_state(builder_.text_state());
            tk.set_last_start_tag(builder_.last_start_tag());
          }
        } else {
          const TagInfo info = lookup_tag(name);
          if (balance_) builder_.begin();
          builder_.end_tag(name, info);
          if (balance_) {
            builder_.commit();
            if (closes_nothing(info)) {
              out_.append(markup.substr(written, t.raw.begin - written));
              written = t.raw.end;
            }
          }
        }
      }
      tk.set_cdata_allowed(builder_.cdata_allowed());
    }
    out_.append(markup.substr(written));
  }

  // The stack index of the open element with this serial, or -1.
  int index_of(int serial) const {
    auto it = std::lower_bound(stack_.begin(), stack_.end(), serial,
                               [](const OpenElement& e, int s) { return e.serial < s; });
    if (it == stack_.end() || it->serial != serial) return -1;
    return static_cast<int>(it - stack_.begin());
  }

  bool any_edited(const std::vector<int>& serials) const {
    for (const int s : serials) {
      const int i = index_of(s);
      if (i >= 0 && stack_[i].edits) return true;
    }
    return false;
  }

  // Closes the open elements with these serials (and those above them) at `at`; the element
  // whose end tag `end` is gets it.
  [[gnu::always_inline]] void close_serials(const std::vector<int>& serials, const Token* end,
                                            std::size_t at) {
    // The common case: the top element alone.
    if (serials.size() == 1 && !stack_.empty() && stack_.back().serial == serials[0]) {
      close_top(end && stack_.back().key == key_ ? end : nullptr, at);
    } else if (!serials.empty()) {
      close_listed(serials, end, at);
    }
  }
  void close_listed(const std::vector<int>& serials, const Token* end, std::size_t at) {
    int lowest = -1, target = -1;
    for (const int s : serials) {
      const int i = index_of(s);
      if (i < 0) continue;
      if (lowest < 0 || i < lowest) lowest = i;
      if (end && stack_[i].key == key_ && (target < 0 || i < target)) target = i;
    }
    if (lowest < 0) return;
    while (static_cast<int>(stack_.size()) > lowest) {
      const bool is_target = static_cast<int>(stack_.size()) - 1 == target;
      close_top(is_target ? end : nullptr, at);
    }
  }

  // Closes what the tree builder popped since the list was last taken.
  [[gnu::always_inline]] void close_popped(std::size_t at) {
    if (!popped_.empty()) close_popped_list(at);
  }
  void close_popped_list(std::size_t at) {
    // Swapped with a list kept for it, so that neither loses its buffer.
    std::vector<int>& serials = popped_taken_;
    serials.swap(popped_);
    close_serials(serials, nullptr, at);
    serials.clear();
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
    if (words_ == 1) {  // the usual size, without calls to fill and copy
      *here = 0;
      *inh = *parent_inh;
    } else {
      std::fill(here, here + words_, 0);
      std::copy(parent_inh, parent_inh + words_, inh);
    }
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
    const std::size_t words = mask.size();
    if (words == 1) return (mask[0] & bits[0]) != 0;  // the usual size, without a loop
    for (std::size_t w = 0; w < words; ++w) {
      if (mask[w] & bits[w]) return true;
    }
    return false;
  }

  // ---- open elements

  // Pops the top element, which ends at `at`: with its end tag `end`, or implied (null).
  [[gnu::always_inline]] void close_top(const Token* end, std::size_t at) {
    OpenElement& e = stack_.back();
    last_slot(e.ns == Namespace::kHtml, e.key) = e.prev_same;
    if (!e.edits && !e.detached) {
      stack_.pop_back();
      return;
    }
    close_edited_top(end, at);
  }
  void close_edited_top(const Token* end, std::size_t at) {
    OpenElement& e = stack_.back();
    if (e.detached) --detached_;
    if (e.edits) {
      resync_ = true;  // what it writes, or the end of content not written, moves the builders
      --edited_open_;
      std::unique_ptr<ElementEdits> edits = std::move(e.edits);
      const int key = e.key;
      stack_.pop_back();
      finish_edited(*edits, key, end, at);
    } else {
      stack_.pop_back();
    }
  }

  void finish_edited(ElementEdits& e, int key, const Token* end, std::size_t at) {
    if (e.suppress) {
      skip_to(at);
      --suppress_;
    }
    flush_to(at);
    if (!e.drop_content) emit(e.append);
    EndTag tag;
    if (e.renamed) {
      tag.name_ = e.new_name;
    } else {
      tag.name_ = builder_.name_of(key);
    }
    for (const EndTagHandler& h : e.end_handlers) h(tag);
    const bool drop = e.drop_tags || tag.removed_;
    emit(tag.before_);
    if (end) {
      if (drop) {
        skip_to(end->raw.end);
      } else if (e.renamed || tag.renamed_) {
        if (suppress_ == 0) out_.append("</").append(tag.name_).append(">");
        if (replay_end_ && suppress_ == 0) builder_.end_tag(tag.name_, lookup_tag(tag.name_));
        skip_to(end->raw.end);
      } else {
        flush_to(end->raw.end);
        if (replay_end_ && suppress_ == 0) builder_.end_tag(name_, lookup_tag(name_));
      }
      if (replay_end_) replay_end_ = false;
    }
    emit(tag.after_);
    emit(e.after);
  }

  void pop_to(std::size_t index, const Token* end, std::size_t at) {
    while (stack_.size() > index + 1) close_top(nullptr, at);
    close_top(end, at);
  }

  // The index of the topmost open element of each key, HTML and foreign apart.
  int& last_slot(bool html, int key) {
    std::vector<int>& slots = last_key_[html];
    if (static_cast<std::size_t>(key) >= slots.size()) slots.resize(2 * key + 2, -1);
    return slots[key];
  }
  int last(bool html, int key) const {
    const std::vector<int>& slots = last_key_[html];
    return static_cast<std::size_t>(key) < slots.size() ? slots[key] : -1;
  }

  // Sets name_ to the tag's name, lower-cased: the source itself when it has no upper-case
  // letter, as most names have not.
  [[gnu::always_inline]] void lower_name(const Token& t) {
    const std::string_view raw(in_.data() + t.name.begin, t.name.size());
    if (t.name_has_upper) {
      assign_lower(name_buffer_, raw);
      name_ = name_buffer_;
    } else {
      name_ = raw;
    }
  }

  void strict_check(const TreeBuilder::StartResult& r, TagId id, uint32_t flags, bool select_open,
                    bool frameset_seen) {
    // Every refusal is inside a select or after a frameset.
    if (select_open || frameset_seen) refuse_unclear(r, id, flags, select_open, frameset_seen);
  }
  void refuse_unclear(const TreeBuilder::StartResult& r, TagId id, uint32_t flags, bool select_open,
                      bool frameset_seen) {
    if (settings_.parsing != Parsing::kStrict) return;
    if (r.inserted && r.ns != Namespace::kHtml && (id == kSvg || id == kMath) && select_open) {
      // Older browsers drop it, and read a CDATA section in it as a bogus comment.
      throw RewriteError("cannot parse <" + std::string(name_) +
                         "> inside <select> without guessing how a browser treats its content");
    }
    if (!(flags & kTextSwitch) || (r.inserted && r.ns != Namespace::kHtml)) return;
    if (select_open && id != kScript) {
      throw RewriteError("cannot parse <" + std::string(name_) +
                         "> inside <select> without guessing how a browser treats its text");
    }
    if (frameset_seen && id != kNoframes) {
      throw RewriteError("cannot parse <" + std::string(name_) +
                         "> after <frameset> without guessing how a browser treats its text");
    }
  }

  void on_start_tag(const Token& t) {
    lower_name(t);
    TagInfo info = lookup_tag(name_);
    const std::size_t at = t.raw.begin;
    const int serial = next_serial_++;

    if (suppress_ > 0) {
      // Inside content that is not written: only where it ends matters.
      sub_popped_.clear();
      const TreeBuilder::StartResult r = sub_.start_tag(view_of(t, name_), serial);
      close_serials(sub_popped_, nullptr, at);
      if (suppress_ > 0) {
        if (r.open) push_open(builder_.key_of(name_, info), r.ns, serial, nullptr, false);
        return;
      }
      // The tag ended the content that was not written: it is read as any other.
    }

    if (balance_ && info.id != kSelect && builder_.select_open()) {
      close_select_first(t, [&] { builder_.start_tag(view_of(t, name_, info), 0); });
    }
    const bool select_open = builder_.select_open();
    const bool frameset_seen = builder_.frameset_seen();
    if (!tracking_) {
      const TreeBuilder::StartResult r = builder_.start_tag(view_of(t, name_, info), 0);
      strict_check(r, info.id, info.flags, select_open, frameset_seen);
      return;
    }
    popped_.clear();
    // Without element handlers nothing is ever undone: no element has edits, no tag is rewritten.
    const bool undoable = !reg_.elements.empty();
    if (undoable) builder_.begin();
    StartTagView tag = view_of(t, name_, info);
    int key = tag.key = builder_.key_of(name_, info);
    TreeBuilder::StartResult r = builder_.start_tag(tag, serial);
    strict_check(r, info.id, info.flags, select_open, frameset_seen);
    if (info.id == kImage && r.ns == Namespace::kHtml) {
      name_ = "img";  // browsers create an img element for it
      info = lookup_tag(name_);
      key = info.id;
    }
    const TagId id = info.id;
    const Namespace ns = r.inserted ? r.ns : Namespace::kHtml;
    const bool pushes = r.inserted && r.open;

    // Elements that the tag closes end before it. When one of them has something to write at its
    // end, the tag is undone first, so that the builder reads that before the tag.
    std::vector<int>& closing = closing_;
    closing.swap(popped_);
    bool undone = false;
    if (undoable && any_edited(closing)) {
      builder_.rollback();
      undone = true;
    }
    close_serials(closing, nullptr, at);
    closing.clear();

    // Handlers.
    uint64_t* bits = nullptr;
    if (reg_.bits > 0) {
      TagView view{in_, name_, &t.attributes, ns == Namespace::kHtml};
      bits = compute_row(view, id);
    }
    std::unique_ptr<ElementEdits> edits;
    bool ran = false;
    Element& el = element_;
    if (bits) {
      for (std::size_t i = 0; i < reg_.elements.size(); ++i) {
        if (!matches(reg_.elements[i].mask, bits)) continue;
        if (!ran) {
          ran = true;
          init_element(el, t, ns, pushes);
        }
        fns_.elements_[i](el);
      }
    }
    // What is written in place of the tag, when the handlers changed more than its attributes,
    // is fed to the builder in place of the tag.
    const bool rewritten =
        ran && (!el.before_.empty() || el.renamed_ || el.removal_ != Element::Removal::kNone);
    if (rewritten && !undone) {
      builder_.rollback();
      undone = true;
    }
    if (undoable && !undone) builder_.commit();
    if (ran) {
      edits = write_start_tag(t, el, pushes, undone ? serial : 0);
    } else if (undone) {
      builder_.start_tag(view_of(t, name_), serial);
    }
    close_popped(at);

    if (!pushes) return;
    // Content that is not written is skipped; a builder of its own finds where it ends.
    if (edits && edits->suppress) sub_.reset_inside(view_of(t, name_), ns, serial);
    const bool detached = ran && (el.removal_ == Element::Removal::kKeepContent || el.renamed_);
    push_open(key, ns, serial, std::move(edits), detached);
  }

  [[gnu::always_inline]] void push_open(int key, Namespace ns, int serial,
                                        std::unique_ptr<ElementEdits>&& edits, bool detached) {
    OpenElement& e = stack_.emplace_back();
    e.key = key;
    e.ns = ns;
    e.serial = serial;
    e.detached = detached;
    if (detached) ++detached_;
    const int index = static_cast<int>(stack_.size()) - 1;
    int& slot = last_slot(ns == Namespace::kHtml, key);
    e.prev_same = slot;
    slot = index;
    if (edits) ++edited_open_;
    e.edits = std::move(edits);
    // The row computed for the tag is this element's.
  }

  // Fills the one Element of the pass for a start tag; its buffers are reused from tag to tag.
  [[gnu::always_inline]] void init_element(Element& el, const Token& t, Namespace ns, bool pushes) {
    el.name_.clear();
    el.name_.append(name_);
    el.namespace_ = ns;
    el.self_closing_ = t.self_closing;
    el.can_have_content_ = pushes;
    el.attributes_changed_ = el.renamed_ = el.inner_replaced_ = false;
    el.index_valid_ = false;
    el.removal_ = Element::Removal::kNone;
    el.before_.clear();
    el.prepend_.clear();
    el.append_.clear();
    el.after_.clear();
    el.replacement_.clear();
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
      // clear() and append() reuse the buffers without assign()'s general replacement path.
      assign_lower(attr.name, a.name.in(in_));
      attr.value.clear();
      attr.value.append(a.value.in(in_));
      el.raw_attribute_[i] = i;
    }
  }

  // Writes what the handlers made of a start tag; answers what is left for the element's end.
  // With a `replay` serial, the builder was set back before the tag and reads the tag as written.
  [[gnu::always_inline]] std::unique_ptr<ElementEdits> write_start_tag(const Token& t, Element& el,
                                                                       bool pushes, int replay) {
    const bool edited = el.attributes_changed_ || el.renamed_ ||
                        el.removal_ != Element::Removal::kNone || el.inner_replaced_ ||
                        !el.before_.empty() || !el.after_.empty() || !el.prepend_.empty() ||
                        !el.append_.empty() || !el.end_tag_handlers_.empty();
    if (edited) return write_edited_start_tag(t, el, pushes, replay);
    if (replay != 0) builder_.start_tag(view_of(t, el.name_), replay);
    return nullptr;
  }
  std::unique_ptr<ElementEdits> write_edited_start_tag(const Token& t, Element& el, bool pushes,
                                                       int replay) {
    const bool changed = el.attributes_changed_ || el.renamed_;
    flush_to(t.raw.begin);
    emit(el.before_);
    if (el.removal_ == Element::Removal::kWithContent) {
      emit(el.replacement_);
      skip_to(t.raw.end);
    } else if (el.removal_ == Element::Removal::kKeepContent) {
      skip_to(t.raw.end);
    } else {
      if (replay != 0 && suppress_ == 0) builder_.start_tag(view_of(t, el.name_), replay);
      if (changed) {
        if (suppress_ == 0) {
          std::string& tag = out_;
          tag += '<';
          tag += el.name_;
          for (std::size_t i = 0; i < el.attributes_.size(); ++i) {
            if (el.raw_attribute_[i] != std::string::npos) {
              const std::string_view whole = t.attributes[el.raw_attribute_[i]].whole.in(in_);
              // After a name without a value, a blank and "=" read as the start of its value: a
              // name that begins with "=" (as in the broken `a/='b`) follows a "/", which ends
              // the name before it without taking the "=".
              tag += whole.starts_with('=') ? '/' : ' ';
              tag.append(whole);
            } else {
              tag += ' ';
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
      sync_tokenizer();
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
    lower_name(t);
    const TagInfo info = lookup_tag(name_);
    key_ = builder_.key_of(name_, info);
    const std::size_t at = t.raw.begin;

    if (suppress_ > 0) {
      sub_popped_.clear();
      sub_.end_tag(name_, info);
      const int before = suppress_;
      std::vector<int> closing;
      closing.swap(sub_popped_);
      const bool own = own_index(closing) >= 0;
      // An element whose content was replaced ends with its end tag written: the builder reads it.
      replay_end_ = true;
      close_serials(closing, &t, at);
      replay_end_ = false;
      close_popped(at);
      if (suppress_ > 0 || (suppress_ < before && own)) return;
    }

    // The end tag of an element whose start tag was not written, or written with another name,
    // goes as the start tag went; the builder reads what is written.
    if (detached_ > 0) {
      for (const bool html : {true, false}) {
        const int i = last(html, key_);
        if (i >= 0 && stack_[i].detached) {
          replay_end_ = true;
          pop_to(i, &t, at);
          replay_end_ = false;
          close_popped(at);
          return;
        }
      }
    }

    if (balance_ && info.id != kSelect && builder_.select_open()) {
      close_select_first(t, [&] { builder_.end_tag(name_, info, key_); });
    }
    if (balance_ && (info.id == kBr || info.id == kP)) {
      // Browsers before the rule that these end tags leave foreign content kept it open: the
      // foreign elements they close get end tags of their own first.
      const std::string closers = builder_.foreign_closing_tags();
      if (!closers.empty()) {
        flush_to(t.raw.begin);
        popped_.clear();
        emit(closers);
        close_popped(t.raw.begin);
      }
    }
    if (!tracking_) {
      if (balance_) builder_.begin();
      builder_.end_tag(name_, info, key_);
      if (balance_) {
        builder_.commit();
        if (closes_nothing(info)) drop_end_tag(t);
      }
      return;
    }
    popped_.clear();
    // Only an element with something to write at its end makes the end tag undone.
    const bool undoable = edited_open_ > 0;
    if (undoable || balance_) builder_.begin();
    builder_.end_tag(name_, info, key_);
    std::vector<int>& closing = closing_;
    closing.swap(popped_);
    if (!undoable || !any_edited(closing)) {
      if (undoable || balance_) builder_.commit();
      if (balance_ && closes_nothing(info)) {
        drop_end_tag(t);
        return;
      }
      close_serials(closing, &t, at);
      closing.clear();
      return;
    }
    // Something is written where these elements end: the builder reads it before the end tag,
    // then the end tag as written.
    builder_.rollback();
    const int target = own_index(closing);
    // An edited element writes its end tag itself (or drops it); for any other the tag is
    // written as it stands.
    replay_end_ = target >= 0 && stack_[target].edits;
    const bool replay_here = !replay_end_;
    close_serials(closing, &t, at);
    replay_end_ = false;
    closing.clear();
    if (replay_here) builder_.end_tag(name_, info, key_);
    close_popped(at);
  }

  // The index of the element, among those these serials name, that the current end tag ends; -1
  // when it ends none of them.
  int own_index(const std::vector<int>& serials) const {
    int target = -1;
    for (const int s : serials) {
      const int i = index_of(s);
      if (i >= 0 && stack_[i].key == key_ && (target < 0 || i < target)) target = i;
    }
    return target;
  }

  void on_text(const Token& t) {
    const std::string_view raw = t.text.in(in_);
    if (suppress_ > 0) {
      sub_.text(raw);
      return;
    }
    if (t.text_state == TokenizerState::kData && (raw.ends_with('<') || raw.ends_with("</"))) {
      lt_length_ = raw.ends_with('<') ? 1 : 2;
      lt_input_ = t.text.end - lt_length_;
    }
    // A CDATA section cut off by the end of the input, in a balanced pass, gets its end unless a
    // handler replaces it.
    const bool unended = balance_ && t.cut_off && t.text_state == TokenizerState::kCDataSection;
    if (reg_.texts.empty()) {
      builder_.text(raw);
      if (unended) end_cut_off(t, "]]>");
      return;
    }
    const uint64_t* inh = row(stack_.size()) + words_;
    TextChunk chunk;
    bool ran = false;
    for (std::size_t i = 0; i < reg_.texts.size(); ++i) {
      const Handlers::Registry::Slot& h = reg_.texts[i];
      if (!h.complexes.empty() && !matches(h.mask, inh)) continue;
      if (!ran) {
        ran = true;
        chunk.text_ = raw;
        chunk.type_ = text_type_of(t.text_state);
      }
      fns_.texts_[i](chunk);
    }
    if (!ran || (!chunk.removed_ && chunk.before_.empty() && chunk.after_.empty())) {
      builder_.text(raw);
      if (unended) end_cut_off(t, "]]>");
      return;
    }
    // A CDATA section goes whole, with its delimiters.
    const Span span = t.text_state == TokenizerState::kCDataSection ? t.raw : t.text;
    flush_to(span.begin);
    emit(chunk.before_);
    if (chunk.removed_) {
      emit(chunk.replacement_);
      skip_to(span.end);
    } else {
      flush_to(span.end);
      builder_.text(raw);
      if (unended) end_cut_off(t, "]]>");
    }
    emit(chunk.after_);
    close_popped(span.end);
  }

  void on_comment(const Token& t) {
    if (suppress_ > 0) return;
    // A comment cut off by the end of the input, in a balanced pass, gets its end unless a handler
    // removes it.
    const std::string_view terminator = !(balance_ && t.cut_off)            ? ""
                                        : t.raw.in(in_).starts_with("<!--") ? "-->"
                                                                            : ">";
    if (reg_.comments.empty()) {
      if (!terminator.empty()) end_cut_off(t, terminator);
      return;
    }
    const uint64_t* inh = row(stack_.size()) + words_;
    Comment comment;
    bool ran = false;
    for (std::size_t i = 0; i < reg_.comments.size(); ++i) {
      const Handlers::Registry::Slot& h = reg_.comments[i];
      if (!h.complexes.empty() && !matches(h.mask, inh)) continue;
      if (!ran) {
        ran = true;
        comment.text_ = t.data.in(in_);
      }
      fns_.comments_[i](comment);
    }
    if (!ran || (!comment.removed_ && comment.before_.empty() && comment.after_.empty())) {
      if (!terminator.empty()) end_cut_off(t, terminator);
      return;
    }
    flush_to(t.raw.begin);
    emit(comment.before_);
    if (comment.removed_) {
      emit(comment.replacement_);
      skip_to(t.raw.end);
    } else {
      flush_to(t.raw.end);
      if (!terminator.empty()) end_cut_off(t, terminator);
    }
    emit(comment.after_);
    close_popped(t.raw.end);
  }

  std::string_view in_;
  const Handlers& fns_;  // the handlers' functions, by kind in the order of reg_'s slots
  const Handlers::Registry& reg_;
  const Settings& settings_;
  Tokenizer tokenizer_;
  std::string out_;
  std::size_t copied_ = 0;
  int suppress_ = 0;
  std::vector<OpenElement> stack_;
  std::vector<uint64_t> rows_;  // two rows of words_ per depth; depth 0 is the document
  std::size_t words_ = 0;
  std::string_view name_;    // the current tag's name, lower-cased: in the input or name_buffer_
  std::string name_buffer_;  // a name lower-cased
  Element element_;          // what element handlers see, refilled for each start tag
  std::vector<Attribute> spare_attributes_;
  int key_ = 0;                   // builder_.key_of(name_)
  std::vector<int> last_key_[2];  // [0] foreign, [1] HTML; by key, -1 for none
  // The builder reads the output; `sub_` reads content that is not written, from its start.
  TreeBuilder builder_, sub_;
  std::vector<int> popped_, sub_popped_, closing_, popped_taken_;
  int next_serial_ = 1;
  int detached_ = 0;
  int edited_open_ = 0;  // open elements with edits
  bool replay_end_ = false;
  bool resync_ = false;   // the tokenizer is to take the builder's state after a text or comment
  bool tracking_ = true;  // open elements are kept for handlers
  bool balance_ = false;  // Settings::balanced_in is set
  // The input position of the "<" that ends, alone or with a "/", the last text of the input in
  // the data state, those one or two bytes' length, and the output position they were copied to
  // (guard_lt); npos for none.
  std::size_t lt_input_ = std::string::npos;
  std::size_t lt_length_ = 1;
  std::size_t lt_output_ = std::string::npos;
  // What the builder had open when end tags were last put in; the input grown with them, each
  // kept while views into it may live.
  std::size_t open_before_closing_ = SIZE_MAX;
  std::deque<std::string> grown_inputs_;
};

RewriteResult rewrite(std::string_view input, const Handlers& handlers, const Settings& settings) {
  try {
    const std::shared_ptr<const Handlers::Registry> registry = RewriterImpl::registry_of(handlers);
    RewriterImpl impl(input, handlers, *registry, settings);
    return RewriteResult::success(impl.run());
  } catch (const RewriteError& e) {
    return RewriteResult::failure(e);
  } catch (const std::exception& e) {
    return RewriteResult::failure(RewriteError(e.what()));
  }
}

}  // namespace vorb::html
