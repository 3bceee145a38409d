/*
 * Runs the HTML tree construction rules over the stack of open elements, the list of active
 * formatting elements and the template insertion modes. It follows which elements open and close,
 * not where they land in a tree. Tokens come in through start_tag, end_tag, text_any and eof,
 * which dispatch on the insertion mode in s_ or on foreign content and leave in text_state_ the
 * tokenizer state for the next text. Each node caches in `at` the nearest node at or below it of
 * six kinds, and last_ holds the topmost node of each key, chained through prev_same, so scope
 * checks take constant time. While logging_ is set every change is recorded so rollback can undo
 * it; closing_tags uses this to try end tags on a copy, while popped and created report closed
 * serials and created names.
 */
#include "html-rewriter/tree_builder.h"

#include <algorithm>
#include <optional>

#include "html-rewriter/ascii.h"

namespace vorb::html {
namespace {

// Keys of known tag names, all below 256 so that the 256-entry tables below can index them. Names
// without a known key are interned from 256 on.
constexpr int kA = tag_id("a"), kAddress = tag_id("address"),
              kAnnotationXml = tag_id("annotation-xml"), kApplet = tag_id("applet"),
              kArea = tag_id("area"), kArticle = tag_id("article"), kAside = tag_id("aside"),
              kB = tag_id("b"), kBase = tag_id("base"), kBasefont = tag_id("basefont"),
              kBgsound = tag_id("bgsound"), kBig = tag_id("big"),
              kBlockquote = tag_id("blockquote"), kBody = tag_id("body"), kBr = tag_id("br"),
              kButton = tag_id("button"), kCaption = tag_id("caption"), kCenter = tag_id("center"),
              kCode = tag_id("code"), kCol = tag_id("col"), kColgroup = tag_id("colgroup"),
              kDd = tag_id("dd"), kDesc = tag_id("desc"), kDetails = tag_id("details"),
              kDialog = tag_id("dialog"), kDir = tag_id("dir"), kDiv = tag_id("div"),
              kDl = tag_id("dl"), kDt = tag_id("dt"), kEm = tag_id("em"), kEmbed = tag_id("embed"),
              kFieldset = tag_id("fieldset"), kFigcaption = tag_id("figcaption"),
              kFigure = tag_id("figure"), kFont = tag_id("font"), kFooter = tag_id("footer"),
              kForeignObject = tag_id("foreignobject"), kForm = tag_id("form"),
              kFrame = tag_id("frame"), kFrameset = tag_id("frameset"), kH1 = tag_id("h1"),
              kH6 = tag_id("h6"), kHead = tag_id("head"), kHeader = tag_id("header"),
              kHgroup = tag_id("hgroup"), kHr = tag_id("hr"), kHtml = tag_id("html"),
              kI = tag_id("i"), kIframe = tag_id("iframe"), kImage = tag_id("image"),
              kImg = tag_id("img"), kInput = tag_id("input"), kKeygen = tag_id("keygen"),
              kLi = tag_id("li"), kLink = tag_id("link"), kListing = tag_id("listing"),
              kMain = tag_id("main"), kMalignmark = tag_id("malignmark"),
              kMarquee = tag_id("marquee"), kMath = tag_id("math"), kMenu = tag_id("menu"),
              kMeta = tag_id("meta"), kMglyph = tag_id("mglyph"), kMi = tag_id("mi"),
              kMn = tag_id("mn"), kMo = tag_id("mo"), kMs = tag_id("ms"), kMtext = tag_id("mtext"),
              kNav = tag_id("nav"), kNobr = tag_id("nobr"), kNoembed = tag_id("noembed"),
              kNoframes = tag_id("noframes"), kNoscript = tag_id("noscript"),
              kObject = tag_id("object"), kOl = tag_id("ol"), kOptgroup = tag_id("optgroup"),
              kOption = tag_id("option"), kP = tag_id("p"), kParam = tag_id("param"),
              kPlaintext = tag_id("plaintext"), kPre = tag_id("pre"), kRb = tag_id("rb"),
              kRp = tag_id("rp"), kRt = tag_id("rt"), kRtc = tag_id("rtc"), kRuby = tag_id("ruby"),
              kS = tag_id("s"), kScript = tag_id("script"), kSearch = tag_id("search"),
              kSection = tag_id("section"), kSelect = tag_id("select"), kSmall = tag_id("small"),
              kSource = tag_id("source"), kStrike = tag_id("strike"), kStrong = tag_id("strong"),
              kStyle = tag_id("style"), kSummary = tag_id("summary"), kSvg = tag_id("svg"),
              kTable = tag_id("table"), kTbody = tag_id("tbody"), kTd = tag_id("td"),
              kTemplate = tag_id("template"), kTextarea = tag_id("textarea"),
              kTfoot = tag_id("tfoot"), kTh = tag_id("th"), kThead = tag_id("thead"),
              kTitle = tag_id("title"), kTr = tag_id("tr"), kTrack = tag_id("track"),
              kTt = tag_id("tt"), kU = tag_id("u"), kUl = tag_id("ul"), kWbr = tag_id("wbr"),
              kXmp = tag_id("xmp");

bool one_of(int key, std::initializer_list<int> keys) {
  for (int k : keys) {
    if (k == key) return true;
  }
  return false;
}

// Relies on h1 to h6 having consecutive keys; kHasEndRule's loop and heading_in_scope rely on it
// too.
constexpr bool is_heading(int key) { return key >= kH1 && key <= kH6; }

// Table of the names in `keys`.
constexpr std::array<bool, 256> key_table(std::initializer_list<int> keys) {
  // Every key must be below 256. Being constexpr, the table makes each lookup one load.
  std::array<bool, 256> table{};
  for (int k : keys) table[k] = true;
  return table;
}

// The names whose end tag has a rule of its own in the body.
constexpr std::array<bool, 256> kHasEndRule = [] {
  // A name missing here goes straight to the "any other end tag" rule in end_in_body.
  std::array<bool, 256> table{};
  for (int k : {kTemplate,   kBody,   kHtml,    kSelect,  kAddress, kArticle, kAside,  kBlockquote,
                kButton,     kCenter, kDetails, kDialog,  kDir,     kDiv,     kDl,     kFieldset,
                kFigcaption, kFigure, kFooter,  kHeader,  kHgroup,  kListing, kMain,   kMenu,
                kNav,        kOl,     kPre,     kSearch,  kSection, kSummary, kUl,     kForm,
                kP,          kLi,     kDd,      kDt,      kA,       kB,       kBig,    kCode,
                kEm,         kFont,   kI,       kNobr,    kS,       kSmall,   kStrike, kStrong,
                kTt,         kU,      kApplet,  kMarquee, kObject,  kBr}) {
    table[k] = true;
  }
  for (int k = kH1; k <= kH6; ++k) table[k] = true;
  return table;
}();

// The names whose end tag in the body closes the element when it is in scope, after generating
// implied end tags.
constexpr std::array<bool, 256> kEndsInScope = key_table(
    {kAddress, kArticle, kAside,    kBlockquote, kButton, kCenter, kDetails, kDialog,  kDir,
     kDiv,     kDl,      kFieldset, kFigcaption, kFigure, kFooter, kHeader,  kHgroup,  kListing,
     kMain,    kMenu,    kNav,      kOl,         kPre,    kSearch, kSection, kSummary, kUl});

// The names whose end tag in the body, when the current node is an HTML element of that name, only
// pops it: those without a rule of their own, those closed in scope after implied end tags, and
// p, li, dd, dt and the headings.
constexpr std::array<bool, 256> kPopsWhenCurrent = [] {
  std::array<bool, 256> table{};
  // With the node current, "any other end tag" stops its implied end tags at the node itself and
  // pops it. The in-scope rule and the heading rule find nothing to imply above a current node, so
  // they pop it too.
  for (int k = 0; k < 256; ++k) table[k] = !kHasEndRule[k] || kEndsInScope[k] || is_heading(k);
  // These names have rules of their own that, with the node current and in scope, also end in
  // popping just that node: close_p for p, and implied end tags stopped at the name for li, dd and
  // dt.
  for (int k : {kP, kLi, kDd, kDt}) table[k] = true;
  return table;
}();

// The names whose end tag in the body runs the adoption agency algorithm.
constexpr std::array<bool, 256> kAdopted =
    key_table({kA, kB, kBig, kCode, kEm, kFont, kI, kNobr, kS, kSmall, kStrike, kStrong, kTt, kU});

// The names that decide the insertion mode when it is reset.
constexpr std::array<bool, 256> kDecidesMode =
    key_table({kTd, kTh, kTr, kTbody, kThead, kTfoot, kCaption, kColgroup, kTable, kTemplate, kHead,
               kBody, kFrameset, kHtml});

// The HTML white-space bytes; vertical tab is not one of them.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::optional<std::string_view> attribute(const StartTagView& tag, std::string_view name) {
  // The first attribute with the name wins, compared ASCII-case-insensitively. An attribute
  // written without a value gives an empty view, which is not nullopt.
  for (const RawAttribute& a : tag.attributes) {
    if (equals_nocase(a.name.in(tag.input), name)) return a.value.in(tag.input);
  }
  return std::nullopt;
}

// The text after the first white space run; empty when `raw` is all white space.
std::size_t white_prefix(std::string_view raw) {
  // Counts the leading white-space bytes, so raw.substr(result) is the rest: "  x" gives 2, and "
  // \n" gives its full length, 2.
  std::size_t i = 0;
  while (i < raw.size() && is_white(raw[i])) ++i;
  return i;
}

bool has_non_null(std::string_view raw) {
  // False for empty text and for text made only of U+0000, which the body rules drop.
  for (const char c : raw) {
    if (c != '\0') return true;
  }
  return false;
}

// Whether `raw` holds a character other than white space and U+0000.
bool has_content(std::string_view raw) {
  // The explicit length 6 keeps the trailing U+0000 in the set; a view made from the literal alone
  // would stop before it. " \0" has no content, " x" has.
  return raw.find_first_not_of(std::string_view(" \t\n\f\r\0", 6)) != std::string_view::npos;
}

bool breaks_out(const StartTagView& tag, int key) {
  // Foreign content breakout. Tags flagged kBreakout always break out, and font does so only with
  // a color, face or size attribute, whatever its value, even an empty one.
  if (tag.info.flags & kBreakout) return true;
  if (key != kFont) return false;
  return attribute(tag, "color") || attribute(tag, "face") || attribute(tag, "size");
}

uint64_t mix(uint64_t h, std::string_view s) {
  // The same xor-and-multiply step as intern, with one extra round on 0xff after the bytes. Called
  // with an empty view, it only scrambles h.
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return (h ^ 0xff) * 0x100000001b3ull;
}

// Order-independent: the attribute hashes are summed. Names are hashed ASCII lower-cased.
uint64_t signature_of(std::span<const RawAttribute> attributes, std::string_view input, int key) {
  // Two tags get the same signature when their keys match and so do the multisets of (lower-cased
  // name, value) pairs: <b X=1 y=2> and <b y=2 x=1> match. push_formatting takes equal signatures
  // as equal attributes without comparing the text.
  uint64_t sum = 0;
  for (const RawAttribute& a : attributes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : a.name.in(input)) {
      if (c >= 'A' && c <= 'Z') c |= 0x20;
      h = (h ^ c) * 0x100000001b3ull;
    }
    // Values are hashed as written, so their case matters. The product spreads the value hash
    // before it is xored with the name hash.
    sum += h ^ (std::hash<std::string_view>{}(a.value.in(input)) * 0x9e3779b97f4a7c15ull);
  }
  // The key keeps entries of different names apart even when their attributes are equal, and mix
  // spreads the sum.
  return mix(sum * 31 + static_cast<uint64_t>(key), {});
}

}  // namespace

