/*
 * Tests resolve_refs with a fake resolver that records every reference it is asked about. It
 * resolves only references starting with "demo/", giving each the href "/p/" plus the reference
 * and a title holding & and quotes, so the tests can check attribute escaping. The cases cover
 * links, dropped names, restricted spans, untouched elements, one call per reference and the
 * fallback for a refused page.
 */
#include "vorb-postproc/refs.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorb::postproc {
namespace {

// A resolver that knows "demo/..." references and records every call.
struct FakeResolver {
  std::vector<std::string> calls;
  RefResolver fn() {
    // The lambda captures this, so the FakeResolver must outlive every resolve_refs call that uses
    // the returned function.
    return [this](std::string_view reference) -> std::optional<RefTarget> {
      calls.emplace_back(reference);
      if (!reference.starts_with("demo/")) return std::nullopt;
      return RefTarget{"/p/" + std::string(reference), "Demo & \"more\""};
    };
  }
};

TEST(ResolveRefs, ResolvedReferencesBecomeLinks) {
  FakeResolver resolver;
  // The attribute goes, the tag becomes a, href and title follow the kept attributes, and the
  // title's & and quotes come out as &amp; and &quot;.
  EXPECT_EQ(resolve_refs("<p><span class=\"vorb-ref x\" data-vorb-ref=\"demo/intro#goal\" "
                         "id=\"r\">the <em>intro</em></span></p>",
                         resolver.fn()),
            "<p><a class=\"vorb-ref x\" id=\"r\" href=\"/p/demo/intro#goal\" "
            "title=\"Demo &amp; &quot;more&quot;\">the <em>intro</em></a></p>");
  EXPECT_EQ(resolver.calls, std::vector<std::string>{"demo/intro#goal"});
}

// A span's name means nothing; made an anchor it would name a fragment target (the site's
// "#vorb-toc-closed", say), which the ingest judged only on the span.
TEST(ResolveRefs, LinksMadeFromSpansHaveNoName) {
  FakeResolver resolver;
  // Only the resolved span loses name; the unresolved one stays a span and keeps name="n".
  EXPECT_EQ(
      resolve_refs(
          "<span class=\"vorb-ref\" data-vorb-ref=\"demo/a\" name=\"vorb-toc-closed\">a</span>"
          "<span class=\"vorb-ref\" data-vorb-ref=\"secret/b\" "
          "name=\"n\">b</span>",
          resolver.fn()),
      "<a class=\"vorb-ref\" href=\"/p/demo/a\" title=\"Demo &amp; &quot;more&quot;\">a</a>"
      "<span class=\"vorb-ref vorb-ref-restricted\" name=\"n\">b</span>");
}

TEST(ResolveRefs, UnresolvedReferencesAreMarkedRestricted) {
  FakeResolver resolver;
  // A valueless data-vorb-ref still matches and reaches the resolver as an empty string; the
  // restricted class replaces the whole class, so "extra" is lost.
  EXPECT_EQ(resolve_refs("<span data-vorb-ref=\"secret/x\" class=\"vorb-ref extra\">x</span>"
                         "<span class=\"vorb-ref\" data-vorb-ref>e</span>",
                         resolver.fn()),
            "<span class=\"vorb-ref vorb-ref-restricted\">x</span>"
            "<span class=\"vorb-ref vorb-ref-restricted\">e</span>");
  EXPECT_EQ(resolver.calls, (std::vector<std::string>{"secret/x", ""}));
}

TEST(ResolveRefs, LeavesOtherElementsAlone) {
  FakeResolver resolver;
  const std::string page =
      "<div class=\"vorb-ref\" data-vorb-ref=\"demo/a\">d</div><a data-vorb-ref=\"demo/a\">a</a>"
      "<span class=\"vorb-ref\">s</span><p>plain</p>";
  EXPECT_EQ(resolve_refs(page, resolver.fn()), page);
  EXPECT_TRUE(resolver.calls.empty());
}

TEST(ResolveRefs, CallsTheResolverForEveryReference) {
  FakeResolver resolver;
  resolve_refs(
      "<span class=\"vorb-ref\" data-vorb-ref=\"demo/a\">1</span>"
      "<span class=\"vorb-ref\" data-vorb-ref=\"demo/a\">2</span>",
      resolver.fn());
  EXPECT_EQ(resolver.calls, (std::vector<std::string>{"demo/a", "demo/a"}));
}

TEST(ResolveRefs, FallsBackToCuttingTheAttributeOut) {
  FakeResolver resolver;
  // A text-switching tag inside `select` is markup the strict rewriter refuses.
  const std::string refused = "<select><xmp></xmp></select>";
  EXPECT_EQ(resolve_refs(refused + "<span class=\"vorb-ref\" data-vorb-ref=\"demo/a\">x</span>",
                         resolver.fn()),
            refused + "<span class=\"vorb-ref\" >x</span>");
  // With no closing quote after the attribute, the fallback returns only the text before it, which
  // is refused plus "<span ".
  EXPECT_EQ(resolve_refs(refused + "<span data-vorb-ref=\"demo/a>x</span>", resolver.fn()),
            refused + "<span ");
  EXPECT_TRUE(resolver.calls.empty());
}

}  // namespace
}  // namespace vorb::postproc
