#include "vorb-core/glossary.h"

#include <gtest/gtest.h>

namespace vorb::core {
namespace {

std::string lookup(const Glossary& glossary, std::string_view text) {
  auto match = find_glossary_entry(glossary, text);
  return match ? match->key : "none";
}

GlossaryEntry with_aliases(std::vector<std::string> aliases) {
  GlossaryEntry entry;
  entry.definition = "d";
  entry.aliases = std::move(aliases);
  return entry;
}

TEST(FindGlossaryEntry, ExactKeyThenAsciiFoldedAliases) {
  Glossary glossary = {
      {"kl", with_aliases({"KL divergence"})},
      {"b", with_aliases({"x", "\xc3\x89t\xc3\xa9"})},
      {"a", with_aliases({"y", "x"})},
      {"x", with_aliases({})},
      {"z", with_aliases({"KL"})},
  };
  const std::pair<std::string, std::string> cases[] = {
      {"kl", "kl"},
      {"KL", "z"},  // keys are never folded; the alias of "z" matches
      {"kl divergence", "kl"},
      {"KL DIVERGENCE", "kl"},
      {"x", "x"},  // an exact key wins over aliases
      {"X", "a"},  // the smaller key wins among shared aliases
      {"Y", "a"},
      {"\xc3\xa9t\xc3\xa9", "none"},  // only ASCII letters are folded
      {"\xc3\x89t\xc3\xa9", "b"},
      {"kl divergenc", "none"},
      {"", "none"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(lookup(glossary, text), key) << text;
  auto match = find_glossary_entry(glossary, "kl divergence");
  ASSERT_TRUE(match);
  EXPECT_EQ(&match->entry, &glossary.at("kl"));
}

}  // namespace
}  // namespace vorb::core