TreeBuilder::TreeBuilder() {
  // Each table of last_ starts with 256 slots of -1, one per known key, meaning that no node of
  // that key is open. intern widens the tables.
  for (std::vector<int>& v : last_) v.assign(256, -1);
  reset_document();
}

// ---- keys

int TreeBuilder::intern(std::string_view name) {
  // Open addressing with linear probing over a power-of-two table. A slot key of 0 marks an empty
  // slot, which works because interned keys start at 256. A new name gets 256 plus its index in
  // interned_names_, so the first name is 256 and the 257th is 512.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
  // Grows before probing so at most half the slots are used and the probe below always reaches an
  // empty one. The first call grows from no slots to 64.
  if (2 * (interned_names_.size() + 1) > interned_slots_.size()) grow_interned();
  const std::size_t mask = interned_slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Interned& slot = interned_slots_[i];
    if (slot.key == 0) {
      slot = {hash, 256 + static_cast<int>(interned_names_.size())};
      interned_names_.emplace_back(name);
      // The last_ tables must cover the new key. Keys rise by one and each table starts at 256, so
      // one doubling is enough: key 512 turns 512 slots into 1024.
      for (std::vector<int>& v : last_) {
        if (slot.key >= static_cast<int>(v.size())) v.resize(2 * v.size(), -1);
      }
      return slot.key;
    }
    // The stored hash rules out most slots before any names are compared.
    if (slot.hash == hash && interned_names_[slot.key - 256] == name) return slot.key;
  }
}

// Doubles the table of interned names (at most half full), placing each name again.
void TreeBuilder::grow_interned() {
  // The new size is twice the old and at least 64. The stored hashes let each entry be placed
  // again without hashing its name. Keys do not change, so interned_names_ and last_ stay valid.
  std::vector<Interned> old(std::max<std::size_t>(64, 2 * interned_slots_.size()));
  old.swap(interned_slots_);
  const std::size_t mask = interned_slots_.size() - 1;
  for (const Interned& e : old) {
    if (e.key == 0) continue;
    std::size_t i = e.hash & mask;
    while (interned_slots_[i].key != 0) i = (i + 1) & mask;
    interned_slots_[i] = e;
  }
}

std::string_view TreeBuilder::name_of(int key) const {
  // Key 0 has no name. Keys 1 to 255 index kTags from 1, and interned keys index interned_names_
  // from 256.
  if (key < 256) return key > 0 ? detail::kTags[key - 1].name : std::string_view();
  return interned_names_[key - 256];
}

// Which of a node's indexes an HTML node of each known name sets to itself.
const std::array<uint8_t, 256> TreeBuilder::kHtmlSets = [] {
  // One bit per index kind that an HTML node of the key marks. Every HTML node marks kHtmlAt, but
  // option and optgroup leave out kNonoptAt so that select scope can pass over them. kLiStopAt
  // marks the special names other than address, div and p. Keys past kTags get no flags.
  std::array<uint8_t, 256> table{};
  for (int key = 0; key < 256; ++key) {
    const uint32_t flags = key > 0 && key <= static_cast<int>(std::size(detail::kTags))
                               ? detail::kTags[key - 1].flags
                               : 0;
    uint8_t sets = 1 << kHtmlAt;
    if (flags & kScopeBoundary) sets |= 1 << kBoundaryAt;
    if (flags & kSpecial) sets |= 1 << kSpecialAt;
    if (key != kOption && key != kOptgroup) sets |= 1 << kNonoptAt;
    if (kDecidesMode[key]) sets |= 1 << kResetAt;
    if ((flags & kSpecial) && key != kAddress && key != kDiv && key != kP) {
      sets |= 1 << kLiStopAt;
    }
    table[key] = sets;
  }
  return table;
}();

[[gnu::always_inline]] inline void TreeBuilder::init_node(Node& n, int key, Namespace ns,
                                                          const StartTagView* tag) {
  // A node's uid comes from next_uid_ and rises with each node made, synthetic and replacement
  // nodes included. Entries, s_.head and s_.form find their nodes by uid after the stack shifts.
  n.key = key;
  n.ns = ns;
  n.uid = next_uid_++;
  if (ns == Namespace::kHtml) {
    if (key < 256) {
      n.flags = key > 0 ? detail::kTags[key - 1].flags : 0;
      n.sets = kHtmlSets[key];
    } else {
      // An interned name has no rule and no flags, so it marks only kHtmlAt and kNonoptAt.
      n.sets = (1 << kHtmlAt) | (1 << kNonoptAt);
    }
    n.special = (n.flags & kSpecial) != 0;
    n.boundary = (n.flags & kScopeBoundary) != 0;
    return;
  }
  if (ns == Namespace::kMathMl) {
    // In MathML, mi, mo, mn, ms and mtext are text integration points. They and annotation-xml are
    // special and are scope boundaries.
    n.mathml_text = one_of(key, {kMi, kMo, kMn, kMs, kMtext});
    n.special = n.boundary = n.mathml_text || key == kAnnotationXml;
    if (key == kAnnotationXml && tag) {
      // annotation-xml is an HTML integration point only when its encoding attribute is text/html
      // or application/xhtml+xml, in any ASCII case. Without a tag, as for a node made again, it
      // is not one.
      if (auto v = attribute(*tag, "encoding")) {
        n.html_integration =
            equals_nocase(*v, "text/html") || equals_nocase(*v, "application/xhtml+xml");
      }
    }
  } else {
    // In SVG, foreignObject, desc and title are at once special, boundaries and HTML integration
    // points.
    n.special = n.boundary = n.html_integration = one_of(key, {kForeignObject, kDesc, kTitle});
  }
  // Foreign nodes never mark kHtmlAt, which end_foreign uses to see whether an HTML node lies
  // above a foreign one. The special ones also mark kLiStopAt and kBoundaryAt.
  n.sets = 1 << kNonoptAt;
  if (n.special) n.sets |= (1 << kSpecialAt) | (1 << kLiStopAt) | (1 << kBoundaryAt);
}

TreeBuilder::Node TreeBuilder::make_node(int key, Namespace ns, const StartTagView* tag) {
  // Builds a node off the stack, used for replacing one or for context_. It takes a uid all the
  // same.
  Node n;
  init_node(n, key, ns, tag);
  return n;
}

// ---- logged changes

void TreeBuilder::log(OpKind k, int index) {
  // Records only while logging_ is set. index is the stack or list position, and aux points into
  // the copies that let a removal or change be undone.
  if (logging_) log_.push_back({k, index, 0});
}
void TreeBuilder::log(OpKind k, int index, const Node& n) {
  if (!logging_) return;
  // The removed node is copied, since nothing else keeps it once it is gone.
  log_.push_back({k, index, static_cast<int>(log_nodes_.size())});
  log_nodes_.push_back(n);
}
void TreeBuilder::log(OpKind k, int index, const Formatting& f) {
  if (!logging_) return;
  log_.push_back({k, index, static_cast<int>(log_formatting_.size())});
  log_formatting_.push_back(f);
}
void TreeBuilder::log(OpKind k, Mode m) {
  // A popped template mode travels in aux as an int.
  if (logging_) log_.push_back({k, 0, static_cast<int>(m)});
}

// Fills the indexes of the node at `i` from the one below, and makes it the last of its key.
[[gnu::always_inline]] inline void TreeBuilder::link(int i) {
  // Each index kind is set to i when the node marks it, and otherwise copied from the node below,
  // so top().at[kind] is the topmost node of that kind. With html, body, div at 0 to 2, div's
  // at[kResetAt] is 1, since div is not in kDecidesMode.
  Node& n = stack_[i];
  const unsigned sets = n.sets;
  static constexpr std::array<int, kAts> kNone = {-1, -1, -1, -1, -1, -1};
  // The bottom node sees -1 for every kind it does not mark.
  const std::array<int, kAts>& below = i > 0 ? stack_[i - 1].at : kNone;
  // Written out: a loop over the bits costs a branch each.
  n.at[kBoundaryAt] = sets & (1u << kBoundaryAt) ? i : below[kBoundaryAt];
  n.at[kSpecialAt] = sets & (1u << kSpecialAt) ? i : below[kSpecialAt];
  n.at[kHtmlAt] = sets & (1u << kHtmlAt) ? i : below[kHtmlAt];
  n.at[kNonoptAt] = sets & (1u << kNonoptAt) ? i : below[kNonoptAt];
  n.at[kResetAt] = sets & (1u << kResetAt) ? i : below[kResetAt];
  n.at[kLiStopAt] = sets & (1u << kLiStopAt) ? i : below[kLiStopAt];
  // The slot of the key's topmost node. The node keeps the old value in prev_same so unlink_top
  // can put it back.
  int& slot = last(n.ns == Namespace::kHtml, n.key);
  n.prev_same = slot;
  slot = i;
  // on_stack_ is indexed by uid. It grows to the larger of uid + 1024 and twice its size, so
  // growth is rare.
  if (n.uid >= on_stack_.size()) {
    on_stack_.resize(std::max<std::size_t>(n.uid + 1024, 2 * on_stack_.size()), 0);
  }
  on_stack_[n.uid] = 1;
}

[[gnu::always_inline]] inline void TreeBuilder::unlink_top() {
  // Valid only for the top node: prev_same chains follow stack order, so restoring from a lower
  // node would break the chain. The node's serial, when nonzero, is reported through popped.
  const Node& n = stack_.back();
  last(n.ns == Namespace::kHtml, n.key) = n.prev_same;
  on_stack_[n.uid] = 0;
  if (n.serial != 0 && popped) popped->push_back(n.serial);
}

void TreeBuilder::push(const Node& n) {
  stack_.push_back(n);
  link(static_cast<int>(stack_.size()) - 1);
  log(OpKind::kPush, 0);
}

[[gnu::always_inline]] inline TreeBuilder::Node& TreeBuilder::push_new(int key, Namespace ns,
                                                                       const StartTagView* tag) {
  // The returned reference lives in stack_ and goes stale at the next push, so callers use it at
  // once.
  Node& n = stack_.emplace_back();
  init_node(n, key, ns, tag);
  link(static_cast<int>(stack_.size()) - 1);
  log(OpKind::kPush, 0);
  return n;
}

void TreeBuilder::pop() {
  // The copy is logged before unlinking so rollback can push it back.
  log(OpKind::kPop, 0, stack_.back());
  unlink_top();
  stack_.pop_back();
}

void TreeBuilder::insert_at(int i, Node n) {
  // Lifts off every node from i up, putting back their last_ slots, leaving on_stack_ set and
  // reporting nothing, since they return. It then pushes n and the lifted nodes again, so every at
  // and prev_same from i up is recomputed. The cost is the height above i.
  std::vector<Node> above(stack_.begin() + i, stack_.end());
  while (static_cast<int>(stack_.size()) > i) {
    const Node& t = stack_.back();
    last(t.ns == Namespace::kHtml, t.key) = t.prev_same;
    stack_.pop_back();
  }
  stack_.push_back(n);
  link(i);
  for (const Node& a : above) {
    stack_.push_back(a);
    link(static_cast<int>(stack_.size()) - 1);
  }
  log(OpKind::kInsert, i);
}

