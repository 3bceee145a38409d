/*
 * Turns a byte string into a set of handlers and, while a rewrite pass runs, into the operations
 * those handlers perform, so that a fuzzer or a randomised test reaches many combinations of
 * selectors and edits from plain bytes. One ByteChoices is shared by every handler: its first
 * bytes are drawn while the set is built, the rest as the pass calls the handlers.
 */
#pragma once

// Handler sets driven by a byte string, for the fuzz target and the randomised tests: the bytes
// choose the selectors and, while the pass runs, the operations.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html-rewriter/rewriter.h"

namespace vorb::html {

// Hands out bounded choices from a fixed byte sequence, reading it in a cycle.
class ByteChoices {
 public:
  explicit ByteChoices(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The next choice in [0, n); cycles through the bytes (0 when there are none).
  unsigned next(unsigned n) {
    if (bytes_.empty() || n == 0) return 0;
    // at_ keeps counting past the end and wraps by the modulo. With bytes {5, 2}: next(4) is 1,
    // next(3) is 2, and next(4) is 1 again.
    return bytes_[at_++ % bytes_.size()] % n;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t at_ = 0;
};

inline Handlers random_handlers(std::shared_ptr<ByteChoices> c) {
  static const char* const kSelectors[] = {
      "*",       "div",    "p",        "a[href]", "img",
      "script",  "svg",    "math",     "mi",      "foreignObject",
      "table",   "select", "span.x",   "#y",      "[class]",
      "div > p", "div p",  "li",       "br, hr",  ".x > script[type=\"application/json\"]",
      "title",   "style",  "textarea", "td"};
  // Markup fragments that open tags, comments or scripts, or close elements, so that inserted
  // content can disturb the structure of the output.
  static const char* const kContent[] = {"", "x", "<b>", "</div>", "&", "<!--", "<script>", "\""};
  // "" and "x y" are names that set_attribute refuses by throwing RewriteError, which rewrite()
  // turns into a failed result.
  static const char* const kNames[] = {"href", "class", "id", "on-x", "x y", "", "data-a"};
  // Both lambdas capture the shared pointer, so every draw, at build time or during the pass,
  // advances the same sequence.
  auto content = [c] { return kContent[c->next(std::size(kContent))]; };
  auto type = [c] { return c->next(2) ? ContentType::kHtml : ContentType::kText; };

  Handlers h;
  // Zero to five handlers; zero exercises a pass with an empty set.
  const unsigned count = c->next(6);
  for (unsigned i = 0; i < count; ++i) {
    const char* selector = kSelectors[c->next(std::size(kSelectors))];
    // Element handlers take two of the four values, so they are twice as likely as either other
    // kind.
    switch (c->next(4)) {
      case 0:
        h.on_text(selector, [c, content, type](TextChunk& t) {
          switch (c->next(5)) {
            case 0:
              t.replace(content(), type());
              break;
            case 1:
              t.remove();
              break;
            case 2:
              t.before(content(), type());
              break;
            case 3:
              t.after(content(), type());
              break;
            default:
              break;
          }
        });
        break;
      case 1:
        // Document comment handlers take no selector; the drawn selector goes unused on this
        // branch.
        h.on_document_comment([c, content, type](Comment& m) {
          switch (c->next(4)) {
            case 0:
              m.replace(content(), type());
              break;
            case 1:
              m.remove();
              break;
            case 2:
              m.before(content(), type());
              break;
            default:
              m.after(content(), type());
              break;
          }
        });
        break;
      default:
        h.on_element(selector, [c, content, type](Element& e) {
          // The name is drawn before the operation, even for operations that do not use it, so
          // each call consumes the bytes in the same pattern.
          const char* name = kNames[c->next(std::size(kNames))];
          switch (c->next(14)) {
            case 0:
              e.set_attribute(name, content());
              break;
            case 1:
              e.remove_attribute(name);
              break;
            case 2:
              e.before(content(), type());
              break;
            case 3:
              e.after(content(), type());
              break;
            case 4:
              e.prepend(content(), type());
              break;
            case 5:
              e.append(content(), type());
              break;
            case 6:
              e.set_inner_content(content(), type());
              break;
            case 7:
              e.replace(content(), type());
              break;
            case 8:
              e.remove();
              break;
            case 9:
              e.remove_and_keep_content();
              break;
            case 10:
              // Renaming leaves the element detached, so its end tag is matched by name and
              // rewritten.
              e.set_tag_name(c->next(2) ? "a" : "section");
              break;
            case 11:
              e.on_end_tag([c, content, type](EndTag& t) {
                switch (c->next(4)) {
                  case 0:
                    t.before(content(), type());
                    break;
                  case 1:
                    t.after(content(), type());
                    break;
                  case 2:
                    t.remove();
                    break;
                  default:
                    t.set_name("b");
                    break;
                }
              });
              break;
            // Values 12 and 13 only read the attributes, which may build the lookup index without
            // changing anything.
            default:
              (void)e.get_attribute(name);
              (void)e.attributes().size();
              break;
          }
        });
    }
  }
  return h;
}

}  // namespace vorb::html
