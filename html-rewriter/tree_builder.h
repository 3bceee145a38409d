#pragma once

// The stack of open elements of the HTML tree builder, kept as browsers keep it, without a tree:
// insertion modes, implied and generated end tags, special elements and scopes, the form element
// pointer, the list of active formatting elements with its reconstruction and the adoption agency
// algorithm, template contents and frameset documents. Foster parenting changes where a node goes
// in the tree, not the stack, so it needs nothing here. What the stack decides is the namespace of
// each element and the tokenizer state of the text after a start tag.
//
// The builder runs with scripting enabled, as browsers do. Every change it makes while a token is
// processed can be undone (begin / rollback), so that a caller can first ask what a token would do
// and then feed what it actually writes.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html-rewriter/rewriter.h"
#include "html-rewriter/tokenizer.h"
#include "html-rewriter/tree_rules.h"

namespace vorb::html {

// A start tag as the builder reads it.
struct StartTagView {
  std::string_view name;  // ASCII lower-cased
  TagInfo info;           // lookup_tag(name)
  std::span<const RawAttribute> attributes;
  std::string_view input;  // what the attribute spans index
  bool self_closing = false;
  bool lasting_input = false;  // `input` outlives the document: the spans may be kept
  int key = 0;                 // key_of(name, info) on this builder when the caller has it, else 0
};

class TreeBuilder {
 public:
  TreeBuilder();

  // Starts a document.
  void reset_document();
  // Starts inside `element` (opened with `serial`), itself inside a body: the element is the only
  // open element besides html and body, and the insertion mode is the one it calls for.
  void reset_inside(const StartTagView& element, Namespace ns, int serial);
  // Starts a fragment whose context element is `context` (the HTML fragment parsing algorithm).
  void reset_fragment(const StartTagView& context, Namespace ns);

  // Each token in order. `serial` names the element a start tag creates, for popped(); 0 for none.
  struct StartResult {
    bool inserted = false;  // an element was created for the tag
    bool open = false;      // and it is still open after the tag
    Namespace ns = Namespace::kHtml;
  };
  StartResult start_tag(const StartTagView& tag, int serial);
  // `key`: key_of(name, info) on this builder when the caller has it, else 0.
  void end_tag(std::string_view name, TagInfo info, int key = 0);
  // A run of characters as the tokenizer read it (character references not decoded). Answers
  // false when the insertion mode drops its non-white-space characters (frameset documents).
  bool text(std::string_view raw) {
    // The common case, text in the body that is not the first: only the formatting elements may
    // need reconstructing.
    if (s_.mode == Mode::kInBody && !s_.frameset_ok && !fragment_ && !stack_.empty() &&
        stack_.back().ns == Namespace::kHtml && !raw.empty() && raw[0] != '\0') {
      reconstruct();
      return true;
    }
    return text_any(raw);
  }
  // The end of the input: elements the document always has are created.
  void eof();

  // The tokenizer state for the text after the last token, and its appropriate end tag name.
  TokenizerState text_state() const { return text_state_; }
  std::string_view last_start_tag() const { return last_start_; }
  // Whether "<![CDATA[" opens a CDATA section here: the adjusted current node is foreign.
  bool cdata_allowed() const {
    const Node* n = adjusted_current();
    return n && n->ns != Namespace::kHtml;
  }

  // Undo: begin() marks a point; rollback() undoes every change since, commit() forgets the mark.
  void begin() {
    log_.clear();
    log_nodes_.clear();
    log_formatting_.clear();
    saved_ = s_;
    saved_text_state_ = text_state_;
    uid_at_begin_ = next_uid_;
    logging_ = true;
  }
  void rollback();
  void commit() { logging_ = false; }
  // Whether the tokens since begin() closed anything that was open before: took an element off
  // the stack or an entry off the list of active formatting elements (an end tag "p" with no p
  // open makes one and closes that: nothing that was open).
  bool closed_existing() const;
  // Whether they took a select element that was open before off the stack.
  bool closed_select() const;
  // Whether they changed the insertion mode or a pointer of the builder (as an end tag "form"
  // does that closes nothing but forgets the form).
  bool changed_state() const {
    return s_.mode != saved_.mode || s_.original != saved_.original || s_.form != saved_.form ||
           s_.head != saved_.head || s_.frameset_ok != saved_.frameset_ok;
  }