void TreeBuilder::erase_at(int i) {
  // Logged first, with a copy of the node. The nodes above are lifted and relinked as in
  // insert_at, while the erased node goes through unlink_top, which clears its on_stack_ mark and
  // reports its serial.
  log(OpKind::kErase, i, stack_[i]);
  std::vector<Node> above(stack_.begin() + i + 1, stack_.end());
  while (static_cast<int>(stack_.size()) > i + 1) {
    const Node& t = stack_.back();
    last(t.ns == Namespace::kHtml, t.key) = t.prev_same;
    stack_.pop_back();
  }
  unlink_top();
  stack_.pop_back();
  for (const Node& a : above) {
    stack_.push_back(a);
    link(static_cast<int>(stack_.size()) - 1);
  }
}

[[gnu::always_inline]] inline void TreeBuilder::count(const Formatting& f, int by) {
  // counts_ holds the number of non-marker entries on the list for each known key. Interned keys
  // are not counted.
  if (!f.marker && f.key < 256) counts_[f.key] += by;
}

[[gnu::always_inline]] inline void TreeBuilder::f_push(const Formatting& f) {
  count(f, 1);
  formatting_.push_back(f);
  log(OpKind::kFPush, 0);
}
void TreeBuilder::f_erase(int i) {
  log(OpKind::kFErase, i, formatting_[i]);
  count(formatting_[i], -1);
  // The last entry goes with pop_back. A removal from the middle shifts the later entries, which
  // changes any index a caller holds past i.
  if (i == static_cast<int>(formatting_.size()) - 1) {
    formatting_.pop_back();
  } else {
    formatting_.erase(formatting_.begin() + i);
  }
}
void TreeBuilder::f_insert(int i, const Formatting& f) {
  count(f, 1);
  formatting_.insert(formatting_.begin() + i, f);
  log(OpKind::kFInsert, i);
}
void TreeBuilder::f_set(int i, const Formatting& f) {
  // Logs the entry being replaced, then moves its count over to the new one.
  log(OpKind::kFSet, i, formatting_[i]);
  count(formatting_[i], -1);
  count(f, 1);
  formatting_[i] = f;
}
void TreeBuilder::t_push(Mode m) {
  template_modes_.push_back(m);
  log(OpKind::kTPush, 0);
}
void TreeBuilder::t_pop() {
  log(OpKind::kTPop, template_modes_.back());
  template_modes_.pop_back();
}

void TreeBuilder::rollback() {
  // Nothing is logged while undoing, since erase_at and insert_at, used below, would log
  // themselves.
  logging_ = false;
  std::vector<int>* out = popped;
  popped = nullptr;  // undoing reports nothing
  // Ops are undone last first, so each index means the position it had when the op was done. A
  // kPush is undone by popping the top, a kInsert by erasing at its index, and a kErase by
  // inserting the saved copy back.
  for (std::size_t k = log_.size(); k-- > 0;) {
    const Op& op = log_[k];
    switch (op.kind) {
      case OpKind::kPush:
        unlink_top();
        stack_.pop_back();
        break;
      case OpKind::kPop:
        stack_.push_back(log_nodes_[op.aux]);
        link(static_cast<int>(stack_.size()) - 1);
        break;
      case OpKind::kInsert:
        erase_at(op.index);
        break;
      case OpKind::kErase:
        insert_at(op.index, log_nodes_[op.aux]);
        break;
      case OpKind::kFPush:
        // The entry pushed last is the last one again, since every later op has already been
        // undone.
        count(formatting_.back(), -1);
        formatting_.pop_back();
        break;
      case OpKind::kFErase:
        count(log_formatting_[op.aux], 1);
        formatting_.insert(formatting_.begin() + op.index, log_formatting_[op.aux]);
        break;
      case OpKind::kFInsert:
        count(formatting_[op.index], -1);
        formatting_.erase(formatting_.begin() + op.index);
        break;
      case OpKind::kFSet:
        count(formatting_[op.index], -1);
        count(log_formatting_[op.aux], 1);
        formatting_[op.index] = log_formatting_[op.aux];
        break;
      case OpKind::kTPush:
        template_modes_.pop_back();
        break;
      case OpKind::kTPop:
        template_modes_.push_back(static_cast<Mode>(op.aux));
        break;
    }
  }
  popped = out;
  log_.clear();
  // The mode, pointers and flags in s_, and the tokenizer state, come back from saved_ and
  // saved_text_state_ rather than from the log.
  s_ = saved_;
  text_state_ = saved_text_state_;
}

// ---- set-up

void TreeBuilder::reset_document() {
  // Returns to an empty document. The last_ tables keep their size, and next_uid_ keeps counting.
  stack_.clear();
  formatting_.clear();
  kept_attributes_.clear();
  counts_.fill(0);
  template_modes_.clear();
  for (auto& v : last_) std::fill(v.begin(), v.end(), -1);
  s_ = {};
  fragment_ = false;
  text_state_ = TokenizerState::kData;
  log_.clear();
  logging_ = false;
}

void TreeBuilder::reset_inside(const StartTagView& element, Namespace ns, int serial) {
  // Sets up the stack as if parsing had reached the inside of `element`: html, body and the
  // element, whose serial is reported when something closes it.
  reset_document();
  push(make_node(kHtml, Namespace::kHtml, nullptr));
  push(make_node(kBody, Namespace::kHtml, nullptr));
  Node n = make_node(key_of(element.name, element.info), ns, &element);
  n.serial = serial;
  push(n);
  // Any nonzero head makes reset_mode choose after head for the root.
  s_.head = 1;
  s_.frameset_ok = false;
  s_.mode = Mode::kInBody;
  if (ns == Namespace::kHtml && n.key == kTemplate) t_push(Mode::kInTemplate);
  // The mode follows the element. A div is passed over and body gives in body, while a td gives in
  // cell and a table gives in table.
  reset_mode();
  if (ns == Namespace::kHtml) {
    // An element whose text state is not data starts in text mode, with its own name as
    // last_start_, so its end tag is what ends the text.
    const TokenizerState state = text_state_for(n.flags);
    if (state != TokenizerState::kData) {
      s_.original = s_.mode;
      s_.mode = Mode::kText;
      text_state_ = state;
      last_start_.assign(element.name);
    }
  }
}

void TreeBuilder::reset_fragment(const StartTagView& context, Namespace ns) {
  reset_document();
  // context_ stays off the stack, and reset_mode reads it in place of the bottom node. Only the
  // root html is pushed.
  context_ = make_node(key_of(context.name, context.info), ns, &context);
  fragment_ = true;
  push(make_node(kHtml, Namespace::kHtml, nullptr));
  if (ns == Namespace::kHtml) {
    // A template context also starts the template mode stack, so reset_mode finds in template.
    if (context_.key == kTemplate) t_push(Mode::kInTemplate);
    const TokenizerState state = text_state_for(context_.flags);
    text_state_ = state;
    last_start_.clear();  // no start tag was seen: no end tag ends the context's text
  }
  reset_mode();
}

// ---- queries

bool TreeBuilder::select_open() const { return last_html(kSelect) >= 0; }

std::size_t TreeBuilder::open_count() const {
  // An upper bound on the end tags closing_tags may write: every open node but the root, plus
  // every non-marker entry. An element that is both open and listed counts twice.
  std::size_t n = stack_.size() > 1 ? stack_.size() - 1 : 0;  // the bottom node is the root
  for (const Formatting& f : formatting_) n += f.marker ? 0 : 1;
  return n;
}

bool TreeBuilder::closed_existing() const {
  // Tells whether the ops since begin removed or replaced a node or entry made before it, as
  // uid_at_begin_ marks. A </p> with no p in button scope inserts a p and closes only that one, so
  // it gives false.
  for (const Op& op : log_) {
    switch (op.kind) {
      case OpKind::kPop:
      case OpKind::kErase:
        if (log_nodes_[op.aux].uid < uid_at_begin_) return true;
        break;
      case OpKind::kFErase:
      case OpKind::kFSet:
        if (log_formatting_[op.aux].uid < uid_at_begin_) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

bool TreeBuilder::closed_select() const {
  // The same test, narrowed to a select that was open before begin.
  for (const Op& op : log_) {
    if (op.kind != OpKind::kPop && op.kind != OpKind::kErase) continue;
    const Node& n = log_nodes_[op.aux];
    if (n.uid < uid_at_begin_ && n.is(kSelect)) return true;
  }
  return false;
}

std::string TreeBuilder::foreign_closing_tags() const {
  // Builds end tags for the foreign nodes from the top down to the first HTML node or integration
  // point, topmost first. It returns nothing when the adjusted current node is HTML or missing.
  std::string out;
  const Node* n = adjusted_current();
  if (!n || n->ns == Namespace::kHtml) return out;
  for (std::size_t i = stack_.size(); i-- > 0;) {
    const Node& node = stack_[i];
    if (node.ns == Namespace::kHtml || node.mathml_text || node.html_integration) break;
    out.append("</").append(name_of(node.key)).append(">");
  }
  return out;
}

std::string TreeBuilder::closing_tags() const {
  // Each end tag is tried on a copy: the current node's, or, where that closes nothing (a form
  // that the form element pointer no longer names), the end tag of an element a little further
  // down, which closes both; then, when the stack is down to the root, those of the formatting
  // entries left, last first. An entry off the stack only leaves the list; one on it is the
  // current node by then.
  constexpr std::size_t kTries = 16;
  // The copy gets no callbacks, so its tries report nothing.
  TreeBuilder b = *this;
  b.popped = nullptr;
  b.created = nullptr;
  std::string out;
  // Each round writes at most one end tag, and the budget bounds the number of rounds.
  for (std::size_t budget = 4 * open_count() + 8; budget > 0; --budget) {
    // No end tag leaves PLAINTEXT, so nothing more can be closed.
    if (b.text_state_ == TokenizerState::kPlainText) break;
    std::vector<int> keys;
    // The candidates are up to kTries open nodes, topmost first, never the root at index 0.
    for (std::size_t i = b.stack_.size(); i-- > 1 && keys.size() < kTries;) {
      keys.push_back(b.stack_[i].key);
    }
    // The remaining formatting entries are tried, last first, only when nothing but the root is
    // left.
    for (auto it = b.formatting_.rbegin(); keys.empty() && it != b.formatting_.rend(); ++it) {
      if (!it->marker) keys.push_back(it->key);
    }
    bool closed = false;
    for (const int key : keys) {
      const std::string name(b.name_of(key));
      b.begin();
      // Each try runs between begin and commit or rollback. A try that closes only what it made
      // itself is undone, and the next candidate is tried.
      b.end_tag(name, lookup_tag(name), key);
      if (!b.closed_existing()) {
        b.rollback();
        continue;
      }
      b.commit();
      out.append("</").append(name).append(">");
      closed = true;
      break;
    }
    // A round in which no candidate closes anything ends the loop.
    if (!closed) break;
  }
  return out;
}

int TreeBuilder::index_in_scope(int key, Scope scope) const {
  // Only the topmost node of the key is tested: a boundary above it lies above every lower node of
  // the key as well. The switch adds each scope's extra boundaries.
  const int i = last_html(key);
  if (i < 0) return -1;
  const Node& t = top();
  switch (scope) {
    case Scope::kTable:
      // Table scope ignores the general boundaries. Only a table, html or template above the node
      // blocks it.
      if (std::max({last_html(kTable), last_html(kHtml), last_html(kTemplate)}) > i) return -1;
      return i;
    case Scope::kSelect:
      // In select scope every node above must be option or optgroup. So the topmost node that is
      // neither, top().at[kNonoptAt], must be the node itself or lie below it.
      return t.at[kNonoptAt] > i ? -1 : i;
    case Scope::kListItem:
      if (std::max(last_html(kOl), last_html(kUl)) > i) return -1;
      break;
    case Scope::kButton:
      // With html, body, p, button, span at 0 to 4, last_html(kButton) is 3 > 2, so the p is out
      // of button scope.
      if (last_html(kButton) > i) return -1;
      break;
    case Scope::kDefault:
      break;
  }
  return t.at[kBoundaryAt] > i ? -1 : i;
}

bool TreeBuilder::in_scope(int key, Scope scope) const { return index_in_scope(key, scope) >= 0; }

bool TreeBuilder::heading_in_scope() const {
  // The topmost heading of any level decides, as in index_in_scope.
  int i = -1;
  for (int k = kH1; k <= kH6; ++k) i = std::max(i, last_html(k));
  return i >= 0 && top().at[kBoundaryAt] <= i;
}

int TreeBuilder::find_uid(uint32_t uid) const {
  // on_stack_ answers "not open" without a scan. Otherwise the scan goes from the top down.
  if (uid >= on_stack_.size() || !on_stack_[uid]) return -1;
  for (int i = static_cast<int>(stack_.size()); i-- > 0;) {
    if (stack_[i].uid == uid) return i;
  }
  return -1;
}

// ---- stack algorithms

void TreeBuilder::insert_html(int key, const StartTagView* tag) {
  // Only the first element inserted with a tag while a start tag is handled carries the token's
  // serial and is the one start_tag reports. Synthetic elements and later insertions carry none.
  // During an end tag token_inserted_ is already set, so nothing takes a serial.
  Node& n = push_new(key, Namespace::kHtml, tag);
  if (tag && !token_inserted_) {
    n.serial = token_serial_;
    token_inserted_ = true;
    token_uid_ = n.uid;
    token_ns_ = Namespace::kHtml;
  }
  // created hears of every element made, synthetic ones included.
  if (created) created(Namespace::kHtml, name_of(key));
}

void TreeBuilder::insert_foreign(int key, Namespace ns, const StartTagView& tag) {
  Node& n = push_new(key, ns, &tag);
  if (!token_inserted_) {
    n.serial = token_serial_;
    token_inserted_ = true;
    token_uid_ = n.uid;
    token_ns_ = ns;
  }
  if (created) created(ns, name_of(key));
}

void TreeBuilder::insert_synthetic(std::string_view name) {
  // An element the rules imply, with no tag and so no serial.
  insert_html(lookup_tag(name).id, nullptr);
}

void TreeBuilder::pop_until(int key) {
  // Pops through the first node of the key from the top, that node included. With none open it
  // empties the stack, so callers test scope first.
  while (!stack_.empty()) {
    const bool hit = top().is(key);
    pop();
    if (hit) return;
  }
}

void TreeBuilder::pop_until_heading() {
  while (!stack_.empty()) {
    const bool hit = top().ns == Namespace::kHtml && is_heading(top().key);
    pop();
    if (hit) return;
  }
}

// Leaves i nodes, so the node at i is popped too.
void TreeBuilder::pop_until_index(int i) {
  while (static_cast<int>(stack_.size()) > i) pop();
}

void TreeBuilder::generate_implied(int except) {
  // Pops from the top, stopping at the first node that is foreign, lacks kImpliedEnd, or has the
  // key `except`.
  while (!stack_.empty() && top().ns == Namespace::kHtml && (top().flags & kImpliedEnd) &&
         top().key != except) {
    pop();
  }
}

void TreeBuilder::generate_implied_thoroughly() {
  // The table parts are popped as well.
  while (!stack_.empty() && top().ns == Namespace::kHtml &&
         ((top().flags & kImpliedEnd) ||
          one_of(top().key, {kCaption, kColgroup, kTbody, kTd, kTfoot, kTh, kThead, kTr}))) {
    pop();
  }
}

void TreeBuilder::close_p() {
  // Closes a p only when one is in button scope. pop_until then takes it and everything above it.
  if (!in_scope(kP, Scope::kButton)) return;
  generate_implied(kP);
  pop_until(kP);
}

// Pops until the current node is an HTML node of one of keys. Every caller lists html, so the root
// html stops it.
void TreeBuilder::clear_to_context(std::initializer_list<int> keys) {
  while (!stack_.empty() && !(top().ns == Namespace::kHtml && one_of(top().key, keys))) pop();
}

// An end select tag: the marker its start tag put on the list of active formatting elements goes
// with it (a select closed by a start tag leaves it).
void TreeBuilder::close_select() {
  pop_until(kSelect);
  clear_formatting_to_marker();
}

void TreeBuilder::close_cell() {
  // Leaves the cell in order: implied ends, then the nodes through the td or th, then the entries
  // through the cell's marker, then the row mode.
  generate_implied();
  while (!stack_.empty()) {
    const bool hit = top().is(kTd) || top().is(kTh);
    pop();
    if (hit) break;
  }
  clear_formatting_to_marker();
  s_.mode = Mode::kInRow;
}

void TreeBuilder::reset_mode() {
  // Walks only the nodes that mark kResetAt, from the top, following the at of the node below; no
  // other node can decide the mode. With html, body, table, tbody, tr, td, div open, the walk
  // starts at the td and gives in cell.
  int i = stack_.empty() ? -1 : top().at[kResetAt];
  // The bottom node stands for the context element in a fragment.
  while (true) {
    const bool last_node = i <= 0;
    const Node* node = i >= 0 ? &stack_[i] : nullptr;
    // In a fragment the bottom node is read as context_.
    if (last_node && fragment_) node = &context_;
    if (!node) {
      s_.mode = Mode::kInBody;
      return;
    }
    // Foreign nodes count as key 0, which matches no rule, so the walk passes them.
    const int key = node->ns == Namespace::kHtml ? node->key : 0;
    // A td or th reached as the last node gives in body instead, and so does a head.
    if ((key == kTd || key == kTh) && !last_node) return void(s_.mode = Mode::kInCell);
    if (key == kTr) return void(s_.mode = Mode::kInRow);
    if (key == kTbody || key == kThead || key == kTfoot) return void(s_.mode = Mode::kInTableBody);
    if (key == kCaption) return void(s_.mode = Mode::kInCaption);
    if (key == kColgroup) return void(s_.mode = Mode::kInColumnGroup);
    if (key == kTable) return void(s_.mode = Mode::kInTable);
    if (key == kTemplate) {
      s_.mode = template_modes_.empty() ? Mode::kInTemplate : template_modes_.back();
      return;
    }
    if (key == kHead && !last_node) return void(s_.mode = Mode::kInHead);
    if (key == kBody) return void(s_.mode = Mode::kInBody);
    if (key == kFrameset) return void(s_.mode = Mode::kInFrameset);
    if (key == kHtml) {
      s_.mode = s_.head == 0 ? Mode::kBeforeHead : Mode::kAfterHead;
      return;
    }
    if (last_node) return void(s_.mode = Mode::kInBody);
    // When nothing below marks kResetAt, index 0 is tried next, so the bottom node, or the
    // context, always gets its last-node turn.
    i = i > 0 ? stack_[i - 1].at[kResetAt] : -1;
    if (i < 0) i = 0;
  }
}

void TreeBuilder::raw_text(const StartTagView& tag, TokenizerState state) {
  // Opens an element whose text the tokenizer reads in `state`. The mode saved in s_.original
  // comes back when the end tag, or the end of input, pops the element.
  insert_html(key_of(tag.name, tag.info), &tag);
  text_state_ = state;
  last_start_.assign(tag.name);
  s_.original = s_.mode;
  s_.mode = Mode::kText;
}

// ---- active formatting elements

void TreeBuilder::reconstruct_entries() {
  // Starts at the last entry and walks back while the entry before it is neither a marker nor
  // open. From there, every entry is opened again in list order as a new HTML element of its key,
  // with no tag and no serial. f_set points its entry at the new uid, so the change can be undone.
  int k = static_cast<int>(formatting_.size()) - 1;
  while (k > 0) {
    const Formatting& e = formatting_[k - 1];
    // An entry counts as open when its uid is marked in on_stack_.
    if (e.marker || (e.uid < on_stack_.size() && on_stack_[e.uid])) break;
    --k;
  }
  for (; k < static_cast<int>(formatting_.size()); ++k) {
    Formatting f = formatting_[k];
    insert_html(f.key, nullptr);
    f.uid = top().uid;
    f_set(k, f);
  }
}

void TreeBuilder::clear_formatting_to_marker() {
  // Removes entries from the end through the last marker, the marker included. With no marker it
  // empties the list.
  while (!formatting_.empty()) {
    const bool marker = formatting_.back().marker;
    f_erase(static_cast<int>(formatting_.size()) - 1);
    if (marker) return;
  }
}

int TreeBuilder::formatting_after_marker(int key) const {
  // Searches back from the end and stops at the first marker, so only entries after the last
  // marker are found.
  for (int k = static_cast<int>(formatting_.size()); k-- > 0;) {
    if (formatting_[k].marker) return -1;
    if (formatting_[k].key == key) return k;
  }
  return -1;
}

// The signature of an entry, computed the first time it is compared: most never are.
uint64_t TreeBuilder::signature(Formatting& f) {
  // The attributes are read from kept_attributes_ at attributes_at, over the input kept in the
  // entry. The hash is then cached in the entry.
  if (!f.hashed) {
    f.signature = signature_of({kept_attributes_.data() + f.attributes_at, f.attributes_count},
                               f.input, f.key);
    f.hashed = true;
  }
  return f.signature;
}

void TreeBuilder::push_formatting(const StartTagView& tag) {
  // Called after insert_html, so the current node is the element just made, and its uid ties the
  // entry to it.
  Formatting f;
  f.uid = top().uid;
  f.key = top().key;
  // When the input lasts, the attributes are kept and hashed only if the entry is ever compared.
  // Otherwise they are hashed now, while the spans still point at live text.
  if (tag.lasting_input) {
    f.attributes_at = static_cast<uint32_t>(kept_attributes_.size());
    f.attributes_count = static_cast<uint32_t>(tag.attributes.size());
    f.input = tag.input;
    if (!tag.attributes.empty()) {
      kept_attributes_.insert(kept_attributes_.end(), tag.attributes.begin(), tag.attributes.end());
    }
  } else {
    f.signature = signature_of(tag.attributes, tag.input, f.key);
    f.hashed = true;
  }
  // At most three equal entries after the last marker; the earliest goes. The search is bounded,
  // so that a page of many distinct formatting elements costs linear time.
  int equal = 0, earliest = -1, looked = 0;
  // Fewer than three entries of the name in the whole list: none to compare.
  for (int k = counts_[f.key] >= 3 ? static_cast<int>(formatting_.size()) : 0;
       k-- > 0 && looked < 256 && equal < 3; ++looked) {
    // A marker ends the search, since entries before it belong to an outer scope.
    if (formatting_[k].marker) break;
    if (formatting_[k].key == f.key && signature(formatting_[k]) == signature(f)) {
      ++equal;
      earliest = k;
    }
  }
  // Example: a fourth <b x=1> after three equal ones. equal reaches 3 at the earliest of them,
  // which is erased before the new entry goes on.
  if (equal >= 3) f_erase(earliest);
  f_push(f);
}

// Answers false when the caller is to act as for "any other end tag".
bool TreeBuilder::adoption_agency(int key, std::string_view name) {
  (void)name;
  if (top().is(key)) {
    // The common case, the current node being the formatting element: the steps below come to
    // popping it and removing its entry.
    const int fk = formatting_after_marker(key);
    // The entry checked is the latest of the key after the last marker. Only when it names the
    // current node is this shortcut taken.
    if (fk >= 0 && formatting_[fk].uid == top().uid) {
      pop();
      f_erase(fk);
      return true;
    }
    // A current node that no entry names is just popped.
    bool listed = false;
    for (const Formatting& f : formatting_) listed = listed || (!f.marker && f.uid == top().uid);
    if (!listed) {
      pop();
      return true;
    }
  }
  // The outer loop runs at most eight times, each time on the latest entry of the key after the
  // last marker.
  for (int outer = 0; outer < 8; ++outer) {
    const int fk = formatting_after_marker(key);
    // With no such entry, false sends the caller to "any other end tag".
    if (fk < 0) return false;
    const Formatting fe = formatting_[fk];
    const int fi = find_uid(fe.uid);
    // An entry whose element is no longer open is only removed.
    if (fi < 0) {
      f_erase(fk);
      return true;
    }
    if (top().at[kBoundaryAt] > fi) return true;  // not in scope
    // The furthest block is the nearest special node above the formatting element. With none, the
    // stack is popped through the element and its entry is removed.
    int fb = -1;
    for (int i = fi + 1; i < static_cast<int>(stack_.size()); ++i) {
      if (stack_[i].special) {
        fb = i;
        break;
      }
    }
    if (fb < 0) {
      pop_until_index(fi);
      f_erase(fk);
      return true;
    }
    // bookmark is a list position. last_uid follows the algorithm's last node, which starts at the
    // furthest block.
    uint32_t furthest = stack_[fb].uid;
    int bookmark = fk;
    int node_i = fb;
    uint32_t last_uid = furthest;
    for (int inner = 1;; ++inner) {
      --node_i;  // the node above (nearer the bottom); removals only happen above it
      const Node node = stack_[node_i];
      // Reaching the formatting element ends the inner loop.
      if (node.uid == fe.uid) break;
      int nk = -1;
      for (int k = static_cast<int>(formatting_.size()); k-- > 0;) {
        if (!formatting_[k].marker && formatting_[k].uid == node.uid) {
          nk = k;
          break;
        }
      }
      // From the fourth round on, a listed node loses its entry, and bookmark moves down when that
      // entry lay before it.
      if (inner > 3 && nk >= 0) {
        f_erase(nk);
        if (nk < bookmark) --bookmark;
        nk = -1;
      }
      // An unlisted node leaves the stack. Only nodes above node_i shift, so the next decrement
      // still reaches the next node down.
      if (nk < 0) {
        erase_at(node_i);
        continue;
      }
      // A listed node is replaced by a new element of the same key at the same place, and its
      // entry is pointed at the new element. The attributes stay in the entry, so the node needs
      // no tag.
      Node fresh = make_node(node.key, Namespace::kHtml, nullptr);
      Formatting f = formatting_[nk];
      f.uid = fresh.uid;
      f_set(nk, f);
      erase_at(node_i);
      insert_at(node_i, fresh);
      if (created) created(Namespace::kHtml, name_of(node.key));
      // While the last node is still the furthest block, the bookmark goes just after this node's
      // entry.
      if (last_uid == furthest) bookmark = nk + 1;
      last_uid = fresh.uid;
    }
    // Only the list and the stack change here. A new element for the formatting element takes its
    // entry's place at the bookmark, and on the stack goes just above the furthest block, while
    // the old element leaves.
    Node fresh = make_node(fe.key, Namespace::kHtml, nullptr);
    if (created) created(Namespace::kHtml, name_of(fe.key));
    Formatting f = fe;
    f.uid = fresh.uid;
    const int fk_now = [&] {
      for (int k = 0; k < static_cast<int>(formatting_.size()); ++k) {
        if (!formatting_[k].marker && formatting_[k].uid == fe.uid) return k;
      }
      return -1;
    }();
    // The old entry is found again by uid, since removals may have shifted it. Removing it moves
    // the bookmark down when it lay before.
    if (fk_now >= 0) {
      f_erase(fk_now);
      if (fk_now < bookmark) --bookmark;
    }
    // The bookmark is clamped to the list's length.
    f_insert(std::min(bookmark, static_cast<int>(formatting_.size())), f);
    const int fi_now = find_uid(fe.uid);
    if (fi_now >= 0) erase_at(fi_now);
    // The furthest block is found again by uid, since the inner loop's erasures may have moved it.
    const int fb_now = find_uid(furthest);
    insert_at(fb_now + 1, fresh);
  }
  return true;
}

// ---- tokens

bool TreeBuilder::html_rules_for_start(int key) const {
  // Decides whether a start tag follows the HTML rules of the insertion mode rather than the
  // foreign ones. It does with no adjusted current node or an HTML one, at a MathML text
  // integration point except for mglyph and malignmark, for svg inside annotation-xml, and at any
  // HTML integration point.
  const Node* n = adjusted_current();
  if (!n || n->ns == Namespace::kHtml) return true;
  if (n->mathml_text && key != kMglyph && key != kMalignmark) return true;
  if (n->ns == Namespace::kMathMl && n->key == kAnnotationXml && key == kSvg) return true;
  return n->html_integration;
}

TreeBuilder::StartResult TreeBuilder::start_tag(const StartTagView& tag, int serial) {
  // A tag puts the tokenizer back in data unless a rule below sets another state.
  text_state_ = TokenizerState::kData;
  token_serial_ = serial;
  token_inserted_ = false;
  token_uid_ = 0;
  // A nonzero tag.key saves the lookup.
  const int key = tag.key != 0 ? tag.key : key_of(tag.name, tag.info);
  if (html_rules_for_start(key)) {
    if (s_.mode == Mode::kInBody) {
      start_in_body(tag, key);
    } else {
      start_in(s_.mode, tag, key);
    }
  } else {
    start_foreign(tag, key);
  }
  StartResult r;
  r.inserted = token_inserted_;
  // open tells whether the element that took the serial is still on the stack afterwards. A void
  // element, inserted and popped at once, reports inserted but not open.
  r.open = token_inserted_ && token_uid_ < on_stack_.size() && on_stack_[token_uid_];
  r.ns = token_ns_;
  return r;
}

void TreeBuilder::start_foreign(const StartTagView& tag, int key) {
  // Breakout pops foreign nodes down to an HTML node or integration point. The tag then takes the
  // current mode's HTML rules.
  if (breaks_out(tag, key)) {
    while (!stack_.empty() && top().ns != Namespace::kHtml && !top().mathml_text &&
           !top().html_integration) {
      pop();
    }
    start_in(s_.mode, tag, key);
    return;
  }
  const Node* n = adjusted_current();
  // Otherwise the element joins the adjusted current node's namespace, and a self-closing one is
  // popped at once. n is set here, since html_rules_for_start answers true when there is none.
  insert_foreign(key, n->ns, tag);
  if (tag.self_closing) pop();
}

void TreeBuilder::start_in(Mode mode, const StartTagView& tag, int key) {
  switch (mode) {
    case Mode::kInitial:
      // A tag in the initial mode goes on as in before html. A root, a head and a body are then
      // implied as far as the tag needs them.
      s_.mode = Mode::kBeforeHtml;
      [[fallthrough]];
    case Mode::kBeforeHtml:
      if (key == kHtml) {
        insert_html(kHtml, &tag);
        s_.mode = Mode::kBeforeHead;
        return;
      }
      insert_synthetic("html");
      s_.mode = Mode::kBeforeHead;
      [[fallthrough]];
    case Mode::kBeforeHead:
      if (key == kHtml) return start_in_body(tag, key);
      if (key == kHead) {
        insert_html(kHead, &tag);
        // s_.head keeps the head's uid, which after head uses to bring the head back.
        s_.head = top().uid;
        s_.mode = Mode::kInHead;
        return;
      }
      insert_synthetic("head");
      s_.head = top().uid;
      s_.mode = Mode::kInHead;
      return start_in_head(tag, key);
    case Mode::kInHead:
      return start_in_head(tag, key);
    case Mode::kAfterHead:
      if (key == kHtml) return start_in_body(tag, key);
      if (key == kBody) {
        insert_html(kBody, &tag);
        s_.frameset_ok = false;
        s_.mode = Mode::kInBody;
        return;
      }
      if (key == kFrameset) {
        insert_html(kFrameset, &tag);
        s_.frameset_seen = true;
        s_.mode = Mode::kInFrameset;
        return;
      }
      if (one_of(key, {kBase, kBasefont, kBgsound, kLink, kMeta, kNoframes, kScript, kStyle,
                       kTemplate, kTitle})) {
        // A head element after the head brings the head back onto the stack under its old uid, and
        // the in head rules handle the tag. The head is then erased wherever it now lies. For a
        // script or style, this leaves the element, in text mode, on the stack.
        Node head = make_node(kHead, Namespace::kHtml, nullptr);
        head.uid = s_.head;
        push(head);
        start_in_head(tag, key);
        const int i = find_uid(s_.head);
        if (i >= 0) erase_at(i);
        return;
      }
      // A second head is ignored; any other tag implies a body.
      if (key == kHead) return;
      insert_synthetic("body");
      s_.mode = Mode::kInBody;
      return start_in_body(tag, key);
    case Mode::kInBody:
      return start_in_body(tag, key);
    case Mode::kText:
      return;
    case Mode::kInTable:
      return start_in_table(tag, key);
    case Mode::kInCaption:
      // A table-part tag first closes the caption, if one is in table scope, and is then handled
      // in table.
      if (one_of(key, {kCaption, kCol, kColgroup, kTbody, kTd, kTfoot, kTh, kThead, kTr})) {
        if (!in_scope(kCaption, Scope::kTable)) return;
        generate_implied();
        pop_until(kCaption);
        clear_formatting_to_marker();
        s_.mode = Mode::kInTable;
        return start_in_table(tag, key);
      }
      return start_in_body(tag, key);
    case Mode::kInColumnGroup:
      if (key == kHtml) return start_in_body(tag, key);
      if (key == kCol) {
        insert_html(kCol, &tag);
        pop();
        return;
      }
      if (key == kTemplate) return start_in_head(tag, key);
      // Any other tag ends the column group when the current node is a colgroup, and is otherwise
      // ignored.
      if (!top().is(kColgroup)) return;
      pop();
      s_.mode = Mode::kInTable;
      return start_in_table(tag, key);
    case Mode::kInTableBody:
      if (key == kTr) {
        // A tr clears back to a table body context. A cell tag first implies a tr.
        clear_to_context({kTbody, kTfoot, kThead, kTemplate, kHtml});
        insert_html(kTr, &tag);
        s_.mode = Mode::kInRow;
        return;
      }
      if (key == kTh || key == kTd) {
        clear_to_context({kTbody, kTfoot, kThead, kTemplate, kHtml});
        insert_synthetic("tr");
        s_.mode = Mode::kInRow;
        return start_in(Mode::kInRow, tag, key);
      }
      if (one_of(key, {kCaption, kCol, kColgroup, kTbody, kTfoot, kThead})) {
        // Another section or a caption closes the open section and is handled again in table. With
        // no section in table scope it is ignored.
        if (!in_scope(kTbody, Scope::kTable) && !in_scope(kThead, Scope::kTable) &&
            !in_scope(kTfoot, Scope::kTable)) {
          return;
        }
        clear_to_context({kTbody, kTfoot, kThead, kTemplate, kHtml});
        pop();
        s_.mode = Mode::kInTable;
        return start_in_table(tag, key);
      }
      return start_in_table(tag, key);
    case Mode::kInRow:
      if (key == kTh || key == kTd) {
        // A cell opens with a marker after it, so reconstruction never reaches past the cell's
        // start.
        clear_to_context({kTr, kTemplate, kHtml});
        insert_html(key, &tag);
        s_.mode = Mode::kInCell;
        f_push(marker());
        return;
      }
      // Other table parts end the row, when one is in table scope, and are handled in table body.
      if (one_of(key, {kCaption, kCol, kColgroup, kTbody, kTfoot, kThead, kTr})) {
        if (!in_scope(kTr, Scope::kTable)) return;
        clear_to_context({kTr, kTemplate, kHtml});
        pop();
        s_.mode = Mode::kInTableBody;
        return start_in(Mode::kInTableBody, tag, key);
      }
      return start_in_table(tag, key);
    case Mode::kInCell:
      if (one_of(key, {kCaption, kCol, kColgroup, kTbody, kTd, kTfoot, kTh, kThead, kTr})) {
        // A table part inside a cell closes the cell and is handled again in the mode close_cell
        // sets.
        if (!in_scope(kTd, Scope::kTable) && !in_scope(kTh, Scope::kTable)) return;
        close_cell();
        return start_in(s_.mode, tag, key);
      }
      return start_in_body(tag, key);
    case Mode::kInTemplate:
      if (one_of(key, {kBase, kBasefont, kBgsound, kLink, kMeta, kNoframes, kScript, kStyle,
                       kTemplate, kTitle})) {
        return start_in_head(tag, key);
      }
      {
        // The first tag that is not a head element picks the template's mode. It replaces the top
        // template mode and is handled again in the new mode.
        Mode next = Mode::kInBody;
        if (one_of(key, {kCaption, kColgroup, kTbody, kTfoot, kThead})) {
          next = Mode::kInTable;
        } else if (key == kCol) {
          next = Mode::kInColumnGroup;
        } else if (key == kTr) {
          next = Mode::kInTableBody;
        } else if (key == kTd || key == kTh) {
          next = Mode::kInRow;
        }
        t_pop();
        t_push(next);
        s_.mode = next;
        return start_in(next, tag, key);
      }
    case Mode::kAfterBody:
      if (key == kHtml) return start_in_body(tag, key);
      // Content after the body switches back to in body.
      s_.mode = Mode::kInBody;
      return start_in_body(tag, key);
    case Mode::kInFrameset:
      if (key == kHtml) return start_in_body(tag, key);
      // Inside a frameset only frameset, frame and noframes count; every other tag is ignored.
      if (key == kFrameset) {
        insert_html(kFrameset, &tag);
        return;
      }
      if (key == kFrame) {
        insert_html(kFrame, &tag);
        pop();
        return;
      }
      if (key == kNoframes) return start_in_head(tag, key);
      return;
    case Mode::kAfterFrameset:
    case Mode::kAfterAfterFrameset:
      if (key == kHtml) return start_in_body(tag, key);
      if (key == kNoframes) return start_in_head(tag, key);
      return;
    case Mode::kAfterAfterBody:
      if (key == kHtml) return start_in_body(tag, key);
      s_.mode = Mode::kInBody;
      return start_in_body(tag, key);
  }
}

void TreeBuilder::start_in_head(const StartTagView& tag, int key) {
  // Void head elements are inserted and popped at once.
  if (key == kHtml) return start_in_body(tag, key);
  if (one_of(key, {kBase, kBasefont, kBgsound, kLink, kMeta})) {
    insert_html(key, &tag);
    pop();
    return;
  }
  if (key == kTitle) return raw_text(tag, TokenizerState::kRcData);
  // noscript is read as raw text here, as with scripting enabled.
  if (key == kNoscript || key == kNoframes || key == kStyle) {
    return raw_text(tag, TokenizerState::kRawText);
  }
  if (key == kScript) return raw_text(tag, TokenizerState::kScriptData);
  if (key == kTemplate) {
    // A template gets a marker, its own mode and an entry on the template mode stack, which end_in
    // and eof pop.
    insert_html(kTemplate, &tag);
    f_push(marker());
    s_.frameset_ok = false;
    s_.mode = Mode::kInTemplate;
    t_push(Mode::kInTemplate);
    return;
  }
  if (key == kHead) return;
  // Anything else: the head ends.
  if (!stack_.empty() && top().is(kHead)) pop();
  s_.mode = Mode::kAfterHead;
  start_in(Mode::kAfterHead, tag, key);
}

void TreeBuilder::start_in_body(const StartTagView& tag, int key) {
  if (key >= 256) {  // a name with no rule of its own
    reconstruct();
    insert_html(key, &tag);
    return;
  }
  switch (key) {
    // A second html tag changes nothing here.
    case kHtml:
      return;
    case kBase:
    case kBasefont:
    case kBgsound:
    case kLink:
    case kMeta:
    case kNoframes:
    case kScript:
    case kStyle:
    case kTemplate:
    case kTitle: {
      return start_in_head(tag, key);
    }
    case kBody: {
      // A second body only clears frameset_ok, and only when the second node is a body and no
      // template is open.
      if (stack_.size() < 2 || !stack_[1].is(kBody) || template_open()) return;
      s_.frameset_ok = false;
      return;
    }
    case kFrameset: {
      // A frameset in the body replaces it only while frameset_ok holds. Everything above the root
      // goes, and the frameset opens.
      if (stack_.size() < 2 || !stack_[1].is(kBody) || !s_.frameset_ok) return;
      pop_until_index(1);
      insert_html(kFrameset, &tag);
      s_.frameset_seen = true;
      s_.mode = Mode::kInFrameset;
      return;
    }
    case kAddress:
    case kArticle:
    case kAside:
    case kBlockquote:
    case kCenter:
    case kDetails:
    case kDialog:
    case kDir:
    case kDiv:
    case kDl:
    case kFieldset:
    case kFigcaption:
    case kFigure:
    case kFooter:
    case kHeader:
    case kHgroup:
    case kMain:
    case kMenu:
    case kNav:
    case kOl:
    case kP:
    case kSearch:
    case kSection:
    case kSummary:
    case kUl: {
      close_p();
      insert_html(key, &tag);
      return;
    }
    case tag_id("h1"):
    case tag_id("h2"):
    case tag_id("h3"):
    case tag_id("h4"):
    case tag_id("h5"):
    case tag_id("h6"): {
      close_p();
      // A heading directly inside another heading closes that heading.
      if (top().ns == Namespace::kHtml && is_heading(top().key)) pop();
      insert_html(key, &tag);
      return;
    }
    case kPre:
    case kListing: {
      close_p();
      insert_html(key, &tag);
      s_.frameset_ok = false;
      return;
    }
    case kForm: {
      // Outside templates, a form is ignored while the form pointer is set. Inside a template the
      // pointer is neither checked nor set.
      if (s_.form != 0 && !template_open()) return;
      close_p();
      insert_html(kForm, &tag);
      if (!template_open()) s_.form = top().uid;
      return;
    }
    case kLi:
    case kDd:
    case kDt: {
      s_.frameset_ok = false;
      // Finds the topmost li, or the topmost dd or dt, and closes it when no node marking
      // kLiStopAt lies above it. With body, ul, li, div open, the div is one of the names that
      // never mark kLiStopAt, so it does not stop the li from closing.
      const int found = key == kLi ? last_html(kLi) : std::max(last_html(kDd), last_html(kDt));
      if (found >= 0 && top().at[kLiStopAt] == found) {
        // Implied end tags stop at the found node's own name, so a dt tag closing a dd stops at
        // the dd.
        const int target = stack_[found].key;
        generate_implied(target);
        pop_until_index(found);
      }
      close_p();
      insert_html(key, &tag);
      return;
    }
    case kPlaintext: {
      close_p();
      insert_html(key, &tag);
      // Nothing ends PLAINTEXT; the tokenizer reads the rest of the input as text.
      text_state_ = TokenizerState::kPlainText;
      last_start_.assign(tag.name);
      return;
    }
    case kButton: {
      if (in_scope(kButton, Scope::kDefault)) {
        generate_implied();
        pop_until(kButton);
      }
      reconstruct();
      insert_html(key, &tag);
      s_.frameset_ok = false;
      return;
    }
    case kA: {
      // An a still listed after the last marker is closed by the adoption agency first. If its
      // entry or its element outlives that, both are removed by uid.
      const int k = formatting_after_marker(kA);
      if (k >= 0) {
        const uint32_t uid = formatting_[k].uid;
        adoption_agency(kA, "a");
        for (int j = static_cast<int>(formatting_.size()); j-- > 0;) {
          if (!formatting_[j].marker && formatting_[j].uid == uid) {
            f_erase(j);
            break;
          }
        }
        const int i = find_uid(uid);
        if (i >= 0) erase_at(i);
      }
      reconstruct();
      insert_html(key, &tag);
      push_formatting(tag);
      return;
    }
    case kB:
    case kBig:
    case kCode:
    case kEm:
    case kFont:
    case kI:
    case kS:
    case kSmall:
    case kStrike:
    case kStrong:
    case kTt:
    case kU: {
      reconstruct();
      insert_html(key, &tag);
      push_formatting(tag);
      return;
    }
    case kNobr: {
      reconstruct();
      // A nobr already in scope is closed the same way before the new one opens.
      if (in_scope(kNobr, Scope::kDefault)) {
        adoption_agency(kNobr, "nobr");
        reconstruct();
      }
      insert_html(key, &tag);
      push_formatting(tag);
      return;
    }
    case kApplet:
    case kMarquee:
    case kObject: {
      reconstruct();
      insert_html(key, &tag);
      // applet, marquee and object put a marker on the list, so formatting from outside is not
      // reopened inside them.
      f_push(marker());
      s_.frameset_ok = false;
      return;
    }
    case kTable: {
      close_p();  // pages in quirks mode keep the p open; a p changes no namespace or text state
      insert_html(key, &tag);
      s_.frameset_ok = false;
      s_.mode = Mode::kInTable;
      return;
    }
    case kArea:
    case kBr:
    case kEmbed:
    case kImg:
    case kKeygen:
    case kWbr:
    case kImage: {
      reconstruct();
      // An image tag is inserted as img.
      insert_html(key == kImage ? kImg : key, &tag);
      pop();
      s_.frameset_ok = false;
      return;
    }
    case kInput: {
      // In a fragment with a select context an input is ignored. Inside an open select, it first
      // closes the select.
      if (fragment_ && context_.is(kSelect)) return;
      if (in_scope(kSelect, Scope::kDefault)) pop_until(kSelect);
      reconstruct();
      insert_html(key, &tag);
      pop();
      auto type = attribute(tag, "type");
      // Only an input of type hidden, in any case, leaves frameset_ok as it was.
      if (!type || !equals_nocase(*type, "hidden")) s_.frameset_ok = false;
      return;
    }
    case kParam:
    case kSource:
    case kTrack: {
      insert_html(key, &tag);
      pop();
      return;
    }
    case kHr: {
      // Inside a select, implied end tags are generated before the hr.
      if (in_scope(kSelect, Scope::kDefault)) generate_implied();
      close_p();
      insert_html(key, &tag);
      pop();
      s_.frameset_ok = false;
      return;
    }
    case kTextarea: {
      s_.frameset_ok = false;
      return raw_text(tag, TokenizerState::kRcData);
    }
    case kXmp: {
      close_p();
      reconstruct();
      s_.frameset_ok = false;
      return raw_text(tag, TokenizerState::kRawText);
    }
    case kIframe: {
      s_.frameset_ok = false;
      return raw_text(tag, TokenizerState::kRawText);
    }
    case kNoembed:
    case kNoscript:
      return raw_text(tag, TokenizerState::kRawText);
    case kSelect: {
      if (fragment_ && context_.is(kSelect)) return;
      // A select start tag inside an open select closes it and opens nothing. The closed select's
      // marker stays on the list.
      if (in_scope(kSelect, Scope::kDefault)) return pop_until(kSelect);
      reconstruct();
      insert_html(key, &tag);
      f_push(marker());
      s_.frameset_ok = false;
      return;
    }
    case kOptgroup:
    case kOption: {
      if (in_scope(kSelect, Scope::kDefault)) {
        // Inside a select, an option's implied ends stop at an optgroup, so the group stays open,
        // while an optgroup's do not stop. Outside a select, only an option at the top is closed.
        generate_implied(key == kOption ? kOptgroup : -1);
      } else if (top().is(kOption)) {
        pop();
      }
      reconstruct();
      insert_html(key, &tag);
      return;
    }
    case kRb:
    case kRtc: {
      // Ruby parts close implied elements when a ruby is in scope, and rp and rt leave an rtc
      // open.
      if (in_scope(kRuby, Scope::kDefault)) generate_implied();
      insert_html(key, &tag);
      return;
    }
    case kRp:
    case kRt: {
      if (in_scope(kRuby, Scope::kDefault)) generate_implied(kRtc);
      insert_html(key, &tag);
      return;
    }
    case kMath:
    case kSvg: {
      reconstruct();
      // math and svg open foreign content in their own namespace. A self-closing one is popped at
      // once.
      insert_foreign(key, key == kMath ? Namespace::kMathMl : Namespace::kSvg, tag);
      if (tag.self_closing) pop();
      return;
    }
    case kCaption:
    case kCol:
    case kColgroup:
    case kFrame:
    case kHead:
    case kTbody:
    case kTd:
    case kTfoot:
    case kTh:
    case kThead:
    case kTr: {
      // Table parts, frame and head are ignored in the body.
      return;
    }
    default:
      break;
  }
  // Any other known name opens an ordinary element.
  reconstruct();
  insert_html(key, &tag);
}

void TreeBuilder::start_in_table(const StartTagView& tag, int key) {
  // A caption clears back to a table context and puts a marker on the list before it opens.
  if (key == kCaption) {
    clear_to_context({kTable, kTemplate, kHtml});
    f_push(marker());
    insert_html(key, &tag);
    s_.mode = Mode::kInCaption;
    return;
  }
  if (key == kColgroup) {
    clear_to_context({kTable, kTemplate, kHtml});
    insert_html(key, &tag);
    s_.mode = Mode::kInColumnGroup;
    return;
  }
  if (key == kCol) {
    // A col implies a colgroup, and cells and rows imply a tbody. The tag is then handled in the
    // new mode.
    clear_to_context({kTable, kTemplate, kHtml});
    insert_synthetic("colgroup");
    s_.mode = Mode::kInColumnGroup;
    return start_in(Mode::kInColumnGroup, tag, key);
  }
  if (key == kTbody || key == kTfoot || key == kThead) {
    clear_to_context({kTable, kTemplate, kHtml});
    insert_html(key, &tag);
    s_.mode = Mode::kInTableBody;
    return;
  }
  if (key == kTd || key == kTh || key == kTr) {
    clear_to_context({kTable, kTemplate, kHtml});
    insert_synthetic("tbody");
    s_.mode = Mode::kInTableBody;
    return start_in(Mode::kInTableBody, tag, key);
  }
  if (key == kTable) {
    // A table inside a table closes the open one, if it is in table scope, and is handled again in
    // the mode reset_mode picks.
    if (!in_scope(kTable, Scope::kTable)) return;
    pop_until(kTable);
    reset_mode();
    return start_in(s_.mode, tag, key);
  }
  if (key == kStyle || key == kScript || key == kTemplate) return start_in_head(tag, key);
  if (key == kInput) {
    auto type = attribute(tag, "type");
    // A hidden input stays in the table as a void element, while other inputs are foster parented.
    if (type && equals_nocase(*type, "hidden")) {
      insert_html(key, &tag);
      pop();
      return;
    }
  }
  if (key == kForm) {
    // A form in a table is inserted and popped at once, setting the form pointer. It is ignored
    // when a template is open or the pointer is already set.
    if (template_open() || s_.form != 0) return;
    insert_html(key, &tag);
    s_.form = top().uid;
    pop();
    return;
  }
  // Anything else is foster parented: where it goes in the tree changes, not the stack.
  start_in_body(tag, key);
}

void TreeBuilder::end_tag(std::string_view name, TagInfo info, int key) {
  // End tags carry no serial. Setting token_inserted_ means elements implied while one is handled
  // take none either.
  text_state_ = TokenizerState::kData;
  token_serial_ = 0;
  token_inserted_ = true;  // an end tag names no element of its own
  if (key == 0) key = key_of(name, info);
  const Node* n = adjusted_current();
  if (!n || n->ns == Namespace::kHtml) {
    if (s_.mode == Mode::kInBody) {
      // The common case: the end tag of the current node, whose rule comes to popping it.
      if (n && n->key == key && (key >= 256 || kPopsWhenCurrent[key]) && n == &stack_.back()) {
        return pop();
      }
      return end_in_body(name, key);
    }
    return end_in(s_.mode, name, key);
  }
  end_foreign(name, key);
}

void TreeBuilder::end_foreign(std::string_view name, int key) {
  // br and p in foreign content pop out to an HTML node or integration point and are then handled
  // by the current mode.
  if (key == kBr || key == kP) {
    while (!stack_.empty() && top().ns != Namespace::kHtml && !top().mathml_text &&
           !top().html_integration) {
      pop();
    }
    return end_in(s_.mode, name, key);
  }
  // An svg script end tag pops the script.
  if (key == kScript && top().ns == Namespace::kSvg && top().key == kScript) {
    pop();
    return;
  }
  // Otherwise the topmost foreign node of the key is popped through when it lies above every HTML
  // node and is not the root. Any HTML node in between sends the tag to the mode's HTML rules
  // instead.
  const int i = last(false, key);
  if (i >= 1 && i > top().at[kHtmlAt]) {
    pop_until_index(i);
    return;
  }
  end_in(s_.mode, name, key);
}

void TreeBuilder::end_in(Mode mode, std::string_view name, int key) {
  switch (mode) {
    case Mode::kInitial:
      // Before the body, only head, body, html and br end tags imply the missing root, head and
      // body; all others are ignored.
      s_.mode = Mode::kBeforeHtml;
      [[fallthrough]];
    case Mode::kBeforeHtml:
      if (!one_of(key, {kHead, kBody, kHtml, kBr})) return;
      insert_synthetic("html");
      s_.mode = Mode::kBeforeHead;
      [[fallthrough]];
    case Mode::kBeforeHead:
      if (!one_of(key, {kHead, kBody, kHtml, kBr})) return;
      insert_synthetic("head");
      s_.head = top().uid;
      s_.mode = Mode::kInHead;
      [[fallthrough]];
    case Mode::kInHead:
      if (key == kHead) {
        pop();
        s_.mode = Mode::kAfterHead;
        return;
      }
      // template breaks out of the switch to the end template rule at the bottom.
      if (key == kTemplate) break;
      if (!one_of(key, {kBody, kHtml, kBr})) return;
      pop();
      s_.mode = Mode::kAfterHead;
      [[fallthrough]];
    case Mode::kAfterHead:
      if (key == kTemplate) break;
      if (!one_of(key, {kBody, kHtml, kBr})) return;
      insert_synthetic("body");
      s_.mode = Mode::kInBody;
      return end_in_body(name, key);
    case Mode::kInBody:
      return end_in_body(name, key);
    case Mode::kText:
      // In text mode the end tag pops the element whose text ended and restores the saved mode.
      pop();
      s_.mode = s_.original;
      return;
    case Mode::kInTable:
      return end_in_table(name, key);
    case Mode::kInCaption:
      if (key == kCaption || key == kTable) {
        if (!in_scope(kCaption, Scope::kTable)) return;
        generate_implied();
        pop_until(kCaption);
        clear_formatting_to_marker();
        s_.mode = Mode::kInTable;
        // A table end tag closes the caption and then the table.
        if (key == kTable) end_in_table(name, key);
        return;
      }
      if (one_of(key, {kBody, kCol, kColgroup, kHtml, kTbody, kTd, kTfoot, kTh, kThead, kTr})) {
        return;
      }
      return end_in_body(name, key);
    case Mode::kInColumnGroup:
      if (key == kColgroup) {
        // A colgroup end tag closes only a current colgroup, and col end tags are ignored.
        if (!top().is(kColgroup)) return;
        pop();
        s_.mode = Mode::kInTable;
        return;
      }
      if (key == kCol) return;
      if (key == kTemplate) break;
      if (!top().is(kColgroup)) return;
      pop();
      s_.mode = Mode::kInTable;
      return end_in_table(name, key);
    case Mode::kInTableBody:
      if (key == kTbody || key == kTfoot || key == kThead) {
        // A section end tag closes its section only when that section is in table scope.
        if (!in_scope(key, Scope::kTable)) return;
        clear_to_context({kTbody, kTfoot, kThead, kTemplate, kHtml});
        pop();
        s_.mode = Mode::kInTable;
        return;
      }
      if (key == kTable) {
        if (!in_scope(kTbody, Scope::kTable) && !in_scope(kThead, Scope::kTable) &&
            !in_scope(kTfoot, Scope::kTable)) {
          return;
        }
        clear_to_context({kTbody, kTfoot, kThead, kTemplate, kHtml});
        pop();
        s_.mode = Mode::kInTable;
        return end_in_table(name, key);
      }
      if (one_of(key, {kBody, kCaption, kCol, kColgroup, kHtml, kTd, kTh, kTr})) return;
      return end_in_table(name, key);
    case Mode::kInRow:
      if (key == kTr) {
        if (!in_scope(kTr, Scope::kTable)) return;
        clear_to_context({kTr, kTemplate, kHtml});
        pop();
        s_.mode = Mode::kInTableBody;
        return;
      }
      if (key == kTable) {
        if (!in_scope(kTr, Scope::kTable)) return;
        clear_to_context({kTr, kTemplate, kHtml});
        pop();
        s_.mode = Mode::kInTableBody;
        return end_in(Mode::kInTableBody, name, key);
      }
      if (key == kTbody || key == kTfoot || key == kThead) {
        // A section end tag needs both the section and a tr in table scope. It then closes the row
        // and is handled again in table body.
        if (!in_scope(key, Scope::kTable)) return;
        if (!in_scope(kTr, Scope::kTable)) return;
        clear_to_context({kTr, kTemplate, kHtml});
        pop();
        s_.mode = Mode::kInTableBody;
        return end_in(Mode::kInTableBody, name, key);
      }
      if (one_of(key, {kBody, kCaption, kCol, kColgroup, kHtml, kTd, kTh})) return;
      return end_in_table(name, key);
    case Mode::kInCell:
      if (key == kTd || key == kTh) {
        if (!in_scope(key, Scope::kTable)) return;
        generate_implied();
        pop_until(key);
        clear_formatting_to_marker();
        s_.mode = Mode::kInRow;
        return;
      }
      if (one_of(key, {kBody, kCaption, kCol, kColgroup, kHtml})) return;
      if (one_of(key, {kTable, kTbody, kTfoot, kThead, kTr})) {
        if (!in_scope(key, Scope::kTable)) return;
        // A table-level end tag inside a cell closes the cell and is handled again in the row mode
        // close_cell sets.
        close_cell();
        return end_in(s_.mode, name, key);
      }
      return end_in_body(name, key);
    case Mode::kInTemplate:
      if (key == kTemplate) break;
      return;
    case Mode::kAfterBody:
      if (key == kHtml) {
        // In a fragment, an html end tag after the body changes nothing.
        if (!fragment_) s_.mode = Mode::kAfterAfterBody;
        return;
      }
      s_.mode = Mode::kInBody;
      return end_in_body(name, key);
    case Mode::kInFrameset:
      if (key == kFrameset) {
        // With only the root open the tag is ignored. Otherwise, in a document, the mode becomes
        // after frameset once the current node is no longer a frameset.
        if (stack_.size() <= 1) return;
        pop();
        if (!fragment_ && !top().is(kFrameset)) s_.mode = Mode::kAfterFrameset;
      }
      return;
    case Mode::kAfterFrameset:
      if (key == kHtml) s_.mode = Mode::kAfterAfterFrameset;
      return;
    case Mode::kAfterAfterBody:
      s_.mode = Mode::kInBody;
      return end_in_body(name, key);
    case Mode::kAfterAfterFrameset:
      return;
  }
  // An end template tag, by the rules of "in head".
  if (!template_open()) return;
  // Table parts left open inside the template are popped as well.
  generate_implied_thoroughly();
  pop_until(kTemplate);
  clear_formatting_to_marker();
  if (!template_modes_.empty()) t_pop();
  reset_mode();
}

void TreeBuilder::end_in_table(std::string_view name, int key) {
  // A table end tag closes the table when it is in table scope and resets the mode. Table parts,
  // body and html are ignored, template goes to the in head rule, and every other name gets the
  // body rules.
  if (key == kTable) {
    if (!in_scope(kTable, Scope::kTable)) return;
    pop_until(kTable);
    reset_mode();
    return;
  }
  if (one_of(key,
             {kBody, kCaption, kCol, kColgroup, kHtml, kTbody, kTd, kTfoot, kTh, kThead, kTr})) {
    return;
  }
  if (key == kTemplate) return end_in(Mode::kInHead, name, key);
  end_in_body(name, key);
}

void TreeBuilder::end_in_body(std::string_view name, int key) {
  // Names without a rule of their own, interned ones included, go straight to
  // any_other_end_in_body.
  if (key >= 256 || !kHasEndRule[key]) return any_other_end_in_body(key);
  if (key == kTemplate) return end_in(Mode::kInHead, name, key);
  if (key == kBody || key == kHtml) {
    // body and html need a body in scope; html then goes on to after body's rule.
    if (!in_scope(kBody, Scope::kDefault)) return;
    s_.mode = Mode::kAfterBody;
    if (key == kHtml) end_in(Mode::kAfterBody, name, key);
    return;
  }
  if (key == kSelect) {
    // Besides popping through the select, close_select also clears formatting entries through the
    // last marker.
    if (in_scope(kSelect, Scope::kDefault)) close_select();
    return;
  }
  if (kEndsInScope[key]) {
    if (!in_scope(key, Scope::kDefault)) return;
    generate_implied();
    pop_until(key);
    return;
  }
  if (key == kForm) {
    // With no template open, the form pointer is cleared even when the tag is then ignored. The
    // form element is taken from wherever it lies in the stack, not only from the top.
    if (!template_open()) {
      const uint32_t form = s_.form;
      s_.form = 0;
      const int i = form != 0 ? find_uid(form) : -1;
      if (i < 0 || top().at[kBoundaryAt] > i) return;
      generate_implied();
      const int j = find_uid(form);
      if (j == static_cast<int>(stack_.size()) - 1) {
        pop();
      } else {
        erase_at(j);
      }
      return;
    }
    // Inside a template the pointer is not used, and the form in scope is closed like other scoped
    // elements.
    if (!in_scope(kForm, Scope::kDefault)) return;
    generate_implied();
    pop_until(kForm);
    return;
  }
  if (key == kP) {
    // A </p> with no p in button scope first inserts an empty p, which close_p then closes.
    if (!in_scope(kP, Scope::kButton)) {
      insert_synthetic("p");
    }
    close_p();
    return;
  }
  if (key == kLi) {
    if (!in_scope(kLi, Scope::kListItem)) return;
    generate_implied(kLi);
    pop_until(kLi);
    return;
  }
  if (key == kDd || key == kDt) {
    if (!in_scope(key, Scope::kDefault)) return;
    generate_implied(key);
    pop_until(key);
    return;
  }
  if (is_heading(key)) {
    if (!heading_in_scope()) return;
    generate_implied();
    pop_until_heading();
    return;
  }
  if (kAdopted[key]) {
    // false means the adoption agency found no entry, and the "any other end tag" rule takes over.
    if (adoption_agency(key, name)) return;
    return any_other_end_in_body(key);
  }
  if (key == kApplet || key == kMarquee || key == kObject) {
    if (!in_scope(key, Scope::kDefault)) return;
    generate_implied();
    pop_until(key);
    clear_formatting_to_marker();
    return;
  }
  if (key == kBr) {
    // A </br> is handled as a <br> start tag: reconstruct, insert and pop.
    reconstruct();
    insert_synthetic("br");
    pop();
    s_.frameset_ok = false;
    return;
  }
  any_other_end_in_body(key);
}

void TreeBuilder::any_other_end_in_body(int key) {
  // Closes the topmost HTML node of the key unless a special node lies above it. at[kSpecialAt] >
  // i means a special node sits between, while the node itself being special does not block it.
  const int i = last_html(key);
  if (i < 0 || top().at[kSpecialAt] > i) return;
  generate_implied(key);
  pop_until_index(i);
}

void TreeBuilder::eof() {
  // Loops until a mode stops it. The missing root, head and body are implied, text elements end,
  // and each open template is closed with its marker and mode; other open elements stay open.
  for (;;) {
    switch (s_.mode) {
      case Mode::kInitial:
      case Mode::kBeforeHtml:
        insert_synthetic("html");
        [[fallthrough]];
      case Mode::kBeforeHead:
        insert_synthetic("head");
        s_.head = top().uid;
        [[fallthrough]];
      case Mode::kInHead:
        if (top().is(kHead)) pop();
        [[fallthrough]];
      case Mode::kAfterHead:
        insert_synthetic("body");
        s_.mode = Mode::kInBody;
        continue;
      case Mode::kText:
        pop();
        s_.mode = s_.original;
        continue;
      case Mode::kInColumnGroup:
      case Mode::kInBody:
      case Mode::kInTable:
      case Mode::kInCaption:
      case Mode::kInTableBody:
      case Mode::kInRow:
      case Mode::kInCell:
      case Mode::kInTemplate:
        // With no template open, the end of input changes nothing more in these modes.
        if (template_modes_.empty() || !template_open()) return;
        pop_until(kTemplate);
        clear_formatting_to_marker();
        t_pop();
        reset_mode();
        continue;
      // After the body or in framesets nothing remains to do.
      default:
        return;
    }
  }
}

bool TreeBuilder::text_any(std::string_view raw) {
  // Answers whether the text is kept; empty text always is.
  if (raw.empty()) return true;
  const Node* n = adjusted_current();
  // In foreign content text is kept as it is. Only text with a character besides white space and
  // U+0000 clears frameset_ok.
  if (n && n->ns != Namespace::kHtml && !n->mathml_text && !n->html_integration) {
    if (s_.frameset_ok && has_content(raw)) s_.frameset_ok = false;
    return true;
  }
  if (s_.mode == Mode::kInBody) {
    text_in_body(raw);
    return true;
  }
  // In other modes, dropped text is reported through text_dropped_, which text_in sets.
  text_dropped_ = false;
  text_in(s_.mode, raw);
  return !text_dropped_;
}

void TreeBuilder::text_in(Mode mode, std::string_view raw) {
  // The common modes first: they need no split at the leading white space.
  if (mode == Mode::kInBody || mode == Mode::kInCaption || mode == Mode::kInCell ||
      mode == Mode::kInTemplate) {
    return text_in_body(raw);
  }
  if (mode == Mode::kText) return;
  // rest is the text after its leading white space. Before the body that white space is ignored,
  // and only rest can imply elements.
  const std::string_view rest = raw.substr(white_prefix(raw));
  switch (mode) {
    case Mode::kInitial:
    case Mode::kBeforeHtml:
      // Text with content implies the missing html, head and body in turn, and goes on in body
      // with rest.
      if (rest.empty()) return;
      insert_synthetic("html");
      s_.mode = Mode::kBeforeHead;
      [[fallthrough]];
    case Mode::kBeforeHead:
      if (rest.empty()) return;
      insert_synthetic("head");
      s_.head = top().uid;
      s_.mode = Mode::kInHead;
      [[fallthrough]];
    case Mode::kInHead:
      if (rest.empty()) return;
      if (top().is(kHead)) pop();
      s_.mode = Mode::kAfterHead;
      [[fallthrough]];
    case Mode::kAfterHead:
      if (rest.empty()) return;
      insert_synthetic("body");
      s_.mode = Mode::kInBody;
      return text_in_body(rest);
    case Mode::kInBody:
    case Mode::kInCaption:
    case Mode::kInCell:
    case Mode::kInTemplate:
      return text_in_body(raw);
    case Mode::kText:
      return;
    case Mode::kInFrameset:
    case Mode::kAfterFrameset:
    case Mode::kAfterAfterFrameset:
      // In framesets, a run holding any non-white character is reported as dropped as a whole.
      text_dropped_ = !rest.empty();
      return;
    case Mode::kInTable:
    case Mode::kInTableBody:
    case Mode::kInRow:
      // Table text: white space stays in the table; anything else is foster parented, with the
      // rules of "in body".
      if (rest.empty() && top().ns == Namespace::kHtml &&
          one_of(top().key, {kTable, kTbody, kTemplate, kTfoot, kThead, kTr})) {
        // White space directly in a table part stays there and changes nothing.
        return;
      }
      // Other table text is handled by the body rules, its leading white space included.
      return text_in_body(raw);
    case Mode::kInColumnGroup:
      if (rest.empty()) return;
      // Text in a column group ends it when the current node is the colgroup, then goes on in
      // table with rest; otherwise the text is dropped.
      if (!top().is(kColgroup)) {
        text_dropped_ = true;
        return;
      }
      pop();
      s_.mode = Mode::kInTable;
      return text_in(Mode::kInTable, rest);
    case Mode::kAfterBody:
    case Mode::kAfterAfterBody:
      // After the body, white space is handled in body without changing mode, while other text
      // reopens in body.
      if (rest.empty()) return text_in_body(raw);
      s_.mode = Mode::kInBody;
      return text_in_body(raw);
  }
}

void TreeBuilder::text_in_body(std::string_view raw) {
  // Text made only of U+0000 is dropped. Other text reopens formatting elements, and any character
  // besides white space and U+0000 clears frameset_ok.
  if (!has_non_null(raw)) return;
  reconstruct();
  if (s_.frameset_ok && has_content(raw)) s_.frameset_ok = false;
}

}  // namespace vorb::html