  // In a fragment: the end tags that close every element the fragment has open and take every
  // entry off the list of active formatting elements, in the order a parser must read them. Read
  // after the input, they leave nothing of it open; markup that follows is then read as if the
  // fragment were not there. Empty when nothing is open. Stops short where no end tag can close
  // the current node (a plaintext element, which reads them as text).
  std::string closing_tags() const;
  // The end tags of the foreign elements that an end tag "br" or "p" read now would close on its
  // way out of foreign content (browsers before that rule kept them open): empty when the adjusted
  // current node is an HTML element or an integration point.
  std::string foreign_closing_tags() const;
  // Elements the fragment has open, and entries on the list of active formatting elements.
  std::size_t open_count() const;

  // Serials of elements that left the stack, in order, appended as they leave.
  std::vector<int>* popped = nullptr;
  // Every element created, with its namespace and lower-cased name (for tests).
  std::function<void(Namespace, std::string_view)> created;

  bool select_open() const;
  bool frameset_seen() const { return s_.frameset_seen; }

  // A number for each lower-cased name: its TagId, else 256 and up in order of first sight (on
  // this builder). Names are equal exactly when their keys are.
  int key_of(std::string_view name, TagInfo info) { return info.id != 0 ? info.id : intern(name); }
  std::string_view name_of(int key) const;

 private:
  enum class Mode : uint8_t {
    kInitial,
    kBeforeHtml,
    kBeforeHead,
    kInHead,
    kAfterHead,
    kInBody,
    kText,
    kInTable,
    kInCaption,
    kInColumnGroup,
    kInTableBody,
    kInRow,
    kInCell,
    kInTemplate,
    kAfterBody,
    kInFrameset,
    kAfterFrameset,
    kAfterAfterBody,
    kAfterAfterFrameset,
  };
  enum class Scope { kDefault, kListItem, kButton, kTable, kSelect };

  // The indexes a node keeps of the nodes at or below it (see Node::at).
  enum At : uint8_t { kBoundaryAt, kSpecialAt, kHtmlAt, kNonoptAt, kResetAt, kLiStopAt, kAts };
  // A power-of-two size: the stack's size and indexes take shifts, not divisions.
  struct alignas(64) Node {
    int key = 0;  // a TagId below 256, else 256 + an interned name
    Namespace ns = Namespace::kHtml;
    uint8_t sets = 0;  // bit k: this node is its own at[k]
    bool special = false, boundary = false, html_integration = false, mathml_text = false;
    uint32_t flags = 0;  // TagFlags of an HTML element
    int serial = 0;
    uint32_t uid = 0;
    int prev_same = -1;  // the previous node of the same key and kind
    // Indexes at or below this node, -1 for none: the nearest scope boundary, special node, HTML
    // node, node other than option/optgroup, node that decides the insertion mode, and special
    // node other than address/div/p.
    std::array<int, kAts> at;
    bool is(int k) const { return key == k && ns == Namespace::kHtml; }
  };
  struct Formatting {
    bool marker = false;
    bool hashed = false;  // `signature` is known; else it is computed from the kept attributes
    uint32_t uid = 0;
    int key = 0;
    uint64_t signature = 0;  // of the name and attributes
    // The tag's attributes, in kept_attributes_, and the input they index.
    uint32_t attributes_at = 0, attributes_count = 0;
    std::string_view input;
  };
  static Formatting marker() {
    Formatting f;
    f.marker = true;
    return f;
  }
  struct Scalars {
    Mode mode = Mode::kInitial, original = Mode::kInitial;
    uint32_t form = 0, head = 0;
    bool frameset_ok = true, frameset_seen = false;
  };
  enum class OpKind : uint8_t {
    kPush,
    kPop,
    kInsert,
    kErase,
    kFPush,
    kFErase,
    kFInsert,
    kFSet,
    kTPush,
    kTPop
  };
  struct Op {
    OpKind kind;
    int index;
    int aux;  // into log_nodes_ or log_formatting_, or a Mode
  };

  // ---- keys and nodes
  // Every key has a slot in last_.
  int intern(std::string_view name);
  void grow_interned();
  Node make_node(int key, Namespace ns, const StartTagView* tag);
  void init_node(Node& n, int key, Namespace ns, const StartTagView* tag);
  // Pushes a new node made in place on the stack.
  Node& push_new(int key, Namespace ns, const StartTagView* tag);
  int& last(bool html, int key) { return last_[html][key]; }
  int last_html(int key) const { return last_[1][key]; }
  const Node& top() const { return stack_.back(); }
  const Node* adjusted_current() const {
    if (stack_.empty()) return nullptr;
    if (fragment_ && stack_.size() == 1) return &context_;
    return &stack_.back();
  }

  // ---- logged changes
  void push(const Node& n);
  void pop();
  void insert_at(int i, Node n);
  void erase_at(int i);
  void link(int i);
  void unlink_top();
  void count(const Formatting& f, int by);
  void f_push(const Formatting& f);
  void f_erase(int i);
  void f_insert(int i, const Formatting& f);
  void f_set(int i, const Formatting& f);
  void t_push(Mode m);
  void t_pop();
  void log(OpKind k, int index);
  void log(OpKind k, int index, const Node& n);
  void log(OpKind k, int index, const Formatting& f);
  void log(OpKind k, Mode m);

  // ---- stack algorithms
  void insert_html(int key, const StartTagView* tag);
  void insert_foreign(int key, Namespace ns, const StartTagView& tag);
  void insert_synthetic(std::string_view name);
  bool in_scope(int key, Scope scope) const;
  int index_in_scope(int key, Scope scope) const;
  bool heading_in_scope() const;
  void pop_until(int key);
  void pop_until_heading();
  void pop_until_index(int i);
  void generate_implied(int except = -1);
  void generate_implied_thoroughly();
  void close_p();
  void clear_to_context(std::initializer_list<int> keys);
  void close_cell();
  void close_select();
  void reset_mode();
  bool template_open() const { return last_html(kTemplateKey) >= 0; }
  int find_uid(uint32_t uid) const;
  void raw_text(const StartTagView& tag, TokenizerState state);

  // Reconstructs the active formatting elements: nothing to do unless the last entry is neither
  // a marker nor open.
  void reconstruct() {
    if (formatting_.empty()) return;
    const Formatting& last_entry = formatting_.back();
    if (last_entry.marker || on_stack_[last_entry.uid]) return;
    reconstruct_entries();
  }
  void reconstruct_entries();
  void clear_formatting_to_marker();
  void push_formatting(const StartTagView& tag);
  uint64_t signature(Formatting& f);
  int formatting_after_marker(int key) const;
  bool adoption_agency(int key, std::string_view name);

  // ---- token processing
  bool html_rules_for_start(int key) const;
  void start_in(Mode mode, const StartTagView& tag, int key);
  void start_in_body(const StartTagView& tag, int key);
  void start_in_head(const StartTagView& tag, int key);
  void start_in_table(const StartTagView& tag, int key);
  void start_foreign(const StartTagView& tag, int key);
  void end_in(Mode mode, std::string_view name, int key);
  void end_in_body(std::string_view name, int key);
  void end_in_table(std::string_view name, int key);
  void end_foreign(std::string_view name, int key);
  void any_other_end_in_body(int key);
  bool text_any(std::string_view raw);
  void text_in(Mode mode, std::string_view raw);
  void text_in_body(std::string_view raw);

  static constexpr int kTemplateKey = tag_id("template");
  // Node::sets of an HTML node, by key below 256.
  static const std::array<uint8_t, 256> kHtmlSets;

  std::vector<Node> stack_;
  std::vector<Formatting> formatting_;
  // Attributes of formatting elements whose signature has not been needed yet.
  std::vector<RawAttribute> kept_attributes_;
  std::array<int, 256> counts_{};  // entries of each name in formatting_
  std::vector<Mode> template_modes_;
  Scalars s_;
  std::vector<int> last_[2];  // [0] foreign, [1] HTML: the topmost node of each key
  // Names without a TagId, keyed 256 and up in order of first sight; found through an
  // open-addressed table of their hashes.
  struct Interned {
    uint64_t hash = 0;
    int key = 0;  // 0: an empty slot
  };
  std::vector<Interned> interned_slots_;
  std::vector<std::string> interned_names_;
  std::vector<uint8_t> on_stack_;  // by uid
  uint32_t next_uid_ = 1;
  int token_serial_ = 0;
  bool token_inserted_ = false;
  uint32_t token_uid_ = 0;
  Namespace token_ns_ = Namespace::kHtml;
  TokenizerState text_state_ = TokenizerState::kData;
  bool text_dropped_ = false;
  std::string last_start_;
  // Fragment parsing: the context element, when there is one.
  bool fragment_ = false;
  Node context_;
  // Undo log; active while logging_.
  bool logging_ = false;
  Scalars saved_;
  TokenizerState saved_text_state_ = TokenizerState::kData;
  uint32_t uid_at_begin_ = 0;
  std::vector<Op> log_;
  std::vector<Node> log_nodes_;
  std::vector<Formatting> log_formatting_;
};

}  // namespace vorb::html
